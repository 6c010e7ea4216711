// Owning wrappers over the SQLite C interface: a connection (`Db`), a prepared statement
// (`Stmt`) and a transaction scope guard (`Transaction`). Each failure becomes AppError Db
// carrying the engine's message, captured right after the failing call.
//
// A Db is used by one thread only (connections are opened without SQLite's mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace keva {

class Db {
 public:
  // Opens `path` (UTF-8) with the given sqlite3_open_v2 flags. A handle that the engine hands
  // back on failure is read for its message and closed.
  static Result<Db> open(const std::string& path, int flags);

  Db(Db&&) noexcept = default;
  Db& operator=(Db&&) noexcept = default;

  sqlite3* handle() const { return db_.get(); }
  // Runs a batch of statements, each stepped to its end; rows are ignored.
  Status exec(const std::string& sql);
  // Runs a one-row query and reads its first column as an integer; no row is a Db error.
  Result<int64_t> query_int(const std::string& sql);
  // Whether a transaction is open on this connection.
  bool in_transaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;
  AppError last_error() const { return db_error(db_.get()); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Db(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// A prepared statement. Values are bound by 1-based index or by ":name"; texts are copied.
class Stmt {
 public:
  static Result<Stmt> prepare(Db& db, std::string_view sql);

  Stmt(Stmt&&) noexcept = default;
  Stmt& operator=(Stmt&&) noexcept = default;

  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, std::nullptr_t);
  Stmt& bind(int index, const std::optional<std::string>& text);
  Stmt& bind(int index, const std::optional<int64_t>& value);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  template <class T>
  Stmt& bind(const char* name, T&& value) {
    return bind(parameter_index(name), std::forward<T>(value));
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  // Resets the statement for another run; bindings stay.
  void reset();

  bool is_null(int col) const;
  std::string text(int col) const;
  // The text of the column, valid until the next step, reset or read of that column.
  std::string_view text_view(int col) const;
  std::optional<std::string> opt_text(int col) const;
  int64_t int64(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  // Checks the storage class of the leading columns of the current row, one letter per column:
  // 'T' text, 't' text or NULL, 'I' integer, 'i' integer or NULL. Db naming the first column that
  // does not match (only a damaged row can); the plain readers above then read what is there.
  Status check_shape(std::string_view shape) const;

  // The SQL with bound values expanded is not needed; the plain text is for diagnostics.
  sqlite3_stmt* handle() const { return stmt_.get(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  int parameter_index(const char* name) const;
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  // First binding failure; reported by the next step.
  std::optional<AppError> bind_error_;
};

// BEGIN DEFERRED in `begin`; leaving the scope without commit() rolls back (its own failure
// ignored), so the first error is the one that is returned.
class Transaction {
 public:
  static Result<Transaction> begin(Db& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  // COMMIT; on failure rolls back and returns the engine's message.
  Status commit();

 private:
  explicit Transaction(Db* db) : db_(db) {}
  void rollback();
  Db* db_;
};

}  // namespace keva
