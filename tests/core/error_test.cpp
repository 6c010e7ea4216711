/*
 * Checks that each AppError serialises as an object with code first and message second. io, db,
 * json and export put a fixed label before the detail, even an empty one. The other kinds carry
 * their text alone, with not_found joining its two arguments into one message. unauthorized maps
 * to the code unauthenticated.
 */
#include <gtest/gtest.h>

#include "error.h"

namespace keva {
namespace {

TEST(AppErrorTest, ErrorObjectHasCodeThenMessage) {
  struct Case {
    AppError error;
    const char* json;
  };
  const Case cases[] = {
      {AppError::validation("实际发生时间不能晚于当前时间"),
       R"({"code":"validation","message":"实际发生时间不能晚于当前时间"})"},
      {AppError::not_found("案件", "abc"), R"({"code":"not_found","message":"案件不存在：abc"})"},
      {AppError::conflict("x"), R"({"code":"conflict","message":"x"})"},
      {AppError::unauthorized("请先登录"), R"({"code":"unauthenticated","message":"请先登录"})"},
      {AppError::io("No such file or directory (os error 2)"),
       R"j({"code":"io","message":"文件操作失败：No such file or directory (os error 2)"})j"},
      {AppError::db("UNIQUE constraint failed"), R"({"code":"db","message":"数据库操作失败：UNIQUE constraint failed"})"},
      {AppError::json("bad"), R"({"code":"json","message":"数据格式错误：bad"})"},
      {AppError::export_failed("x"), R"({"code":"export","message":"导出失败：x"})"},
      {AppError::export_failed(""), R"({"code":"export","message":"导出失败："})"},
      {AppError::internal(""), R"({"code":"internal","message":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(app_error_to_json(c.error).dump(), c.json);
  }
}

TEST(AppErrorTest, IoCarriesTheSystemMessageOnly) {
  // io_error renders an errno as the system text followed by the number in parentheses, so ENOENT
  // yields No such file or directory (os error 2) after the io label.
  EXPECT_EQ(io_error(ENOENT).display(), "文件操作失败：No such file or directory (os error 2)");
}

}  // namespace
}  // namespace keva
