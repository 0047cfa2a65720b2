#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/envelope.h"
#include "state/app_state.h"
#include "ui/prompt.h"

namespace brimsel {

class AppState;
class L;

// The confirmation flow that stops keeping a sync pair on the device: asks,
// brings the device's changes to the server and removes the pair with its
// local folder; when the organisation's rules kept files from the server it
// asks once more before deleting them for good. Its dialogs are questions of
// `confirm` ({text, cancel, accept}; answered true for the accept button);
// failures become `message`, shown only while the calling page is open (this
// object lives with it). UI thread.
class StopKeepingDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(brimsel::Prompt* confirm READ confirm CONSTANT)
 public:
  StopKeepingDialog(AppState* state, L* l, QObject* parent = nullptr);

  Prompt* confirm() const { return confirm_; }
  void setCatalogue(L* l) { l_ = l; }

  // Ends when the flow ends; never fails.
  QCoro::Task<> ask(Json pair);

  // At most this many skipped files are listed in the second dialog.
  static constexpr int kListedSkipped = 10;
  // The second dialog's text for these skipped files.
  static QString skippedText(const L& l, const QStringList& skipped);

 signals:
  void message(const QString& text);

 private:
  QCoro::Task<bool> question(QString text, QString accept);

  QPointer<AppState> state_;
  QPointer<L> l_;
  Prompt* confirm_;
};

}  // namespace brimsel
