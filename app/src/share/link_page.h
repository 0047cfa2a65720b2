#pragma once

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "core/envelope.h"
#include "share/share_controller.h"
#include "share/share_sheet.h"
#include "ui/rows_model.h"

namespace brimsel {

class L;

// The backend of the public link page: in create mode the choices of a new
// link (access, expiry in days or a picked day, password, label, offer,
// identification, recipients when addresses are hidden) and its creation;
// in link mode one existing link, kept in step with the controller's links,
// and its changes. Every command goes through the sharing screen's
// controller, which the page only listens to. UI thread only.
class LinkPageController : public QObject {
  Q_OBJECT
  Q_PROPERTY(
      brimsel::ShareController* controller READ controller WRITE setController NOTIFY changed)
  Q_PROPERTY(QVariantMap link READ linkVariant WRITE setLinkVariant NOTIFY changed)
  Q_PROPERTY(bool createMode READ createMode NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString access READ access NOTIFY changed)
  Q_PROPERTY(brimsel::RowsModel* accessRows READ accessRows CONSTANT)
  Q_PROPERTY(brimsel::RowsModel* dayRows READ dayRows CONSTANT)
  Q_PROPERTY(QString accessFooter READ accessFooter NOTIFY changed)
  Q_PROPERTY(QString expiryHeader READ expiryHeader NOTIFY changed)
  Q_PROPERTY(QString expiryFooter READ expiryFooter NOTIFY changed)
  Q_PROPERTY(bool showCustomDate READ showCustomDate NOTIFY changed)
  Q_PROPERTY(QString customDateText READ customDateText NOTIFY changed)
  Q_PROPERTY(bool passwordOn READ passwordOn NOTIFY changed)
  Q_PROPERTY(bool passwordLocked READ passwordLocked NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY changed)
  Q_PROPERTY(QString protectionFooter READ protectionFooter NOTIFY changed)
  Q_PROPERTY(bool requireIdentity READ requireIdentity WRITE setRequireIdentity NOTIFY changed)
  Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
  Q_PROPERTY(QString recipients READ recipients WRITE setRecipients NOTIFY changed)
  Q_PROPERTY(bool askRecipients READ askRecipients NOTIFY changed)
  Q_PROPERTY(QString offerId READ offerId NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool approvalPending READ approvalPending NOTIFY changed)
  Q_PROPERTY(QString approvalText READ approvalText NOTIFY changed)
  Q_PROPERTY(QString createLabel READ createLabel NOTIFY changed)
  Q_PROPERTY(bool showCreate READ showCreate NOTIFY changed)
  Q_PROPERTY(QString urlText READ urlText NOTIFY changed)
  Q_PROPERTY(bool hasUrl READ hasUrl NOTIFY changed)
  Q_PROPERTY(bool expired READ expired NOTIFY changed)
  Q_PROPERTY(QString line READ line NOTIFY changed)
  Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY changed)
  Q_PROPERTY(bool emailCodeOn READ emailCodeOn NOTIFY changed)
  Q_PROPERTY(QString emailCodeEntries READ emailCodeEntries NOTIFY changed)

 public:
  explicit LinkPageController(QObject* parent = nullptr);

  ShareController* controller() const { return share_; }
  void setController(ShareController* share);
  QVariantMap linkVariant() const;
  void setLinkVariant(const QVariantMap& link);
  void setLink(std::optional<Json> link);
  const std::optional<Json>& link() const { return link_; }
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setShareSheet(std::shared_ptr<TextShareSheet> sheet) { sheet_ = std::move(sheet); }

