/*
 * Lets the user browse to a folder and hands it back to code that waits for one. A changed signal
 * of the browser runs rebuild(), which filters places and subfolders into two lists and copies
 * them into the row models; a row number from the page is looked up in those same lists. Choosing,
 * leaving and dismissing all end in finish(), which lets just the first of them through.
 * FolderPicks::pick() makes a controller, announces it with requested, waits for finished and
 * turns the outcome into a FolderPick.
 */
#include "browser/folder_picker.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "browser/node.h"
#include "l10n/l.h"
#include "state/app_state.h"

namespace brimsel {
namespace {

struct PurposeTexts {
  const char* name;
  const char* title;
  const char* button;
};

// The order has to match PickPurpose: title() and buttonText() index this table with the enum's
// number, and pickPurposeOf() casts an index back. "upload" sits at index 2, which is
// PickPurpose::upload. A new purpose also needs a higher bound in that loop.
constexpr PurposeTexts kPurposes[] = {
    {"copy", QT_TRANSLATE_NOOP("FolderPicker", "Copy \"%1\" to"),
     QT_TRANSLATE_NOOP("FolderPicker", "Copy here")},
    {"move", QT_TRANSLATE_NOOP("FolderPicker", "Move \"%1\" to"),
     QT_TRANSLATE_NOOP("FolderPicker", "Move here")},
    {"upload", QT_TRANSLATE_NOOP("FolderPicker", "Where to upload \"%1\""),
     QT_TRANSLATE_NOOP("FolderPicker", "Upload here")},
    {"shortcut", QT_TRANSLATE_NOOP("FolderPicker", "Where to create a shortcut to \"%1\""),
     QT_TRANSLATE_NOOP("FolderPicker", "Create shortcut here")},
};

}  // namespace

std::vector<Place> pickerPlaces(const FilesBrowser& browser) {
  std::vector<Place> out;
  for (const Place& place : browser.places()) {
    if (place.ready() && (place.kind == PlaceKind::personal || place.kind == PlaceKind::shared ||
                          place.kind == PlaceKind::teams))
      out.push_back(place);
  }
  return out;
}

void sortByLowerName(NodeList& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const Json& a, const Json& b) {
    return node::nameOf(a).toLower() < node::nameOf(b).toLower();
  });
}

std::optional<PickPurpose> pickPurposeOf(const QString& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == QLatin1String(kPurposes[i].name)) return static_cast<PickPurpose>(i);
  }
  return std::nullopt;
}

FolderPickerController::FolderPickerController(std::unique_ptr<FilesBrowser> browser, Json placing,
                                               PickPurpose purpose, QSet<QString> exclude,
                                               QObject* parent)
    : QObject(parent),
      browser_(std::move(browser)),
      placing_(std::move(placing)),
      purpose_(purpose),
      exclude_(std::move(exclude)),
      places_(new RowsModel({"kind", "title"}, "kind", this)),
      folders_(new RowsModel({"id", "name"}, "id", this)) {
  // Connected before the load starts, so that a change signalled during loadRoot() already reaches
  // rebuild().
  connect(browser_.get(), &FilesBrowser::changed, this, &FolderPickerController::rebuild);
  browser_->loadRoot();  // not awaited: the body shows the load
}

// After a normal end finish() has already disposed of the browser, so dispose() runs a second time
// here and has to bear it.
FolderPickerController::~FolderPickerController() { browser_->dispose(); }

void FolderPickerController::setCatalogue(L* l) {
  if (l_ == l) return;
  l_ = l;
  rebuild();
}

QString FolderPickerController::title() const {
  if (!l_) return {};
  return l_->translate("FolderPicker", kPurposes[static_cast<int>(purpose_)].title)
      .arg(node::nameOf(placing_));
}

QString FolderPickerController::subtitle() const {
  if (atPlaces()) return l_ ? l_->translate("FolderPicker", "Browse") : QString();
  return browser_->title();
}

QString FolderPickerController::body() const {
  if (browser_->error()) return QStringLiteral("error");
  if (!browser_->items()) return QStringLiteral("loading");
  return atPlaces() ? QStringLiteral("places") : QStringLiteral("folders");
}

bool FolderPickerController::folderOpen() const {
  // Having crumbs is not enough: a location open in another mode is no target, and choose()
  // refuses it.
  return !browser_->crumbs().empty() && browser_->mode() == CrumbMode::folder;
}

QString FolderPickerController::blocked() const {
  if (!folderOpen() || !l_) return {};
  if (!browser_->canCreate())
    return l_->translate("FolderPicker",
                         "You cannot add to this folder: set by the owner or administrator");
  // Only a move is refused for the folder the item is in, and only if parent_id is known: with
  // parent_id "17" and a last crumb "17" a move is blocked, while a copy passes this test.
  if (purpose_ == PickPurpose::move && node::find(placing_, "parent_id") &&
      browser_->crumbs().back().id == node::text(placing_, "parent_id"))
    return l_->translate("FolderPicker", "The item is already in this folder");
  return {};
}

QString FolderPickerController::buttonText() const {
  return l_ ? l_->translate("FolderPicker", kPurposes[static_cast<int>(purpose_)].button)
            : QString();
}

