#pragma once

// A thin owning layer over SQLite: one connection (Database), prepared
// statements (Statement) and a transaction guard (Transaction). Failures come
// back as CoreError values of kind Other carrying SQLite's own message, so a
// caller can put its prefix in front ("индекс кеша: {}").
//
// Nothing here is thread-safe by itself: the connection is opened without
// SQLite's own mutex, and its owner serialises every use of the connection and
// of its statements (one mutex per connection).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bm::sqlite {

class Statement;

class Database {
 public:
  // Opens the file for reading and writing, creating it when absent.
  static Result<Database> open(const std::filesystem::path& file);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs a batch of statements separated by semicolons, rows ignored.
  Status exec(const char* sql);
  // Compiles one statement; the statement must not outlive the connection.
  Result<Statement> prepare(std::string_view sql);
  // How long a statement waits for another connection's lock before it
  // reports the database busy.
  void set_busy_timeout_ms(int ms);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;
  // The connection's latest error text.
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// One prepared statement. Use: start() (resets it and clears the bindings),
// bind the parameters, then step() until it reports no more rows. A binding
// failure is kept and reported by the next step().
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& start();
  // Parameters are numbered from 1 (?1, ?2, ...).
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_null(int index);

  // True when a row is ready to be read, false when the statement is done.
  Result<bool> step();
  // Steps a statement that returns no rows (or ignores them) to its end.
  Status run();

  // The storage class of a column of the current row.
  enum class Type { Integer, Float, Text, Blob, Null };
  Type column_type(int index) const;

  // Columns of the current row, numbered from 0.
  int64_t column_int64(int index) const;
  std::string column_text(int index) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void note_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<CoreError> bind_error_;
};

// BEGIN IMMEDIATE on construction through begin(); rolls back on
// destruction unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_ = nullptr;
};

}  // namespace bm::sqlite
