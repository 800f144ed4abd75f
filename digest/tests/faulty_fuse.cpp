// SPDX-License-Identifier: MIT
#include "digest/tests/faulty_fuse.h"

#include <linux/fuse.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace digest_test {
namespace {

// A lookup hands out these ids and the kernel names nodes by them in later requests; the root's id
// is set by the protocol. kBadSize must exceed kFaultyReadableBytes, or no read within the file
// would meet the failing range.
constexpr uint64_t kRootNode = FUSE_ROOT_ID;
constexpr uint64_t kGoodNode = 2;
constexpr uint64_t kBadNode = 3;
constexpr uint64_t kUnlistableNode = 4;
constexpr uint64_t kWritableNode = 5;
constexpr uint64_t kBadSize = 10000;

// One row of a fixed, flat tree: rows other than the root are the root's direct children. The mode
// holds both the file type and the permissions.
struct Node {
  uint64_t id;
  const char* name;
  uint32_t mode;
  uint64_t size;
};
constexpr Node kFailingReadNodes[] = {
    {kRootNode, "", S_IFDIR | 0755, 0},
    {kGoodNode, "good", S_IFREG | 0644, 3},
    {kBadNode, "bad", S_IFREG | 0644, kBadSize},
    {kUnlistableNode, "unlistable", S_IFDIR | 0755, 0},
};
constexpr Node kTornWriteNodes[] = {
    {kRootNode, "", S_IFDIR | 0755, 0},
    {kWritableNode, "manifest", S_IFREG | 0644, 0},  // its size is that of its content
};

constexpr char kTornMarker[] = "torn";
constexpr char kStuckMarker[] = "stuck";
constexpr char kLostMarker[] = "lost";

// Answers the kernel's requests one at a time on a single thread, so content_ needs no lock. It
// only views the node table, which must outlive it; the constant tables here do.
class Server {
 public:
  Server(int fd, std::span<const Node> nodes) : fd_(fd), nodes_(nodes) {}

  void run() {
    // The device refuses a read whose buffer could not hold the largest request, so this must stay
    // well above max_write plus the headers.
    std::vector<char> request(FUSE_MIN_READ_BUFFER + 256 * 1024);
    for (;;) {
      const ssize_t got = read(fd_, request.data(), request.size());
      // These errors concern one interrupted or withdrawn request, so the loop goes on; other
      // errors end it below.
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
      // The cast keeps the comparison signed: as an unsigned number, a got of -1 would pass for a
      // huge request.
      if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
      const auto* in = reinterpret_cast<const fuse_in_header*>(request.data());
      handle(*in, request.data() + sizeof *in);
    }
  }

 private:
  // Takes a positive errno value, or 0, and negates it as the protocol wants. Header and body go
  // out in a single write because the device takes one whole reply per write, and unique ties it
  // to its request.
  void reply(const fuse_in_header& in, int error, const void* body = nullptr, size_t size = 0) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{};
    header.len = static_cast<uint32_t>(out.size());
    header.error = -error;
    header.unique = in.unique;
    memcpy(out.data(), &header, sizeof header);
    if (size > 0) memcpy(out.data() + sizeof header, body, size);
    if (write(fd_, out.data(), out.size()) < 0) {
      // the request was interrupted meanwhile; nothing more to do for it
    }
  }

  template <typename T>
  void reply_with(const fuse_in_header& in, const T& body) {
    reply(in, 0, &body, sizeof body);
  }

  const Node* find_node(uint64_t id) const {
    for (const Node& n : nodes_) {
      if (n.id == id) return &n;
    }
    return nullptr;
  }

  void fill_attr(const Node& n, fuse_attr& attr) const {
    const uint64_t size = n.id == kWritableNode ? content_.size() : n.size;
    attr = {};
    attr.ino = n.id;
    attr.size = size;
    // Rounds up to 512-byte blocks: 10,000 bytes give 10,511 / 512 = 20.
    attr.blocks = (size + 511) / 512;
    attr.mode = n.mode;
    attr.nlink = S_ISDIR(n.mode) ? 2 : 1;
    attr.blksize = 4096;
  }

