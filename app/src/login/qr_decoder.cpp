#include "login/qr_decoder.h"

#include <zbar.h>

#include <algorithm>
#include <vector>

namespace brimsel {

namespace {

// The library's C interface, which its header puts in a namespace for C++.
using namespace zbar;

class ZbarQrDecoder : public QrDecoder {
 public:
  ZbarQrDecoder() : scanner_(zbar_image_scanner_create()) {
    zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  }
  ~ZbarQrDecoder() override { zbar_image_scanner_destroy(scanner_); }
  ZbarQrDecoder(const ZbarQrDecoder&) = delete;
  ZbarQrDecoder& operator=(const ZbarQrDecoder&) = delete;

  QStringList decode(const QImage& frame) const override {
    if (frame.isNull()) return {};
    // The library reads 8-bit grey ("Y800"), one byte a pixel, rows packed.
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
      std::copy_n(grey.constScanLine(y), width, pixels.data() + std::size_t(y) * width);
    }
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(width), unsigned(height));
    zbar_image_set_data(image, pixels.data(), pixels.size(), nullptr);
    struct Found {
      int y;
      int x;
      QString text;
    };
    std::vector<Found> found;
    if (zbar_scan_image(scanner_, image) > 0) {
      for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol;
           symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        // The top left corner of the code's outline.
        int x = width;
        int y = height;
        for (unsigned i = 0; i < zbar_symbol_get_loc_size(symbol); ++i) {
          x = std::min(x, zbar_symbol_get_loc_x(symbol, i));
          y = std::min(y, zbar_symbol_get_loc_y(symbol, i));
        }
        found.push_back({y, x,
                         QString::fromUtf8(zbar_symbol_get_data(symbol),
                                           int(zbar_symbol_get_data_length(symbol)))});
      }
    }
    zbar_image_destroy(image);
    // Codes whose tops lie within a quarter of the frame's height are on one
    // line and read left to right.
    const int line = std::max(1, height / 4);
    std::stable_sort(found.begin(), found.end(), [line](const Found& a, const Found& b) {
      if (a.y / line != b.y / line) return a.y < b.y;
      return a.x < b.x;
    });
    QStringList texts;
    for (const Found& f : found) texts << f.text;
    return texts;
  }

 private:
  zbar_image_scanner_t* scanner_;
};

}  // namespace

std::unique_ptr<QrDecoder> systemQrDecoder() { return std::make_unique<ZbarQrDecoder>(); }

}  // namespace brimsel
