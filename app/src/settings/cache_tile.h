#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "base/result.h"
#include "core/envelope.h"

namespace brimsel {

class AppState;
class L;
class PlatformBridge;

// The app's own cache folders, "open" (copies of opened files) and "thumbs",
// under the app's temporary folder; none when the platform names no such
// folder. The folders need not exist.
QStringList shellCacheDirs(const PlatformBridge& platform);
// The bytes of the regular files below `folder`, listed without following
// symbolic links (a link counts nothing, whatever it points to); 0 for a
// folder that does not exist. A file whose size cannot be read is skipped; a
// listing that fails is the failure.
Result<qint64> cacheDirSize(const QString& folder);
// The core's content cache (`cache.used_bytes` of the status) and the app's
// cache folders together.
Result<qint64> cacheUsage(const AppState& state);
// Empties both halves: `cache_clear` first (a refusal deletes nothing here),
// then the cache folders, symbolic links removed as links. Gives the bytes
// freed, never below 0.
QCoro::Task<Result<qint64>> clearAppCache(AppState& state);

// The file-cache row of the Settings tab: the measured size (none until the
// first measurement), the limit and lock lines read from every status, and
// Clear. UI thread; a clear that ends after the row has gone shows nothing.
class CacheTileController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(bool measured READ measured NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString sizeLine READ sizeLine NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool canClear READ canClear NOTIFY changed)

 public:
  explicit CacheTileController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  // The first state given is measured at once.
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);

  bool measured() const { return bytes_.has_value(); }
  std::optional<qint64> bytes() const { return bytes_; }
  bool busy() const { return busy_; }
  // "…" before the first measurement; the size, and " of " the limit when the
  // status gives one above 0.
  QString sizeLine() const;
  // Both `cache.server_key` and `cache.locked` are true.
  bool locked() const;
  // Enabled unless the last measurement gave exactly 0.
  bool canClear() const { return !busy_ && bytes_ != qint64(0); }

  QCoro::Task<> measure();
  // Gives the message shown after the clear.
  QCoro::Task<QString> clear();
  Q_INVOKABLE void clearNow() { clear(); }

 signals:
  void changed();
  void message(const QString& text);

 private:
  QPointer<AppState> state_;
  QPointer<L> l_;
  std::optional<qint64> bytes_;
  bool busy_ = false;
};

}  // namespace brimsel
