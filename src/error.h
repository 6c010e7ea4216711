// AppError: the one error type of every command and helper, and Result<T>, a value or an
// AppError. Errors are plain values: they own their texts, hold no handle and may cross threads.
//
// On the IPC boundary an AppError becomes {"code", "message"} (app_error_to_json), code first.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "util/json.h"

struct sqlite3;

namespace keva {

class AppError {
 public:
  // Variants in their fixed order; the order selects the code.
  enum class Kind { Validation, NotFound, Conflict, Unauthorized, Io, Db, Json, Export, Internal };

  static AppError validation(std::string message) { return {Kind::Validation, std::move(message)}; }
  static AppError not_found(std::string entity, std::string id);
  static AppError conflict(std::string message) { return {Kind::Conflict, std::move(message)}; }
  static AppError unauthorized(std::string message) { return {Kind::Unauthorized, std::move(message)}; }
  // `detail` is the operating system's, the engine's or the JSON library's own text.
  static AppError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static AppError db(std::string detail) { return {Kind::Db, std::move(detail)}; }
  static AppError json(std::string detail) { return {Kind::Json, std::move(detail)}; }
  static AppError export_failed(std::string message) { return {Kind::Export, std::move(message)}; }
  static AppError internal(std::string message) { return {Kind::Internal, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The code of the error object: "validation", "not_found", ... "internal".
  const char* code() const;
  // The display text: the message itself, or the message inside its Chinese template.
  std::string display() const;
  // For NotFound: the entity word and the id; for the others `detail()` is the carried text.
  const std::string& entity() const { return entity_; }
  const std::string& detail() const { return detail_; }
  // Debug form, for diagnostics only.
  std::string debug() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string entity_;
  std::string detail_;
};

// The error object {"code", "message"} of an AppError.
Json app_error_to_json(const AppError& error);

// Validation carrying an already composed message.
inline AppError validation_error(std::string message) { return AppError::validation(std::move(message)); }

// Io from an errno value or an error_code: the operating system's own message only.
AppError io_error(int errnum);
AppError io_error(const std::error_code& ec);
// Db with the engine's message of the connection's last failing call (captured at once).
AppError db_error(sqlite3* db);
// Db from a bare result code (no connection to ask).
AppError db_error_code(int rc);

// A value or an AppError.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, AppError> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const AppError& error() const& { return std::get<1>(v_); }
  AppError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

// Success with nothing to carry.
struct Unit {};
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)) {}
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& { return *error_; }
  AppError&& error() && { return std::move(*error_); }

 private:
  std::optional<AppError> error_;
};

using Status = Result<void>;

}  // namespace keva

// Returns the error of a Result from the enclosing function, or binds the value.
#define KEVA_TRY(expr)                                       \
  do {                                                       \
    if (auto keva_try_r_ = (expr); !keva_try_r_.ok())        \
      return std::move(keva_try_r_).error();                 \
  } while (0)

#define KEVA_CONCAT_INNER_(a, b) a##b
#define KEVA_CONCAT_(a, b) KEVA_CONCAT_INNER_(a, b)
#define KEVA_ASSIGN_OR_RETURN(lhs, expr) KEVA_ASSIGN_OR_RETURN_IMPL_(KEVA_CONCAT_(keva_r_, __LINE__), lhs, expr)
#define KEVA_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp.ok()) return std::move(tmp).error();     \
  lhs = std::move(tmp).value()
