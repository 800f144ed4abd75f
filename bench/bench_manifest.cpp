// SPDX-License-Identifier: MIT
// A manifest run over 256 files of 4 MiB on tmpfs against md5sum over the same files, side by
// side in one run; then the peak heap of a run, measured by valgrind's massif; then, on a disk
// file system, what the flush of the emptied manifest before its first line costs a run over
// an old manifest.
#include <boardkit/digest/manifest.h>

#include "testsupport/process.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ClockType = std::chrono::steady_clock;

constexpr int kFileCount = 256;
constexpr size_t kFileSize = 4 << 20;
constexpr double kSettlePauseS = 0.050;
constexpr int kFlushRounds = 15;
constexpr long kTmpfsMagic = 0x01021994;

void write_files(const fs::path& dir, int count, size_t size) {
  fs::create_directories(dir);
  std::vector<char> content(size);
  uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    for (char& byte : content) {
      state = state * 1664525 + 1013904223;
      byte = static_cast<char>(state >> 24);
    }
    std::ofstream(dir / ("file-" + std::to_string(i)), std::ios::binary)
        .write(content.data(), content.size());
  }
}

double seconds_since(ClockType::time_point start) {
  return std::chrono::duration<double>(ClockType::now() - start).count();
}

// The run's progress lines would swamp the terminal; they go to /dev/null while it is timed.
double time_manifest_run(const fs::path& tree, const fs::path& manifest) {
  const int saved = dup(2);
  const int quiet = open("/dev/null", O_WRONLY);
  dup2(quiet, 2);
  const auto start = ClockType::now();
  generate_md5_for_directory(tree.c_str(), manifest.c_str());
  const double elapsed = seconds_since(start);
  dup2(saved, 2);
  close(saved);
  close(quiet);
  return elapsed;
}

double time_md5sum(const fs::path& tree, const fs::path& output) {
  std::vector<std::string> args = {"md5sum"};
  for (int i = 0; i < kFileCount; ++i)
    args.push_back((tree / ("file-" + std::to_string(i))).string());
  const auto start = ClockType::now();
  const auto run = testsupport::run_process(args, 600);
  std::ofstream(output, std::ios::binary) << run.out;
  if (run.status != 0) {
    fprintf(stderr, "md5sum failed\n");
    exit(1);
  }
  return seconds_since(start);
}

// Heap bytes (requested plus allocator overhead) over massif's snapshots: the peak, and the
// first nonzero figure, which is what the process holds before the run (the C++ run time's pool).
struct HeapFigures {
  long peak = 0, before = 0;
};

HeapFigures massif_figures(const fs::path& massif_file) {
  std::ifstream in(massif_file);
  HeapFigures figures;
  long heap = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("mem_heap_B=", 0) == 0) heap = std::stol(line.substr(11));
    if (line.rfind("mem_heap_extra_B=", 0) == 0) {
      const long total = heap + std::stol(line.substr(17));
      figures.peak = std::max(figures.peak, total);
      if (figures.before == 0) figures.before = total;
    }
  }
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Puts an old manifest of 60 lines in place and on the disk, as a board holds it before a run.
void restore_old_manifest(const fs::path& manifest) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += "0123456789abcdef0123456789abcdef  tree/stale-" + std::to_string(i) + "\n";
  }
  const int fd = open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(fd) != 0 || close(fd) != 0) {
    perror("old manifest");
    exit(1);
  }
}

// The one flush the run adds: the old manifest truncated as the run opens it, then flushed.
double time_emptied_flush(const fs::path& manifest) {
  const int fd = open(manifest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC, 0644);
  if (fd < 0) {
    perror("manifest");
    exit(1);
  }
  const auto start = ClockType::now();
  const int flushed = fsync(fd);
  const double elapsed = seconds_since(start);
  close(fd);
  if (flushed != 0) {
    perror("fsync");
    exit(1);
  }
  return elapsed;
}

