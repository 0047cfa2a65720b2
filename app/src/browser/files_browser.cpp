/*
 * Keeps a trail of crumbs and the listing of the last one, which is filtered and sorted when read.
 * Opening a place or folder pushes a crumb and runs load, which shows the cached list first and
 * replaces it when the reply arrives, if that reply is still the newest for its crumb. An empty
 * trail is the root: loadRoot fills the places and roots_, and storage crumbs are listed from
 * roots_, so it has to run before they are opened. Waits can outlive the browser, so members are
 * touched after one only when a QPointer shows it still exists.
 */
#include "browser/files_browser.h"

#include <algorithm>

#include "browser/node.h"
#include "state/app_state.h"
#include "state/status_view.h"
#include "sync/favorites_refresh.h"

namespace brimsel {
namespace {

// A missing or non-array member gives an empty list, so such a reply looks like an empty folder
// and not like an error.
NodeList itemsOf(const Json& reply, const char* key) {
  NodeList out;
  const Json* list = node::find(reply, key);
  if (!list || !list->is_array()) return out;
  for (const Json& entry : *list) out.push_back(entry);
  return out;
}

// Gives a connection the shape of a folder so that openFolder can enter it: id "7" becomes
// "ext:7", with an empty path for its top level. It is writable unless `read_only` is true.
Json connectionNode(const Json& conn) {
  const QString id = node::text(conn, "id");
  const bool writable = !node::isTrue(conn, "read_only");
  const Json* kind = node::find(conn, "kind");
  return Json{{"id", ("ext:" + id).toStdString()},
              {"name", node::text(conn, "name").toStdString()},
              {"type", "folder"},
              {"ext_kind", kind ? *kind : Json()},
              {"external", {{"conn", id.toStdString()}, {"path", ""}}},
              {"can", {{"read", true}, {"create_children", writable}, {"write", writable}}}};
}

// The id joins connection and path, as in "ext:7:docs/a.txt", because the same path can exist in
// two connections.
Json externalItemNode(const QString& conn, const Json& item) {
  const QString path = node::text(item, "path");
  Json out{{"id", ("ext:" + conn + ":" + path).toStdString()},
           {"name", node::text(item, "name").toStdString()},
           {"external", {{"conn", conn.toStdString()}, {"path", path.toStdString()}}},
           {"can", node::canOf(item)}};
  for (const char* key : {"type", "size", "modified_at"}) {
    if (const Json* value = node::find(item, key)) out[key] = *value;
  }
  return out;
}

// The listing of a crumb that needs a command.
QCoro::Task<Result<NodeList>> fetchList(FfiChannel channel, Crumb crumb) {
  Params params = Params::object();
  QString command;
  switch (crumb.mode) {
    case CrumbMode::folder:
      command = QStringLiteral("list_children");
      params["folder_id"] = crumb.id.toStdString();
      break;
    case CrumbMode::list:
      command = QStringLiteral("place_items");
      params["list"] = crumb.list.value_or(QString()).toStdString();
      if (crumb.place == PlaceKind::recent) params["recent"] = true;
      break;
    case CrumbMode::trash:
      command = QStringLiteral("trash_list");
      break;
    case CrumbMode::external:
      // A crumb without a connection lists the connections themselves; one with a connection lists
      // the items at its path.
      command = crumb.conn ? QStringLiteral("external_items") : QStringLiteral("external_list");
      if (crumb.conn) {
        params["conn"] = crumb.conn->toStdString();
        params["path"] = crumb.path.value_or(QString()).toStdString();
      }
      break;
    case CrumbMode::storages:
      // load lists storages from roots_ without a command, so it does not come here with this
      // mode.
      co_return NodeList{};
  }
  Result<Json> reply = co_await channel.call(command, std::move(params));
  if (!reply) co_return reply.error();
  const Json& value = reply.value();
  switch (crumb.mode) {
    case CrumbMode::folder:
    case CrumbMode::list:
      co_return itemsOf(value, "value");
    case CrumbMode::trash:
      co_return itemsOf(value, "items");
    default:
      break;
  }
  // Only external crumbs get this far. Their entries are rebuilt as nodes so that openFolder finds
  // the `external` member it takes the connection and path from.
  NodeList out;
  for (const Json& entry : itemsOf(value, "items")) {
    if (!entry.is_object()) continue;
    out.push_back(crumb.conn ? externalItemNode(*crumb.conn, entry) : connectionNode(entry));
  }
  co_return out;
}

// Tells a lost connection from other failures: loadRoot and load fall back to offline favourites
// only on this one.
bool isNetwork(const AppError& error) { return error.isIpc() && error.code == "network"; }

QString lowerName(const Json& item) { return node::nameOf(item).toLower(); }

// Names ascend, dates and sizes descend. Each comparison is strict, as std::stable_sort requires,
// so equal items keep their order from the reply.
bool compareBy(FilesSort sort, const Json& a, const Json& b) {
  switch (sort) {
    case FilesSort::name:
      return lowerName(a) < lowerName(b);
    // Dates are compared as text, which follows time only while they share one format and zone. A
    // missing date counts as empty and sorts last.
    case FilesSort::date:
      return node::textIf(a, "modified_at").value_or(QString()) >
             node::textIf(b, "modified_at").value_or(QString());
    case FilesSort::size:
      return node::numberIf(a, "size").value_or(0) > node::numberIf(b, "size").value_or(0);
  }
  return false;
}

}  // namespace

// Static, so all browsers share the value and it outlives each of them.
bool FilesBrowser::iconsView = false;

// `state` must not be null, as its channel and temporary folder are read at once. The lambdas run
// later and hold a QPointer: once the state is gone they answer false, do nothing or give an empty
// string.
FilesBrowser::FilesBrowser(AppState* state, QObject* parent)
    : FilesBrowser(
          state->channel(),
          Services{
              [state = QPointer<AppState>(state)] { return state && state->offlineFavoritesOn(); },
              [state = QPointer<AppState>(state)] {
                if (!state) return;
                if (auto* refresh = state->duty<FavoritesRefresh>())
                  refresh->sync();  // not awaited
              },
              state->context()->platform->temp().valueOr(QString()),
              [state = QPointer<AppState>(state)] {
                if (!state) return QString();
                const Json* user = status_view::firstSignedIn(state->status());
                if (!user) return QString();
                // `user_login` is preferred; `user` stands in when it is absent.
                const Json* login = memberOf(user, "user_login");
                return thumbOwnerOf(state->instanceId(), textOf(memberOf(user, "server")),
                                    textOf(login ? login : memberOf(user, "user")));
              }},
          parent) {}

FilesBrowser::FilesBrowser(FfiChannel channel, Services services, QObject* parent)
    : QObject(parent), channel_(std::move(channel)), services_(std::move(services)) {}

FilesBrowser::~FilesBrowser() = default;

// After dispose() a running load still updates the members, but nothing is emitted.
void FilesBrowser::notify() {
  if (!disposed_) emit changed();
}

void FilesBrowser::dispose() { disposed_ = true; }

// The channel is copied into the coroutine first, so the call does not depend on channel_ while it
// is suspended.
QCoro::Task<Result<Json>> FilesBrowser::send(QString command, Params params) const {
  const FfiChannel channel = channel_;
  co_return co_await channel.call(std::move(command), std::move(params));
}

// Storages are asked for before places because both ways of building the places, from the server's
// reply or built in, need roots_.
QCoro::Task<> FilesBrowser::loadRoot() {
  QPointer<FilesBrowser> self(this);
  items_.reset();
  error_.reset();
  crumbs_.clear();
  notify();
  const FfiChannel channel = channel_;
  Result<Json> remote = co_await channel.call(QStringLiteral("list_remote"));
  if (!self) co_return;
  const bool offlineOn = services_.offlineFavoritesOn && services_.offlineFavoritesOn();
  if (!remote) {
    // Offline, the root shrinks to a single favourites place. Its list is set but empty: openPlace
    // therefore makes a list crumb, and load recognises the empty list and reads the offline
    // copies without asking for `place_items`.
    if (isNetwork(remote.error()) && offlineOn) {
      Place favorites;
      favorites.kind = PlaceKind::favorites;
      favorites.list = QString();
      favorites.fromServer = true;
      places_ = {favorites};
      serverPlaces_ = true;
      offline_ = true;
      // A crumb may have been opened during the wait; items_ then belongs to it and must not be
      // emptied.
      if (crumbs_.empty()) items_ = std::make_shared<NodeList>();
    } else {
      error_ = remote.error().text();
    }
    notify();
    co_return;
  }
  roots_ = itemsOf(remote.value(), "value");
  Result<Json> placesReply = co_await channel.call(QStringLiteral("places"));
  if (!self) co_return;
  std::optional<std::vector<Place>> server;
  // A failed reply is not shown as an error: `server` stays empty and the built-in places are
  // used.
  if (placesReply) server = serverPlacesOf(placesReply.value(), roots_);
  serverPlaces_ = server.has_value();
  places_ = server ? std::move(*server) : builtInPlaces(roots_);
  offline_ = false;
  if (crumbs_.empty()) items_ = std::make_shared<NodeList>();
  notify();
}

void FilesBrowser::pushCrumb(Crumb crumb) { crumbs_.push_back(std::move(crumb)); }

// The result can be dropped because load has already put a failed listing into error_.
QCoro::Task<> FilesBrowser::loadQuiet() { (void)co_await load(); }

QCoro::Task<> FilesBrowser::openPlace(Place place, QString label) {
  query_.clear();
  Crumb crumb;
  crumb.name = label;
  crumb.place = place.kind;
  crumb.path = QString();
  const QString placeId = "place:" + placeKindName(place.kind);
  // For a server place the kinds external and trash decide first, then a list, then a root folder.
  // A place with none of these opens nothing.
  if (place.fromServer) {
    if (place.kind == PlaceKind::external) {
      crumb.id = placeId;
      crumb.mode = CrumbMode::external;
    } else if (place.kind == PlaceKind::trash) {
      crumb.id = placeId;
      crumb.mode = CrumbMode::trash;
    } else if (place.list) {
      crumb.id = placeId;
      crumb.mode = CrumbMode::list;
      crumb.list = place.list;
    } else if (place.root) {
      // The copy is renamed so that the crumb shows the place's label. openFolder pushes its own
      // crumb and loads it, so the code below must not run as well.
      Json root = *place.root;
      root["name"] = label.toStdString();
      co_await openFolder(std::move(root), place.kind);
      co_return;
    } else {
      co_return;
    }
  } else {
    switch (place.kind) {
      case PlaceKind::personal:
      case PlaceKind::shared:
        if (place.root) {
          Json root = *place.root;
          root["name"] = label.toStdString();
          co_await openFolder(std::move(root), place.kind);
        }
        co_return;
      case PlaceKind::teams:
        crumb.id = placeId;
        crumb.mode = CrumbMode::storages;
        crumb.kind = QStringLiteral("team");
        break;
      case PlaceKind::external:
        crumb.id = placeId;
        crumb.mode = CrumbMode::storages;
        crumb.kind = QStringLiteral("external");
        break;
      case PlaceKind::trash:
        crumb.id = placeId;
        crumb.mode = CrumbMode::trash;
        break;
      default:
        co_return;
    }
  }
  pushCrumb(std::move(crumb));
  // Rights of a folder opened earlier must not carry over to a place, which has none of its own.
  can_ = Json::object();
  co_await loadQuiet();
}

QCoro::Task<> FilesBrowser::openFolder(Json folder, std::optional<PlaceKind> place) {
  Crumb crumb;
  crumb.id = node::idOf(folder);
  crumb.name = node::nameOf(folder);
  if (node::isExternal(folder)) {
    const Json& external = folder["external"];
    crumb.mode = CrumbMode::external;
    crumb.conn = node::text(external, "conn");
    crumb.path = node::text(external, "path");
  } else {
    crumb.mode = CrumbMode::folder;
    // Only the first crumb records the place. place() reads it from the front of the trail, so it
    // holds for the folders below too.
    if (crumbs_.empty()) crumb.place = place;
    crumb.path = QString();
  }
  pushCrumb(std::move(crumb));
  can_ = node::canOf(folder);
  query_.clear();
  co_await loadQuiet();
}

QCoro::Task<> FilesBrowser::up() {
  query_.clear();
  // Leaving the last crumb leads to the root, where loadRoot clears the trail itself.
  if (crumbs_.size() <= 1) {
    co_await loadRoot();
    co_return;
  }
  crumbs_.pop_back();
  co_await loadQuiet();
}

QCoro::Task<> FilesBrowser::refresh() {
  if (crumbs_.empty()) {
    co_await loadRoot();
  } else {
    co_await loadQuiet();
  }
}

// Returns an error only for an empty trail. A failed listing goes to error_ and still returns
// success.
QCoro::Task<Result<void>> FilesBrowser::load() {
  if (crumbs_.empty()) co_return AppError::state(QStringLiteral("nothing to list at the root"));
  QPointer<FilesBrowser> self(this);
  // A copy, because the trail can change or shrink during the waits below.
  const Crumb crumb = crumbs_.back();
  const QString key = crumbKey(crumb);
  // Only the newest listing of a crumb counts: an answer that arrives after
  // a later request of the same crumb is older than what that one brings.
  const std::uint64_t generation = ++listings_[key];
  const auto hit = cache_.find(key);
  // The cached list is shown while the new one is fetched; null means there is nothing to show
  // yet.
  items_ = hit == cache_.end() ? nullptr : hit->second;
  error_.reset();
  notify();

  Result<NodeList> listed = NodeList{};
  bool offlineList = false;
  if (crumb.mode == CrumbMode::storages) {
    NodeList storages;
    for (const Json& entry : roots_) {
      if (node::text(entry, "kind") == crumb.kind.value_or(QString()))
        storages.push_back(storageNode(entry));
    }
    listed = std::move(storages);
  } else {
    // Cleared before asking and set again further down only if the list really came from the
    // offline copies.
    if (crumb.mode == CrumbMode::list) offline_ = false;
    if (crumb.mode == CrumbMode::list && crumb.list.value_or(QString()).isEmpty() &&
        crumb.place == PlaceKind::favorites) {
      // Stands for a call that would fail: the empty list from loadRoot's offline place leads
      // straight into the fallback below.
      listed = AppError::ipc(QString(), QStringLiteral("network"));
    } else {
      listed = co_await fetchList(channel_, crumb);
      if (!self) co_return {};
    }
    if (!listed && crumb.mode == CrumbMode::list && isNetwork(listed.error()) &&
        crumb.place == PlaceKind::favorites && services_.offlineFavoritesOn &&
        services_.offlineFavoritesOn()) {
      listed = co_await offlineFavorites();
      if (!self) co_return {};
      offlineList = listed.ok();
    }
  }

  // If a folder is requested twice, the requests hold generations 1 and 2; the first finds 2 here
  // and is dropped, even if it arrives last.
  if (listings_[key] != generation) co_return {};  // neither shown nor cached
  // Keys are compared because another crumb may be open by now. The list is then cached under its
  // own key without being announced.
  const bool shown = !crumbs_.empty() && crumbKey(crumbs_.back()) == key;
  if (!listed) {
    // The error of a crumb no longer shown would otherwise appear over another listing. For the
    // shown one, a cached list stays in items_ beside the error.
    if (!shown) co_return {};
    error_ = listed.error().text();
    notify();
    co_return {};
  }
  if (offlineList) offline_ = true;
  auto list = std::make_shared<NodeList>(std::move(listed).value());
  cache_[key] = list;
  if (shown) {
    items_ = list;
    notify();
  } else if (crumbs_.empty()) {
    items_ = list;
  } else {
    const auto current = cache_.find(crumbKey(crumbs_.back()));
    items_ = current == cache_.end() ? nullptr : current->second;
  }
  co_return {};
}

QCoro::Task<Result<NodeList>> FilesBrowser::offlineFavorites() {
  Result<Json> reply = co_await send(QStringLiteral("offline_favorites_list"));
  if (!reply) co_return reply.error();
  NodeList out;
  for (const Json& entry : itemsOf(reply.value(), "items")) {
    if (!entry.is_object()) continue;
    // Each entry is rebuilt as a file node: its `path` becomes `offline_path`, and its rights are
    // fixed to read and download, whatever the entry says.
    Json item{{"id", node::idOf(entry).toStdString()},
              {"name", node::nameOf(entry).toStdString()},
              {"type", "file"}};
    for (const char* key : {"size", "modified_at", "mime", "etag"}) {
      if (const Json* value = node::find(entry, key)) item[key] = *value;
    }
    item["favorite"] = true;
    item["offline_path"] = node::text(entry, "path").toStdString();
    item["can"] = {{"read", true}, {"download", true}};
    out.push_back(std::move(item));
  }
  co_return out;
}

// Works on copies, because items_ shares its list with cache_ and that must keep the reply's
// order. With folders first, folders go by name whatever the sort: folders b and A with files of
// 10 and 30 bytes, sorted by size, give A, b, 30, 10.
NodeList FilesBrowser::visible(bool foldersFirst) const {
  NodeList kept;
  if (!items_) return kept;
  // Spaces around the query and letter case do not count: " Rep " finds "report.pdf".
  const QString filter = query_.trimmed().toLower();
  for (const Json& item : *items_) {
    if (filter.isEmpty() || node::nameOf(item).toLower().contains(filter)) kept.push_back(item);
  }
  const FilesSort sort = sort_;
  if (!foldersFirst) {
    std::stable_sort(kept.begin(), kept.end(),
                     [sort](const Json& a, const Json& b) { return compareBy(sort, a, b); });
    return kept;
  }
  NodeList folders;
  NodeList files;
  for (Json& item : kept) (node::isFolder(item) ? folders : files).push_back(std::move(item));
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Json& a, const Json& b) { return compareBy(FilesSort::name, a, b); });
  std::stable_sort(files.begin(), files.end(),
                   [sort](const Json& a, const Json& b) { return compareBy(sort, a, b); });
  folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                 std::make_move_iterator(files.end()));
  return folders;
}