void FolderPickerController::rebuild() {
  shownPlaces_ = pickerPlaces(*browser_);
  shownFolders_.clear();
  if (browser_->items() && !atPlaces()) {
    const QString self = node::idOf(placing_);
    for (const Json& item : *browser_->items()) {
      if (!node::isFolder(item) || node::isShortcut(item) || node::isExternal(item)) continue;
      // A shortcut value that is present but not a map still marks a shortcut.
      if (node::find(item, "shortcut")) continue;
      const QString id = node::idOf(item);
      // The item itself is left out, so a folder cannot be opened here and chosen as its own
      // target.
      if (id == self || exclude_.contains(id)) continue;
      shownFolders_.push_back(item);
    }
    sortByLowerName(shownFolders_);
  }
  // Rows follow the lists one for one, because openPlace() and openFolder() use the row number as
  // an index into them.
  QList<QVariantMap> places;
  for (const Place& place : shownPlaces_)
    places.append({{"kind", placeKindName(place.kind)},
                   {"title", l_ ? placeLabel(*l_, place) : placeKindName(place.kind)}});
  places_->setRows(std::move(places));
  QList<QVariantMap> folders;
  for (const Json& item : shownFolders_)
    folders.append({{"id", node::idOf(item)}, {"name", node::nameOf(item)}});
  folders_->setRows(std::move(folders));
  emit changed();
}

void FolderPickerController::openPlace(int row) {
  if (row < 0 || row >= static_cast<int>(shownPlaces_.size())) return;
  // A copy, because a changed signal during the call would run rebuild() and replace the list the
  // place came from.
  const Place place = shownPlaces_[row];
  browser_->openPlace(place, l_ ? placeLabel(*l_, place) : placeKindName(place.kind));
}

void FolderPickerController::openFolder(int row) {
  if (row < 0 || row >= static_cast<int>(shownFolders_.size())) return;
  browser_->openFolder(shownFolders_[row]);
}

void FolderPickerController::back() {
  if (atPlaces()) {
    close();
  } else {
    browser_->up();
  }
}

void FolderPickerController::choose() {
  // blocked() is also empty when no folder is open, so folderOpen() is asked separately; it also
  // guarantees that there is a last crumb to read.
  if (!folderOpen() || !blocked().isEmpty()) return;
  const Crumb& last = browser_->crumbs().back();
  finish(QVariantMap{{"id", last.id}, {"name", last.name}});
}

void FolderPickerController::close() { finish(QVariant()); }

void FolderPickerController::dismiss() {
  if (finished_) return;
  // Set before finish(), because the lambda in pick() reads dismissed() while finished is being
  // emitted.
  dismissed_ = true;
  emit changed();
  finish(QVariant());
}

void FolderPickerController::finish(const QVariant& folder) {
  if (finished_) return;
  // Set before the signal, so a close() called by a listener returns at once and finished is
  // emitted once per controller.
  finished_ = true;
  browser_->dispose();
  emit finished(folder);
}

FolderPicks::FolderPicks(QObject* parent) : QObject(parent) {}

QCoro::Task<FolderPick> FolderPicks::pick(QPointer<AppState> state, Json placing,
                                          PickPurpose purpose, QSet<QString> exclude) {
  if (!state) co_return FolderPick{};
  auto* picker = new FolderPickerController(std::make_unique<FilesBrowser>(state.data()),
                                            std::move(placing), purpose, std::move(exclude));
  if (catalogue_) picker->setCatalogue(catalogue_());
  QPointer<FolderPickerController> guard(picker);
  // A page that finishes while it is being announced is caught as well.
  auto chosen = std::make_shared<std::optional<QVariant>>();
  auto dismissed = std::make_shared<bool>(false);
  connect(picker, &FolderPickerController::finished, picker,
          [chosen, dismissed, picker](const QVariant& folder) {
            *chosen = folder;
            *dismissed = picker->dismissed();
          });
  emit requested(picker);
  // Waits only if the page is alive and has not answered yet; a wait begun after finished was
  // emitted would miss it.
  if (!*chosen && guard) {
    const QVariant folder = co_await qCoro(picker, &FolderPickerController::finished);
    *chosen = folder;
  }
  // deleteLater() rather than delete, because the picker's own signal may still be on the call
  // stack here.
  if (guard) guard->deleteLater();
  // Tested before the value, since a dismissal and a user who leaves both bring a null folder.
  if (*dismissed) co_return FolderPick::byTheLock();
  const QVariantMap folder = chosen->value_or(QVariant()).toMap();
  if (folder.isEmpty()) co_return FolderPick{};
  co_return PickedFolder{folder.value("id").toString(), folder.value("name").toString()};
}

void FolderPicks::open(AppState* state, const QVariantMap& placing, const QString& purpose) {
  Json node = Json::object();
  for (auto it = placing.begin(); it != placing.end(); ++it)
    node[it.key().toStdString()] = it.value().toString().toStdString();
  // A purpose name that matches no row of the table falls back to copy.
  pick(QPointer<AppState>(state), std::move(node),
       pickPurposeOf(purpose).value_or(PickPurpose::copy));  // not awaited
}

void FolderPicks::show(FolderPickerController* picker) {
  if (picker) emit requested(picker);
}

FolderPicker FolderPicks::uploadPicker(std::function<AppState*()> state) {
  // The state is asked for at each pick, not when the function is made. The function holds this
  // object by plain pointer and must not be called after it is gone.
  return [this, state](Json placing) {
    return pick(QPointer<AppState>(state()), std::move(placing), PickPurpose::upload);
  };
}

}  // namespace brimsel
