// File-system steps of the materials archive: the presence test, opening a source without ever
// blocking on it, copying into the staging folder while hashing the bytes written, and moving a
// finished copy into place without replacing anything.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"
#include "util/digest.h"
#include "util/unique_fd.h"

namespace keva {

// stat(2) of `path`, links followed: 0 or the errno. A path text holding NUL names no file (ENOENT).
int stat_path(const std::filesystem::path& path, struct stat& st);

// Whether `path` leads (links followed) to a regular file. A directory, FIFO, socket, device or a
// path whose metadata cannot be read is not one.
bool is_regular_file_at(const std::filesystem::path& path);

// The last component of a path as given: trailing "/" and "." components are ignored; 附件 when
// there is none, when it is "..", or when it is not valid UTF-8.
std::string original_name_of(std::string_view path_text);

// A source opened for reading. On success `fd` is set. `not_regular` when the path is missing or
// is not a regular file (tested with stat before opening, and on the opened descriptor again, so
// a FIFO or device put in its place meanwhile is never read); otherwise `error` holds the errno
// of the failed open.
struct OpenedSource {
  UniqueFd fd;
  bool not_regular = false;
  int error = 0;
};
OpenedSource open_regular_file(const std::filesystem::path& path);

// Copies everything readable from `source_fd` into a new file at `staged` (replacing a file of
// that name), hashing exactly the bytes written, then flushes it to disk. Returns the digest and
// byte count of the copy. Io on a read, write or flush failure; the partial copy is removed then.
Result<FileDigest> copy_hashing(int source_fd, const std::filesystem::path& staged);

// Moves the finished `staged` file to `target`, never replacing an existing entry there: a rename
// when the file system allows it, else a copy to a newly created file (then the staged file is
// removed). Io, carrying the last step's error, when neither works; `staged` stays then.
Status install_new_file(const std::filesystem::path& staged, const std::filesystem::path& target);

// Replaces whatever is at `target` with `staged` in one rename (an empty directory in the way is
// removed first). Io when that fails; `staged` stays then.
Status replace_file(const std::filesystem::path& staged, const std::filesystem::path& target);

// Flushes a folder's entries (names just created or renamed in it) to disk. Io on failure.
Status sync_folder(const std::filesystem::path& folder);

// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace keva
