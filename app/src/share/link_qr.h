#pragma once

#include <QImage>
#include <QString>

namespace brimsel {

// The QR code of `text` (error correction level L, the smallest version
// that holds it): black square modules on white with a quiet zone of
// `margin` pixels, scaled to `size` × `size` without smoothing. A null image
// when the text cannot be encoded.
QImage linkQrImage(const QString& text, int size = 220, int margin = 10);
// The same as a PNG data address for an Image's source.
QString linkQrDataUrl(const QString& text, int size = 220, int margin = 10);

}  // namespace brimsel
