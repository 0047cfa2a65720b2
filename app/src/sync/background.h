#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/result.h"
#include "core/envelope.h"
#include "core/ffi_channel.h"

namespace brimsel {

struct AppContext;
class Connectivity;
class GallerySource;
class OsNotifications;
class PhotoUploader;

// The outcome of one background pass of one instance, as
// background_last.json keeps it.
struct BackgroundReport {
  TimePoint at;
  QString kind;
  int pairs = 0;   // pairs whose sync pass ran (answered, not waiting for Wi-Fi)
  int photos = 0;  // photos sent in this pass
  QStringList errors;
  std::optional<QString> skipped;  // "wiped" or "not_logged_in"
  bool stopped = false;

  // The compact file text, keys in their fixed order, `at` as UTC ISO 8601.
  QByteArray toJson() const;
  // None for anything that cannot be read.
  static std::optional<BackgroundReport> fromJson(const Json& value);
};

// One pass over one instance for a host without a screen: every sync pair
// brought up to date once (until the deadline or a stop), the photo uploader
// until the deadline, and the report written. Created, run once, dropped.
// The host's thread; core calls one at a time.
class BackgroundPass {
 public:
  struct Services {
    Clock clock = systemNow;
    std::function<bool()> metered;  // none: not metered
    QString supportFolder;          // background_last.json and the photo files
    QString documents;              // the documents folder now (relocation)
    std::shared_ptr<GallerySource> gallery;
    std::shared_ptr<Connectivity> connectivity;
  };

  BackgroundPass(FfiChannel channel, QString instance, QString kind, Services services);
  ~BackgroundPass();

  // The report after writing it; a failed or malformed `status` fails the pass
  // and writes nothing.
  QCoro::Task<Result<BackgroundReport>> run();
  // Ends the pass before the next pair and before the photo step.
  void stop();
  std::optional<TimePoint> deadline() const { return deadline_; }

 private:
  FfiChannel channel_;
  QString instance_;
  QString kind_;
  Services services_;
  bool stopped_ = false;
  std::optional<TimePoint> deadline_;
  std::unique_ptr<PhotoUploader> photos_;
};

// The instance ids to process: the non-empty "instance" texts of
// servers.json in file order, else "default".
QStringList backgroundInstances(const QString& supportFolder);

// The instance's last report, or none.
std::optional<BackgroundReport> readBackgroundReport(const QString& supportFolder,
                                                     const QString& instance);

// The host's side of the background channel.
class BackgroundHost {
 public:
  virtual ~BackgroundHost() = default;
  // Installs the handler of the host's calls ("stop"; every other method is
  // answered with nothing and has no effect).
  virtual void setHandler(std::function<void(const QString& method)> handler) = 0;
  // Sends "done" with {"ok": ok}.
  virtual QCoro::Task<Result<void>> sendDone(bool ok) = 0;
};

struct BackgroundEnvironment {
  std::shared_ptr<AppContext> context;  // platform folders, library, connectivity, clock
  BackgroundHost* host = nullptr;
  // Server notifications as system notifications after each pass that ran:
  // through `deliverNotifications` when given, else through `notifications`.
  std::function<QCoro::Task<>(FfiChannel channel, QString instance)> deliverNotifications;
  OsNotifications* notifications = nullptr;
};

// The entry point for a host that runs the app without a screen: one pass
// per instance of `backgroundInstances`, the kind from the first argument
// ("refresh" without one), then "done" with whether every pass ran without a
// problem. No program of this system starts it. Result the "done" outcome.
QCoro::Task<Result<bool>> backgroundMain(QStringList arguments, BackgroundEnvironment environment);

}  // namespace brimsel
