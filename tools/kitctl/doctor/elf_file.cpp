// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace kitctl::doctor {
namespace {

// Decodes ELF headers and finds sections by name through a ReadAt function, so the decoding itself
// never touches a file descriptor. read_elf_header checks the identification bytes, picks the
// 32-bit or 64-bit layout and returns the fields in host byte order. read_elf_section then uses
// that header to walk the section table, so both must be given the same reader. The remaining
// functions judge or describe a header already decoded. Data that is short or inconsistent ends in
// an empty optional.
constexpr unsigned kHostByteOrder =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

template <typename Value>
Value in_host_order(Value value, unsigned byte_order) {
  // Swapping is its own inverse and is needed only when the orders differ: a big-endian 0x001c
  // read on a little-endian host arrives as 0x1c00 and is turned back into 28.
  if (byte_order == kHostByteOrder) return value;
  if constexpr (sizeof(Value) == 2) return __builtin_bswap16(value);
  if constexpr (sizeof(Value) == 4) return __builtin_bswap32(value);
  if constexpr (sizeof(Value) == 8) return __builtin_bswap64(value);
}

// `base + extra`, or nothing when that is past any file offset.
std::optional<std::uint64_t> offset_after(std::uint64_t base, std::uint64_t extra) {
  std::uint64_t sum = 0;
  // Unsigned addition would wrap to a small offset and make the reader fetch unrelated bytes.
  if (__builtin_add_overflow(base, extra, &sum)) return std::nullopt;
  return sum;
}

// Takes an optional offset so that the result of offset_after can be passed straight in, its
// failure included.
template <typename Record>
std::optional<Record> read_record(const ReadAt& read, std::optional<std::uint64_t> offset) {
  if (!offset) return std::nullopt;
  const auto bytes = read(*offset, sizeof(Record));
  if (!bytes) return std::nullopt;
  Record record;
  // Copied, not cast, because the string's bytes need not be aligned for Record.
  std::memcpy(&record, bytes->data(), sizeof record);
  return record;
}

template <typename Ehdr>
std::optional<ElfHeader> decode_header(const ReadAt& read, unsigned elf_class,
                                       unsigned byte_order) {
  const auto raw = read_record<Ehdr>(read, 0);
  if (!raw) return std::nullopt;
  const auto host = [byte_order](auto value) { return in_host_order(value, byte_order); };
  // The values are matched to ElfHeader by position, so their order must follow its declaration.
  // The 32-bit class's narrower section offset widens here.
  return ElfHeader{elf_class,
                   byte_order,
                   host(raw->e_type),
                   host(raw->e_machine),
                   host(raw->e_flags),
                   host(raw->e_shoff),
                   host(raw->e_shnum),
                   host(raw->e_shentsize),
                   host(raw->e_shstrndx)};
}

// A section header of either class, already in host order, with offset and size widened to 64
// bits.
struct Section {
  std::uint32_t name;  // offset in the names section
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
};

template <typename Shdr>
std::optional<std::string> find_section(const ReadAt& read, const ElfHeader& header,
                                        std::string_view name, std::size_t max_size) {
  // Another entry size would put each index at the wrong place. A table with no sections is
  // refused here too, since no index is below 0.
  if (header.section_entry_size != sizeof(Shdr) || header.names_index >= header.section_count)
    return std::nullopt;
  const auto section_at = [&](unsigned index) -> std::optional<Section> {
    // With 64-byte entries and a table at 4096, index 3 is read at 4096 + 192 = 4288.
    const auto raw = read_record<Shdr>(
        read, offset_after(header.section_table, std::uint64_t{index} * sizeof(Shdr)));
    if (!raw) return std::nullopt;
    const auto host = [&](auto value) { return in_host_order(value, header.byte_order); };
    return Section{host(raw->sh_name), host(raw->sh_type), host(raw->sh_offset),
                   host(raw->sh_size)};
  };
  const auto names = section_at(header.names_index);
  if (!names) return std::nullopt;
  // Each name is compared where it stands, so the names section is never read whole.
  const std::string wanted = std::string(name) + '\0';
  for (unsigned i = 0; i < header.section_count; ++i) {
    const auto section = section_at(i);
    if (!section) return std::nullopt;
    // The first test keeps the subtraction from wrapping. In a names section of 100 bytes, a name
    // at 95 leaves 5, too few for a wanted name of 9 bytes, so the section is skipped and the
    // search goes on.
    if (section->name > names->size || names->size - section->name < wanted.size()) continue;
    const auto offset = offset_after(names->offset, section->name);
    // The closing NUL in `wanted` is compared as well, so ".text" does not match ".text.unlikely".
    if (!offset || read(*offset, wanted.size()) != wanted) continue;
    // The first section of that name decides. A SHT_NOBITS section has no bytes in the file, and
    // the size limit comes before the read because the reader allocates the full size.
    if (section->type == SHT_NOBITS || section->size > max_size) return std::nullopt;
    return read(section->offset, static_cast<std::size_t>(section->size));
  }
  return std::nullopt;
}

}  // namespace

