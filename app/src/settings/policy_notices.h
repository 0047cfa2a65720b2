#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "browser/rows_model.h"
#include "core/envelope.h"

namespace brimsel {

class AppState;
class L;

// The address a notice's "Open page" button opens: only for the action
// "open_url" with a text `url` that is an http or https address with a host.
// Any other scheme (a local file, a script, another application's link) gives
// no button, so a policy cannot make the app hand such an address to the
// system.
std::optional<QUrl> noticeUrl(const Json& notice);

// The column of the organisation policy's notices (the status's
// `policy_notices`, map entries only, in order), rebuilt at every status:
// rows {kind, level, text, icon, color, button}, where `button` is the label
// of the notice's button or empty. UI thread.
class PolicyNoticesController : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::AppState* appState READ appState WRITE setAppState NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue WRITE setCatalogue NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* notices READ notices CONSTANT)

 public:
  using Opener = std::function<void(const QUrl&)>;

  explicit PolicyNoticesController(QObject* parent = nullptr);

  AppState* appState() const { return state_; }
  void setAppState(AppState* state);
  L* catalogue() const { return l_; }
  void setCatalogue(L* l);
  RowsModel* notices() const { return notices_; }
  // Replaces the system's URL launcher (tests).
  void setOpener(Opener opener) { opener_ = std::move(opener); }

  // Opens the address of the notice at `row` outside the app when it has a
  // button; false otherwise.
  Q_INVOKABLE bool open(int row);

 signals:
  void changed();

 private:
  void fill();

  QPointer<AppState> state_;
  QPointer<L> l_;
  RowsModel* notices_;
  QList<std::optional<QUrl>> urls_;
  Opener opener_;
};

}  // namespace brimsel
