// SPDX-License-Identifier: MIT
// Runs that meet real trouble: a full disk, failing reads, entries swapped during the walk,
// paths at the buffer limits, files past 2 GiB, and a concurrent get_last_dir_name.
#include "digest/manifest.h"
#include "digest/tests/faulty_fuse.h"
#include "digest/tests/tree_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

namespace digest_test {
namespace {

constexpr const char* abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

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
  const ChildRun run = run_in_child([&] {
    enter_private_mount_namespace();
    require(mount("none", small.c_str(), "tmpfs", 0, "size=4k") == 0, "mount a one-page tmpfs");
    generate_md5_for_directory((base / "app").c_str(), (small + "/manifest").c_str());
    write_file(base / "manifest-copy", read_file(small + "/manifest"));
  });
  ASSERT_EQ(run.exit_code, 0) << run.err;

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
  EXPECT_EQ(read_file(base / "manifest-copy"), expected_manifest);
  EXPECT_EQ(run.err, expected_err);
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

  ChildRun run = run_on_fuse(mountpoint);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string good = std::string(abc_md5) + "  fuse/good";
  EXPECT_EQ(read_file(base / "manifest"), good + "\n");
  EXPECT_EQ(run.err, "Cached MD5: " + good + "\n" + "Failed to compute MD5 for file: " +
                         mountpoint + "/bad\n" + "Failed to read directory: " + mountpoint +
                         "/unlistable\n" + "Wrote to output file: " + good + "\n");

  const std::string unlistable = mountpoint + "/unlistable";
  run = run_on_fuse(unlistable);
  EXPECT_EQ(run.err, "Failed to read directory: " + unlistable +
                         "\nDirectory traversal failed for path: " + unlistable + "\n");
  EXPECT_EQ(read_file(base / "manifest"), "");
}

// A second process swaps entries of the tree for FIFOs and links to outside content while runs
// go on, so that some entries change between their status query and their opening.
TEST(ManifestFaults, EntrySwappedDuringTheWalkNeverHangsNorLeadsOutside) {
  TempDir base;
  make_dirs(base / "tree");
  make_dirs(base / "aside");
  make_dirs(base / "outside");
  write_file(base / "outside/secret", "message digest");
  constexpr int swapped = 6;
  std::set<std::string> allowed;
  for (int i = 0; i < swapped; ++i) {
    const std::string file = "e" + std::to_string(i), dir = "s" + std::to_string(i);
    write_file(base / "tree/" + file, "abc");
    ASSERT_EQ(mkfifo((base / "aside/" + file + ".fifo").c_str(), 0644), 0);
    ASSERT_EQ(
        symlink((base / "outside/secret").c_str(), (base / "aside/" + file + ".link").c_str()), 0);
    make_dirs(base / "tree/" + dir);
    write_file(base / "tree/" + dir + "/inner", "a");
    ASSERT_EQ(symlink((base / "outside").c_str(), (base / "aside/" + dir + ".link").c_str()), 0);
    allowed.insert(std::string(abc_md5) + "  tree/" + file);
    allowed.insert("0cc175b9c0f1b6a831c399e269772661  tree/" + dir + "/inner");
  }

  // Each exchange moves the next object into the tree, so every kind stays there equally long.
  const pid_t swapper = fork();
  if (swapper == 0) {
    const auto exchange = [&](const std::string& a, const std::string& b) {
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    };
    for (;;) {
      for (const char* file_kind : {".fifo", ".link"}) {
        for (int i = 0; i < swapped; ++i) {
          exchange(base / "tree/e" + std::to_string(i),
                   base / "aside/e" + std::to_string(i) + file_kind);
          exchange(base / "tree/s" + std::to_string(i),
                   base / "aside/s" + std::to_string(i) + ".link");
        }
      }
    }
  }
  ASSERT_GT(swapper, 0);

  int runs = 0, refused_files = 0, refused_directories = 0;
  for (; runs < 200 && (runs < 5 || refused_files == 0 || refused_directories == 0); ++runs) {
    const ChildRun run = run_manifest(base / "tree", base / "manifest", {}, 30);
    ASSERT_TRUE(run.exited) << "run " << runs << " hung and was killed";
    for (const std::string& line : split_lines(read_file(base / "manifest"))) {
      ASSERT_TRUE(allowed.count(line)) << "listed: " << line;
    }
    for (const std::string& line : split_lines(run.err)) {
      refused_files += line.rfind("Failed to compute MD5 for file: ", 0) == 0;
      refused_directories += line.rfind("Failed to open directory: " + (base / "tree/s"), 0) == 0;
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  RecordProperty("runs", runs);
  // Proof that the race was really met, not merely survived.
  EXPECT_GT(refused_files, 0) << "no file changed between status and open in " << runs << " runs";
  EXPECT_GT(refused_directories, 0)
      << "no directory changed between status and open in " << runs << " runs";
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
  TempDir base;
  const std::string root = base / "r";
  const std::string deep = dir_of_length(root, 824);
  const std::string fits = std::string(198, 'f');      // joined path of 1023 characters
  const std::string too_long = std::string(199, 'g');  // 1024 characters
  write_file(deep + "/" + fits, "abc");
  write_file(deep + "/" + too_long, "abc");
  make_dirs(deep + "/" + std::string(199, 'h'));
  write_file(deep + "/" + std::string(199, 'h') + "/x", "abc");

  const ChildRun run = run_manifest(root, base / "manifest");
  const std::string text = "r/" + (deep + "/" + fits).substr(root.size() + 1);
  ASSERT_EQ(text.size(), 1004u);  // a line of 1,039 bytes
  const std::string line = std::string(abc_md5) + "  " + text;
  EXPECT_EQ(read_file(base / "manifest"), line + "\n");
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

  ChildRun run = run_manifest(root_1021, base / "manifest");
  EXPECT_EQ(read_file(base / "manifest"),
            std::string(abc_md5) + "  " + root_1021.substr(root_1021.rfind('/') + 1) + "/x\n");

  // 1,022 characters ending in "/": the join doubles the "/", so the entry no longer fits
  run = run_manifest(root_1021 + "/", base / "manifest");
  EXPECT_EQ(read_file(base / "manifest"), "");
  EXPECT_EQ(run.err, "Path too long, entry left out: " + root_1021 + "//x\n");

  run = run_manifest(root_1022, base / "manifest");
  EXPECT_EQ(read_file(base / "manifest"), "");
  EXPECT_EQ(run.err, "Path too long, entry left out: " + root_1022 + "/x\n");

  write_file(base / "manifest", "stale\n");
  run = run_manifest(root_1023, base / "manifest");
  EXPECT_EQ(read_file(base / "manifest"), "");
  EXPECT_EQ(run.err, "Root path too long: " + root_1023 +
                         "\nDirectory traversal failed for path: " + root_1023 + "\n");
}

TEST(ManifestFaults, FilesOf2GiBAndMoreAreDigested) {
  TempDir base;
  make_dirs(base / "app");
  {
    const int fd = open((base / "app/big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const off_t hole = off_t{1} << 31;
    ASSERT_EQ(pwrite(fd, "end", 3, hole), 3);  // a sparse file of 2 GiB + 3 bytes
    close(fd);
  }
  const ChildRun run = run_manifest(base / "app", base / "manifest", {}, 300);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(split_lines(read_file(base / "manifest")).size(), 1u) << run.err;
  const std::string command =
      "cd '" + base.path() + "' && md5sum --check --strict manifest >check.out 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << read_file(base / "check.out");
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
    manifests.push_back(read_file(base / "manifest"));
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