  bool createMode() const { return !link_.has_value(); }
  QString title() const;
  const QString& access() const { return access_; }
  RowsModel* accessRows() const { return accessRows_; }
  RowsModel* dayRows() const { return dayRows_; }
  QString accessFooter() const;
  QString expiryHeader() const;
  QString expiryFooter() const;
  bool showCustomDate() const;
  QString customDateText() const;
  const std::optional<int>& days() const { return days_; }
  const std::optional<QDate>& customDate() const { return customDate_; }
  bool passwordOn() const { return passwordOn_; }
  bool passwordLocked() const;
  const QString& password() const { return password_; }
  void setPassword(const QString& password);
  QString passwordLabel() const;
  QString protectionFooter() const;
  bool requireIdentity() const { return requireIdentity_; }
  void setRequireIdentity(bool on);
  const QString& label() const { return label_; }
  void setLabel(const QString& label);
  const QString& recipients() const { return recipients_; }
  void setRecipients(const QString& recipients);
  bool askRecipients() const;
  QString offerId() const { return offerId_.value_or(QString()); }
  bool busy() const { return busy_; }
  bool approvalPending() const { return approver_.has_value(); }
  QString approvalText() const;
  QString createLabel() const;
  bool showCreate() const { return createMode() && !approvalPending(); }
  QString urlText() const;
  bool hasUrl() const;
  bool expired() const;
  QString line() const;
  bool hasPassword() const;
  bool emailCodeOn() const;
  QString emailCodeEntries() const;
  // The link's QR code as an image source; "" without an address.
  Q_INVOKABLE QString qrSource() const;

  // Create mode: the page's own choices.
  Q_INVOKABLE void setPasswordOn(bool on);
  Q_INVOKABLE void generate();
  Q_INVOKABLE void chooseOffer(const QString& id);
  Q_INVOKABLE void clearOffer();
  // The first, initial and last day the date picker offers (today + 1,
  // + 7 and + 3650), as "yyyy-MM-dd".
  Q_INVOKABLE QString firstPickDay() const;
  Q_INVOKABLE QString initialPickDay() const;
  Q_INVOKABLE QString lastPickDay() const;
  void pickDate(const QDate& day);
  // The picked day ("yyyy-MM-dd") becomes the custom date.
  Q_INVOKABLE void pickDay(const QString& day);

  // Each answers {ok, error} when done; a create answers {ok, message}, or
  // {ok: false, error} when refused or failed.
  Q_INVOKABLE QCoro::QmlTask setAccess(const QString& access);
  Q_INVOKABLE QCoro::QmlTask setDays(int days);
  Q_INVOKABLE QCoro::QmlTask create();
  // `password` null removes the link's password; the new one is copied.
  Q_INVOKABLE QCoro::QmlTask changePassword(const QVariant& password);
  Q_INVOKABLE QCoro::QmlTask setEmailCode(const QString& entries);
  Q_INVOKABLE QCoro::QmlTask emailCodeOff();
  Q_INVOKABLE QCoro::QmlTask email(const QString& recipients, const QString& message);
  Q_INVOKABLE QCoro::QmlTask remove();
  Q_INVOKABLE QString newPassword() const { return ShareController::generatePassword(); }
  Q_INVOKABLE void copyUrl() const;
  // Opens the share sheet with the link's address. The text to show: empty
  // when the sheet took it, else why the link did not leave (an address that
  // is no web address, no application taking it, no address at all).
  Q_INVOKABLE QString shareUrl(const QRect& origin) const;

  // The same for C++ callers: the message to show, or the failure.
  QCoro::Task<Result<QString>> runCreate();
  QCoro::Task<Result<QString>> runAccess(QString access);
  QCoro::Task<Result<QString>> runDays(int days);
  QCoro::Task<Result<QString>> runPassword(QVariant password);
  QCoro::Task<Result<QString>> runEmailCode(QString entries);
  QCoro::Task<Result<QString>> runEmailCodeOff();
  QCoro::Task<Result<QString>> runEmail(QString recipients, QString message);
  QCoro::Task<Result<QString>> runRemove();

 signals:
  void changed();

 private:
  void follow();
  void rebuild();
  QString text(const char* source) const;
  QPointer<ShareController> share_;
  QPointer<L> l_;
  std::optional<Json> link_;
  Clock clock_ = systemNow;
  std::shared_ptr<TextShareSheet> sheet_;
  QString access_ = QStringLiteral("download");
  std::optional<int> days_;
  std::optional<QDate> customDate_;
  bool passwordOn_ = false;
  QString password_;
  QString label_;
  QString recipients_;
  std::optional<QString> offerId_;
  bool requireIdentity_ = false;
  bool busy_ = false;
  std::optional<QString> approver_;
  bool started_ = false;
  RowsModel* accessRows_;
  RowsModel* dayRows_;
};

}  // namespace brimsel
