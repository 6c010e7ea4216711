// A workspace with cases to archive into, and helpers for real files in a scratch folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"
#include "workspace_db.h"

namespace keva::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under the folder that is not a folder, relative to it.
inline std::vector<std::string> files_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory()) found.push_back(std::filesystem::relative(entry.path(), folder).string());
  return found;
}

class MaterialWorkspace : public Workspace {
 protected:
  MaterialWorkspace() {
    exec("INSERT INTO cases (id, title, status, created_at, updated_at) VALUES "
         "('c1', '张三诉李四', 'active', 't', 't'), ('c2', '王五合同纠纷', 'active', 't', 't'), "
         "('ca', '已结案件', 'archived', 't', 't')");
  }

  void exec(const std::string& sql) {
    Db db = *open_workspace_db(root());
    Status s = db.exec(sql);
    ASSERT_TRUE(s.ok()) << s.error().debug();
  }

  // A file with `content` in the scratch folder; returns its path.
  std::string file(const std::string& name, const std::string& content = "content") {
    std::filesystem::path p = files_.path() / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string fifo(const std::string& name) {
    std::filesystem::path p = files_.path() / name;
    ::mkfifo(p.c_str(), 0600);
    return p.string();
  }
  const std::filesystem::path& files() const { return files_.path(); }

  // Files left in attachments and staging together.
  std::vector<std::string> workspace_files() const {
    std::vector<std::string> found = files_under(root() / "attachments");
    for (const std::string& f : files_under(root() / "recovery" / "staging")) found.push_back("staging/" + f);
    return found;
  }
  int64_t material_rows() {
    Db db = *open_workspace_db(root());
    return *db.query_int("SELECT COUNT(*) FROM materials");
  }

  Json archive(const Json& input) { return ok("material_archive", {{"input", input}}); }

  TempDir files_;
};

}  // namespace keva::testing
