#pragma once
// Screenshot checks against the reference images in tests/app/screens/ref.
// BM_UPDATE_SCREENS=1 writes the references instead; look at a changed one
// before committing it.
#include <QImage>
#include <QString>

class QQuickView;

namespace brimsel::testing {

// The share of pixels whose colour moved by more than a rendering wobble.
double differingShare(const QImage& a, const QImage& b);

// Compares the window's picture with the reference `name` (or writes it);
// fails the running test with the path of this run's picture when they differ.
void checkScreen(QQuickView& view, const QString& name);
// The same for a picture taken otherwise (another process's window).
void checkScreen(const QImage& shot, const QString& name);

}  // namespace brimsel::testing
