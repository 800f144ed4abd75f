// SPDX-License-Identifier: MIT
#include "digest/path_text.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// A message goes out in one write unless its path is very long (a root path is not bounded).
constexpr size_t kMessageBufferSize = 4096;

bool needs_escaping(const char* text) {
  return text != nullptr && text[strcspn(text, "\\\n\r")] != '\0';
}

char* put_escaped(char* out, char c) {
  switch (c) {
    case '\\':
      *out++ = '\\';
      *out++ = '\\';
      return out;
    case '\n':
      *out++ = '\\';
      *out++ = 'n';
      return out;
    case '\r':
      *out++ = '\\';
      *out++ = 'r';
      return out;
    default:
      *out++ = c;
      return out;
  }
}

}  // namespace

size_t format_manifest_line(char* line, const char* md5_hex, const char* path) {
  char* out = line;
  if (needs_escaping(path)) {
    *out++ = '\\';
  }
  out = stpcpy(out, md5_hex);
  out = stpcpy(out, "  ");
  for (const char* c = path; *c != '\0'; ++c) {
    out = put_escaped(out, *c);
  }
  out = stpcpy(out, "\n");
  return static_cast<size_t>(out - line);
}

void report_path(const char* prefix, const char* path, const char* name) {
  char message[kMessageBufferSize];
  char* out = stpcpy(message, prefix);
  if (needs_escaping(path) || needs_escaping(name)) {
    *out++ = '\\';
  }
  // Each character takes at most two bytes, and one always stays free for the line feed.
  const auto put_text = [&](const char* text) {
    for (; *text != '\0'; ++text) {
      if (out + 2 >= std::end(message)) {
        fwrite(message, 1, static_cast<size_t>(out - message), stderr);
        out = message;
      }
      out = put_escaped(out, *text);
    }
  };
  put_text(path);
  if (name != nullptr) {
    put_text("/");
    put_text(name);
  }
  *out++ = '\n';
  fwrite(message, 1, static_cast<size_t>(out - message), stderr);
}
