#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

#include "core/ffi_channel.h"

namespace brimsel {

class AppLifecycle;

// Whether the server's editor is offered for `node` and how: "edit" for an
// extension of the office policy's edit list when the user may write, "view"
// for one of its view list or of the edit list without write permission,
// none otherwise (folders, names without an extension, a policy without an
// office part or with `mobile` not true). `status` is the last status map.
std::optional<QString> officeModeFor(const std::optional<Json>& status, const Json& node);

// Whether the editor's address may go to the URL launcher: https to any
// host, http only to a loopback host; nothing else (the address comes from
// the server, and a file:, javascript: or app-scheme address must not be
// opened on its word).
bool editorUrlAllowed(const QUrl& url);

inline constexpr int kOfficeSaveStepMs = 5000;
inline constexpr int kOfficeSaveChecks = 12;  // a minute of checks, 5 s apart

// The watch for a document saved in the editor: on each tick it fetches the
// node's etag (at most 12 ticks); the first answer that differs from the
// etag of the opened document ends the watch and runs `changed` once. A tick
// while the previous fetch runs is skipped; failed fetches and fetches that
// answer none are ignored. The ticks come from its own 5-second timer, or,
// with `ownTimer` false, from whoever calls `tick` (tests). UI thread.
class OfficeSaveWatch : public QObject {
  Q_OBJECT
 public:
  using Fetch = std::function<QCoro::Task<Result<std::optional<QString>>>()>;
  OfficeSaveWatch(std::optional<QString> etag, Fetch fetch, std::function<void()> changed,
                  bool ownTimer = true, QObject* parent = nullptr);

  void tick();
  void cancel();
  bool running() const { return running_; }
  // A check runs (the next tick is skipped).
  bool busy() const { return busy_; }
  int ticks() const { return ticks_; }
  int fetches() const { return fetches_; }

 signals:
  void ended();

 private:
  QCoro::Task<> check();

  std::optional<QString> etag_;
  Fetch fetch_;
  std::function<void()> changed_;
  QTimer timer_;
  bool running_ = true;
  bool busy_ = false;
  int ticks_ = 0;
  int fetches_ = 0;
};

// What opening the editor reaches outside the app.
struct OfficeSeams {
  // The platform's URL launcher; false when it did not open the address.
  std::function<bool(const QUrl&)> launch;
  // The app's life cycle: its return to the foreground ends the wait.
  QPointer<AppLifecycle> lifecycle;
  // The save watch drives itself (tests tick it by hand).
  bool watchTimer = true;
};

// One opening of the editor after the address went to the browser: waits for
// the app's first return to the foreground, then runs `back` and, for
// "edit", watches the document's etag and runs `back` once more when it
// changed. It deletes itself when done. UI thread.
class OfficeOpening : public QObject {
  Q_OBJECT
 public:
  OfficeOpening(FfiChannel channel, Json node, QString mode, std::function<void()> back,
                OfficeSeams seams, QObject* parent = nullptr);
  const QString& mode() const { return mode_; }
  // The save watch, once started.
  OfficeSaveWatch* watch() const { return watch_; }
  void stopListening();

 private:
  void onReturn();

  FfiChannel channel_;
  Json node_;
  QString mode_;
  std::function<void()> back_;
  OfficeSeams seams_;
  QMetaObject::Connection listener_;
  OfficeSaveWatch* watch_ = nullptr;
};

// Opens `node` in the server's editor: asks the core for an editing session
// (`office_session` {id, mode}), then hands its address to the launcher
// while listening for the app's return. No mode: nothing happens and the
// result is null. Fails with the core's error, or with the state error "не
// удалось открыть редактор" when the address is not allowed or the launcher
// refused it (no listener stays then). The opening lives under `owner`.
QCoro::Task<Result<OfficeOpening*>> openInOffice(FfiChannel channel, std::optional<Json> status,
                                                 Json node, std::function<void()> back,
                                                 OfficeSeams seams, QObject* owner);

}  // namespace brimsel
