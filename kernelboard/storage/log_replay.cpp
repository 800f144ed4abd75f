// SPDX-License-Identifier: MIT
// Replays the log that the kernel's dm-log-writes target keeps of every write to a disk, so
// that the host can rebuild the disk as it stood at any point of a run.
//   kernelboard-replay LOG list
//     one line per entry: INDEX KIND SECTOR SECTORS [MARK], KIND one of write, flush
//     (a flush, with or without data), fua, flush+fua, discard, mark
//   kernelboard-replay LOG apply IMAGE ENTRY...
//     writes the data of the given entries (an index, or FIRST-LAST) into IMAGE in that order;
//     a discard writes zeros, the other kinds carry no data for the disk
// The log's layout is the kernel's: a super block in the first sector of the log, then each
// entry as one sector of header (a mark's name behind it) followed by its data sectors
// (none for a discard). A write is logged only once a flush has put it on the medium, or at
// once when it is written with FUA; the super block's entry count is brought up to date at
// every FUA write and mark.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kLogMagic = 0x6a736677736872ULL;
constexpr uint64_t kLogVersion = 1;
constexpr uint64_t kFlushFlag = 1 << 0;
constexpr uint64_t kFuaFlag = 1 << 1;
constexpr uint64_t kDiscardFlag = 1 << 2;
constexpr uint64_t kMarkFlag = 1 << 3;

// Both headers are little-endian on the medium, as is every host this runs on.
struct LogSuper {
  uint64_t magic;
  uint64_t version;
  uint64_t nr_entries;
  uint32_t sectorsize;
};
struct LogEntryHeader {
  uint64_t sector;
  uint64_t nr_sectors;
  uint64_t flags;
  uint64_t data_len;
};
static_assert(sizeof(LogEntryHeader) == 32, "the kernel's entry header is four 64-bit words");

struct Entry {
  LogEntryHeader header;
  uint64_t data_offset;  // in the log, in bytes
  std::string mark;
};

struct LogFile {
  int fd;
  uint32_t sectorsize;
  std::vector<Entry> entries;
};

[[noreturn]] void fail(const std::string& what) {
  fprintf(stderr, "kernelboard-replay: %s\n", what.c_str());
  exit(1);
}

void read_exactly(int fd, void* buffer, size_t length, uint64_t offset) {
  const ssize_t got = pread(fd, buffer, length, static_cast<off_t>(offset));
  if (got < 0 || static_cast<size_t>(got) != length) {
    fail("the log ends inside an entry at byte " + std::to_string(offset));
  }
}

LogFile read_log(const char* path) {
  LogFile log{open(path, O_RDONLY | O_CLOEXEC), 0, {}};
  if (log.fd < 0) {
    fail(std::string(path) + ": " + strerror(errno));
  }
  LogSuper super{};
  read_exactly(log.fd, &super, sizeof(super), 0);
  if (super.magic != kLogMagic || super.version != kLogVersion) {
    fail(std::string(path) + " is not a dm-log-writes log (magic or version)");
  }
  if (super.sectorsize < 512 || (super.sectorsize & (super.sectorsize - 1)) != 0) {
    fail("implausible sector size " + std::to_string(super.sectorsize));
  }
  log.sectorsize = super.sectorsize;
  uint64_t offset = super.sectorsize;
  for (uint64_t i = 0; i < super.nr_entries; ++i) {
    char sector[4096];
    const size_t header_room = std::min<size_t>(sizeof(sector), super.sectorsize);
    read_exactly(log.fd, sector, header_room, offset);
    Entry item{};
    memcpy(&item.header, sector, sizeof(item.header));
    if (item.header.flags & kMarkFlag) {
      const size_t length =
          std::min<size_t>(item.header.data_len, header_room - sizeof(LogEntryHeader));
      item.mark.assign(sector + sizeof(LogEntryHeader), length);
    }
    offset += super.sectorsize;
    item.data_offset = offset;
    if (!(item.header.flags & kDiscardFlag)) {
      offset += item.header.nr_sectors * super.sectorsize;
    }
    log.entries.push_back(item);
  }
  return log;
}

const char* kind(uint64_t flags) {
  if (flags & kMarkFlag) return "mark";
  if (flags & kDiscardFlag) return "discard";
  if ((flags & kFlushFlag) && (flags & kFuaFlag)) return "flush+fua";
  if (flags & kFlushFlag) return "flush";
  if (flags & kFuaFlag) return "fua";
  return "write";
}

void list(const LogFile& log) {
  for (size_t i = 0; i < log.entries.size(); ++i) {
    const Entry& item = log.entries[i];
    printf("%zu %s %llu %llu%s%s\n", i, kind(item.header.flags),
           static_cast<unsigned long long>(item.header.sector),
           static_cast<unsigned long long>(item.header.nr_sectors), item.mark.empty() ? "" : " ",
           item.mark.c_str());
  }
}

void apply_entry(const LogFile& log, const Entry& item, int image) {
  if (item.header.flags & kMarkFlag) {
    return;
  }
  const uint64_t length = item.header.nr_sectors * log.sectorsize;
  std::vector<char> data(length, 0);
  if (!(item.header.flags & kDiscardFlag)) {
    read_exactly(log.fd, data.data(), length, item.data_offset);
  }
  const off_t offset = static_cast<off_t>(item.header.sector * log.sectorsize);
  if (pwrite(image, data.data(), length, offset) != static_cast<ssize_t>(length)) {
    fail("cannot write the image at byte " + std::to_string(offset));
  }
}

// An index or FIRST-LAST, both within the log.
void parse_range(const char* text, size_t count, size_t& first, size_t& last) {
  char* end = nullptr;
  first = strtoul(text, &end, 10);
  last = first;
  if (*end == '-') {
    last = strtoul(end + 1, &end, 10);
  }
  if (*end != '\0' || end == text || first > last || last >= count) {
    fail(std::string("no such entry or range: ") + text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fail("usage: kernelboard-replay LOG list | LOG apply IMAGE ENTRY...");
  }
  const LogFile log = read_log(argv[1]);
  const std::string command = argv[2];
  if (command == "list" && argc == 3) {
    list(log);
    return 0;
  }
  if (command != "apply" || argc < 4) {
    fail("unknown command " + command);
  }
  const int image = open(argv[3], O_WRONLY | O_CLOEXEC);
  if (image < 0) {
    fail(std::string(argv[3]) + ": " + strerror(errno));
  }
  for (int i = 4; i < argc; ++i) {
    size_t first = 0, last = 0;
    parse_range(argv[i], log.entries.size(), first, last);
    for (size_t index = first; index <= last; ++index) {
      apply_entry(log, log.entries[index], image);
    }
  }
  if (close(image) != 0) {
    fail(std::string(argv[3]) + ": " + strerror(errno));
  }
  return 0;
}