ReadAt open_for_reading(const std::string& path, int& error) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the reader.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) {
    error = errno;
    // Calling an empty std::function throws, so callers must test the reader first.
    return {};
  }
  // std::function copies what it holds, so the copies of a reader share one descriptor, closed
  // when the last of them goes.
  const auto file = std::shared_ptr<int>(new int(opened), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  return [file](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
    constexpr auto kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // off_t can be narrower than 64 bits; this keeps the cast below from producing a negative or
    // different offset.
    if (offset > kLastOffset || kLastOffset - offset < size) return std::nullopt;
    std::string bytes(size, '\0');
    // pread may deliver less than asked, so it is repeated from where it stopped. A result of 0
    // means the file ended early, and the partial bytes are dropped.
    for (std::size_t done = 0; done < size;) {
      const ssize_t n =
          ::pread(*file, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  };
}

std::optional<ElfHeader> read_elf_header(const ReadAt& read) {
  // These first bytes have the same layout in both classes and byte orders, so they can be read
  // before either is known.
  const auto ident = read(0, EI_NIDENT);
  if (!ident || std::memcmp(ident->data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  const unsigned elf_class = static_cast<unsigned char>((*ident)[EI_CLASS]);
  const unsigned byte_order = static_cast<unsigned char>((*ident)[EI_DATA]);
  // An unknown value must stop here, since in_host_order would treat it as the order opposite to
  // the host's.
  if (byte_order != ELFDATA2LSB && byte_order != ELFDATA2MSB) return std::nullopt;
  if (elf_class == ELFCLASS32) return decode_header<Elf32_Ehdr>(read, elf_class, byte_order);
  if (elf_class == ELFCLASS64) return decode_header<Elf64_Ehdr>(read, elf_class, byte_order);
  return std::nullopt;
}

std::optional<std::string> read_elf_section(const ReadAt& read, const ElfHeader& header,
                                            std::string_view name, std::size_t max_size) {
  if (header.elf_class == ELFCLASS32) return find_section<Elf32_Shdr>(read, header, name, max_size);
  return find_section<Elf64_Shdr>(read, header, name, max_size);
}

bool is_this_machine(const ElfHeader& header) {
  // The class is that of this build, not of the kernel: a 32-bit kitctl counts 64-bit files as
  // foreign even on a 64-bit system.
  const unsigned native_class = sizeof(void*) == 4 ? ELFCLASS32 : ELFCLASS64;
  if (header.elf_class != native_class || header.byte_order != kHostByteOrder) return false;
#if defined(__arm__)
  return header.machine == EM_ARM;
#elif defined(__aarch64__)
  return header.machine == EM_AARCH64;
#elif defined(__x86_64__)
  return header.machine == EM_X86_64;
#elif defined(__i386__)
  return header.machine == EM_386;
#else
  return false;
#endif
}

// On 32-bit ARM this is stricter than is_this_machine: a soft-float file passes that test but not
// this one.
bool is_native_elf(const ElfHeader& header) {
#if defined(__arm__)
  // The board's libraries use the hard-float calling convention; soft-float code cannot mix.
  if ((header.flags & EF_ARM_ABI_FLOAT_HARD) == 0) return false;
#endif
  return is_this_machine(header);
}

std::string machine_name(const ElfHeader& header) {
  std::string name;
  switch (header.machine) {
    case EM_ARM:
      name = (header.flags & EF_ARM_ABI_FLOAT_HARD) != 0 ? "32-bit ARM, hard-float"
                                                         : "32-bit ARM, soft-float";
      break;
    case EM_AARCH64:
      name = "64-bit ARM";
      break;
    case EM_X86_64:
      name = "x86-64";
      break;
    case EM_386:
      name = "x86";
      break;
    default:
      // Other machines are shown by their ELF number, so 243 gives "machine 243".
      name = "machine " + std::to_string(header.machine);
  }
  name += header.elf_class == ELFCLASS32 ? " (ELF32" : " (ELF64";
  return name + (header.byte_order == ELFDATA2MSB ? ", big-endian)" : ")");
}

std::string this_machine_name() {
  int error = 0;
  const ReadAt read = open_for_reading("/proc/self/exe", error);
  // The reader is empty if the open failed, so it is tested before use; the error itself is not
  // needed, as the fallback text covers both failures.
  const auto header = read ? read_elf_header(read) : std::nullopt;
  return header ? machine_name(*header) : "this machine's";
}

}  // namespace kitctl::doctor
