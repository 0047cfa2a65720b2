#pragma once

#include <QImage>
#include <QStringList>
#include <memory>

namespace brimsel {

// Finds the QR codes in one camera frame.
class QrDecoder {
 public:
  virtual ~QrDecoder() = default;
  // The texts of the QR codes in `frame` in reading order (top to bottom,
  // then left to right); none when it holds no readable code.
  virtual QStringList decode(const QImage& frame) const = 0;
};

// The decoder of the system's bar-code library (zbar), QR codes only.
std::unique_ptr<QrDecoder> systemQrDecoder();

}  // namespace brimsel
