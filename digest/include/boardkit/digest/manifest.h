// SPDX-License-Identifier: MIT
/* Manifest of a directory tree: one "<md5>  <root name>/<relative path>" line per regular file. */
#ifndef BOARDKIT_DIGEST_MANIFEST_H
#define BOARDKIT_DIGEST_MANIFEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One listed file: its path text as written to the manifest and its digest in hex. */
typedef struct md5_result {
  char path[1024];  /* at most 1023 characters, NUL-terminated */
  char md5_hex[33]; /* 32 lowercase hex digits, NUL-terminated */
} md5_result;

/* The results of one manifest run, in the order the walk met the files; room for 256. */
typedef struct md5_result_list {
  md5_result entries[256];
  uint32_t count;
} md5_result_list;

/* Empties the list (count 0; the entries keep their bytes). */
void init_md5_result_list(md5_result_list* list);

/* Appends a copy of path (up to 1023 characters) and md5_hex (up to 32). Returns 0, or -1 and
   a message on standard error when the list already holds 256 results. */
int add_md5_result(md5_result_list* list, const char* path, const char* md5_hex);

/* Last component of path, trailing "/" ignored ("." for "", "/" and "."). Returns a static
   buffer overwritten by every call and by every manifest run, which leaves its root name there
   (not thread-safe), or null when the path cannot be copied. */
char* get_last_dir_name(const char* path);

/* Digests every regular file below root_dir (at most 256; symbolic links, devices, FIFOs and
   sockets are passed over), writes the manifest to output_path (created 0644 or truncated, and
   the emptied file flushed to storage before the walk), flushes it and its file system to
   storage, closes it and pauses 50 ms. Failures and progress
   go to standard error (a failed fsync to standard output); nothing is returned.
   A file or directory whose path would exceed 1023 characters, and a root_dir longer than
   1022 characters, is left out with "Path too long, entry left out: ..." or
   "Root path too long: ..."; a path is never shortened. Lines are never cut, even those over
   1023 bytes. A line the disk cannot take is removed whole and reported; whole lines are never
   cut into. Names holding a backslash, line feed or carriage return are escaped as md5sum
   escapes them, in the manifest and on standard error. Directories are opened relative to their
   parent and links below root_dir are never followed, so nothing outside the tree is read.
   output_path is opened without blocking: a FIFO without a reader fails at once.
   The result list lives on the calling thread's stack: give the thread 400 KiB plus 2 KiB per
   directory level of the tree; each level holds one open descriptor. Runs in different threads
   do not disturb each other's lines, and get_last_dir_name may be called meanwhile. */
void generate_md5_for_directory(const char* root_dir, const char* output_path);

#ifdef __cplusplus
}
#endif

#endif
