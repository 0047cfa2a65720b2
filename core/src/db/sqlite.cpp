/*
 * Wraps SQLite connections, prepared statements and transactions in move-only owners that release
 * their handle when destroyed. A Database prepares Statements; a reused one goes through start(),
 * the binds and then step() or run(), with columns read while step() reports a row. Bind failures
 * are held back until step(), so binds can be chained. Statements and Transactions keep plain
 * pointers to the connection and must not outlive it.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace bm::sqlite {

namespace {

CoreError error_of(sqlite3* db, int rc) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return CoreError::other(text != nullptr ? text : sqlite3_errstr(rc));
}

}  // namespace

Result<Database> Database::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's lock on the connection, so two threads must not use it at the same
  // time.
  int rc = sqlite3_open_v2(
      file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the message, so the error is built
    // before the handle is closed.
    CoreError e = db != nullptr ? error_of(db, rc) : CoreError::other(sqlite3_errstr(rc));
    sqlite3_close(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // Closing a null handle does nothing, but SQLite refuses to close a connection that still has
    // unfinalized statements, so those must go first.
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close(db_); }

Status Database::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error_of(db_, rc);
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed along, so `sql` needs no terminating NUL. Only its first statement is
  // compiled.
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return error_of(db_, rc);
  return Statement(db_, stmt);
}

void Database::set_busy_timeout_ms(int ms) { sqlite3_busy_timeout(db_, ms); }

int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// sqlite3_reset keeps the old bindings, hence the separate clearing; a parameter not bound again
// is then NULL. SQLite also rejects binds on a statement that is mid-run, so this comes first.
Statement& Statement::start() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_error_.reset();
  return *this;
}

void Statement::note_bind(int rc) {
  // Only the first failure is kept, as later ones could hide its cause.
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = error_of(db_, rc);
}

Statement& Statement::bind(int index, int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may die after the call. Parameter
  // indexes start at 1, column indexes at 0.
  note_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement::Type Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Float;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

Result<bool> Statement::step() {
  if (bind_error_) return *bind_error_;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is taken before the reset, while it still belongs to the failed step.
  CoreError e = error_of(db_, rc);
  sqlite3_reset(stmt_);
  return e;
}

Status Statement::run() {
  // Rows the statement produces are stepped over and dropped.
  for (;;) {
    auto r = step();
    if (!r) return std::move(r).error();
    if (!*r) break;
  }
  // Ends the statement's read of the database at once.
  sqlite3_reset(stmt_);
  return {};
}

int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::column_text(int index) const {
  // The text is fetched before its size, because this call may convert the value and change the
  // byte count. NULL comes back as "", so column_type() is needed to tell them apart.
  const auto* p = sqlite3_column_text(stmt_, index);
  int n = sqlite3_column_bytes(stmt_, index);
  return p != nullptr ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                      : std::string();
}

Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
  // write.
  if (auto st = db.exec("BEGIN IMMEDIATE"); !st) return std::move(st).error();
  return Transaction(&db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // Reached with a connection only when no commit succeeded and the object was not moved from.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  if (db_ == nullptr) return {};
  auto st = db_->exec("COMMIT");
  // A failed commit keeps the pointer, so the caller may try again or let the destructor roll
  // back. After a success, another commit() does nothing.
  if (st) db_ = nullptr;
  return st;
}

}  // namespace bm::sqlite
