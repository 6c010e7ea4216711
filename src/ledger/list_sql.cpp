#include "ledger/list_sql.h"

namespace keva {

std::string where_clause(const std::vector<std::string_view>& conditions) {
  std::string sql;
  for (std::string_view condition : conditions) {
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += condition;
  }
  return sql;
}

}  // namespace keva
