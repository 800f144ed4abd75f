// SPDX-License-Identifier: MIT
#include "digest/manifest.h"

#include "digest/tree_walk.h"

#include <fcntl.h>
#include <libgen.h>  // last, so that basename is the POSIX one
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t list_capacity = 256;
constexpr size_t path_capacity = sizeof(md5_result::path) - 1;
constexpr size_t hex_capacity = sizeof(md5_result::md5_hex) - 1;
constexpr size_t root_prefix_size = 1024;
constexpr size_t root_name_size = 512;
constexpr size_t digest_hex_length = 32;
// The longest line: digest, two blanks, a full path field and the line feed, never cut.
constexpr size_t line_buffer_size = digest_hex_length + 2 + path_capacity + 1 + 1;
constexpr useconds_t settle_pause_us = 50000;

char result[root_name_size];

// Copies at most capacity characters of text into field and zeroes the rest of it.
template <size_t field_size>
void copy_field(char (&field)[field_size], const char* text, size_t capacity) {
  const size_t length = strnlen(text, capacity);
  memcpy(field, text, length);
  memset(field + length, 0, field_size - length);
}

// Last component of path into name[root_name_size]; false when the working copy cannot be made.
bool last_component(const char* path, char* name) {
  char* copy = strdup(path);
  if (copy == nullptr) {
    return false;
  }
  size_t length = strlen(copy);
  while (length > 0 && copy[length - 1] == '/') {
    copy[--length] = '\0';
  }
  const char* base = basename(copy);
  const size_t base_length = strnlen(base, root_name_size - 1);
  memcpy(name, base, base_length);
  name[base_length] = '\0';
  free(copy);
  return true;
}

// Writes the whole line, resuming after a short write. On a real error the part already
// written is cut away again, so the manifest never holds a broken line; manifest_end is the
// length of the whole lines written so far.
bool write_line(int fd, const char* line, size_t length, off_t& manifest_end) {
  size_t done = 0;
  while (done < length) {
    const ssize_t written = write(fd, line + done, length - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (done > 0 && ftruncate(fd, manifest_end) == 0) {
        lseek(fd, manifest_end, SEEK_SET);
      }
      return false;
    }
    done += static_cast<size_t>(written);
  }
  manifest_end += static_cast<off_t>(length);
  return true;
}

void write_manifest(int fd, const md5_result_list& list) {
  off_t manifest_end = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    const md5_result& entry = list.entries[i];
    char line[line_buffer_size];
    const int length = snprintf(line, sizeof line, "%s  %s\n", entry.md5_hex, entry.path);
    if (!write_line(fd, line, static_cast<size_t>(length), manifest_end)) {
      fprintf(stderr, "Failed to write to output file\n");
    }
    fprintf(stderr, "Wrote to output file: %s  %s\n", entry.md5_hex, entry.path);
  }
}

}  // namespace

extern "C" {

KIT_EXPORT void init_md5_result_list(md5_result_list* list) { list->count = 0; }

KIT_EXPORT int add_md5_result(md5_result_list* list, const char* path, const char* md5_hex) {
  if (list->count >= list_capacity) {
    fprintf(stderr, "Too many files, MD5 result limit reached: %d\n",
            static_cast<int>(list_capacity));
    return -1;
  }
  md5_result& entry = list->entries[list->count];
  copy_field(entry.path, path, path_capacity);
  copy_field(entry.md5_hex, md5_hex, hex_capacity);
  ++list->count;
  return 0;
}

KIT_EXPORT char* get_last_dir_name(const char* path) {
  return last_component(path, result) ? result : nullptr;
}

KIT_EXPORT void generate_md5_for_directory(const char* root_dir, const char* output_path) {
  if (root_dir == nullptr || output_path == nullptr) {
    return;
  }
  const size_t root_length = strlen(root_dir);
  const bool root_fits = root_length <= root_prefix_size - 2;
  char root_prefix[root_prefix_size] = {};
  if (root_fits) {
    memcpy(root_prefix, root_dir, root_length);
    if (root_length > 0 && root_dir[root_length - 1] != '/') {
      root_prefix[root_length] = '/';
    }
  }
  // The run keeps its root name to itself: the shared buffer of get_last_dir_name may be
  // rewritten by another thread at any moment.
  char root_name[root_name_size];
  if (!last_component(root_dir, root_name)) {
    fprintf(stderr, "Failed to extract directory prefix\n");
    return;
  }

  const int fd = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "Failed to open output file: %s\n", output_path);
    return;
  }

  md5_result_list list;
  init_md5_result_list(&list);
  int walked = -1;
  if (root_fits) {
    const walk_context context{root_prefix, strlen(root_prefix), root_name};
    walked = traverse_directory(root_dir, context, &list);
  } else {
    fprintf(stderr, "Root path too long: %s\n", root_dir);
  }
  if (walked != 0) {
    fprintf(stderr, "Directory traversal failed for path: %s\n", root_dir);
  }

  write_manifest(fd, list);
  if (fsync(fd) != 0) {
    printf("MD5 file fsync failed: %s", strerror(errno));
  }
  syncfs(fd);
  close(fd);
  usleep(settle_pause_us);
}

}  // extern "C"
