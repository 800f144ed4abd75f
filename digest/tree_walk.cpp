// SPDX-License-Identifier: MIT
#include "digest/tree_walk.h"

#include "digest/file_digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t path_buffer_size = 1024;
constexpr size_t digest_size = 16;

enum class file_outcome { listed, skipped, list_full };

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A subdirectory swapped for a symbolic link after its status query is refused, not followed.
DIR* open_listing(const char* directory, bool follow_link) {
  const int fd =
      open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    return nullptr;
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
  }
  return listing;
}

void to_hex(const unsigned char (&digest)[digest_size], char (&hex)[2 * digest_size + 1]) {
  constexpr char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < digest_size; ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  hex[2 * digest_size] = '\0';
}

file_outcome list_file(const char* path, const walk_context& context, md5_result_list* list) {
  unsigned char digest[digest_size];
  if (compute_file_md5(path, digest) != 0) {
    fprintf(stderr, "Failed to compute MD5 for file: %s\n", path);
    return file_outcome::skipped;
  }
  char hex[2 * digest_size + 1];
  to_hex(digest, hex);

  // Every path of the walk begins with the root prefix. The root name is never longer than
  // the prefix less its final "/", so the text is never longer than the path: it always fits.
  const char* relative = path + context.root_prefix_length;
  if (*relative == '/') {
    ++relative;
  }
  char text[path_buffer_size];
  snprintf(text, sizeof text, "%s/%s", context.root_name, relative);

  if (add_md5_result(list, text, hex) != 0) {
    fprintf(stderr, "Failed to add MD5 result, too many files\n");
    return file_outcome::list_full;
  }
  fprintf(stderr, "Cached MD5: %s  %s\n", hex, text);
  return file_outcome::listed;
}

int walk_level(const char* directory, bool follow_link, const walk_context& context,
               md5_result_list* list) {
  DIR* listing = open_listing(directory, follow_link);
  if (listing == nullptr) {
    fprintf(stderr, "Failed to open directory: %s\n", directory);
    return -1;
  }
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
    char path[path_buffer_size];
    const int length = snprintf(path, sizeof path, "%s/%s", directory, entry->d_name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
      fprintf(stderr, "Path too long, entry left out: %s/%s\n", directory, entry->d_name);
      continue;
    }
    struct stat status;
    if (lstat(path, &status) != 0) {
      fprintf(stderr, "Failed to get file status: %s\n", path);
      continue;
    }
    if (S_ISDIR(status.st_mode)) {
      walk_level(path, false, context, list);
    } else if (S_ISREG(status.st_mode) &&
               list_file(path, context, list) == file_outcome::list_full) {
      closedir(listing);
      return -1;
    }
  }
  // The end of a listing and a failed read look alike but for errno; a failed read must not
  // pass for a complete directory.
  const int read_error = errno;
  closedir(listing);
  if (read_error != 0) {
    fprintf(stderr, "Failed to read directory: %s\n", directory);
    return -1;
  }
  return 0;
}

}  // namespace

int traverse_directory(const char* directory, const walk_context& context, md5_result_list* list) {
  return walk_level(directory, true, context, list);
}
