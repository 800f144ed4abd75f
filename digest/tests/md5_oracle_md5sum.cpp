// SPDX-License-Identifier: MIT
// Where OpenSSL is not built for the target, coreutils' md5sum of the host is the oracle.
#include "digest/tests/md5_oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace digest_test {

Digest oracle_md5(const std::vector<uint8_t>& message) {
  Digest digest{};
  char path[] = "/tmp/md5-oracle-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
    ADD_FAILURE() << "cannot write the oracle's input";
  }
  close(fd);
  FILE* pipe = popen((std::string("md5sum < ") + path).c_str(), "r");
  char hex[33] = {};
  if (pipe == nullptr || fread(hex, 1, 32, pipe) != 32) {
    ADD_FAILURE() << "md5sum gave no digest";
  }
  if (pipe != nullptr) {
    pclose(pipe);
  }
  unlink(path);
  for (size_t i = 0; i < digest.size(); ++i) {
    digest[i] =
        static_cast<unsigned char>(std::strtoul(std::string(hex + 2 * i, 2).c_str(), nullptr, 16));
  }
  return digest;
}

}  // namespace digest_test