  void reply_attr(const fuse_in_header& in, const Node& n) {
    fuse_attr_out out{};
    fill_attr(n, out.attr);
    reply_with(in, out);
  }

  void reply_entry(const fuse_in_header& in, const Node& n) {
    // The validity times stay zero, here and in reply_attr, so the kernel asks again rather than
    // trusting a cached size after a write or a cut.
    fuse_entry_out entry{};
    entry.nodeid = n.id;
    fill_attr(n, entry.attr);
    reply_with(in, entry);
  }

  void handle(const fuse_in_header& in, const char* body) {
    switch (in.opcode) {
      case FUSE_INIT: {
        const auto* init = reinterpret_cast<const fuse_init_in*>(body);
        // Flags left at zero decline the optional features, so opening with O_TRUNC arrives as a
        // separate FUSE_SETATTR to size 0. A write above max_write is split, and write_file then
        // looks for markers in each piece alone.
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init->max_readahead;
        out.max_write = 4096;
        out.time_gran = 1;
        reply_with(in, out);
        return;
      }
      case FUSE_LOOKUP: {
        for (const Node& n : nodes_) {
          // Names exist only under the root; the body of a lookup is the NUL-terminated name.
          if (in.nodeid == kRootNode && n.id != kRootNode && strcmp(body, n.name) == 0) {
            reply_entry(in, n);
            return;
          }
        }
        reply(in, ENOENT);
        return;
      }
      case FUSE_GETATTR: {
        const Node* n = find_node(in.nodeid);
        if (n == nullptr) return reply(in, ENOENT);
        return reply_attr(in, *n);
      }
      case FUSE_SETATTR:
        return set_attributes(in, *reinterpret_cast<const fuse_setattr_in*>(body));
      case FUSE_WRITE: {
        const auto* request = reinterpret_cast<const fuse_write_in*>(body);
        return write_file(in, *request, body + sizeof *request);
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        out.fh = in.nodeid;
        out.open_flags = FOPEN_DIRECT_IO;  // every read reaches this server as it was asked
        reply_with(in, out);
        return;
      }
      case FUSE_READ:
        return read_file(in, *reinterpret_cast<const fuse_read_in*>(body));
      case FUSE_READDIR:
        return read_directory(in, *reinterpret_cast<const fuse_read_in*>(body));
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
      case FUSE_FLUSH:
        return reply(in, 0);
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        return;  // these expect no reply
      default:
        // For fsync the kernel takes ENOSYS as success and stops asking, so syncing a file here
        // does not fail.
        return reply(in, ENOSYS);
    }
  }

  void read_file(const fuse_in_header& in, const fuse_read_in& request) {
    if (in.nodeid == kGoodNode || in.nodeid == kWritableNode) {
      const std::string content = in.nodeid == kGoodNode ? "abc" : content_;
      // An offset past the end is clamped to it, which yields an empty reply, the end of the file.
      const size_t from = std::min<size_t>(request.offset, content.size());
      return reply(in, 0, content.data() + from,
                   std::min<size_t>(request.size, content.size() - from));
    }
    // This test must precede the subtraction below, which would wrap around for larger offsets. A
    // read of 10,000 bytes at 0 gets 4,096; the next one, at 4,096, gets EIO.
    if (request.offset >= kFaultyReadableBytes) return reply(in, EIO);
    const std::vector<char> data(
        std::min<uint64_t>(request.size, kFaultyReadableBytes - request.offset), 'x');
    reply(in, 0, data.data(), data.size());
  }

  void write_file(const fuse_in_header& in, const fuse_write_in& request, const char* data) {
    if (in.nodeid != kWritableNode) return reply(in, EACCES);
    const std::string_view text(data, request.size);
    // Tested before "torn", so data holding both markers is stored whole and still fails.
    if (text.find(kLostMarker) != std::string_view::npos) {
      store(request.offset, text);
      return reply(in, EIO);
    }
    // Without the marker find returns npos and min takes the whole text. For "ab-torn" 3 bytes are
    // stored and reported; a retry with the remaining "torn" takes 0 and fails with EIO.
    const size_t taken = std::min(text.find(kTornMarker), text.size());
    if (taken == 0 && !text.empty()) return reply(in, EIO);
    store(request.offset, text.substr(0, taken));
    fuse_write_out out{};
    out.size = static_cast<uint32_t>(taken);
    reply_with(in, out);
  }

