// SPDX-License-Identifier: MIT
// Digest of one file of the walk.
#pragma once

// Digests the regular file name in the directory open as directory_fd into digest[16]. Returns
// 0, or -1 when a pointer is null, the entry is no regular file any more (a symbolic link or
// FIFO put in its place is never followed or waited on), or the file cannot be opened or read
// to its end.
int compute_file_md5(int directory_fd, const char* name, unsigned char* digest);
