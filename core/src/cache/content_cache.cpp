/*
 * Keeps a folder of cache files and its SQLite index in step. A write goes from begin_write to
 * commit, which finishes the file, records its row through insert and evicts down to the limit;
 * lookup turns a node and version back into an entry for a reader. The prepared statements are
 * shared by all callers, so they are used under db_mutex_. That mutex is not recursive: bulk
 * removals collect their victims under it and release it before remove_victims takes it again.
 */
#include "cache/content_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <system_error>

#include "cache/write_pool.h"
#include "runtime/async_lock.h"

namespace bm::cache {

namespace fs = std::filesystem;

namespace {

// The index and its -wal and -shm companions are private to the user, 0600
// like every other file of the data folder. SQLite gives the companions the
// index's own permission bits, so the index is made 0600 before SQLite first
// opens it, and files that an earlier run left wider are narrowed. Failures
// are ignored here: SQLite's own open then reports what is wrong.
void make_index_private(const fs::path& index) {
  // The mode counts only when open creates the file; an index that already exists keeps its bits
  // until the loop below. O_NOFOLLOW makes this open fail when the index path is a symbolic link.
  int fd = ::open(index.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = index.string() + suffix;
    struct stat st {};
    // The mask picks the group and other bits: 0644 gives 0044 and is narrowed, 0600 gives 0 and
    // is left alone. A companion that does not exist fails stat and is skipped.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) ::chmod(file.c_str(), 0600);
  }
}

// Rows deleted per transaction when several entries go at once.
constexpr size_t kDeleteChunk = 256;

// WAL with synchronous=NORMAL: a crash can lose the last few index changes
// but never corrupts the index, and each change then costs no flush of its
// own. A lost row leaves a file that the next clear removes; a lost removal
// leaves a row that the next lookup drops.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS entries("
    "id TEXT PRIMARY KEY,"
    "node_id TEXT NOT NULL,"
    "version_id TEXT NOT NULL,"
    "etag TEXT NOT NULL,"
    "size INTEGER NOT NULL,"
    "transformed INTEGER NOT NULL DEFAULT 0,"
    "created_at INTEGER NOT NULL,"
    "last_used INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS entries_node ON entries(node_id);";

CoreError index_error(const CoreError& e) { return CoreError::message("индекс кеша: " + e.text()); }

// SQLite integers are signed, so sizes above 2^63-1 are stored as 2^63-1. A plain cast would make
// them negative, and from_sql would read them back as 0.
int64_t to_sql(uint64_t v) {
  return static_cast<int64_t>(std::min<uint64_t>(v, std::numeric_limits<int64_t>::max()));
}

uint64_t from_sql(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

}  // namespace

int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

struct ContentCache::Statements {
  sqlite::Statement lookup;
  sqlite::Statement touch;
  sqlite::Statement delete_id;
  sqlite::Statement ids_of_version;
  sqlite::Statement delete_version;
  sqlite::Statement insert;
  sqlite::Statement ids_of_node;
  sqlite::Statement by_age;
  sqlite::Statement expired;
  sqlite::Statement delete_all;
  sqlite::Statement count;
  sqlite::Statement total;

