// SPDX-License-Identifier: MIT
// Digest of one file of the walk.
#pragma once

// Digests the regular file at path into digest[16]. Returns 0, or -1 when a pointer is null,
// the path names no regular file any more (a symbolic link or FIFO put in its place is never
// followed or waited on), or the file cannot be opened or read to its end.
int compute_file_md5(const char* path, unsigned char* digest);
