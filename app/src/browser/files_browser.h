#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "browser/places.h"
#include "core/ffi_channel.h"

namespace brimsel {

class AppState;

// A listing: the node maps of one crumb. The list shown (`items`) is the
// same object as the cache entry of its crumb, so an operation that drops an
// item or changes a node also changes the cached list.
using NodeList = std::vector<Json>;
using SharedNodes = std::shared_ptr<NodeList>;

enum class FilesSort { name, date, size };

// The model behind every screen that walks the drive: the root with its
// places, a path of crumbs below it, the listing of the last crumb (one core
// command per kind of crumb, every listing kept in a cache by crumb key), a
// filtered and sorted view, and the operations that fetch, send or change
// files. Commands go straight through the app state's channel, with no status
// poll after them.
//
// UI thread only. Several loads may be in flight at once (the user moves
// faster than replies arrive); there is no cancellation: every reply goes into
// the cache under its own key and is shown only while its crumb is still the
// last one, and a reply older than a later request of the same crumb is
// dropped altogether. After `dispose` replies still update the fields but
// `changed` is never emitted again.
class FilesBrowser : public QObject {
  Q_OBJECT
 public:
  // What the browser needs beyond the channel; tests replace them.
  struct Services {
    // Whether offline copies of the favourites are kept (from the status).
    std::function<bool()> offlineFavoritesOn;
    // Starts a refresh of the offline copies without waiting.
    std::function<void()> syncOfflineFavorites;
    // The application's temporary folder ("" when the platform gives none).
    QString tempRoot;
    // Whose drive this is: the instance, the server and the signed-in user
    // (`thumbOwnerOf`). Node ids and etags are the server's own, so two
    // servers, or two users of one, may both have a node "42" at "1":
    // thumbnails are kept apart by this. None, or empty, keeps no thumbnail.
    std::function<QString()> owner;
  };

  // The browser of `state`'s active instance, at the root with no places.
  explicit FilesBrowser(AppState* state, QObject* parent = nullptr);
  FilesBrowser(FfiChannel channel, Services services, QObject* parent = nullptr);
  ~FilesBrowser() override;

  // Grid of icons instead of a list: one switch for every Files page of the
  // process (not stored).
  static bool iconsView;

  // Navigation. None of them fails: a failed listing goes into `error`.
  QCoro::Task<> loadRoot();
  QCoro::Task<> openPlace(Place place, QString label);
  QCoro::Task<> openFolder(Json folder, std::optional<PlaceKind> place = std::nullopt);
  QCoro::Task<> up();
  QCoro::Task<> refresh();
  // Lists the last crumb; fails at once without one (callers use `refresh`).
  QCoro::Task<Result<void>> load();
  // The offline copies of the favourites as node maps.
  QCoro::Task<Result<NodeList>> offlineFavorites();

  // The filtered and sorted items (a new list; `items` is never reordered).
  NodeList visible(bool foldersFirst = false) const;
  void setQuery(const QString& query);
  void setSort(FilesSort sort);
  void dispose();
  // Tells the listeners (the view switch changed, for one).
  void touch() { notify(); }

  // Fields.
  const std::vector<Crumb>& crumbs() const { return crumbs_; }
  // None while nothing has arrived for the last crumb.
  const SharedNodes& items() const { return items_; }
  const std::vector<Json>& roots() const { return roots_; }
  const std::optional<QString>& error() const { return error_; }
  const QString& query() const { return query_; }
  FilesSort sort() const { return sort_; }
  int uploadDone() const { return uploadDone_; }
  int uploadTotal() const { return uploadTotal_; }
  const QHash<QString, QString>& thumbs() const { return thumbs_; }
  const QSet<QString>& thumbsLoading() const { return thumbsLoading_; }
  bool disposed() const { return disposed_; }
  const std::vector<Place>& places() const { return places_; }
  bool serverPlaces() const { return serverPlaces_; }
  const Json& can() const { return can_; }
  bool offline() const { return offline_; }
  const FfiChannel& channel() const { return channel_; }
  bool cached(const QString& key) const { return cache_.count(key) > 0; }

  // Getters.
  CrumbMode mode() const;
  QString title() const;
  std::optional<PlaceKind> place() const;
  bool atRoot() const { return crumbs_.empty(); }
  bool canGoUp() const { return !crumbs_.empty(); }
  bool inTrash() const { return mode() == CrumbMode::trash; }
  bool inList() const { return mode() == CrumbMode::list; }
  bool inExternal() const { return mode() == CrumbMode::external; }
  bool canSelect() const;
  bool canDecline() const;
  bool canCreate() const;

