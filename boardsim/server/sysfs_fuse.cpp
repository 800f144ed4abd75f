// SPDX-License-Identifier: MIT
#define FUSE_USE_VERSION 35
#include "boardsim/server/sysfs_fuse.h"

#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "boardsim/protocol/state_files.h"
#include "boardsim/server/fuse_mount.h"

namespace boardsim {
namespace {

// FUSE callbacks turn file operations below the mount point into calls on a sysfs model, and a
// SysfsServer owns that model, the mount and the serving thread. The callbacks are plain
// functions, so they reach the server through FUSE's private data and take its lock before using
// the model. Writes go through the server, which logs the attempt and then the state changes it
// caused. Starting opens the log before mounting; stopping ends the thread before closing the log.
SysfsServer& server() { return *static_cast<SysfsServer*>(fuse_get_context()->private_data); }

// The type and permission bits come from the node: one both readable and writable gets 0444 | 0200
// = 0644.
void fill_stat(const SysfsModel::Node& node, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  const std::time_t now = std::time(nullptr);
  st->st_atime = st->st_mtime = st->st_ctime = now;
  if (node.directory) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return;
  }
  mode_t mode = S_IFREG;
  if (node.readable) mode |= 0444;
  if (node.writable) mode |= 0200;
  st->st_mode = mode;
  st->st_nlink = 1;
  st->st_size = 4096;  // as sysfs reports every attribute
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
  const auto hold = server().hold();
  const auto node = server().model().stat(path);
  if (!node) return -ENOENT;
  fill_stat(*node, st);
  return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  // Held to the end of the listing, so that a reset() from another thread cannot replace the model
  // between stat() and list().
  const auto hold = server().hold();
  const auto node = server().model().stat(path);
  if (!node) return -ENOENT;
  if (!node->directory) return -ENOTDIR;
  // Offset 0 tells FUSE to buffer the names itself, so one call delivers the whole directory.
  filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const std::string& name : server().model().list(path))
    filler(buf, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

// As kernfs: an attribute opened for a direction it has no handler for is refused, root or not.
int op_open(const char* path, fuse_file_info* fi) {
  const auto hold = server().hold();
  const auto node = server().model().stat(path);
  if (!node) return -ENOENT;
  if (node->directory) return -EISDIR;
  // The access mode is a field, not a set of flags: O_RDONLY is 0 and can only be compared for
  // equality. O_RDWR has to pass both checks.
  const int access = fi->flags & O_ACCMODE;
  if ((access == O_RDONLY || access == O_RDWR) && !node->readable) return -EACCES;
  if ((access == O_WRONLY || access == O_RDWR) && !node->writable) return -EACCES;
  // With direct I/O a read ends when op_read returns 0, not at the nominal 4096 bytes of st_size.
  fi->direct_io = 1;
  return 0;
}

int op_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*) {
  const auto hold = server().hold();
  std::string content;
  if (const int rc = server().model().read(path, content); rc != 0) return rc;
  // Reading at or past the end is end of file: for 6 bytes of content, a read at offset 0 returns
  // 6 and the next, at offset 6, returns 0.
  if (offset < 0 || static_cast<std::size_t>(offset) >= content.size()) return 0;
  const std::size_t count = std::min(size, content.size() - static_cast<std::size_t>(offset));
  std::memcpy(buf, content.data() + offset, count);
  return static_cast<int>(count);
}

// Each write(2) is one store of the attribute, whatever the offset, as in sysfs.
int op_write(const char* path, const char* buf, size_t size, off_t, fuse_file_info*) {
  const auto hold = server().hold();
  const int rc = server().write(path, std::string_view(buf, size));
  // Success reports the full size; a shorter count would make callers send the rest as a second
  // store.
  return rc != 0 ? rc : static_cast<int>(size);
}

// The shell opens with O_TRUNC; sysfs ignores the truncation.
int op_truncate(const char* path, off_t, fuse_file_info*) {
  const auto hold = server().hold();
  const auto node = server().model().stat(path);
  if (!node) return -ENOENT;
  return node->directory ? -EISDIR : 0;
}

int op_create(const char*, mode_t, fuse_file_info*) { return -EACCES; }
int op_refuse_change(const char*) { return -EPERM; }
int op_mkdir(const char*, mode_t) { return -EPERM; }

void* op_init(fuse_conn_info*, fuse_config* cfg) {
  // Exported channels and lines come and go: nothing may be cached.
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->direct_io = 1;
  // FUSE replaces the private data with this return value, so server() depends on it being passed
  // through.
  return fuse_get_context()->private_data;
}

// Operations not set here stay null, and FUSE answers those itself.
fuse_operations make_operations() {
  fuse_operations ops{};
  ops.init = op_init;
  ops.getattr = op_getattr;
  ops.readdir = op_readdir;
  ops.open = op_open;
  ops.read = op_read;
  ops.write = op_write;
  ops.truncate = op_truncate;
  ops.create = op_create;
  ops.mkdir = op_mkdir;
  ops.unlink = op_refuse_change;
  ops.rmdir = op_refuse_change;
  return ops;
}

}  // namespace