  static Result<std::unique_ptr<Statements>> prepare(sqlite::Database& db) {
    const char* sql[] = {
        "SELECT id, etag, size, transformed FROM entries WHERE node_id=?1 AND version_id=?2",
        "UPDATE entries SET last_used=?1 WHERE id=?2",
        "DELETE FROM entries WHERE id=?1",
        "SELECT id FROM entries WHERE node_id=?1 AND version_id=?2",
        "DELETE FROM entries WHERE node_id=?1 AND version_id=?2",
        ("INSERT INTO entries(id,node_id,version_id,etag,size,transformed,created_at,last_used) "
         "VALUES(?1,?2,?3,?4,?5,?6,?7,?7)"),
        "SELECT id, size FROM entries WHERE node_id=?1",
        "SELECT id, size FROM entries ORDER BY last_used ASC, created_at ASC",
        "SELECT id, size FROM entries WHERE transformed=1 AND created_at <= ?1",
        "DELETE FROM entries",
        "SELECT COUNT(*) FROM entries",
        "SELECT COALESCE(SUM(size),0) FROM entries",
    };
    std::vector<sqlite::Statement> made;
    for (const char* s : sql) {
      auto st = db.prepare(s);
      if (!st) return std::move(st).error();
      made.push_back(std::move(*st));
    }
    // Braced initialisers run left to right, so the next() calls hand out the statements in array
    // order, and the fields must stand in that same order. A new statement needs its place in the
    // array, its field and one more next() call.
    size_t i = 0;
    auto next = [&]() { return std::move(made[i++]); };
    return std::unique_ptr<Statements>(new Statements{next(), next(), next(), next(), next(),
                                                      next(), next(), next(), next(), next(),
                                                      next(), next()});
  }
};

Result<std::shared_ptr<ContentCache>> ContentCache::open(fs::path dir,
                                                         std::shared_ptr<const ContentKey> key,
                                                         bool on_grace, int64_t grace_deadline,
                                                         uint64_t limit_bytes, Clock clock) {
  make_index_private(dir / "index.sqlite");
  auto db = sqlite::Database::open(dir / "index.sqlite");
  if (!db) return index_error(db.error());
  // Another process of the same instance (a light front end) may hold the
  // index for a moment.
  db->set_busy_timeout_ms(5000);
  if (auto st = db->exec(kSchema); !st) return index_error(st.error());
  auto st = Statements::prepare(*db);
  if (!st) return index_error(st.error());
  return std::shared_ptr<ContentCache>(
      new ContentCache(std::move(dir), std::move(*db), std::move(*st), std::move(key), on_grace,
                       grace_deadline, limit_bytes, std::move(clock)));
}

ContentCache::ContentCache(fs::path dir, sqlite::Database db, std::unique_ptr<Statements> st,
                           std::shared_ptr<const ContentKey> key, bool on_grace, int64_t deadline,
                           uint64_t limit, Clock clock)
    : dir_(std::move(dir)),
      db_(std::move(db)),
      st_(std::move(st)),
      slot_(std::make_shared<KeySlot>(std::move(key))),
      bound_(on_grace),
      deadline_(deadline),
      limit_(limit),
      clock_(std::move(clock)),
      bind_mutex_(std::make_unique<runtime::AsyncMutex>()),
      write_pool_(std::make_shared<WritePool>()) {}

// Defined here because the unique_ptr members need Statements and AsyncMutex as complete types to
// delete them. Members are destroyed in reverse order of declaration, so the statements go before
// the database they belong to.
ContentCache::~ContentCache() = default;

std::string ContentCache::debug_text() const { return "ContentCache(" + dir_.string() + ")"; }

bool ContentCache::is_locked() const {
  bool empty = slot_->empty();
  if (empty) return true;
  // The flag is loaded before the deadline, the reverse of the stores in set_binding, so a thread
  // that sees the flag newly raised also sees the deadline stored with it. A key that is not
  // server-bound has no deadline to check.
  if (!bound_.load()) return false;
  return clock_() > deadline_.load();
}

std::optional<CacheEntry> ContentCache::lookup(std::string_view node_id,
                                               std::string_view version_id) {
  if (is_locked()) return std::nullopt;
  std::lock_guard lock(db_mutex_);
  auto& q = st_->lookup.start().bind(1, node_id).bind(2, version_id);
  auto row = q.step();
  if (!row || !*row) return std::nullopt;
  CacheEntry e;
  e.id = q.column_text(0);
  e.etag = q.column_text(1);
  e.size = from_sql(q.column_int64(2));
  e.transformed = q.column_int64(3) != 0;
  e.node_id = std::string(node_id);
  e.version_id = std::string(version_id);
  e.path = cache_file_path(dir_, e.id);
  q.start();

  (void)st_->touch.start().bind(1, clock_()).bind(2, e.id).run();

  // The row alone does not prove that the file is there, since removals delete files before rows.
  // Whatever makes stat fail, the row is dropped and the caller sees a miss.
  struct stat meta {};
  if (::stat(e.path.c_str(), &meta) != 0) {
    (void)st_->delete_id.start().bind(1, e.id).run();
    return std::nullopt;
  }
  return e;
}

Status ContentCache::insert(const CacheEntry& entry) {
  // Filled inside the transaction but used only after the commit and outside the lock. Deleting
  // the old files earlier would leave their rows without files if the commit then failed.
  std::vector<std::string> replaced;
  {
    std::lock_guard lock(db_mutex_);
    auto tx = sqlite::Transaction::begin(db_);
    if (!tx) return index_error(tx.error());

    auto& ids = st_->ids_of_version.start().bind(1, entry.node_id).bind(2, entry.version_id);
    for (;;) {
      auto row = ids.step();
      if (!row) return index_error(row.error());
      if (!*row) break;
      std::string id = ids.column_text(0);
      // An entry recorded again under its own id must keep its file, so only other ids are
      // collected for deletion.
      if (id != entry.id) replaced.push_back(std::move(id));
    }
    // This also removes a row with the new entry's own id under the same node and version, which
    // would otherwise make the insert fail on the primary key.
    if (auto st =
            st_->delete_version.start().bind(1, entry.node_id).bind(2, entry.version_id).run();
        !st) {
      return index_error(st.error());
    }
    // One clock reading fills both created_at and last_used, as ?7 stands twice in the insert.
    const int64_t now = clock_();
    if (auto st = st_->insert.start()
                      .bind(1, entry.id)
                      .bind(2, entry.node_id)
                      .bind(3, entry.version_id)
                      .bind(4, entry.etag)
                      .bind(5, to_sql(entry.size))
                      .bind(6, int64_t{entry.transformed ? 1 : 0})
                      .bind(7, now)
                      .run();
        !st) {
      return index_error(st.error());
    }
    if (auto st = tx->commit(); !st) return index_error(st.error());
  }
  // The replaced versions' files would otherwise stay on disk, uncounted.
  for (const auto& id : replaced) {
    std::error_code ec;
    fs::remove(cache_file_path(dir_, id), ec);
  }
  return {};
}

// The file goes first. If the row then stays, the next lookup of it finds no file and drops it;
// the other order could leave a file that no row counts.
void ContentCache::remove_entry(std::string_view id) {
  std::error_code ec;
  fs::remove(cache_file_path(dir_, id), ec);
  std::lock_guard lock(db_mutex_);
  (void)st_->delete_id.start().bind(1, id).run();
}

std::vector<ContentCache::Victim> ContentCache::select_ids(sqlite::Statement& q) {
  std::vector<Victim> out;
  append_ids(q, out);
  return out;
}

// The statement must come started and bound, with the id in column 0 and the size in column 1, and
// the caller holds db_mutex_. With 10 victims already in the list and a failure after 3 more, the
// list goes back to 10, so remove_nodes still removes what the earlier nodes gave.
void ContentCache::append_ids(sqlite::Statement& q, std::vector<Victim>& out) {
  const size_t kept = out.size();
  for (;;) {
    auto row = q.step();
    if (!row) {
      out.resize(kept);
      return;
    }
    if (!*row) break;
    out.push_back({q.column_text(0), from_sql(q.column_int64(1))});
  }
  q.start();
}

// Must be called without db_mutex_, which is taken anew for each chunk. 600 victims go as 256, 256
// and 88, and other threads can use the index in between and while files are being deleted.
uint64_t ContentCache::remove_victims(const std::vector<Victim>& victims, uint64_t* freed) {
  uint64_t removed = 0;
  for (size_t at = 0; at < victims.size(); at += kDeleteChunk) {
    const size_t end = std::min(victims.size(), at + kDeleteChunk);
    for (size_t i = at; i < end; ++i) {
      std::error_code ec;
      fs::remove(cache_file_path(dir_, victims[i].id), ec);
    }
    std::lock_guard lock(db_mutex_);
    auto tx = sqlite::Transaction::begin(db_);
    if (!tx) return removed;
    // Kept apart from the totals until the commit succeeds, so a refused transaction adds nothing
    // to either result.
    uint64_t chunk_removed = 0;
    uint64_t chunk_freed = 0;
    for (size_t i = at; i < end; ++i) {
      if (auto st = st_->delete_id.start().bind(1, victims[i].id).run(); !st) return removed;
      // changes() tells about the latest statement on the connection, so it is read before the
      // next delete runs.
      if (db_.changes() > 0) ++chunk_removed;
      // A row already gone (removed by someone else) no longer counts either.
      chunk_freed += victims[i].size;
    }
    if (!tx->commit()) return removed;
    removed += chunk_removed;
    if (freed != nullptr) *freed += chunk_freed;
  }
  return removed;
}

void ContentCache::remove_node(std::string_view node_id) {
  std::vector<Victim> victims;
  {
    std::lock_guard lock(db_mutex_);
    victims = select_ids(st_->ids_of_node.start().bind(1, node_id));
  }
  (void)remove_victims(victims, nullptr);
}

void ContentCache::remove_nodes(std::span<const std::string_view> node_ids) {
  std::vector<Victim> victims;
  {
    std::lock_guard lock(db_mutex_);
    // A node id given twice lists its rows twice; the second delete then matches no row and does
    // no harm.
    for (std::string_view node_id : node_ids) {
      append_ids(st_->ids_of_node.start().bind(1, node_id), victims);
    }
  }
  if (!victims.empty()) (void)remove_victims(victims, nullptr);
}

uint64_t ContentCache::evict_to_limit() {
  const uint64_t limit = limit_.load();
  uint64_t total = total_size();
  uint64_t removed = 0;
  while (total > limit) {
    // Oldest first, just enough of them to come within the limit.
    std::vector<Victim> victims;
    {
      std::lock_guard lock(db_mutex_);
      auto& q = st_->by_age.start();
      uint64_t left = total;
      // With a total of 100, a limit of 70 and oldest sizes of 20, 15 and 40, the first two are
      // taken (80, then 65) and the third stays. The min below keeps the unsigned remainder from
      // wrapping when the rows add up to more than the total read earlier.
      while (left > limit) {
        auto row = q.step();
        if (!row || !*row) break;
        Victim v{q.column_text(0), from_sql(q.column_int64(1))};
        left -= std::min(left, v.size);
        victims.push_back(std::move(v));
      }
      q.start();
    }
    // No rows although the total is over the limit means that the query failed or the index was
    // emptied meanwhile; without this stop the loop would never end.
    if (victims.empty()) break;
    uint64_t freed = 0;
    uint64_t n = remove_victims(victims, &freed);
    removed += n;
    // Nothing left the index (it refused the removal): another round would
    // pick the same rows again, so stop here.
    if (freed == 0) break;
    // The total is carried on rather than queried again. Another round runs when this one freed
    // too little, for instance because a later chunk was refused.
    total -= std::min(total, freed);
  }
  return removed;
}

uint64_t ContentCache::expire_transformed(uint64_t lifetime_s) {
  const int64_t now = clock_();
  // now - lifetime without overflow; far in the past removes nothing.
  const __int128 cut = static_cast<__int128>(now) - static_cast<__int128>(lifetime_s);
  // With now at 1000 and a lifetime of 300 the cut is 700, and entries created at 700 or before
  // go. A lifetime near 2^64 gives a cut that does not fit the 64-bit parameter, and no entry can
  // be that old.
  if (cut < std::numeric_limits<int64_t>::min()) return 0;
  std::vector<Victim> victims;
  {
    std::lock_guard lock(db_mutex_);
    victims = select_ids(st_->expired.start().bind(1, static_cast<int64_t>(cut)));
  }
  return remove_victims(victims, nullptr);
}

Result<uint64_t> ContentCache::clear() {
  {
    std::lock_guard lock(db_mutex_);
    if (auto st = st_->delete_all.start().run(); !st) return index_error(st.error());
  }
  uint64_t deleted = 0;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  // The index is already empty here, so an unreadable folder is reported as 0 files deleted, not
  // as an error.
  if (ec) return uint64_t{0};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto ext = it->path().extension();
    // The index and its companions live in this same folder and are open, so only the cache's own
    // file types are deleted.
    if (ext != ".bmc" && ext != ".part") continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++deleted;
  }
  return deleted;
}

uint64_t ContentCache::count() {
  std::lock_guard lock(db_mutex_);
  auto& q = st_->count.start();
  auto row = q.step();
  uint64_t n = (row && *row) ? from_sql(q.column_int64(0)) : 0;
  q.start();
  return n;
}

// A failed query reads as 0, which evict_to_limit takes for a cache within its limit, so it
// removes nothing.
uint64_t ContentCache::total_size() {
  std::lock_guard lock(db_mutex_);
  auto& q = st_->total.start();
  auto row = q.step();
  uint64_t n = (row && *row) ? from_sql(q.column_int64(0)) : 0;
  q.start();
  return n;
}

Result<CacheFileWriter> ContentCache::begin_write(std::string node_id, std::string version_id,
                                                  std::string etag, bool transformed) const {
  return CacheFileWriter::create(dir_, slot_, std::move(node_id), std::move(version_id),
                                 std::move(etag), transformed, write_pool_);
}

Result<CacheEntry> ContentCache::commit(CacheFileWriter writer) {
  auto entry = writer.finish();
  if (!entry) return std::move(entry).error();
  // Without its row the finished file could not be found or counted, so it is deleted before the
  // error is returned.
  if (auto st = insert(*entry); !st) {
    std::error_code ec;
    fs::remove(entry->path, ec);
    return std::move(st).error();
  }
  (void)evict_to_limit();
  // The result does not depend on the eviction. An entry of 150 under a limit of 100 is itself
  // evicted by the call above, and the entry returned then names a file that is gone.
  return entry;
}

CacheFileReader ContentCache::reader(CacheEntry entry) const {
  return CacheFileReader(slot_, std::move(entry));
}

Result<std::vector<uint8_t>> ContentCache::read_range(const CacheEntry& entry, uint64_t offset,
                                                      uint64_t length) const {
  CacheFileReader r(slot_, entry);
  return r.read_range(offset, length);
}

}  // namespace bm::cache