  // Operations. Each lets the failure of its main command reach the caller
  // with the model as it was; "reload" runs `load` (its own failure goes
  // into `error`), "drop" removes the node from `items` at once.
  QCoro::Task<Result<void>> createFolder(QString name);                      // reload
  QCoro::Task<Result<void>> rename(Json node, QString name);                 // reload
  QCoro::Task<Result<void>> moveTo(Json node, QString targetId);             // drop
  QCoro::Task<Result<QString>> copyTo(Json node, QString targetId);          // new item's name
  QCoro::Task<Result<QString>> createShortcut(Json node, QString targetId);  // new item's name
  QCoro::Task<Result<QString>> copyToDrive(Json node);                       // new item's name
  QCoro::Task<Result<void>> remove(Json node);                               // drop
  QCoro::Task<Result<void>> decline(Json node);                              // drop
  QCoro::Task<Result<void>> setFavorite(Json node, bool on);
  QCoro::Task<Result<void>> restore(Json node);           // drop
  QCoro::Task<Result<void>> deleteForever(Json node);     // drop
  QCoro::Task<Result<std::pair<int, int>>> emptyTrash();  // (deleted, failed)
  // The target of a shortcut (read with `node_info`), or the node itself.
  QCoro::Task<Result<Json>> resolve(Json node);
  QCoro::Task<Result<std::pair<int, int>>> bulk(QString op, QStringList ids,
                                                std::optional<QString> parentId = std::nullopt,
                                                QStringList tagAdd = {});  // (ok, failed)
  // The local path of the node's content: its offline copy, the kept copy of
  // a favourite with the same etag, or a fresh download into "open/".
  QCoro::Task<Result<QString>> download(Json node);
  // Sends local files into the shown folder one at a time; the number sent.
  QCoro::Task<Result<int>> upload(QStringList paths);
  // May start a thumbnail download of an image; returns at once. At most
  // `kThumbDownloads` run at a time, the rest wait in request order.
  void ensureThumb(const Json& node);
  static constexpr int kThumbDownloads = 4;
  // The folder `sub` under the temporary folder, made when missing.
  Result<QString> cacheDir(const QString& sub) const;

  // The local names of a node's files: every character outside
  // [A-Za-z0-9._-] of its id becomes "_"; a name keeps only its last part
  // and never reads "." or "..".
  static QString safeId(const QString& id);
  static QString safeName(const QString& name);
  static QString thumbFileName(const Json& node);
  // The folder under "thumbs" of one instance, server and user: a digest, so
  // that no name of today's files (an id, "-", a tag, an extension) and no
  // other owner's folder can be mistaken for it.
  static QString thumbOwnerOf(const QString& instance, const QString& server, const QString& user);
  // Where the node's thumbnail is kept for the browser's owner; made when
  // missing. Fails without a temporary folder or an owner.
  Result<QString> thumbPath(const Json& node) const;
  // A folder path and a name joined: the name alone for an empty folder.
  static QString extJoin(const QString& folder, const QString& name);
  static QString extParent(const QString& path);

 signals:
  void changed();

 private:
  void notify();
  void pushCrumb(Crumb crumb);
  QCoro::Task<> loadQuiet();
  QCoro::Task<Result<Json>> send(QString command, Params params = Params::object()) const;
  // The command, then the listing again after a success.
  QCoro::Task<Result<Json>> sendThenReload(QString command, Params params);
  // Copies or links a node into a folder, relisting the folder when shown.
  QCoro::Task<Result<QString>> placeInto(QString command, Json node, QString targetId);
  void drop(const Json& node);
  // Sets the node's `favorite` in every list the browser keeps; a kept
  // Favorites list (not the one shown) loses the node, or is dropped from
  // the cache when the node became a favourite.
  void markFavorite(const QString& id, bool on);
  Params nodeParams(const Json& node) const;
  void startNextThumb();
  QCoro::Task<> fetchThumb(QString key, Json node);
  QCoro::Task<std::optional<QString>> keptFavorite(Json node);

  FfiChannel channel_;
  Services services_;
  std::vector<Crumb> crumbs_;
  SharedNodes items_;
  std::vector<Json> roots_;
  std::optional<QString> error_;
  QString query_;
  FilesSort sort_ = FilesSort::name;
  int uploadDone_ = 0;
  int uploadTotal_ = 0;
  QHash<QString, QString> thumbs_;
  QSet<QString> thumbsLoading_;
  bool disposed_ = false;
  std::vector<Place> places_;
  bool serverPlaces_ = false;
  Json can_ = Json::object();
  std::map<QString, SharedNodes> cache_;
  // The number of the newest listing request of each crumb key.
  std::map<QString, std::uint64_t> listings_;
  bool offline_ = false;
  std::deque<std::pair<QString, Json>> thumbQueue_;
  int thumbsRunning_ = 0;
};

}  // namespace brimsel
