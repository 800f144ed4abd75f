// SPDX-License-Identifier: MIT
// Runs that meet real trouble: a full disk, failing writes and cuts, failing reads, entries and
// directories swapped during the walk, paths at the buffer limits, files past 2 GiB, and a
// concurrent get_last_dir_name.
#include <boardkit/digest/manifest.h>
#include "digest/tests/faulty_fuse.h"
#include "digest/tests/tree_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

namespace digest_test {
namespace {

constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";

// Kills the forked helper process when the test ends, however it ends.
struct HelperProcess {
  pid_t pid;
  ~HelperProcess() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// For use in a forked helper: it ends with the test process, even one that crashed.
void end_with_parent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

bool contains_line(const std::string& text, const std::string& line) {
  const auto lines = split_lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ManifestFaults, DiskFullKeepsWholeLinesOnlyAndReportsEveryLostLine) {
  TempDir base;
  make_dirs(base / "app");
  for (int i = 0; i < 120; ++i) {
    char name[32];
    snprintf(name, sizeof name, "file-%03d", i);
    write_file(base / "app" + "/" + name, "abc");
  }
  const std::string all = reference_manifest(base / "app", "app");
  const auto all_lines = split_lines(all);
  const size_t line_length = all_lines[0].size() + 1;  // 47: 4096 is no multiple of it
  ASSERT_NE(4096 % line_length, 0u);
  const size_t fitting = 4096 / line_length;

  const std::string small = base / "small";
  make_dirs(small);
  const ProcessResult run = run_in_child([&] {
    enter_private_mount_namespace();
    require(mount("none", small.c_str(), "tmpfs", 0, "size=4k") == 0, "mount a one-page tmpfs");
    generate_md5_for_directory((base / "app").c_str(), (small + "/manifest").c_str());
    write_file(base / "manifest-copy", read_text(small + "/manifest"));
  });
  ASSERT_EQ(run.status, 0) << run.err;

  std::string expected_manifest, expected_err;
  for (size_t i = 0; i < all_lines.size(); ++i) {
    expected_err += "Cached MD5: " + all_lines[i] + "\n";
  }
  for (size_t i = 0; i < all_lines.size(); ++i) {
    if (i < fitting) {
      expected_manifest += all_lines[i] + "\n";
    } else {
      expected_err += "Failed to write to output file\n";
    }
    expected_err += "Wrote to output file: " + all_lines[i] + "\n";
  }
  EXPECT_EQ(read_text(base / "manifest-copy"), expected_manifest);
  EXPECT_EQ(run.err, expected_err);
}

// The manifest lies on a file system whose writes stop short in front of "torn" and whose cuts
// fail while they would remove "stuck", so the lines of files named so are written in part.
TEST(ManifestFaults, AFailedCutNeverHarmsWholeLinesAndWhatStaysIsReported) {
  TempDir base;
  const auto run_on_fuse = [&](const std::string& root) {
    const std::string mountpoint = base / "fuse";
    make_dirs(mountpoint);
    return run_in_child([&] {
      enter_private_mount_namespace();
      require(serve_torn_write_fuse(mountpoint), "mount the FUSE file system");
      generate_md5_for_directory(root.c_str(), (mountpoint + "/manifest").c_str());
      write_file(base / "manifest-copy", read_text(mountpoint + "/manifest"));
    });
  };

  // Lines that cannot be cut away are overwritten by the lines after them, whatever the order.
  make_dirs(base / "app");
  for (const char* name : {"good-1", "stuck-torn-1", "good-2", "torn-1", "good-3", "stuck-torn-2",
                           "good-4", "torn-2", "good-5"}) {
    write_file(base / "app/" + name, "abc");
  }
  ProcessResult run = run_on_fuse(base / "app");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> met;
  for (const std::string& line : split_lines(run.err)) {
    if (line.rfind("Cached MD5: ", 0) == 0) met.push_back(line.substr(strlen("Cached MD5: ")));
  }
  ASSERT_EQ(met.size(), 9u) << run.err;
  std::string whole_lines, expected_err;
  for (const std::string& line : met) {
    expected_err += "Cached MD5: " + line + "\n";
  }
  for (const std::string& line : met) {
    if (line.find("torn") == std::string::npos) {
      whole_lines += line + "\n";
    } else {
      expected_err += "Failed to write to output file\n";
    }
    expected_err += "Wrote to output file: " + line + "\n";
  }
  const std::string manifest = read_text(base / "manifest-copy");
  ASSERT_EQ(manifest.compare(0, whole_lines.size(), whole_lines), 0) << manifest;
  const std::string rest = manifest.substr(whole_lines.size());
  EXPECT_EQ(rest.find('\n'), std::string::npos) << manifest;
  if (!rest.empty()) {
    expected_err += "Failed to remove partly written line from output file\n";
  }
  EXPECT_EQ(run.err, expected_err);

  // The one line cannot be cut away: it stays, and is reported.
  make_dirs(base / "lone");
  write_file(base / "lone/stuck-torn", "abc");
  run = run_on_fuse(base / "lone");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string line = std::string(kAbcMd5) + "  lone/stuck-torn";
  EXPECT_EQ(read_text(base / "manifest-copy"), std::string(kAbcMd5) + "  lone/stuck-");
  EXPECT_EQ(run.err, "Cached MD5: " + line +
                         "\nFailed to write to output file\nWrote to output file: " + line +
                         "\nFailed to remove partly written line from output file\n");
}

// A medium that fails a write still leaves its bytes in the page cache, where the file shows
// them: the file must never show a line its medium may not hold.
TEST(ManifestFaults, ALineWhoseWriteFailedIsCutAwayThoughItsBytesStayed) {
  TempDir base;
  const std::string mountpoint = base / "fuse";
  make_dirs(mountpoint);
  // A failed line alone; and failed lines among good ones, in whatever order the walk meets
  // them (a longer failed line would outlast a shorter good one written over it).
  const std::vector<std::vector<const char*>> trees = {
      {"lost-1"}, {"good-1", "lost-with-a-longer-name", "good-2", "lost-9"}};
  for (size_t t = 0; t < trees.size(); ++t) {
    const std::string root = base / ("app-" + std::to_string(t));
    make_dirs(root);
    for (const char* name : trees[t]) write_file(root + "/" + name, "abc");
    const ProcessResult run = run_in_child([&] {
      enter_private_mount_namespace();
      require(serve_torn_write_fuse(mountpoint), "mount the FUSE file system");
      generate_md5_for_directory(root.c_str(), (mountpoint + "/manifest").c_str());
      write_file(base / "manifest-copy", read_text(mountpoint + "/manifest"));
    });
    ASSERT_EQ(run.status, 0) << run.err;

    std::string whole_lines;
    for (const std::string& line : split_lines(run.err)) {
      if (line.rfind("Cached MD5: ", 0) == 0 && line.find("lost") == std::string::npos) {
        whole_lines += line.substr(strlen("Cached MD5: ")) + "\n";
      }
    }
    const size_t good_files =
        static_cast<size_t>(std::count_if(trees[t].begin(), trees[t].end(), [](const char* name) {
          return strncmp(name, "good", 4) == 0;
        }));
    ASSERT_EQ(split_lines(whole_lines).size(), good_files) << run.err;
    EXPECT_EQ(read_text(base / "manifest-copy"), whole_lines) << run.err;
    const auto lines = split_lines(run.err);
    EXPECT_EQ(static_cast<size_t>(
                  std::count(lines.begin(), lines.end(), "Failed to write to output file")),
              trees[t].size() - good_files)
        << run.err;
    EXPECT_EQ(run.err.find("Failed to remove partly written line"), std::string::npos) << run.err;
  }
}

TEST(ManifestFaults, ReadErrorsFailTheFileAndTheListingInsteadOfPassingForTheEnd) {
  TempDir base;
  const std::string mountpoint = base / "fuse";
  make_dirs(mountpoint);
  const auto run_on_fuse = [&](const std::string& root) {
    return run_in_child([&] {
      enter_private_mount_namespace();
      require(serve_faulty_fuse(mountpoint), "mount the FUSE file system");
      generate_md5_for_directory(root.c_str(), (base / "manifest").c_str());
    });
  };

  ProcessResult run = run_on_fuse(mountpoint);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string good = std::string(kAbcMd5) + "  fuse/good";
  EXPECT_EQ(read_text(base / "manifest"), good + "\n");
  EXPECT_EQ(run.err, "Cached MD5: " + good + "\n" + "Failed to compute MD5 for file: " +
                         mountpoint + "/bad\n" + "Failed to read directory: " + mountpoint +
                         "/unlistable\n" + "Wrote to output file: " + good + "\n");

  const std::string unlistable = mountpoint + "/unlistable";
  run = run_on_fuse(unlistable);
  EXPECT_EQ(run.err, "Failed to read directory: " + unlistable +
                         "\nDirectory traversal failed for path: " + unlistable + "\n");
  EXPECT_EQ(read_text(base / "manifest"), "");
}

// A second process swaps entries of the tree for FIFOs and links to outside content while runs
// go on, so that some entries change between their status query and their opening.
TEST(ManifestFaults, EntrySwappedDuringTheWalkNeverHangsNorLeadsOutside) {
  TempDir base;
  make_dirs(base / "tree");
  make_dirs(base / "aside");
  make_dirs(base / "outside");
  write_file(base / "outside/secret", "message digest");
  constexpr int kSwapped = 6;
  std::set<std::string> allowed;
  for (int i = 0; i < kSwapped; ++i) {
    const std::string file = "e" + std::to_string(i), dir = "s" + std::to_string(i);
    write_file(base / "tree/" + file, "abc");
    ASSERT_EQ(mkfifo((base / "aside/" + file + ".fifo").c_str(), 0644), 0);
    ASSERT_EQ(
        symlink((base / "outside/secret").c_str(), (base / "aside/" + file + ".link").c_str()), 0);
    make_dirs(base / "tree/" + dir);
    write_file(base / "tree/" + dir + "/inner", "a");
    ASSERT_EQ(symlink((base / "outside").c_str(), (base / "aside/" + dir + ".link").c_str()), 0);
    allowed.insert(std::string(kAbcMd5) + "  tree/" + file);
    allowed.insert("0cc175b9c0f1b6a831c399e269772661  tree/" + dir + "/inner");
  }

  // Each exchange moves the next object into the tree, so every kind stays there equally long.
  // A short pause after each pass lets the swapper share the processor with the runs and the
  // tests beside it; a pass changes every entry, so the changes still come thick and fast.
  const HelperProcess swapper{fork()};
  if (swapper.pid == 0) {
    end_with_parent();
    const auto exchange = [&](const std::string& a, const std::string& b) {
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    };
    for (;;) {
      for (const char* file_kind : {".fifo", ".link"}) {
        for (int i = 0; i < kSwapped; ++i) {
          exchange(base / "tree/e" + std::to_string(i),
                   base / "aside/e" + std::to_string(i) + file_kind);
          exchange(base / "tree/s" + std::to_string(i),
                   base / "aside/s" + std::to_string(i) + ".link");
        }
        usleep(50);
      }
    }
  }
  ASSERT_GT(swapper.pid, 0);

  int runs = 0, refused_files = 0, refused_directories = 0;
  for (; runs < 200 && (runs < 5 || refused_files + refused_directories == 0); ++runs) {
    const ProcessResult run = run_manifest(base / "tree", base / "manifest", {}, 30);
    ASSERT_TRUE(run.exited()) << "run " << runs << " hung and was killed";
    for (const std::string& line : split_lines(read_text(base / "manifest"))) {
      ASSERT_TRUE(allowed.count(line)) << "listed: " << line;
    }
    for (const std::string& line : split_lines(run.err)) {
      refused_files += line.rfind("Failed to compute MD5 for file: ", 0) == 0;
      refused_directories += line.rfind("Failed to open directory: " + (base / "tree/s"), 0) == 0;
    }
  }
  RecordProperty("runs", runs);
  // Proof that the race was really met, not merely survived. Opening by descriptor leaves only a
  // few instructions between an entry's status and its open, so on a loaded machine one kind of
  // entry may go a whole test without meeting it; either kind shows the walk was raced.
  EXPECT_GT(refused_files + refused_directories, 0)
      << "no entry changed between status and open in " << runs << " runs";
}

// A second process swaps a directory of the tree for a link to a directory outside it and back
// while runs repeat. Outside, the same names hold other content, so a walk that looked the
// directory up again for its entries would list outside files under the tree's paths.
TEST(ManifestFaults, DirectorySwappedForALinkNeverLeadsOutside) {
  TempDir base;
  constexpr int kFiles = 40;
  for (const char* dir : {"tree/sub/deeper", "outside/deeper"}) {
    make_dirs(base / dir);
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    for (const char* dir : {"tree/sub/", "tree/sub/deeper/"}) {
      write_file(base / dir + name, "a");
    }
    for (const char* dir : {"outside/", "outside/deeper/"}) {
      write_file(base / dir + name, "message digest");
    }
  }
  ASSERT_EQ(symlink((base / "outside").c_str(), (base / "link").c_str()), 0);
  const std::string inside_md5 = known_md5("a");
  const std::string sub_prefix = inside_md5 + "  tree/sub/";

  // The swapper pauses between exchanges, so it holds the processor only briefly; each state
  // lasts long enough for many lookups of the walk to meet it.
  const HelperProcess swapper{fork()};
  if (swapper.pid == 0) {
    end_with_parent();
    const std::string sub = base / "tree/sub", link = base / "link";
    for (;;) {
      renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      usleep(200);
    }
  }
  ASSERT_GT(swapper.pid, 0);

  constexpr int kMaxRuns = 20;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0, lines_in_sub = 0;
  for (; runs < kMaxRuns && std::chrono::steady_clock::now() < deadline; ++runs) {
    const ProcessResult run = run_manifest(base / "tree", base / "manifest", {}, 30);
    ASSERT_TRUE(run.exited()) << "run " << runs << " hung and was killed";
    std::vector<std::string> lines = split_lines(read_text(base / "manifest"));
    for (const std::string& line : split_lines(run.err)) {
      if (line.rfind("Cached MD5: ", 0) == 0) lines.push_back(line.substr(strlen("Cached MD5: ")));
    }
    for (const std::string& line : lines) {
      ASSERT_EQ(line.rfind(sub_prefix, 0), 0u) << "run " << runs << " listed: " << line;
      ++lines_in_sub;
    }
  }
  RecordProperty("runs", runs);
  EXPECT_GT(lines_in_sub, 0) << "no run got into the swapped directory in " << runs << " runs";
}

// Creates directories below parent until the path is exactly length characters; returns it.
std::string dir_of_length(const std::string& parent, size_t length) {
  std::string path = parent;
  while (path.size() < length) {
    const size_t component = std::min<size_t>(200, length - path.size() - 1);
    path += "/" + std::string(component == 0 ? 1 : component, 'd');
    make_dirs(path);
  }
  EXPECT_EQ(path.size(), length);
  return path;
}

TEST(ManifestFaults, PathsThatWouldNotFitAreLeftOutNeverCut) {
  // The line lengths below count on a base of 18 characters, /tmp/digest-XXXXXX.
  TempDir base("digest");
  ASSERT_EQ(base.path().size(), 18u);
  const std::string root = base / "r";
  const std::string deep = dir_of_length(root, 824);
  const std::string fits = std::string(198, 'f');      // joined path of 1023 characters
  const std::string too_long = std::string(199, 'g');  // 1024 characters
  write_file(deep + "/" + fits, "abc");
  write_file(deep + "/" + too_long, "abc");
  make_dirs(deep + "/" + std::string(199, 'h'));
  write_file(deep + "/" + std::string(199, 'h') + "/x", "abc");

  const ProcessResult run = run_manifest(root, base / "manifest");
  const std::string text = "r/" + (deep + "/" + fits).substr(root.size() + 1);
  ASSERT_EQ(text.size(), 1004u);  // a line of 1,039 bytes
  const std::string line = std::string(kAbcMd5) + "  " + text;
  EXPECT_EQ(read_text(base / "manifest"), line + "\n");
  EXPECT_TRUE(contains_line(run.err, "Path too long, entry left out: " + deep + "/" + too_long))
      << run.err;
  EXPECT_TRUE(contains_line(
      run.err, "Path too long, entry left out: " + deep + "/" + std::string(199, 'h')));
  EXPECT_TRUE(contains_line(run.err, "Cached MD5: " + line));
  EXPECT_TRUE(contains_line(run.err, "Wrote to output file: " + line));
  EXPECT_EQ(split_lines(run.err).size(), 4u) << run.err;
}

TEST(ManifestFaults, RootPathsAtTheLimit) {
  TempDir base;
  const std::string root_1021 = dir_of_length(base / "a", 1021);
  write_file(root_1021 + "/x", "abc");  // joined: 1023 characters
  const std::string root_1022 = dir_of_length(base / "b", 1022);
  write_file(root_1022 + "/x", "abc");  // joined: 1024
  const std::string root_1023 = dir_of_length(base / "c", 1023);

  ProcessResult run = run_manifest(root_1021, base / "manifest");
  EXPECT_EQ(read_text(base / "manifest"),
            std::string(kAbcMd5) + "  " + root_1021.substr(root_1021.rfind('/') + 1) + "/x\n");

  // 1,022 characters ending in "/": the join doubles the "/", so the entry no longer fits
  run = run_manifest(root_1021 + "/", base / "manifest");
  EXPECT_EQ(read_text(base / "manifest"), "");
  EXPECT_EQ(run.err, "Path too long, entry left out: " + root_1021 + "//x\n");

  run = run_manifest(root_1022, base / "manifest");
  EXPECT_EQ(read_text(base / "manifest"), "");
  EXPECT_EQ(run.err, "Path too long, entry left out: " + root_1022 + "/x\n");

  write_file(base / "manifest", "stale\n");
  run = run_manifest(root_1023, base / "manifest");
  EXPECT_EQ(read_text(base / "manifest"), "");
  EXPECT_EQ(run.err, "Root path too long: " + root_1023 +
                         "\nDirectory traversal failed for path: " + root_1023 + "\n");
}

TEST(ManifestFaultsLarge, FilesOf2GiBAndMoreAreDigested) {
  TempDir base;
  make_dirs(base / "app");
  {
    const int fd = open((base / "app/big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const off_t hole = off_t{1} << 31;
    ASSERT_EQ(pwrite(fd, "end", 3, hole), 3);  // a sparse file of 2 GiB + 3 bytes
    close(fd);
  }
  const ProcessResult run = run_manifest(base / "app", base / "manifest", {}, 300);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(split_lines(read_text(base / "manifest")).size(), 1u) << run.err;
  const std::string command =
      "cd '" + base.path() + "' && md5sum --check --strict manifest >check.out 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << read_text(base / "check.out");
}

// Runs in this process while another thread keeps rewriting get_last_dir_name's buffer.
TEST(ManifestFaults, RootNameStaysStableWhileAnotherThreadCallsGetLastDirName) {
  TempDir base;
  make_dirs(base / "app/sub");
  for (int i = 0; i < 20; ++i) {
    write_file(base / "app/f" + std::to_string(i), "abc");
    write_file(base / "app/sub/g" + std::to_string(i), "a");
  }
  const std::string expected = reference_manifest(base / "app", "app");

  const int saved_err = dup(2);
  const int quiet = open("/dev/null", O_WRONLY);
  ASSERT_GE(dup2(quiet, 2), 0);
  std::atomic<bool> done{false};
  std::thread rival([&] {
    while (!done.load()) {
      get_last_dir_name("/elsewhere/rival-name-of-another-length");
    }
  });
  std::vector<std::string> manifests;
  for (int run = 0; run < 10; ++run) {
    generate_md5_for_directory((base / "app").c_str(), (base / "manifest").c_str());
    manifests.push_back(read_text(base / "manifest"));
  }
  done = true;
  rival.join();
  dup2(saved_err, 2);
  close(saved_err);
  close(quiet);

  for (const std::string& manifest : manifests) {
    EXPECT_EQ(manifest, expected);
  }
  EXPECT_STREQ(get_last_dir_name("/x/y"), "y") << "get_last_dir_name keeps its own contract";
}

}  // namespace
}  // namespace digest_test
