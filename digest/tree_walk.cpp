// SPDX-License-Identifier: MIT
#include "digest/tree_walk.h"

#include "digest/file_digest.h"
#include "digest/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kPathBufferSize = 1024;
constexpr size_t kDigestSize = 16;

enum class FileOutcome { kListed, kSkipped, kListFull };

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Each level is opened relative to its parent's open descriptor, so no name above it is ever
// looked up again: a directory swapped for a link, here or higher up, cannot lead outside the
// tree. A subdirectory swapped for a link after its status query is refused, not followed.
DIR* open_listing(int parent_fd, const char* name, bool follow_link) {
  const int fd =
      openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    return nullptr;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
  }
  return listing;
}

void to_hex(const unsigned char (&digest)[kDigestSize], char (&hex)[2 * kDigestSize + 1]) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < kDigestSize; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  hex[2 * kDigestSize] = '\0';
}

// Kept out of line: its buffers serve the file at hand, not every level of the walk.
[[gnu::noinline]] FileOutcome list_file(int directory_fd, const char* name, const char* path,
                                        const WalkContext& context, md5_result_list* list) {
  unsigned char digest[kDigestSize];
  if (compute_file_md5(directory_fd, name, digest) != 0) {
    report_path("Failed to compute MD5 for file: ", path);
    return FileOutcome::kSkipped;
  }
  char hex[2 * kDigestSize + 1];
  to_hex(digest, hex);

  // Every path of the walk begins with the root prefix. The root name is never longer than
  // the prefix less its final "/", so the text is never longer than the path: it always fits.
  const char* relative = path + context.root_prefix_length;
  if (*relative == '/') {
    ++relative;
  }
  char text[kPathBufferSize];
  snprintf(text, sizeof text, "%s/%s", context.root_name, relative);

  if (add_md5_result(list, text, hex) != 0) {
    fprintf(stderr, "Failed to add MD5 result, too many files\n");
    return FileOutcome::kListFull;
  }
  char line[kManifestLineSize];
  format_manifest_line(line, hex, text);
  fprintf(stderr, "Cached MD5: %s", line);
  return FileOutcome::kListed;
}

// Walks the directory name, open relative to parent_fd; directory is its path text for lines
// and messages.
int walk_level(int parent_fd, const char* name, const char* directory, bool follow_link,
               const WalkContext& context, md5_result_list* list) {
  DIR* listing = open_listing(parent_fd, name, follow_link);
  if (listing == nullptr) {
    report_path("Failed to open directory: ", directory);
    return -1;
  }
  const int listing_fd = dirfd(listing);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) {
      continue;
    }
    // A shortened path would name some other file, so an entry that does not fit is left out.
    char path[kPathBufferSize];
    const int length = snprintf(path, sizeof path, "%s/%s", directory, entry->d_name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
      report_path("Path too long, entry left out: ", directory, entry->d_name);
      continue;
    }
    struct stat status;
    if (fstatat(listing_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      report_path("Failed to get file status: ", path);
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      walk_level(listing_fd, entry->d_name, path, false, context, list);
    } else if (S_ISREG(status.st_mode) && list_file(listing_fd, entry->d_name, path, context,
                                                    list) == FileOutcome::kListFull) {
      closedir(listing);
      return -1;
    }
  }
  // The end of a listing and a failed read look alike but for errno; a failed read must not
  // pass for a complete directory.
  const int read_error = errno;
  closedir(listing);
  if (read_error != 0) {
    report_path("Failed to read directory: ", directory);
    return -1;
  }
  return 0;
}

}  // namespace

int traverse_directory(const char* directory, const WalkContext& context, md5_result_list* list) {
  return walk_level(AT_FDCWD, directory, directory, true, context, list);
}
