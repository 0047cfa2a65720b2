#pragma once
// Camera frames drawn for the QR scanner's tests and bench.
#include <QImage>
#include <QStringList>

namespace brimsel::testing {

// A frame as a camera shows it: the QR codes of `texts` side by side on a
// grey desk, each on white paper, 4 pixels a module; at least `width` by
// `height`.
QImage qrFrame(const QStringList& texts, int width = 0, int height = 320);

}  // namespace brimsel::testing