SysfsServer::SysfsServer(std::string log_path, bool report_refusals, ChangeLog& changes)
    : log_path_(std::move(log_path)), report_refusals_(report_refusals), changes_(changes) {}

SysfsServer::~SysfsServer() { stop(); }

bool SysfsServer::start(const std::string& mountpoint, std::string& error) {
  mountpoint_ = mountpoint;
  log_fd_ = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd_ < 0) {
    error = log_path_ + ": " + std::strerror(errno);
    return false;
  }
  static const fuse_operations ops = make_operations();
  // The kernel checks the attributes' modes as sysfs's own: they are root's, 0644 (0444 read-only,
  // 0200 write-only), so other users only read them.
  fuse_ = mount_fuse("allow_other,default_permissions,fsname=boardsim,subtype=sysfs", ops, this,
                     mountpoint, "the FUSE file system", error);
  if (fuse_ == nullptr) return false;
  thread_ = std::thread([this] { fuse_loop(fuse_); });
  return true;
}

// The loop uses fuse_ and its writes use log_fd_, so the thread is joined before either is
// released. Both are then cleared, which lets the destructor call this again harmlessly.
void SysfsServer::stop() {
  if (fuse_ != nullptr) {
    fuse_exit(fuse_);
    fuse_unmount(fuse_);  // ends the loop's pending read
    if (thread_.joinable()) thread_.join();
    fuse_destroy(fuse_);
    fuse_ = nullptr;
  }
  if (log_fd_ >= 0) {
    ::close(log_fd_);
    log_fd_ = -1;
  }
}

void SysfsServer::reset() {
  std::lock_guard hold(lock_);
  model_ = SysfsModel{};
}

// The caller must already hold the lock, as op_write does; taking it here would deadlock.
int SysfsServer::write(const char* path, std::string_view value) {
  // A copy from before the store, compared with the model afterwards to find what changed.
  const SysfsModel before = model_;
  const int rc = model_.write(path, value);
  const std::string full_path = mountpoint_ + path;
  // The model returns 0 or a negative errno; the logs take it positive, so -EINVAL is recorded as
  // 22.
  record_write(full_path, value, -rc);
  changes_.record(
      "sysfs-write",
      {{"path", full_path}, {"value", std::string(value)}, {"result", error_name(-rc)}});
  if (rc == 0)
    for (const StateChange& change : state_changes(before, model_))
      changes_.record(change.kind, change.fields);
  return rc;
}

void SysfsServer::record_write(const std::string& path, std::string_view value, int error) {
  const std::string errno_text = std::to_string(error);
  const std::string record = state::encode_record({path, value, errno_text});
  // A single write on a descriptor opened with O_APPEND puts the record at the end of the log. A
  // failure here is only printed and does not alter the result of the store.
  if (::write(log_fd_, record.data(), record.size()) < 0) std::perror("boardsim: sysfs write log");
  if (error != 0 && report_refusals_) {
    std::string shown;
    // Newlines are shown as \n to keep the message on one line, since echo ends its value with
    // one.
    for (char c : value) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::fprintf(stderr, "boardsim: write \"%s\" to %s refused: %s\n", shown.c_str(), path.c_str(),
                 std::strerror(error));
  }
}

}  // namespace boardsim
