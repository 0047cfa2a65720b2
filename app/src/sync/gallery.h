#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <functional>
#include <memory>

#include "base/result.h"
#include "state/connectivity.h"

namespace brimsel {

// The uploader's access to the phone's gallery.
class GallerySource {
 public:
  virtual ~GallerySource() = default;
  // Whether the user grants access to the gallery.
  virtual QCoro::Task<bool> requestAccess() = 0;
  // Registers the one function called on every change of the gallery.
  virtual Result<void> watch(std::function<void()> onChange) = 0;
  virtual void unwatch() = 0;
  // Asks the platform to open the app's permission settings.
  virtual QCoro::Task<Result<void>> openSettings() = 0;
};

// The gallery source of this platform: it refuses every request for access,
// and nothing answers the request to open the settings.
class RefusingGallery : public GallerySource {
 public:
  QCoro::Task<bool> requestAccess() override;
  Result<void> watch(std::function<void()> onChange) override;
  void unwatch() override;
  QCoro::Task<Result<void>> openSettings() override;
};

// The failure of a platform method that no program answers.
AppError missingHandler(const QString& channel, const QString& method);

// Whether the connection kinds count as Wi-Fi: Wi-Fi or Ethernet among them
// is yes; none, or only "none", is no; otherwise yes unless mobile data is
// among them (a VPN or Bluetooth alone counts as Wi-Fi).
bool onWifiOf(const QList<ConnectionKind>& kinds);

}  // namespace brimsel
