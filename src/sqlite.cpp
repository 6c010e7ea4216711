/*
 * Implements the SQLite wrappers: Db owns a connection, Stmt owns a prepared statement and keeps
 * the raw connection pointer for error messages, and Transaction holds a Db pointer until commit
 * or destruction. Bind failures are stored on the Stmt and surfaced by the next step, so bind
 * calls can be chained without checks. Stmt and Transaction keep raw pointers to the connection,
 * so the Db must outlive both.
 */
#include "sqlite.h"

#include <sqlite3.h>

#include <mutex>

namespace keva {

void Db::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

namespace {

// Process-wide engine settings, applied once before the first connection: no global memory
// statistics, whose one mutex every allocation of every connection would otherwise take.
void configure_engine() {
  static std::once_flag once;
  // call_once runs this before the first open even when several threads open at once;
  // sqlite3_config only takes effect before the engine is initialised.
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Result<Db> Db::open(const std::string& path, int flags) {
  configure_engine();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw);  // owns the handle even when the open failed
  // The engine hands back a null handle only when it could not allocate one; in that case only the
  // bare code can be reported.
  if (rc != SQLITE_OK) return raw ? db_error(raw) : db_error_code(rc);
  return db;
}

Status Db::exec(const std::string& sql) {
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return last_error();
  return {};
}

Result<int64_t> Db::query_int(const std::string& sql) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(*this, sql));
  KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return AppError::db("query returned no rows");
  return stmt.int64(0);
}

// Autocommit is off exactly while a transaction is open, including one begun through exec with raw
// SQL.
bool Db::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

int64_t Db::changes() const { return sqlite3_changes64(db_.get()); }

void Stmt::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<Stmt> Stmt::prepare(Db& db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // Passing the size means the view needs no terminating zero; the null tail pointer means any
  // text after the first statement is ignored.
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    // The error is captured before finalizing, and sqlite3_finalize does nothing with a null
    // statement.
    AppError err = db.last_error();
    sqlite3_finalize(raw);
    return err;
  }
  return Stmt(db.handle(), raw);
}

namespace {
bool bind_ok(int rc) { return rc == SQLITE_OK; }
}  // namespace

int Stmt::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(stmt_.get(), name); }

Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes the engine copy the text, so the view may end right after the call;
  // only the first failure is kept.
  if (!bind_ok(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)) &&
      !bind_error_)
    bind_error_ = db_error(db_);
  return *this;
}

Stmt& Stmt::bind(int index, int64_t value) {
  if (!bind_ok(sqlite3_bind_int64(stmt_.get(), index, value)) && !bind_error_) bind_error_ = db_error(db_);
  return *this;
}

Stmt& Stmt::bind(int index, std::nullptr_t) {
  if (!bind_ok(sqlite3_bind_null(stmt_.get(), index)) && !bind_error_) bind_error_ = db_error(db_);
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Stmt& Stmt::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Result<bool> Stmt::step() {
  // A stored bind failure stops the statement here, before it can run with a missing value.
  if (bind_error_) return *bind_error_;
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as busy or a constraint violation, becomes an error carrying the
  // connection's message.
  return db_error(db_);
}

Status Stmt::run() {
  for (;;) {
    KEVA_ASSIGN_OR_RETURN(bool row, step());
    if (!row) return {};
  }
}

void Stmt::reset() { sqlite3_reset(stmt_.get()); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_.get(), col);
  if (!p) return {};
  // The length is read after column_text, so it counts the text form, and embedded zero bytes are
  // kept; a NULL column gives an empty string.
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_.get(), col));
}

std::string_view Stmt::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_.get(), col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col))};
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

int64_t Stmt::int64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }

std::optional<int64_t> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

Status Stmt::check_shape(std::string_view shape) const {
  for (size_t col = 0; col < shape.size(); ++col) {
    const int type = sqlite3_column_type(stmt_.get(), static_cast<int>(col));
    const char want = shape[col];
    // Any letter other than T or t means integer. Example: shape "tI" accepts text or NULL in
    // column 0 and only an integer in column 1; a real or a blob never fits.
    const bool fits = type == ((want == 'T' || want == 't') ? SQLITE_TEXT : SQLITE_INTEGER) ||
                      (type == SQLITE_NULL && (want == 't' || want == 'i'));
    if (!fits)
      return AppError::db(std::string("column ") + sqlite3_column_name(stmt_.get(), static_cast<int>(col)) +
                          " holds " + (type == SQLITE_NULL ? "NULL" : "a value") + " of the wrong type");
  }
  return {};
}

Result<Transaction> Transaction::begin(Db& db) {
  KEVA_TRY(db.exec("BEGIN DEFERRED"));
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_) rollback();
}

void Transaction::rollback() {
  // Some errors make the engine end the transaction by itself, so ROLLBACK is sent only while one
  // is still open.
  if (db_->in_transaction()) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  db_ = nullptr;
}

Status Transaction::commit() {
  Db* db = db_;
  Status s = db->exec("COMMIT");
  if (!s.ok()) {
    // A failed COMMIT rolls back and clears the guard, so the destructor does nothing more.
    rollback();
    return s;
  }
  db_ = nullptr;
  return {};
}

}  // namespace keva