  void store(uint64_t offset, std::string_view text) {
    // Growing first keeps replace from throwing on an offset past the end, and fills a gap with
    // NULs. Bytes behind the written range stay: "XY" at 2 in "abcdef" gives "abXYef".
    if (content_.size() < offset + text.size()) content_.resize(offset + text.size());
    content_.replace(offset, text.size(), text);
  }

  void set_attributes(const fuse_in_header& in, const fuse_setattr_in& request) {
    const Node* n = find_node(in.nodeid);
    if (n == nullptr) return reply(in, ENOENT);
    // Only a size change has an effect; other attribute changes are ignored and answered with the
    // current attributes.
    if ((request.valid & FATTR_SIZE) != 0) {
      if (in.nodeid != kWritableNode) return reply(in, EACCES);
      // Only a marker that starts at or after the new end blocks the cut: "ab-stuck" cannot be cut
      // to 3 bytes, but can be cut to 4, which splits the marker.
      if (request.size < content_.size() &&
          content_.find(kStuckMarker, request.size) != std::string::npos) {
        return reply(in, EIO);
      }
      content_.resize(request.size);
    }
    reply_attr(in, *n);
  }

  void read_directory(const fuse_in_header& in, const fuse_read_in& request) {
    if (in.nodeid == kUnlistableNode) return reply(in, EIO);
    std::vector<char> out;
    uint64_t index = 0;
    for (const Node& n : nodes_) {
      // The offset counts entries already delivered, without the root. With offset 1, "good" is
      // skipped and "bad" leaves index at 2, which becomes its off, the place to resume. Once all
      // are skipped, the empty reply ends the listing.
      if (n.id == kRootNode || index++ < request.offset) continue;
      const size_t name_length = strlen(n.name);
      // Records are padded to 8 bytes: the 24-byte head and "good" make 28, rounded up to 32.
      const size_t record = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name_length);
      if (out.size() + record > request.size) break;
      std::vector<char> entry(record, 0);
      fuse_dirent dirent{};
      dirent.ino = n.id;
      dirent.off = index;
      dirent.namelen = static_cast<uint32_t>(name_length);
      // The file type bits shifted down are the directory entry types: 8 for a regular file, 4 for
      // a directory.
      dirent.type = n.mode >> 12;
      memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
      memcpy(entry.data() + FUSE_NAME_OFFSET, n.name, name_length);
      out.insert(out.end(), entry.begin(), entry.end());
    }
    reply(in, 0, out.data(), out.size());
  }

  int fd_;
  std::span<const Node> nodes_;
  std::string content_;  // of the writable file
};

void* serve(void* the_server) {
  static_cast<Server*>(the_server)->run();
  return nullptr;
}

// The device is opened first because the mount options carry its descriptor. Mounting does not
// wait for the FUSE_INIT reply, so the thread can start afterwards; file accesses wait until it
// has answered.
bool serve_fuse(const std::string& mountpoint, std::span<const Node> nodes) {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  char options[128];
  // rootmode is octal and must agree with the root node's directory type. Without allow_other,
  // only processes running as user and group 0 get access.
  snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=0,group_id=0", fd);
  if (mount("faulty", mountpoint.c_str(), "fuse.faulty", MS_NOSUID | MS_NODEV, options) != 0)
    return false;
  // Serves until the process ends, so the server is never freed.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, serve, new Server(fd, nodes)) != 0) return false;
  pthread_detach(thread);
  return true;
}

}  // namespace

bool serve_faulty_fuse(const std::string& mountpoint) {
  return serve_fuse(mountpoint, kFailingReadNodes);
}

bool serve_torn_write_fuse(const std::string& mountpoint) {
  return serve_fuse(mountpoint, kTornWriteNodes);
}

}  // namespace digest_test
