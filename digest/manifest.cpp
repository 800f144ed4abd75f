// SPDX-License-Identifier: MIT
#include <boardkit/digest/manifest.h>
#include "common/export.h"

#include "digest/path_text.h"
#include "digest/tree_walk.h"

#include <fcntl.h>
#include <libgen.h>  // last, so that basename is the POSIX one
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kListCapacity = 256;
constexpr size_t kPathCapacity = sizeof(md5_result::path) - 1;
constexpr size_t kHexCapacity = sizeof(md5_result::md5_hex) - 1;
constexpr size_t kRootPrefixSize = 1024;
constexpr size_t kRootNameSize = 512;
constexpr useconds_t kSettlePauseUs = 50000;

char result[kRootNameSize];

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
  const size_t base_length = strnlen(base, kRootNameSize - 1);
  memcpy(name, base, base_length);
  name[base_length] = '\0';
  free(copy);
  return true;
}

// Opening without blocking keeps a FIFO without a reader from holding the run for good; the
// lines are then written with ordinary blocking writes.
int open_manifest(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Puts the emptied file on the medium before any line is written. Otherwise the truncation and
// the first line share one flush: vfat writes the new lines into the old manifest's clusters,
// and a disk that has taken the first line's sector but not yet the new size shows the first
// line followed by the old manifest's lines. Returns 0, or the error of the flush, which
// fsync reports only once and the run's last flush must still report.
int flush_emptied(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return 0;
  }
  return fsync(fd) == 0 ? 0 : errno;
}

// The manifest as written so far: whole lines up to whole_end, and up to written_end the part of
// a line that failed and could not be cut away yet.
struct ManifestFile {
  int fd;
  off_t whole_end = 0;
  off_t written_end = 0;
  bool writable = true;
};

// Cuts the file back to its whole lines and puts the next line there. Where the cut fails, the
// part stays for the next lines to overwrite; whole lines are never cut into. An output that
// cannot be rewound takes no further line, which would run on from the part.
void drop_partial_line(ManifestFile& file) {
  if (ftruncate(file.fd, file.whole_end) == 0) {
    file.written_end = file.whole_end;
  }
  if (lseek(file.fd, file.whole_end, SEEK_SET) != file.whole_end) {
    file.writable = false;
  }
}

// A run and a direct call in another thread may store into the buffer at once: each byte is
// stored indivisibly, so that neither is undefined behaviour (the text read back may then mix
// the two, which is why the host runs one manifest at a time).
void publish_name(const char* name) {
  const size_t length = strlen(name);
  for (size_t i = 0; i <= length; ++i) {
    std::atomic_ref<char>(result[i]).store(name[i], std::memory_order_relaxed);
  }
}

// Where the file may end after a failed write: a write that fails on the medium (EIO with
// O_SYNC) still leaves its bytes in the page cache, so the file shows them although they never
// reached storage. Its size says how far they reach.
off_t shown_end(const ManifestFile& file, size_t done) {
  struct stat status {};
  const off_t reached = file.whole_end + static_cast<off_t>(done);
  if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return reached;
  }
  return std::max(reached, status.st_size);
}

// Writes the whole line, resuming after a short write. A line that fails is cut away again,
// so the file never shows a line its medium may not hold.
bool write_line(ManifestFile& file, const char* line, size_t length) {
  size_t done = 0;
  while (file.writable && done < length) {
    const ssize_t written = write(file.fd, line + done, length - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      file.written_end = std::max(file.written_end, shown_end(file, done));
      if (file.written_end > file.whole_end) {
        drop_partial_line(file);
      }
      return false;
    }
    done += static_cast<size_t>(written);
  }
  if (done < length) {
    return false;
  }
  file.whole_end += static_cast<off_t>(length);
  file.written_end = std::max(file.written_end, file.whole_end);
  return true;
}

void write_manifest(int fd, const md5_result_list& list) {
  ManifestFile file{fd};
  for (uint32_t i = 0; i < list.count; ++i) {
    const md5_result& entry = list.entries[i];
    char line[kManifestLineSize];
    const size_t length = format_manifest_line(line, entry.md5_hex, entry.path);
    if (!write_line(file, line, length)) {
      fprintf(stderr, "Failed to write to output file\n");
    }
    fprintf(stderr, "Wrote to output file: %s", line);
  }
  if (file.written_end > file.whole_end) {
    drop_partial_line(file);
  }
  if (file.written_end > file.whole_end) {
    fprintf(stderr, "Failed to remove partly written line from output file\n");
  }
}

}  // namespace

extern "C" {

KIT_API void init_md5_result_list(md5_result_list* list) { list->count = 0; }

KIT_API int add_md5_result(md5_result_list* list, const char* path, const char* md5_hex) {
  if (list->count >= kListCapacity) {
    fprintf(stderr, "Too many files, MD5 result limit reached: %d\n",
            static_cast<int>(kListCapacity));
    return -1;
  }
  md5_result& entry = list->entries[list->count];
  copy_field(entry.path, path, kPathCapacity);
  copy_field(entry.md5_hex, md5_hex, kHexCapacity);
  ++list->count;
  return 0;
}

KIT_API char* get_last_dir_name(const char* path) {
  char name[kRootNameSize];
  if (!last_component(path, name)) {
    return nullptr;
  }
  publish_name(name);
  return result;
}

KIT_API void generate_md5_for_directory(const char* root_dir, const char* output_path) {
  if (root_dir == nullptr || output_path == nullptr) {
    return;
  }
  const size_t root_length = strlen(root_dir);
  const bool root_fits = root_length <= kRootPrefixSize - 2;
  char root_prefix[kRootPrefixSize] = {};
  if (root_fits) {
    memcpy(root_prefix, root_dir, root_length);
    if (root_length > 0 && root_dir[root_length - 1] != '/') {
      root_prefix[root_length] = '/';
    }
  }
  // The run keeps reading its own copy of the root name: the shared buffer of
  // get_last_dir_name may be rewritten by another thread at any moment. The buffer still shows
  // the run's root name afterwards, as callers of get_last_dir_name may expect.
  char root_name[kRootNameSize];
  if (!last_component(root_dir, root_name)) {
    fprintf(stderr, "Failed to extract directory prefix\n");
    return;
  }
  publish_name(root_name);

  const int fd = open_manifest(output_path);
  if (fd < 0) {
    report_path("Failed to open output file: ", output_path);
    return;
  }
  const int emptied_error = flush_emptied(fd);

  md5_result_list list;
  init_md5_result_list(&list);
  int walked = -1;
  if (root_fits) {
    const WalkContext context{root_prefix, strlen(root_prefix), root_name};
    walked = traverse_directory(root_dir, context, &list);
  } else {
    report_path("Root path too long: ", root_dir);
  }
  if (walked != 0) {
    report_path("Directory traversal failed for path: ", root_dir);
  }

  write_manifest(fd, list);
  const int flush_error = fsync(fd) == 0 ? emptied_error : errno;
  if (flush_error != 0) {
    printf("MD5 file fsync failed: %s", strerror(flush_error));
  }
  syncfs(fd);
  close(fd);
  usleep(kSettlePauseUs);
}

}  // extern "C"
