/*
 * Builds the program's AppError values and their renderings. code gives the machine code, display
 * gives the user message with a prefix per kind, and debug gives a developer form. The helpers
 * turn errno values, std::error_code and SQLite failures into Io and Db errors.
 */
#include "error.h"

#include <sqlite3.h>

#include <cstring>

namespace keva {

AppError AppError::not_found(std::string entity, std::string id) {
  AppError e(Kind::NotFound, std::move(id));
  e.entity_ = std::move(entity);
  return e;
}

const char* AppError::code() const {
  // Both tables are indexed by the Kind value, so their order must follow the enum's declaration
  // order.
  static constexpr const char* kCodes[] = {"validation", "not_found", "conflict", "unauthenticated", "io",
                                           "db",         "json",      "export",   "internal"};
  return kCodes[static_cast<int>(kind_)];
}

std::string AppError::display() const {
  switch (kind_) {
    // Only NotFound puts the entity first; Validation, Conflict, Unauthenticated and Internal show
    // their detail alone.
    case Kind::NotFound: return entity_ + "不存在：" + detail_;
    case Kind::Io: return "文件操作失败：" + detail_;
    case Kind::Db: return "数据库操作失败：" + detail_;
    case Kind::Json: return "数据格式错误：" + detail_;
    case Kind::Export: return "导出失败：" + detail_;
    default: return detail_;
  }
}

std::string AppError::debug() const {
  static constexpr const char* kNames[] = {"Validation", "NotFound", "Conflict", "Unauthorized", "Io",
                                           "Db",         "Json",     "Export",   "Internal"};
  std::string name = kNames[static_cast<int>(kind_)];
  if (kind_ == Kind::NotFound) return name + " { entity: \"" + entity_ + "\", id: \"" + detail_ + "\" }";
  return name + "(\"" + detail_ + "\")";
}

Json app_error_to_json(const AppError& error) {
  Json object = Json::object();
  object["code"] = error.code();
  object["message"] = error.display();
  return object;
}

AppError io_error(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may or may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return AppError::io(std::string(msg) + " (os error " + std::to_string(errnum) + ")");
}

AppError io_error(const std::error_code& ec) {
  // System and generic categories carry errno values, so they go through strerror_r and get the
  // number appended; any other category keeps its own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return io_error(ec.value());
  return AppError::io(ec.message());
}

AppError db_error(sqlite3* db) {
  // A null handle has no message to read, so it is reported with a fixed text.
  if (!db) return AppError::db("out of memory");
  return AppError::db(sqlite3_errmsg(db));
}

AppError db_error_code(int rc) { return AppError::db(sqlite3_errstr(rc)); }

}  // namespace keva
