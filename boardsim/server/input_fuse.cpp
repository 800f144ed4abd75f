// SPDX-License-Identifier: MIT
#define FUSE_USE_VERSION 35
#include "boardsim/server/input_fuse.h"

#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

#include "boardsim/protocol/event_record.h"
#include "boardsim/server/fuse_mount.h"
#include "boardsim/server/input_core.h"

namespace boardsim {
namespace {

// Each blocked reader holds one; the kit's readers, a few test programs and the feeds fit.
constexpr int kWorkers = 16;

// Bytes delivered to a reader but not yet read; more than this and a feed is refused rather
// than kept forever.
constexpr std::size_t kQueueLimit = 1 << 20;

// One open file of a device that may read: as with evdev, each gets every record delivered
// after it was opened, whatever other readers take.
struct Reader {
  std::deque<char> bytes;
  std::size_t last_read_size = 0;  // what it asked for last
};

struct DeviceQueue {
  explicit DeviceQueue(const InputDevice& device) : core(device) {}
  std::mutex lock;
  std::condition_variable fed;
  InputCore core;
  std::map<std::uint64_t, Reader> readers;  // by the open file's handle
};

// A reader that takes one record at a time in another size than the board's (a 32-bit host on
// a board of 64-bit records, or the other way round) would read every record as garbage.
bool reads_other_records(std::size_t read_size, std::size_t record_size) {
  return read_size != 0 && read_size != record_size && read_size < 2 * record_size;
}

InputServer& server() { return *static_cast<InputServer*>(fuse_get_context()->private_data); }

std::size_t board_record_size() { return server().record_size(); }

std::array<DeviceQueue, kInputDevices.size()> queues = {DeviceQueue(kInputDevices[0]),
                                                        DeviceQueue(kInputDevices[1])};
std::atomic<std::uint64_t> last_handle{0};
bool stopping = false;  // guarded by each queue's lock while it is set

int device_index(const char* path) {
  for (std::size_t i = 0; i < kInputDevices.size(); ++i)
    if (path[0] == '/' && kInputDevices[i].file == path + 1) return static_cast<int>(i);
  return -1;
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  st->st_atime = st->st_mtime = st->st_ctime = std::time(nullptr);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (device_index(path) < 0) return -ENOENT;
  st->st_mode = S_IFREG | 0660;
  st->st_nlink = 1;
  return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  const auto none = static_cast<fuse_fill_dir_flags>(0);
  filler(buf, ".", nullptr, 0, none);
  filler(buf, "..", nullptr, 0, none);
  for (const auto& device : kInputDevices)
    filler(buf, std::string(device.file).c_str(), nullptr, 0, none);
  return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
  const int index = device_index(path);
  if (index < 0) return -ENOENT;
  fi->direct_io = 1;
  fi->nonseekable = 1;
  fi->fh = 0;  // a feed: it reads nothing, so nothing is kept for it
  if ((fi->flags & O_ACCMODE) != O_WRONLY) {
    DeviceQueue& queue = queues[static_cast<std::size_t>(index)];
    std::lock_guard hold(queue.lock);
    fi->fh = ++last_handle;
    queue.readers[fi->fh];
  }
  return 0;
}

int op_release(const char* path, fuse_file_info* fi) {
  const int index = device_index(path);
  if (index < 0 || fi->fh == 0) return 0;
  DeviceQueue& queue = queues[static_cast<std::size_t>(index)];
  std::lock_guard hold(queue.lock);
  queue.readers.erase(fi->fh);
  return 0;
}

InputEvent decode(const char* record, std::size_t record_size) {
  const state::RecordFields fields = state::decode_event_record(record, record_size);
  return {fields.type, fields.code, fields.value};
}

// One record as the change stream shows it, beside `extra` fields.
void record_event(std::string_view kind, int device, const InputEvent& event,
                  std::vector<state::ChangeField> extra) {
  std::vector<state::ChangeField> fields = {{"device", std::string(kInputDevices[device].file)},
                                            {"type", std::to_string(event.type)},
                                            {"code", std::to_string(event.code)},
                                            {"value", std::to_string(event.value)}};
  for (auto& field : extra) fields.push_back(std::move(field));
  server().changes().record(kind, fields);
}

// Blocks until bytes are there, the reader is interrupted (a signal, or its process ending)
// or the board stops; the short waits let an interruption be noticed.
int op_read(const char* path, char* buf, size_t size, off_t, fuse_file_info* fi) {
  const int index = device_index(path);
  if (index < 0) return -ENOENT;
  DeviceQueue& queue = queues[static_cast<std::size_t>(index)];
  std::unique_lock hold(queue.lock);
  const auto found = queue.readers.find(fi->fh);
  if (found == queue.readers.end()) return -EBADF;
  Reader& reader = found->second;
  reader.last_read_size = size;
  // Less than a record is refused, as evdev refuses it.
  if (size < board_record_size()) return -EINVAL;
  while (reader.bytes.empty()) {
    if (stopping) return 0;
    if (fuse_interrupted() != 0) return -EINTR;
    if ((fi->flags & O_NONBLOCK) != 0) return -EAGAIN;
    queue.fed.wait_for(hold, std::chrono::milliseconds(50));
  }
  const std::size_t count = std::min(size, reader.bytes.size());
  std::copy_n(reader.bytes.begin(), count, buf);
  reader.bytes.erase(reader.bytes.begin(), reader.bytes.begin() + static_cast<long>(count));
  const std::size_t record_size = board_record_size();
  for (std::size_t at = 0; at + record_size <= count; at += record_size)
    record_event("input-read", index, decode(buf + at, record_size),
                 {{"reader", std::to_string(fi->fh)}});
  return static_cast<int>(count);
}

// Whole records only, as evdev takes them: less than one is refused, and of more only the
// whole records are taken (the count says how many bytes), so part of a record can never shift
// the records after it. Records a reader would misread are refused (EMSGSIZE), not lost. Each
// record then goes through the input core as a driver's report would, and what it lets
// through reaches every reader, stamped now as the kernel stamps it.
int op_write(const char* path, const char* buf, size_t size, off_t, fuse_file_info*) {
  const int index = device_index(path);
  if (index < 0) return -ENOENT;
  const std::size_t record_size = board_record_size();
  if (size < record_size) return -EINVAL;
  size -= size % record_size;
  DeviceQueue& queue = queues[static_cast<std::size_t>(index)];
  const auto refuse = [&](int error) {
    for (std::size_t at = 0; at < size; at += record_size)
      record_event("input-write", index, decode(buf + at, record_size),
                   {{"result", error_name(error)}});
    return -error;
  };
  {
    std::lock_guard hold(queue.lock);
    for (const auto& [handle, reader] : queue.readers) {
      if (reads_other_records(reader.last_read_size, record_size)) return refuse(EMSGSIZE);
      if (reader.bytes.size() + 2 * size > kQueueLimit) return refuse(ENOSPC);
    }
    for (std::size_t at = 0; at < size; at += record_size)
      record_event("input-write", index, decode(buf + at, record_size), {{"result", "0"}});
    std::vector<InputEvent> delivered;
    for (std::size_t at = 0; at < size; at += record_size)
      queue.core.report(decode(buf + at, record_size), delivered);
    std::string records;
    for (const InputEvent& event : delivered)
      records += state::event_record(record_size, event.type, event.code, event.value);
    for (auto& [handle, reader] : queue.readers)
      reader.bytes.insert(reader.bytes.end(), records.begin(), records.end());
  }
  queue.fed.notify_all();
  return static_cast<int>(size);
}

int op_truncate(const char* path, off_t, fuse_file_info*) {
  return device_index(path) < 0 ? -ENOENT : 0;
}

// Copies a bitmap with the bits `codes` set into `data` as the kernel lays it out (unsigned
// longs); returns the bytes copied, as the kernel's EVIOCGBIT does.
int copy_bits(std::span<const unsigned> codes, void* data, unsigned size) {
  constexpr unsigned kWordBits = sizeof(unsigned long) * 8;
  std::array<unsigned long, (KEY_MAX + kWordBits) / kWordBits> words{};
  for (const unsigned bit : codes) words[bit / kWordBits] |= 1UL << (bit % kWordBits);
  const unsigned count = std::min<unsigned>(size, sizeof words);
  std::memcpy(data, words.data(), count);
  return static_cast<int>(count);
}

int op_ioctl(const char* path, unsigned int cmd, void*, fuse_file_info*, unsigned int, void* data) {
  const int index = device_index(path);
  if (index < 0) return -ENOENT;
  const InputDevice& device = kInputDevices[static_cast<std::size_t>(index)];
  const unsigned size = _IOC_SIZE(cmd);
  if (cmd == EVIOCGVERSION) {
    const int version = EV_VERSION;
    std::memcpy(data, &version, sizeof version);
    return 0;
  }
  if (_IOC_TYPE(cmd) != 'E' || _IOC_DIR(cmd) != _IOC_READ) return -ENOTTY;
  const unsigned number = _IOC_NR(cmd);
  if (number == _IOC_NR(EVIOCGNAME(0))) {
    const std::size_t count = std::min<std::size_t>(size, device.name.size() + 1);
    std::memset(data, 0, size);
    std::memcpy(data, device.name.data(), std::min(count, device.name.size()));
    return static_cast<int>(count);
  }
  if (number == _IOC_NR(EVIOCGBIT(0, 0))) {
    const std::array<unsigned, 2> types = {EV_SYN, device.event_type};
    return copy_bits(types, data, size);
  }
  if (number == _IOC_NR(EVIOCGBIT(device.event_type, 0)))
    return copy_bits(device.declared_codes(), data, size);
  if (number > _IOC_NR(EVIOCGBIT(0, 0)) && number <= _IOC_NR(EVIOCGBIT(EV_MAX, 0)))
    return copy_bits({}, data, size);
  return -ENOTTY;
}

void* op_init(fuse_conn_info*, fuse_config* cfg) {
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->direct_io = 1;
  return fuse_get_context()->private_data;
}

fuse_operations make_operations() {
  fuse_operations ops{};
  ops.init = op_init;
  ops.getattr = op_getattr;
  ops.readdir = op_readdir;
  ops.open = op_open;
  ops.read = op_read;
  ops.write = op_write;
  ops.release = op_release;
  ops.truncate = op_truncate;
  ops.ioctl = op_ioctl;
  return ops;
}

}  // namespace

InputServer::~InputServer() { stop(); }

bool InputServer::start(const std::string& mountpoint, std::size_t record_size,
                        std::string& error) {
  static const fuse_operations ops = make_operations();
  record_size_ = record_size;
  // The kernel checks the devices' modes (root's, 0660) as it does for the board's nodes.
  fuse_ = mount_fuse("allow_other,default_permissions,fsname=boardsim,subtype=input", ops, this,
                     mountpoint, "the input devices' FUSE file system", error);
  if (fuse_ == nullptr) return false;
  mountpoint_ = mountpoint;
  // A pool of threads made now, so that a reader blocked on one device never holds up the
  // other, a feed or an ioctl; none can be made once boardsim has entered its PID namespace.
  fuse_session* session = fuse_get_session(fuse_);
  for (int i = 0; i < kWorkers; ++i) {
    workers_.emplace_back([session] {
      fuse_buf buffer{};
      while (fuse_session_exited(session) == 0) {
        const int received = fuse_session_receive_buf(session, &buffer);
        if (received == -EINTR) continue;
        if (received <= 0) break;
        fuse_session_process_buf(session, &buffer);
      }
      std::free(buffer.mem);
    });
  }
  return true;
}

void InputServer::reset() {
  for (auto& queue : queues) {
    std::lock_guard hold(queue.lock);
    queue.core.reset();
    for (auto& [handle, reader] : queue.readers) {
      reader.bytes.clear();
      reader.last_read_size = 0;
    }
  }
}

void InputServer::stop() {
  if (fuse_ == nullptr) return;
  for (auto& queue : queues) {
    std::lock_guard hold(queue.lock);
    stopping = true;
  }
  for (auto& queue : queues) queue.fed.notify_all();
  // Detached, the mount ends when its last open file is closed: the workers go on answering
  // the closes (a feeder's last write may have just been answered) and leave when the kernel
  // then ends the connection. Ending the session first would leave such a close unanswered
  // and its process waiting for ever.
  ::umount2(mountpoint_.c_str(), MNT_DETACH);
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  fuse_unmount(fuse_);
  fuse_destroy(fuse_);
  fuse_ = nullptr;
}

}  // namespace boardsim
