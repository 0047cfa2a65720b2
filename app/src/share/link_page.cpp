/*
 * Runs a page that either prepares a new public link or shows and edits the one held in link_. In
 * create mode the choices stay in members until runCreate sends them; with a link, changes go to
 * the ShareController directly. The controller's changed signal leads to follow, which takes up
 * the reloaded record, and then to rebuild, which refills both row models and emits changed.
 * Create mode has to hold whenever link_ is empty, since the other branches read through it
 * directly. The run methods are coroutines whose results reach the view as maps.
 */
#include "share/link_page.h"

#include <QDateTime>

#include "base/qml_answer.h"
#include "core/json_qt.h"
#include "l10n/l.h"
#include "share/link_qr.h"
#include "share/records.h"
#include "share/share_labels.h"

namespace brimsel {

using share::field;
using share::textAt;

namespace {

QVariantMap answer(const Result<QString>& done) {
  if (done) return {{"ok", true}, {"value", done.value()}};
  return {{"ok", false}, {"error", done.error().text()}};
}

QCoro::Task<QVariant> forQml(QCoro::Task<Result<QString>> task) {
  Result<QString> done = co_await std::move(task);
  co_return QVariant(answer(done));
}

// Gives calls without a value the result type the run methods share: success becomes an empty
// text, an error passes through.
QCoro::Task<Result<QString>> noMessage(QCoro::Task<Result<void>> task) {
  Result<void> done = co_await std::move(task);
  if (!done) co_return done.error();
  co_return QString();
}

// Changes the first character only: "no expiry" becomes "No expiry", and an empty text stays
// empty.
QString firstUpper(const QString& text) {
  return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

}  // namespace

LinkPageController::LinkPageController(QObject* parent)
    : QObject(parent),
      sheet_(textShareSheet()),
      accessRows_(new RowsModel({"access", "title", "checked", "disabled"}, "access", this)),
      dayRows_(new RowsModel({"days", "title", "checked"}, "days", this)) {}

void LinkPageController::setController(ShareController* share) {
  // Null is ignored, so a controller can be replaced but not cleared.
  if (share_ == share || !share) return;
  if (share_) disconnect(share_, nullptr, this, nullptr);
  share_ = share;
  l_ = share->catalogue();
  connect(share_, &ShareController::changed, this, [this] {
    // Fetched again at each change, so a new catalogue is in place before follow rebuilds the
    // translated rows.
    l_ = share_->catalogue();
    follow();
  });
  // The password defaults come from the first controller only; a later one does not overwrite what
  // was entered since. A required password starts switched on and already filled in.
  if (!started_) {
    started_ = true;
    passwordOn_ = share_->passwordRequired();
    if (passwordOn_) password_ = ShareController::generatePassword();
  }
  follow();
}

QVariantMap LinkPageController::linkVariant() const {
  return link_ ? toVariant(*link_).toMap() : QVariantMap();
}

// An empty map stands for no link. Any other map is written out as JSON text and parsed back to
// obtain a Json record.
void LinkPageController::setLinkVariant(const QVariantMap& link) {
  if (link.isEmpty()) {
    setLink(std::nullopt);
  } else {
    setLink(Json::parse(paramFromVariant(link).dump()));
  }
}

void LinkPageController::setLink(std::optional<Json> link) {
  link_ = std::move(link);
  if (link_) {
    // A record without an access text leaves the earlier choice in access_.
    if (const QString access = textAt(*link_, "access"); !access.isEmpty()) access_ = access;
  }
  rebuild();
}

// A change of the controller: in link mode the record of the same id from
// the reloaded links takes the place of the page's own.
void LinkPageController::follow() {
  if (link_ && share_ && share_->links()) {
    const QString id = share::idOf(*link_);
    for (const Json& item : *share_->links()) {
      // Without a match, for instance when the list does not hold the link, the page keeps its own
      // record.
      if (share::idOf(item) == id) {
        link_ = item;
        break;
      }
    }
  }
  rebuild();
}

QString LinkPageController::text(const char* source) const {
  return l_ ? l_->translate("LinkPage", source) : QString::fromUtf8(source);
}

QString LinkPageController::title() const {
  return createMode() ? text(QT_TRANSLATE_NOOP("LinkPage", "New link"))
                      : text(QT_TRANSLATE_NOOP("LinkPage", "Public link"));
}

void LinkPageController::rebuild() {
  QList<QVariantMap> accessRows;
  if (share_ && l_) {
    QStringList shown;
    if (createMode()) {
      shown = share_->linkAccessOptions();
    } else {
      const QString current = textAt(*link_, "access");
      // A "view" or "download" link offers both of these, so it can be switched between them. A
      // link with any other access gets one row, its own.
      shown = current == QLatin1String("view") || current == QLatin1String("download")
                  ? QStringList{QStringLiteral("view"), QStringLiteral("download")}
                  : QStringList{current};
    }
    for (const QString& access : shown) {
      accessRows.append({{"access", access},
                         {"title", linkAccessTitle(*l_, access)},
                         {"checked", access == (createMode() ? access_ : textAt(*link_, "access"))},
                         {"disabled", share_->accessDisabled(access)}});
    }
  }
  accessRows_->setRows(std::move(accessRows));

  QList<QVariantMap> dayRows;
  if (share_ && l_) {
    // A count chosen on the page wins over the controller's default. With neither, the optional is
    // empty and equals no option, so no row is checked.
    const std::optional<int> chosen = days_ ? days_ : share_->expiryDefault();
    for (int days : share_->dayOptions()) {
      // In create mode a custom date unchecks every row. With a link only the row for 0 can be
      // checked, and only while the record has no expires_at; a link with an end date checks none.
      const bool checked =
          createMode() ? !customDate_ && chosen == days : days == 0 && !field(*link_, "expires_at");
      dayRows.append({{"days", days}, {"title", daysTitle(*l_, days)}, {"checked", checked}});
    }
  }
  dayRows_->setRows(std::move(dayRows));
  emit changed();
}

QString LinkPageController::accessFooter() const {
  // Reads the rows of the last rebuild instead of asking the controller again, so the footer
  // agrees with what is shown. One disabled row is enough.
  for (const QVariantMap& row : accessRows_->rows()) {
    if (row.value("disabled").toBool())
      return text(QT_TRANSLATE_NOOP("LinkPage",
                                    "Editor is turned off by your organization administrator."));
  }
  return {};
}

QString LinkPageController::expiryHeader() const {
  return expired() ? text(QT_TRANSLATE_NOOP("LinkPage", "Extend the link from today"))
                   : text(QT_TRANSLATE_NOOP("LinkPage", "Expires in"));
}

QString LinkPageController::expiryFooter() const {
  if (createMode() || !l_) return {};
  if (!field(*link_, "expires_at")) return firstUpper(l_->translate("Share", "no expiry"));
  const QString date = shareDate(textAt(*link_, "expires_at"));
  if (expired()) return l_->translate("Share", "expired %1").arg(date);
  return l_->translate("Share", "until %1").arg(date);
}

bool LinkPageController::showCustomDate() const {
  return createMode() && share_ && share_->customDateAllowed();
}

QString LinkPageController::customDateText() const {
  if (!customDate_ || !l_) return {};
  return l_->translate("Share", "until %1").arg(customDate_->toString(QStringLiteral("dd.MM")));
}

bool LinkPageController::passwordLocked() const { return share_ && share_->passwordRequired(); }

void LinkPageController::setPassword(const QString& password) {
  // An unchanged text emits nothing, which keeps a field bound in both directions from echoing its
  // own edits.
  if (password_ == password) return;
  password_ = password;
  emit changed();
}

QString LinkPageController::passwordLabel() const {
  const int min = share_ ? share_->passwordMin() : 8;
  return text(QT_TRANSLATE_NOOP("LinkPage", "At least %1 characters")).arg(min);
}

QString LinkPageController::protectionFooter() const {
  if (passwordLocked())
    return text(QT_TRANSLATE_NOOP("LinkPage", "Your organization requires a password for links"));
  if (passwordOn_)
    return text(
        QT_TRANSLATE_NOOP("LinkPage", "Send the password separately, through another channel."));
  return {};
}

void LinkPageController::setRequireIdentity(bool on) {
  requireIdentity_ = on;
  emit changed();
}

void LinkPageController::setLabel(const QString& label) {
  if (label_ == label) return;
  label_ = label;
  emit changed();
}

void LinkPageController::setRecipients(const QString& recipients) {
  if (recipients_ == recipients) return;
  recipients_ = recipients;
  emit changed();
}

bool LinkPageController::askRecipients() const {
  // runCreate reads recipients_ under the same urlCopyable test, so the two have to change
  // together.
  return createMode() && share_ && !share_->urlCopyable();
}

QString LinkPageController::approvalText() const {
  // approver_ has three states: unset means no request is pending, empty means approval is pending
  // without a named approver, and a text names the approver.
  if (!approver_) return {};
  if (approver_->isEmpty())
    return text(QT_TRANSLATE_NOOP(
        "LinkPage", "A manager must approve publishing. The link appears once approved."));
  return text(QT_TRANSLATE_NOOP("LinkPage",
                                "%1 must approve publishing. The link appears once approved."))
      .arg(*approver_);
}

QString LinkPageController::createLabel() const {
  return share_ && share_->requiresApproval()
             ? text(QT_TRANSLATE_NOOP("LinkPage", "Request publishing from manager"))
             : text(QT_TRANSLATE_NOOP("LinkPage", "Create link"));
}

QString LinkPageController::urlText() const {
  if (hasUrl()) return textAt(*link_, "url");
  return text(QT_TRANSLATE_NOOP("LinkPage", "Public link (address hidden by organization policy)"));
}

bool LinkPageController::hasUrl() const {
  const Json* url = link_ ? field(*link_, "url") : nullptr;
  // A missing, empty or non-text url counts as hidden. The QR code, copying and sharing all depend
  // on this test.
  return url && url->is_string() && !url->get<std::string>().empty();
}

// Goes by the record's flag and not by the clock, so the answer changes only when another record
// is taken up.
bool LinkPageController::expired() const { return link_ && share::trueAt(*link_, "is_expired"); }

QString LinkPageController::line() const { return link_ && l_ ? linkLine(*l_, *link_) : QString(); }

bool LinkPageController::hasPassword() const {
  return link_ && share::trueAt(*link_, "has_password");
}

bool LinkPageController::emailCodeOn() const { return link_ && brimsel::emailCodeOn(*link_); }

QString LinkPageController::emailCodeEntries() const {
  if (!link_) return {};
  QStringList entries;
  const Json* allowed = field(share::mapAt(*link_, "email_code"), "allowed");
  // An absent or malformed list gives an empty text.
  if (allowed && allowed->is_array()) {
    for (const Json& entry : *allowed) entries.append(share::textOf(&entry));
  }
  return entries.join(QStringLiteral(", "));
}

QString LinkPageController::qrSource() const {
  return hasUrl() ? linkQrDataUrl(textAt(*link_, "url")) : QString();
}

void LinkPageController::setPasswordOn(bool on) {
  // A required password can be neither switched off nor on by hand. Otherwise switching off keeps
  // password_, so switching on again brings the same text back, and only an empty one is
  // generated.
  if (passwordLocked()) return;
  passwordOn_ = on;
  if (on && password_.isEmpty()) password_ = ShareController::generatePassword();
  emit changed();
}

void LinkPageController::generate() {
  password_ = ShareController::generatePassword();
  emit changed();
}

void LinkPageController::chooseOffer(const QString& id) {
  offerId_ = id;
  emit changed();
}

void LinkPageController::clearOffer() {
  offerId_.reset();
  emit changed();
}

namespace {
// Counts in calendar days of the local time zone, since the days are added to the date and not to
// the milliseconds; a change to summer time cannot shift the result. Late in the evening on the
// last day of a month, 1 gives the first of the next month.
QString dayAfter(const Clock& clock, int days) {
  const qint64 ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock().time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
      .date()
      .addDays(days)
      .toString(Qt::ISODate);
}
}  // namespace

QString LinkPageController::firstPickDay() const { return dayAfter(clock_, 1); }
QString LinkPageController::initialPickDay() const { return dayAfter(clock_, 7); }
QString LinkPageController::lastPickDay() const { return dayAfter(clock_, 3650); }

void LinkPageController::pickDay(const QString& day) {
  pickDate(QDate::fromString(day, Qt::ISODate));
}

void LinkPageController::pickDate(const QDate& day) {
  // Text that is not an ISO date arrives here as an invalid date and leaves the earlier choice. A
  // valid one does not clear days_, but takes precedence over it in rebuild and runCreate.
  if (!day.isValid()) return;
  customDate_ = day;
  rebuild();
}

QCoro::QmlTask LinkPageController::setAccess(const QString& access) {
  return toQml(this, forQml(runAccess(access)));
}

// The text is taken by value because the coroutine can outlive the caller's string. In create mode
// the choice is only stored; with a link it becomes an update request.
QCoro::Task<Result<QString>> LinkPageController::runAccess(QString access) {
  if (createMode()) {
    access_ = access;
    rebuild();
    co_return QString();
  }
  // Choosing the access the link already has sends nothing.
  if (!share_ || access == textAt(*link_, "access")) co_return QString();
  Params changes = Params::object();
  changes["access"] = access.toStdString();
  // No member is read after this wait. Code added behind it would need a guard such as self in
  // runCreate, as the page may be gone by then.
  co_return co_await (noMessage(share_->updateLink(*link_, std::move(changes))));
}

QCoro::QmlTask LinkPageController::setDays(int days) { return toQml(this, forQml(runDays(days))); }

QCoro::Task<Result<QString>> LinkPageController::runDays(int days) {
  if (createMode()) {
    days_ = days;
    // A custom date left in place would still win in runCreate and keep the chosen row unchecked.
    customDate_.reset();
    rebuild();
    co_return QString();
  }
  if (!share_) co_return QString();
  Params changes = Params::object();
  changes["expires_in_days"] = days;
  co_return co_await (noMessage(share_->updateLink(*link_, std::move(changes))));
}

QCoro::QmlTask LinkPageController::create() { return toQml(this, forQml(runCreate())); }

QCoro::Task<Result<QString>> LinkPageController::runCreate() {
  QPointer<LinkPageController> self(this);
  // busy_ stops a second tap from creating a second link while the first request runs.
  if (!share_ || !createMode() || busy_) co_return QString();
  const int min = share_->passwordMin();
  // Tested before busy_ is set, so a refusal does not leave the page busy. With a minimum of 8, a
  // password of 7 is refused and one of 8 passes.
  if (passwordOn_ && password_.size() < min)
    co_return AppError::ipc(
        text(QT_TRANSLATE_NOOP("LinkPage", "At least %1 characters, otherwise it can be guessed."))
            .arg(min));
  busy_ = true;
  emit changed();
  LinkOptions options;
  std::optional<int> days;
  // A custom date is sent as the local midnight that begins that day, and days stays empty, so the
  // two are not sent together.
  if (customDate_) {
    options.until = QDateTime(*customDate_, QTime(0, 0), Qt::LocalTime);
  } else {
    days = days_ ? days_ : share_->expiryDefault();
  }
  if (passwordOn_) options.password = password_;
  options.name = label_;
  options.offerId = offerId_;
  options.requireIdentity = requireIdentity_;
  if (!share_->urlCopyable()) options.emails = share::splitAddresses(recipients_);
  QPointer<ShareController> share = share_;
  Result<Json> reply = co_await share->createLink(access_, days, std::move(options));
  // The page was destroyed during the wait: the outcome is passed on without touching its members.
  if (!self) co_return reply ? Result<QString>(QString()) : Result<QString>(reply.error());
  busy_ = false;
  if (!reply) {
    emit changed();
    co_return reply.error();
  }
  const Json& made = reply.value();
  // Here link_ stays unset, because publishing still waits for approval. Setting approver_, even
  // to an empty text, is what turns approvalText on.
  if (textAt(made, "status") == QLatin1String("pending_approval")) {
    approver_ = textAt(made, "approver_email");
    rebuild();
    co_return QString();
  }
  link_ = made;
  const Json* url = field(made, "url");
  const bool copied = url && url->is_string() && !url->get<std::string>().empty();
  // Only an address that came back is copied, and only then is it said.
  if (copied && share) share->copy(share::textOf(url));
  QString message = copied ? text(QT_TRANSLATE_NOOP("LinkPage", "Link created and copied"))
                           : text(QT_TRANSLATE_NOOP("LinkPage", "Link created"));
  if (passwordOn_)
    message += QStringLiteral(". ") +
               text(QT_TRANSLATE_NOOP("LinkPage",
                                      "Send the password separately, through another channel."));
  // Takes the controller's record of the new link if its list already has one. The rebuild inside
  // also emits changed, which announces the end of busy_.
  follow();
  co_return message;
}

QCoro::QmlTask LinkPageController::changePassword(const QVariant& password) {
  return toQml(this, forQml(runPassword(password)));
}

QCoro::Task<Result<QString>> LinkPageController::runPassword(QVariant password) {
  if (!share_ || !link_) co_return QString();
  Params changes = Params::object();
  // QML's undefined arrives as an invalid variant and null as a null one. Both remove the
  // password, which is sent as a default Params and not as an empty text.
  const bool removing = password.isNull() || !password.isValid();
  const QString value = removing ? QString() : password.toString();
  changes["password"] = removing ? Params() : Params(value.toStdString());
  QPointer<ShareController> share = share_;
  // Looked up before the wait, because text() reads l_ and the page may no longer exist when the
  // reply comes.
  const QString copiedText = text(QT_TRANSLATE_NOOP(
      "LinkPage",
      "Password copied. Send it to the recipient separately, through another channel."));
  Result<void> done = co_await share->updateLink(*link_, std::move(changes));
  if (!done) co_return done.error();
  // Past this point a new password was accepted by the update; one that was refused or removed is
  // not copied.
  if (removing) co_return QString();
  if (share) share->copy(value);
  co_return copiedText;
}

QCoro::QmlTask LinkPageController::setEmailCode(const QString& entries) {
  return toQml(this, forQml(runEmailCode(entries)));
}

QCoro::Task<Result<QString>> LinkPageController::runEmailCode(QString entries) {
  if (!share_ || !link_) co_return QString();
  co_return co_await (noMessage(share_->setEmailCode(*link_, share::splitAddresses(entries))));
}

QCoro::QmlTask LinkPageController::emailCodeOff() { return toQml(this, forQml(runEmailCodeOff())); }

QCoro::Task<Result<QString>> LinkPageController::runEmailCodeOff() {
  if (!share_ || !link_) co_return QString();
  co_return co_await (noMessage(share_->emailCodeOff(*link_)));
}

QCoro::QmlTask LinkPageController::email(const QString& recipients, const QString& message) {
  return toQml(this, forQml(runEmail(recipients, message)));
}

QCoro::Task<Result<QString>> LinkPageController::runEmail(QString recipients, QString message) {
  if (!share_ || !link_) co_return QString();
  // Translated ahead of the wait for the same reason as in runPassword.
  const QString sent = text(QT_TRANSLATE_NOOP("LinkPage", "Email sent"));
  Result<Json> reply =
      co_await share_->emailLink(*link_, share::splitAddresses(recipients), std::move(message));
  if (!reply) co_return reply.error();
  co_return sent;
}

QCoro::QmlTask LinkPageController::remove() { return toQml(this, forQml(runRemove())); }

QCoro::Task<Result<QString>> LinkPageController::runRemove() {
  // The other calls on an existing link answer a missing one with an empty success. Here it is an
  // error, so the view does not take the link for deleted.
  if (!share_ || !link_) co_return AppError::state(QStringLiteral("no link"));
  co_return co_await (noMessage(share_->deleteLink(*link_)));
}

void LinkPageController::copyUrl() const {
  if (hasUrl() && share_) share_->copy(textAt(*link_, "url"));
}

// An empty text means the address was handed over; any other text is the message to show.
QString LinkPageController::shareUrl(const QRect& origin) const {
  if (!hasUrl() || !sheet_)
    return text(QT_TRANSLATE_NOOP("LinkPage", "The link has no address to send"));
  const Result<void> shared = sheet_->shareText(textAt(*link_, "url"), origin);
  if (shared) return QString();
  // A link from the server may name a local file, a script or another
  // application: the app keeps it inside and says so.
  if (shared.error().code == kNotWebAddress)
    return text(
        QT_TRANSLATE_NOOP("LinkPage", "The link was not sent: its address is not a web address"));
  return text(QT_TRANSLATE_NOOP("LinkPage", "No application took the link"));
}

}  // namespace brimsel
