#include "assistant/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "outside_json.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/private_files.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace keva {

namespace {

constexpr const char* kFolder = "assistant";
constexpr const char* kFileName = "session.json";

// The folder "assistant" of `root`, opened without following a link in its place; none (errno set)
// when it is missing, a link or no folder.
UniqueFd open_folder(const std::filesystem::path& root) {
  return UniqueFd(::open((root / kFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The whole file `name` of the folder `dir`, or none when it cannot be opened as a regular file (a
// link is never followed, and a pipe never waited on) or read.
std::optional<std::string> read_file(int dir, const char* name) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

// The session of a file's text, or none when the text is not exactly one session object.
std::optional<MoyaSession> parse_session(const std::string& text) {
  std::optional<OutsideJson> read = read_outside_json(text);
  if (!read || !read->value.is_object()) return std::nullopt;
  // A member of the object given twice; one given twice deeper down is no member of the session.
  if (!repeated_in(read->repeated_keys, {}).empty()) return std::nullopt;
  const Json& value = read->value;
  MoyaSession session;
  for (auto [key, field] : {std::pair{"token", &session.token}, std::pair{"phone", &session.phone},
                            std::pair{"nickname", &session.nickname}, std::pair{"updatedAt", &session.updated_at}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  if (auto it = value.find("points"); it != value.end() && !it->is_null()) {
    if (it->is_number_unsigned()) {
      if (it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      session.points = static_cast<int64_t>(it->get<uint64_t>());
    } else if (it->is_number_integer()) {
      session.points = it->get<int64_t>();
    } else {
      return std::nullopt;
    }
  }
  return session;
}

Status write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error(errno);
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::filesystem::path session_file_path(const std::filesystem::path& root) { return root / kFolder / kFileName; }

std::string session_file_text(const MoyaSession& s) {
  Json object = Json::object();
  object["token"] = s.token;
  object["phone"] = s.phone;
  object["nickname"] = s.nickname;
  object["points"] = s.points ? Json(*s.points) : Json(nullptr);
  object["updatedAt"] = s.updated_at;
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

Status save_moya_session(const std::filesystem::path& root, const MoyaSession& session) {
  const std::filesystem::path folder = root / kFolder;
  KEVA_TRY(create_private_folders(root));
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return io_error(errno);
  // Everything below goes through the folder's descriptor, so a link put in its place or in the
  // file's place is never followed.
  UniqueFd dir = open_folder(root);
  if (!dir) {
    const int error = errno;
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return AppError::io("助手文件夹 " + folder.native() + " 是符号链接，不会经由它保存登录信息");
    return io_error(error);
  }
  const std::string temp = "." + std::string(kFileName) + "." + new_record_id() + ".tmp";
  UniqueFd file(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!file) return io_error(errno);
  Status written = write_all(file.get(), session_file_text(session));
  if (written.ok() && ::fsync(file.get()) != 0) written = io_error(errno);
  if (written.ok() && ::renameat(dir.get(), temp.c_str(), dir.get(), kFileName) != 0) written = io_error(errno);
  if (!written.ok()) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return written;
  }
  ::fsync(dir.get());
  return {};
}

std::optional<MoyaSession> load_moya_session(const std::filesystem::path& root) {
  UniqueFd dir = open_folder(root);
  if (!dir) return std::nullopt;
  std::optional<std::string> text = read_file(dir.get(), kFileName);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::optional<MoyaSession> session = parse_session(*text);
  if (!session || trim(session->token).empty()) {
    ::unlinkat(dir.get(), kFileName, 0);
    return std::nullopt;
  }
  return session;
}

Status remove_moya_session_file(const std::filesystem::path& root) {
  UniqueFd dir = open_folder(root);
  // No folder of ours (none, or a link in its place, never followed): no file of ours either.
  if (!dir) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return {};
    return io_error(errno);
  }
  if (::unlinkat(dir.get(), kFileName, 0) != 0 && errno != ENOENT) return io_error(errno);
  return {};
}

}  // namespace keva