// Nothing is reloaded: visible() applies the query to the list already held.
void FilesBrowser::setQuery(const QString& query) {
  query_ = query;
  notify();
}

void FilesBrowser::setSort(FilesSort sort) {
  sort_ = sort;
  notify();
}

// The root also answers `folder`, so callers that mean a real folder must check the trail as well.
CrumbMode FilesBrowser::mode() const {
  return crumbs_.empty() ? CrumbMode::folder : crumbs_.back().mode;
}

QString FilesBrowser::title() const { return crumbs_.empty() ? QString() : crumbs_.back().name; }

std::optional<PlaceKind> FilesBrowser::place() const {
  return crumbs_.empty() ? std::nullopt : crumbs_.front().place;
}

bool FilesBrowser::canSelect() const {
  return !crumbs_.empty() && mode() == CrumbMode::folder && items_ && !items_->empty();
}

// True at the top of the shared place only; one folder deeper the trail has two crumbs.
bool FilesBrowser::canDecline() const {
  return crumbs_.size() == 1 && place() == PlaceKind::shared && mode() == CrumbMode::folder;
}

bool FilesBrowser::canCreate() const {
  // In an external storage a missing right means no, unlike in a folder, where empty rights allow
  // creation. The list of connections has no `conn`, so nothing can be created there.
  if (mode() == CrumbMode::external)
    return !crumbs_.empty() && crumbs_.back().conn.has_value() &&
           node::isTrue(can_, "create_children");
  if (mode() != CrumbMode::folder || crumbs_.empty()) return false;
  if (can_.empty()) return true;
  // When present, `create_children` decides alone: false with `write` true still gives false.
  // `write` counts only when it is absent.
  const Json* create = node::find(can_, "create_children");
  if (create) return create->is_boolean() && create->get<bool>();
  return node::isTrue(can_, "write");
}

}  // namespace brimsel
