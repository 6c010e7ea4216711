// Helpers of the ledger's list queries: assembling a WHERE clause from the conditions that apply,
// and reading every row of a statement into records.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.h"
#include "sqlite.h"

namespace keva {

// " WHERE a AND b ..." for the conditions that apply, or "" when none does. Each condition is a
// constant SQL text whose values are bound parameters, never text from input. Adding only the
// conditions that apply keeps the planner on the index that serves them.
std::string where_clause(const std::vector<std::string_view>& conditions);

template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};

// Steps the statement to its end and reads each row with `read_row`. The whole list, or the
// first error (of a step or of a row), never part of the list.
template <class Reader, class T = typename ResultValue<std::invoke_result_t<Reader, const Stmt&>>::type>
Result<std::vector<T>> collect_rows(Stmt& stmt, Reader read_row) {
  std::vector<T> rows;
  for (;;) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) return rows;
    KEVA_ASSIGN_OR_RETURN(auto record, read_row(stmt));
    rows.push_back(std::move(record));
  }
}

}  // namespace keva
