/*
 * Drives a picker over several scopes by forwarding its search text and role to the
 * ShareController and turning that controller's results into rows. Every search and each changed
 * signal of the controller ends in rebuild, which replaces the rows and the records behind them
 * together, so a row number from the view finds its record by index. Picked people are kept in the
 * controller and other picks in selection_; runGrant sends both, awaiting each call before the
 * next. Coroutine results pass through forQml, so the view gets a map with ok and either value or
 * error.
 */
#include "share/add_people.h"

#include "base/qml_answer.h"
#include "core/json_qt.h"
#include "l10n/l.h"
#include "share/records.h"
#include "share/share_labels.h"
#include "ui/toolkit.h"

namespace brimsel {

using share::field;
using share::idOf;
using share::textAt;

namespace {

// A failed Result becomes an ordinary map here, so the view tests ok instead of handling a failed
// task.
QCoro::Task<QVariant> forQml(QCoro::Task<Result<QString>> task) {
  Result<QString> done = co_await std::move(task);
  if (done) co_return QVariant(QVariantMap{{"ok", true}, {"value", done.value()}});
  co_return QVariant(QVariantMap{{"ok", false}, {"error", done.error().text()}});
}

// Adapts a task without a value to forQml: success becomes an empty text, an error passes through
// unchanged.
QCoro::Task<Result<QString>> messageless(QCoro::Task<Result<void>> task) {
  Result<void> done = co_await std::move(task);
  if (!done) co_return done.error();
  co_return QString();
}

// The answer for a call with no usable row: it ends as ok with an empty value, not as an error.
QCoro::Task<Result<QString>> nothing() { co_return QString(); }

// Skips empty parts so that no separator stands alone: an empty email and the department "Sales"
// give just "Sales".
QString joined(const QStringList& parts) {
  QStringList kept;
  for (const QString& part : parts) {
    if (!part.isEmpty()) kept.append(part);
  }
  return kept.join(QStringLiteral(" · "));
}

}  // namespace

AddPeopleController::AddPeopleController(QObject* parent)
    : QObject(parent),
      rows_(new RowsModel({"key", "kind", "id", "title", "subtitle", "selected", "offer", "indent"},
                          "key", this)) {}

void AddPeopleController::setController(ShareController* share) {
  // A null controller is ignored, so one that was set can be replaced but not cleared. The old one
  // is disconnected below; otherwise its changes would still rebuild this page.
  if (share_ == share || !share) return;
  if (share_) disconnect(share_, nullptr, this, nullptr);
  share_ = share;
  connect(share_, &ShareController::changed, this, &AddPeopleController::rebuild);
  // What was never loaded is asked for once the page opens.
  if (!share_->groupsLoaded()) share_->loadGroups();
  if (!share_->departmentsLoaded()) share_->loadDepartments();
  // Shows what the new controller already holds without waiting for its next changed signal.
  rebuild();
}

// Falls back to the source text without a controller or catalogue. Callers wrap the source in
// QT_TRANSLATE_NOOP with this same context, which is how the translation tools collect it.
QString AddPeopleController::text(const char* source) const {
  const L* l = share_ ? share_->catalogue() : nullptr;
  return l ? l->translate("AddPeoplePage", source) : QString::fromUtf8(source);
}

QStringList AddPeopleController::scopes() const {
  QStringList out{QStringLiteral("people"), QStringLiteral("groups")};
  if (share_ && share_->counterpartiesOn()) out.append(QStringLiteral("counterparties"));
  if (share_ && share_->ldapOn()) out.append(QStringLiteral("ldap"));
  return out;
}

QString AddPeopleController::placeholder() const {
  if (scope_ == QLatin1String("groups"))
    return text(QT_TRANSLATE_NOOP("AddPeoplePage", "Filter groups by name"));
  if (scope_ == QLatin1String("counterparties"))
    return text(QT_TRANSLATE_NOOP("AddPeoplePage", "Name or tax ID"));
  if (scope_ == QLatin1String("ldap"))
    return text(QT_TRANSLATE_NOOP("AddPeoplePage", "LDAP group name"));
  return text(QT_TRANSLATE_NOOP("AddPeoplePage", "Colleague email or name"));
}

// Only the people scope uses the controller's role list; the other scopes have these two fixed
// roles, and so has people while no controller is set.
QStringList AddPeopleController::roles() const {
  if (scope_ == QLatin1String("people") && share_) return share_->roles();
  return {QStringLiteral("viewer"), QStringLiteral("editor")};
}

// Each scope reads its own role from the controller. setRole follows the same mapping, so a new
// scope has to be added to both.
QString AddPeopleController::role() const {
  if (!share_) return QStringLiteral("viewer");
  if (scope_ == QLatin1String("groups")) return share_->groupRole();
  if (scope_ == QLatin1String("counterparties")) return share_->cpRole();
  if (scope_ == QLatin1String("ldap")) return share_->ldapRole();
  return share_->role();
}

QString AddPeopleController::roleHint() const {
  const L* l = share_ ? share_->catalogue() : nullptr;
  return l ? brimsel::roleHint(*l, role()) : QString();
}

// Counts picks of all scopes, not just the one shown: 2 people in the controller and 3 groups in
// selection_ give 5.
int AddPeopleController::count() const {
  return (share_ ? share_->pickedCount() : 0) + static_cast<int>(selection_.size());
}

bool AddPeopleController::selected(const QString& key) const {
  for (const Picked& picked : selection_) {
    if (picked.key == key) return true;
  }
  return false;
}

// rebuild fills the rows only when this answers "rows". For people, groups and LDAP, unfinished
// work is tested before an empty result, so a running search does not read as nobody found. For
// people a blank query leads to the department tree instead of a hint.
QString AddPeopleController::body() const {
  if (!share_) return QStringLiteral("progress");
  if (scope_ == QLatin1String("people")) {
    if (share_->searching()) return QStringLiteral("progress");
    if (share_->query().trimmed().isEmpty()) return QStringLiteral("departments");
    return share_->results().empty() ? QStringLiteral("hint") : QStringLiteral("rows");
  }
  if (scope_ == QLatin1String("groups")) {
    if (!share_->groupsLoaded()) return QStringLiteral("progress");
    return share_->visibleGroups().empty() ? QStringLiteral("hint") : QStringLiteral("rows");
  }
  if (scope_ == QLatin1String("counterparties")) {
    if (share_->cpQuery().trimmed().isEmpty() || share_->cpResults().empty())
      return QStringLiteral("hint");
    return QStringLiteral("rows");
  }
  if (share_->ldapSearching()) return QStringLiteral("progress");
  if (share_->ldapQuery().trimmed().isEmpty() || share_->visibleLdapGroups().empty())
    return QStringLiteral("hint");
  return QStringLiteral("rows");
}

QString AddPeopleController::hint() const {
  if (!share_) return {};
  const QString nobody = text(QT_TRANSLATE_NOOP("AddPeoplePage", "Nobody found"));
  // This sentence is looked up under another context than the rest of the page, so text() cannot
  // fetch it. Without a catalogue it is empty rather than the English source.
  const QString ldapNote = share_->catalogue()
                               ? share_->catalogue()->translate(
                                     "ShareDialogPage",
                                     "Every group member who already has an account gets access. "
                                     "People who sign in later get it after “Sync with "
                                     "directory”. Tap a group to see its members.")
                               : QString();
  if (scope_ == QLatin1String("people")) {
    if (share_->query().trimmed().isEmpty())
      return text(QT_TRANSLATE_NOOP("AddPeoplePage",
                                    "Start typing a name or email. You can pick several people."));
    return nobody;
  }
  if (scope_ == QLatin1String("groups"))
    return text(QT_TRANSLATE_NOOP("AddPeoplePage", "No groups available."));
  if (scope_ == QLatin1String("counterparties")) {
    if (share_->cpQuery().trimmed().isEmpty())
      return text(QT_TRANSLATE_NOOP(
          "AddPeoplePage",
          "Find the organization, then share with the whole group or open it to pick a "
          "representative."));
    return nobody;
  }
  if (share_->ldapQuery().trimmed().isEmpty()) return ldapNote;
  // The note also accompanies found groups, so this scope has a hint even when the body is "rows".
  return body() == QLatin1String("rows") ? ldapNote : nobody;
}

void AddPeopleController::setScope(const QString& scope) {
  scope_ = scope;
  // The typed text outlives the scope: "sales" typed under people becomes the group filter after a
  // switch to groups.
  search(text_);
}

void AddPeopleController::search(const QString& typed) {
  text_ = typed;
  if (share_) {
    if (scope_ == QLatin1String("people")) share_->search(typed);
    if (scope_ == QLatin1String("groups")) share_->setGroupFilter(typed);
    if (scope_ == QLatin1String("counterparties")) share_->searchCounterparties(typed);
    if (scope_ == QLatin1String("ldap")) share_->searchLdap(typed);
  }
  // Shows the state right after the call, such as progress; results that come later arrive through
  // the controller's changed signal, which rebuilds again.
  rebuild();
}

void AddPeopleController::setRole(const QString& role) {
  if (!share_) return;
  if (scope_ == QLatin1String("groups")) return share_->setGroupRole(role);
  if (scope_ == QLatin1String("counterparties")) return share_->setCpRole(role);
  if (scope_ == QLatin1String("ldap")) return share_->setLdapRole(role);
  share_->setRole(role);
}

void AddPeopleController::toggle(int row) {
  // The number comes from the view and indexes both rows_ and shownRecords_, which rebuild keeps
  // parallel.
  if (row < 0 || row >= static_cast<int>(shownRecords_.size()) || !share_) return;
  const QVariantMap shown = rows_->get(row);
  const QString kind = shown.value("kind").toString();
  const Json& record = shownRecords_[static_cast<std::size_t>(row)];
  if (kind == QLatin1String("person")) {
    // People are not put into selection_: the controller holds these picks, and rebuild asks it
    // with isPicked.
    share_->togglePick(record);
    return;
  }
  // This row only offers to load representatives and cannot be picked itself.
  if (kind == QLatin1String("reps")) return;
  // A representative is granted by the same call as a partner, so its kind becomes "cp". One with
  // id 12 gets the key "cp:12", the key rebuild passes to selected for that row.
  const QString selectionKind = kind == QLatin1String("rep") ? QStringLiteral("cp") : kind;
  const QString key = selectionKind + ':' + idOf(record);
  for (auto it = selection_.begin(); it != selection_.end(); ++it) {
    if (it->key == key) {
      selection_.erase(it);
      rebuild();
      return;
    }
  }
  // The record is copied, so the pick lasts after rebuild replaces shownRecords_ or another search
  // or scope hides its row.
  selection_.push_back({key, selectionKind, record});
  rebuild();
}

QCoro::QmlTask AddPeopleController::showRepresentatives(int row) {
  if (!share_ || row < 0 || row >= static_cast<int>(shownRecords_.size()))
    return toQml(this, forQml(nothing()));
  // For a "reps" row the record is the partner's own, since rebuild stores it under both the
  // partner's row and the offer below it.
  return toQml(this, forQml(messageless(share_->loadRepresentatives(shownRecords_[row]))));
}

QCoro::QmlTask AddPeopleController::showLdapMembers(int row) {
  if (!share_ || row < 0 || row >= static_cast<int>(shownRecords_.size()))
    return toQml(this, forQml(nothing()));
  return toQml(this, forQml(messageless(share_->loadLdapMembers(shownRecords_[row]))));
}

QCoro::QmlTask AddPeopleController::grant() { return toQml(this, forQml(runGrant())); }

QCoro::Task<Result<QString>> AddPeopleController::runGrant() {
  // Page and controller may each be destroyed during a wait, so both are held by guarded pointers
  // and tested again after it.
  QPointer<AddPeopleController> self(this);
  QPointer<ShareController> share = share_;
  // A second call during a running grant ends here with an empty text and sends nothing.
  if (!share || busy_) co_return QString();
  busy_ = true;
  emit changed();
  QStringList errors;
  if (share->pickedCount() > 0) {
    Result<QStringList> granted = co_await share->grantPicked();
    if (!granted) errors.append(guardText(granted.error().text()));
  }
  // Works on a copy, because toggle can change selection_ while a grant is awaited, which would
  // invalidate the loop's iterators.
  const std::vector<Picked> selection = self ? selection_ : std::vector<Picked>();
  for (const Picked& picked : selection) {
    if (!share) break;
    // Only a starting value: exactly one of the branches below replaces it.
    Result<void> done = AppError::state(QString());
    if (picked.kind == QLatin1String("group")) {
      done = co_await share->grantGroup(picked.record);
    } else if (picked.kind == QLatin1String("cp")) {
      done = co_await share->grantCounterparty(idOf(picked.record));
    } else {
      done = co_await share->grantLdap(picked.record);
    }
    // A failure does not stop the loop. The recipient's name goes in front, as in "Sales: " and
    // the error's text, so the joined lines can be told apart.
    if (!done)
      errors.append(textAt(picked.record, "name") + QStringLiteral(": ") + done.error().text());
  }
  // With the page gone its members must not be touched; the grants already made stand.
  if (!self) co_return QString();
  selection_.clear();
  busy_ = false;
  rebuild();
  // The selection is already empty here, with or without errors, so entries that failed have to be
  // picked again for another try.
  if (!errors.isEmpty()) co_return AppError::ipc(errors.join('\n'));
  co_return text(QT_TRANSLATE_NOOP("AddPeoplePage", "Access granted"));
}

void AddPeopleController::rebuild() {
  QList<QVariantMap> rows;
  std::vector<Json> records;
  // Appends a row and its record in one step, which keeps both lists equal in length and order.
  // The key is kind and id, such as "group:5", unless the row brings its own.
  const auto add = [&](const Json& record, QVariantMap row) {
    row.insert("id", idOf(record));
    if (!row.contains("key")) row.insert("key", row.value("kind").toString() + ':' + idOf(record));
    rows.append(std::move(row));
    records.push_back(record);
  };
  if (share_ && body() == QLatin1String("rows")) {
    if (scope_ == QLatin1String("people")) {
      for (const Json& person : share_->results()) {
        add(person, {{"kind", "person"},
                     {"title", textAt(person, "name")},
                     {"subtitle", joined({textAt(person, "email"), textAt(person, "department")})},
                     {"selected", share_->isPicked(idOf(person))}});
      }
    } else if (scope_ == QLatin1String("groups")) {
      for (const Json& group : share_->visibleGroups()) {
        add(group, {{"kind", "group"},
                    {"title", textAt(group, "name")},
                    {"subtitle", idOf(group).startsWith(QLatin1String("sg:"))
                                     ? text(QT_TRANSLATE_NOOP("AddPeoplePage", "system"))
                                     : QString()},
                    {"selected", selected("group:" + idOf(group))}});
      }
    } else if (scope_ == QLatin1String("counterparties")) {
      for (const Json& cp : share_->cpResults()) {
        const QString inn = textAt(cp, "inn");
        const QString groupId = textAt(cp, "group_id");
        // Representatives are looked up by the partner's group_id, while the row keys use its id.
        // Once an entry exists, even an empty one, the offer row is left out.
        const bool loaded = share_->representatives().contains(groupId);
        add(cp, {{"kind", "cp"},
                 {"title", textAt(cp, "name")},
                 {"subtitle",
                  joined({inn.isEmpty() ? QString()
                                        : text(QT_TRANSLATE_NOOP("AddPeoplePage", "Tax ID ")) + inn,
                          text(QT_TRANSLATE_NOOP("AddPeoplePage", "Whole group"))})},
                 {"selected", selected("cp:" + idOf(cp))}});
        if (!loaded)
          add(cp, {{"key", "reps:" + idOf(cp)},
                   {"kind", "reps"},
                   {"title", text(QT_TRANSLATE_NOOP("AddPeoplePage", "Show representatives"))},
                   {"indent", true}});
        for (const Json& rep : share_->representatives().value(groupId)) {
          // The partner's id is part of the key, so a representative listed under partners 3 and 4
          // gives two distinct rows, "rep:3:12" and "rep:4:12". Both show as selected through the
          // one key "cp:12".
          add(rep, {{"key", "rep:" + idOf(cp) + ':' + idOf(rep)},
                    {"kind", "rep"},
                    {"title", textAt(rep, "name")},
                    {"subtitle", textAt(rep, "email")},
                    {"selected", selected("cp:" + idOf(rep))},
                    {"indent", true}});
        }
      }
    } else {
      for (const Json& group : share_->visibleLdapGroups()) {
        QStringList parts;
        // Without a member_count this part is left out instead of showing 0.
        if (field(group, "member_count"))
          parts.append(text(QT_TRANSLATE_NOOP("AddPeoplePage", "%1 in group"))
                           .arg(share::wholeAt(group, "member_count")));
        const bool loaded = share_->ldapMembers().contains(idOf(group));
        if (loaded) {
          const Json& members = share_->ldapMembers()[idOf(group)];
          parts.append(
              text(QT_TRANSLATE_NOOP("AddPeoplePage", "Have an account: %1, not signed in yet: %2"))
                  .arg(share::wholeAt(members, "in_system"))
                  .arg(share::wholeAt(members, "missing")));
        }
        add(group, {{"kind", "ldap"},
                    {"title", textAt(group, "name")},
                    {"subtitle", parts.join(QStringLiteral(" · "))},
                    {"selected", selected("ldap:" + idOf(group))},
                    {"offer", !loaded}});
      }
    }
  }
  // Replaced before setRows and changed, so a handler reacting to the new rows already finds the
  // matching records.
  shownRecords_ = std::move(records);
  rows_->setRows(std::move(rows));
  emit changed();
}

}  // namespace brimsel