// Runs over 40 small files and an old manifest of 60 lines in a folder of /var/tmp, which is
// kept on the disk, each followed by the lone flush of an emptied manifest, rounds interleaved.
void measure_emptied_flush() {
  char pattern[] = "/var/tmp/digest-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp on /var/tmp");
    return;
  }
  const fs::path work = pattern;
  write_files(work / "tree", 40, 2048);
  struct statfs status {};
  const bool tmpfs = statfs(pattern, &status) == 0 && status.f_type == kTmpfsMagic;
  std::vector<double> runs, flushes;
  for (int round = 0; round < kFlushRounds; ++round) {
    restore_old_manifest(work / "run.md5");
    runs.push_back(time_manifest_run(work / "tree", work / "run.md5") - kSettlePauseS);
    restore_old_manifest(work / "flush.md5");
    flushes.push_back(time_emptied_flush(work / "flush.md5"));
  }
  const double run = median(runs), flush = median(flushes);
  printf(
      "run over 40 files and an old manifest of 60 lines in /var/tmp%s (median of %d, without "
      "the 50 ms pause): %.2f ms\n",
      tmpfs ? " (tmpfs: no flush reaches a disk)" : "", kFlushRounds, run * 1e3);
  printf("the flush of the emptied manifest alone, as the run adds it: %.2f ms\n", flush * 1e3);
  printf("ratio flush / run: %.3f\n", flush / run);
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--single-run") == 0) {  // the run massif watches
    time_manifest_run(argv[2], argv[3]);
    return 0;
  }
  char pattern[] = "/dev/shm/digest-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp on /dev/shm (tmpfs)");
    return 1;
  }
  const fs::path work = pattern;
  write_files(work / "tree", kFileCount, kFileSize);

  double best_run = 1e9, best_md5sum = 1e9;
  for (int round = 0; round < 5; ++round) {
    best_run = std::min(best_run, time_manifest_run(work / "tree", work / "manifest"));
    best_md5sum = std::min(best_md5sum, time_md5sum(work / "tree", work / "md5sum.out"));
  }
  const bool written = std::ifstream(work / "manifest").good();
  printf(
      "manifest run over %d files of 4 MiB on tmpfs (best of 5): %.3f s, %.3f s without the 50 ms "
      "pause\n",
      kFileCount, best_run, best_run - kSettlePauseS);
  printf("md5sum over the same files (best of 5): %.3f s\n", best_md5sum);
  printf("ratio (run - pause) / md5sum: %.3f (goal: at most 1.10)%s\n",
         (best_run - kSettlePauseS) / best_md5sum, written ? "" : " [no manifest written!]");

  // Heap: a tree five directories deep, so that five listings are open at the deepest point.
  fs::path deep = work / "heap-tree";
  for (int level = 0; level < 5; ++level) {
    write_files(deep, 3, 4096);
    deep /= "level-" + std::to_string(level);
  }
  const fs::path massif_file = work / "massif.out";
  char self[4096];
  const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
  self[std::max<ssize_t>(self_length, 0)] = '\0';
  const int status =
      testsupport::run_process(
          {"valgrind", "--tool=massif", "--massif-out-file=" + massif_file.string(),
           "--detailed-freq=1", "--max-snapshots=1000", "--threshold=0", self, "--single-run",
           (work / "heap-tree").string(), (work / "heap-manifest").string()},
          600)
          .status;
  if (status == 0) {
    const HeapFigures heap = massif_figures(massif_file);
    printf(
        "peak heap of a run over a tree 5 directories deep (massif, incl. allocator overhead): %ld "
        "bytes\n"
        "  (process peak %ld bytes less %ld bytes the process holds before the run; the run's "
        "share is\n"
        "  one listing stream per open directory level, one file stream and the root path's "
        "copy)\n",
        heap.peak - heap.before, heap.peak, heap.before);
  } else {
    printf("peak heap: valgrind could not be run\n");
  }
  fs::remove_all(work);
  measure_emptied_flush();
  return 0;
}
