// SPDX-License-Identifier: MIT
// Manifest runs over real temporary trees: format, walk order, kinds of entries, messages.
#include <boardkit/digest/manifest.h>
#include "digest/tests/tree_fixture.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace digest_test {
namespace {

// Each run of the generator goes through a child process, so its exit status, standard output and
// standard error can be checked along with the manifest it leaves. Most tests build a tree under a
// TempDir, call run_manifest with an optional hook for rights, mask or working directory, and
// compare the result with reference_manifest and progress_lines or with literal lines.
// OverflowStory replays the walk in the test itself, to predict messages that depend on listing
// order. The last tests call the result list and get_last_dir_name directly. The constant is the
// MD5 of zero bytes, which a manifest inside its own tree gets.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// base/app with files at several depths, a dot file and an empty file.
void make_app_tree(const TempDir& base) {
  make_dirs(base / "app/etc/deep");
  // Holds no regular file, so it must add no line to the manifest.
  make_dirs(base / "app/empty-dir");
  write_file(base / "app/etc/conf", "abc");
  write_file(base / "app/etc/deep/leaf", "message digest");
  write_file(base / "app/top", "a");
  write_file(base / "app/.hidden", "abcdefghijklmnopqrstuvwxyz");
  write_file(base / "app/empty", "");
}

TEST(ManifestRun, RootSpellingsGiveTheSameManifestAndProgressLines) {
  TempDir base;
  make_app_tree(base);
  const std::string expected = reference_manifest(base / "app", "app");
  // Five regular files at three depths give five lines. The count also keeps the comparisons below
  // from passing on two empty texts.
  ASSERT_EQ(split_lines(expected).size(), 5u);
  // Trailing slashes must change nothing, since the listed paths start with the root's last
  // component, "app" in all three spellings.
  for (const std::string& root : {base / "app", base / "app/", base / "app//"}) {
    SCOPED_TRACE(root);
    const ProcessResult run = run_manifest(root, base / "manifest");
    ASSERT_TRUE(run.exited() && run.status == 0) << run.err;
    EXPECT_EQ(read_text(base / "manifest"), expected);
    // The expected text has the "Cached MD5" lines for the whole manifest first, then the "Wrote
    // to output file" lines in the same order.
    EXPECT_EQ(run.err, progress_lines(expected));
    EXPECT_EQ(run.out, "");
  }
}

TEST(ManifestRun, DotRootGivesPathsFromDot) {
  TempDir base;
  make_app_tree(base);
  // The hook changes the working directory for the run, so that "." means app there.
  const ProcessResult run = run_manifest(
      ".", base / "manifest", [&] { require(chdir((base / "app").c_str()) == 0, "chdir"); });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(base / "manifest"), reference_manifest(base / "app", "."));
}

TEST(ManifestRun, SlashRootGivesPathsFromDot) {
  // / is a small tmpfs here, so the host's own root is never walked.
  TempDir base;
  const std::string new_root = base / "root";
  make_dirs(new_root);
  const ProcessResult run = run_manifest("/", "/manifest", [&] {
    // The order matters: the private namespace comes first so that the mount stays out of the
    // host's view, and chroot comes last because new_root is a path under the old root. chroot
    // does not move the working directory, hence the chdir.
    enter_private_mount_namespace();
    require(mount("none", new_root.c_str(), "tmpfs", 0, "size=1m") == 0, "mount tmpfs");
    require(mkdir((new_root + "/bin").c_str(), 0755) == 0, "mkdir");
    write_file(new_root + "/bin/sh", "abc");
    require(chroot(new_root.c_str()) == 0 && chdir("/") == 0, "chroot");
  });
  ASSERT_EQ(run.status, 0) << run.err;
  const auto err = split_lines(run.err);
  // Two files, bin/sh and the manifest itself, with one "Cached" and one "Wrote" line each.
  ASSERT_EQ(err.size(), 4u) << run.err;
  // The manifest lies in the tree; the two lines come in listing order.
  const std::string sh = "900150983cd24fb0d6963f7d28e17f72  ./bin/sh";
  // The manifest already exists when the walk meets it but is still empty, because lines are
  // written only after the walk.
  const std::string manifest = std::string(kEmptyMd5) + "  ./manifest";
  // A directory listing has no fixed order, so either file may come first. The two checks that
  // follow then require the "Wrote" lines to keep whichever order the "Cached" lines had.
  EXPECT_TRUE((err[0] == "Cached MD5: " + sh && err[1] == "Cached MD5: " + manifest) ||
              (err[0] == "Cached MD5: " + manifest && err[1] == "Cached MD5: " + sh))
      << run.err;
  const size_t cached_prefix = strlen("Cached MD5: ");
  EXPECT_EQ(err[2], "Wrote to output file: " + err[0].substr(cached_prefix));
  EXPECT_EQ(err[3], "Wrote to output file: " + err[1].substr(cached_prefix));
}

TEST(ManifestRun, EmptyTreeGivesEmptyManifestAndNoMessage) {
  TempDir base;
  make_dirs(base / "app");
  // Content from before the run shows that the file is emptied even when there is nothing to list.
  write_file(base / "manifest", "old content\n");
  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_text(base / "manifest"), "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  struct stat status;
  ASSERT_EQ(stat((base / "manifest").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
}

TEST(ManifestRun, NewManifestIsCreatedWithMode0644BeforeTheMask) {
  TempDir base;
  make_dirs(base / "app");
  // With a mask of 0 the mode given at creation arrives unchanged. Under a mask of 022 a file
  // created with 0666 would end as 0644 too, and the test could not tell them apart.
  const ProcessResult run = run_manifest(base / "app", base / "manifest", [] { umask(0); });
  ASSERT_EQ(run.status, 0);
  struct stat status;
  ASSERT_EQ(stat((base / "manifest").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(ManifestRun, RootThatCannotBeWalkedGivesEmptyManifestAndBothMessages) {
  TempDir base;
  write_file(base / "plain-file", "abc");
  // Three ways to fail: no such entry, an entry that is not a directory, and an empty path. For
  // the empty path both messages end right after the colon and blank.
  for (const std::string& root : {base / "missing", base / "plain-file", std::string()}) {
    SCOPED_TRACE(root);
    // Written anew in each round, so that an empty manifest is the work of this run and not of the
    // one before.
    write_file(base / "manifest", "stale line\n");
    const ProcessResult run = run_manifest(root, base / "manifest");
    // The output is opened and emptied before the root is tried, so the old line is gone although
    // the walk failed.
    EXPECT_EQ(read_text(base / "manifest"), "");
    EXPECT_EQ(run.err, "Failed to open directory: " + root +
                           "\nDirectory traversal failed for path: " + root + "\n");
  }
}

TEST(ManifestRun, NullArgumentsMakeNoFileAndNoMessage) {
  TempDir base;
  make_app_tree(base);
  const std::string output = base / "manifest";
  // Calls the function directly because run_manifest takes its paths as strings, which cannot
  // carry a null pointer.
  const ProcessResult run = run_in_child([&] {
    generate_md5_for_directory(nullptr, output.c_str());
    generate_md5_for_directory((base / "app").c_str(), nullptr);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The first call has a valid output path and still must not create the file, so both arguments
  // have to be checked before anything is opened.
  EXPECT_NE(access(output.c_str(), F_OK), 0);
}

TEST(ManifestRun, OutputThatCannotBeOpenedIsReportedAndNothingWalked) {
  TempDir base;
  make_app_tree(base);
  const std::string output = base / "no-such-dir/manifest";
  const ProcessResult run = run_manifest(base / "app", output);
  // The comparison covers all of standard error: a walk would have added "Cached MD5" lines for
  // the files in app.
  EXPECT_EQ(run.err, "Failed to open output file: " + output + "\n");
}

TEST(ManifestRun, OutputFifoWithoutReaderFailsAtOnce) {
  TempDir base;
  make_app_tree(base);
  const std::string fifo = base / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing normally blocks until a reader opens it. A non-blocking open fails
  // at once instead, which is what the message below depends on.
  const ProcessResult run = run_manifest(base / "app", fifo, {}, 1);
  // Checked first, so that a run still blocked in open is reported as such and not as a wrong
  // message.
  ASSERT_TRUE(run.exited()) << "the run waited for a reader";
  EXPECT_EQ(run.err, "Failed to open output file: " + fifo + "\n");
}

// A character device takes the lines but cannot be flushed to storage.
TEST(ManifestRun, FailedFlushIsReportedOnStandardOutputWithoutLineFeed) {
  TempDir base;
  make_dirs(base / "app");
  write_file(base / "app/only", "abc");
  // /dev/null accepts every write, but fsync on it fails with EINVAL, so only the flush goes
  // wrong.
  const ProcessResult run = run_manifest(base / "app", "/dev/null");
  // A failed flush does not stop the run: the progress lines below are complete.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("MD5 file fsync failed: ") + strerror(EINVAL));
  EXPECT_EQ(run.err, progress_lines("900150983cd24fb0d6963f7d28e17f72  app/only\n"));
}

TEST(ManifestRun, ManifestInsideTheTreeListsItselfEmpty) {
  TempDir base;
  make_dirs(base / "app");
  // Here the output is the only file in the tree. It is created before the walk and so gets
  // listed, with the digest of zero bytes, and its own line is written afterwards.
  const ProcessResult run = run_manifest(base / "app", base / "app/manifest.md5");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(read_text(base / "app/manifest.md5"), std::string(kEmptyMd5) + "  app/manifest.md5\n");
}

TEST(ManifestRun, LinksDevicesFifosAndSocketsArePassedOverSilently) {
  TempDir base;
  make_dirs(base / "outside");
  write_file(base / "outside/secret", "message digest");
  make_dirs(base / "app");
  write_file(base / "app/real", "abc");
  // The targets lie outside the tree and hold other text than app/real, so following either link
  // would add a line with a different digest or path.
  ASSERT_EQ(symlink((base / "outside/secret").c_str(), (base / "app/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink((base / "outside").c_str(), (base / "app/link-to-dir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (base / "app/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((base / "app/fifo").c_str(), 0644), 0);
  // Device 1, 3 is the null device on Linux. Creating a device node needs privilege, so this test
  // has to run as root.
  ASSERT_EQ(mknod((base / "app/null-device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = base / "app/socket";
  // strcpy below does not check the size of sun_path. The strict comparison leaves room for the
  // closing zero byte as well.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  close(sock);
  const std::string expected = "900150983cd24fb0d6963f7d28e17f72  app/real\n";
  EXPECT_EQ(read_text(base / "manifest"), expected);
  // Equality here also proves the silence: a message about any of the entries passed over would be
  // an extra line.
  EXPECT_EQ(run.err, progress_lines(expected));
}

// Only the root may be a link. Links met inside the tree are passed over, as the test above shows.
TEST(ManifestRun, RootThatIsALinkToADirectoryIsWalked) {
  TempDir base;
  make_app_tree(base);
  ASSERT_EQ(symlink((base / "app").c_str(), (base / "alias").c_str()), 0);
  const ProcessResult run = run_manifest(base / "alias", base / "manifest");
  // The paths begin with the link's own name, "alias", and not with the name of the directory it
  // leads to.
  EXPECT_EQ(read_text(base / "manifest"), reference_manifest(base / "app", "alias"));
}

TEST(ManifestRun, NamesWithBlanksNewlinesAndUtf8AreListed) {
  TempDir base;
  make_dirs(base / "app/dir with  blanks");
  write_file(base / "app/dir with  blanks/file name", "abc");
  write_file(base / "app/line\nbreak", "a");
  // The UTF-8 name has characters of two, three and four bytes.
  write_file(base / "app/\xc3\xa4pfel-\xe2\x82\xac-\xf0\x9f\x8d\x8e", "message digest");
  write_file(base / "app/tab\there", "");
  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  ASSERT_EQ(run.status, 0);
  const std::string manifest = read_text(base / "manifest");
  EXPECT_EQ(manifest, reference_manifest(base / "app", "app"));
  const auto lines = split_lines(manifest);
  // A line feed in a name is written as a backslash and an n, and the whole line then starts with
  // a backslash before the digest. Blanks need no escape, so the second line has no such mark.
  for (const char* line : {"\\0cc175b9c0f1b6a831c399e269772661  app/line\\nbreak",
                           "900150983cd24fb0d6963f7d28e17f72  app/dir with  blanks/file name"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << manifest;
  }
}

// Names that would split a line or end it early are escaped as md5sum escapes them, so that
// md5sum checks each line against its own file, on standard error too.
TEST(ManifestRun, NamesThatCouldForgeLinesAreEscapedAsMd5sumEscapesThem) {
  TempDir base;
  make_dirs(base / "app");
  write_file(base / "sibling.conf", "message digest");  // beside the tree, never to be checked
  // Unescaped, the line feed in this name would end the line early, and the rest would read as a
  // complete second line for sibling.conf with its correct digest.
  write_file(base / "app/upload\n" + known_md5("message digest") + "  sibling.conf", "abc");
  write_file(base / "app/line\nfeed", "a");
  write_file(base / "app/carriage\r", "");
  // This name holds real backslashes, the last one followed by the letter n. They have to be
  // doubled, or the ending would be read back as a line feed.
  write_file(base / "app/back\\slash\\n", "abcdefghijklmnopqrstuvwxyz");
  write_file(base / "app/locked\nout", "a");
  ASSERT_EQ(chmod((base / "app/locked\nout").c_str(), 0), 0);
  make_dirs(base / "out");
  // The run has given up root's rights by the time it creates the manifest, so the directory must
  // be writable for everyone.
  ASSERT_EQ(chmod((base / "out").c_str(), 0777), 0);

  const ProcessResult run = run_manifest(base / "app", base / "out/manifest", become_nobody);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string manifest = read_text(base / "out/manifest");
  // Five files are in app, and the locked one cannot be read, which leaves four lines.
  EXPECT_EQ(split_lines(manifest).size(), 4u) << manifest;
  const auto err = split_lines(run.err);
  // Four "Cached" lines, four "Wrote" lines and one failure. A raw line feed in any name would
  // raise the count.
  EXPECT_EQ(err.size(), 9u) << run.err;
  // Failure messages follow the same rule as manifest lines: the backslash mark comes right before
  // the path, and the path is the one opened, not the one listed.
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "Failed to compute MD5 for file: \\" + (base / "app/locked\\nout")),
            err.end())
      << run.err;
  // Every line must start with a known prefix. The tail of a name cut by a raw line feed would
  // have none.
  for (const std::string& line : err) {
    EXPECT_TRUE(line.rfind("Cached MD5: \\", 0) == 0 ||
                line.rfind("Wrote to output file: ", 0) == 0 ||
                line.rfind("Failed to compute MD5 for file: \\", 0) == 0)
        << line;
  }

  // Checked from the root's parent, as the guide says; the manifest lies beside the tree.
  ASSERT_EQ(rename((base / "out/manifest").c_str(), (base / "manifest").c_str()), 0);
  const std::string command =
      "cd '" + base.path() + "' && md5sum --check --strict manifest >check.out 2>&1";
  // --strict makes md5sum fail on badly formed lines too, which it would otherwise only warn
  // about.
  EXPECT_EQ(system(command.c_str()), 0) << read_text(base / "check.out");
  const std::string checked = read_text(base / "check.out");
  EXPECT_EQ(split_lines(checked).size(), 4u) << checked;
  for (const std::string& line : split_lines(checked)) {
    // md5sum escapes names in its own report as well, so a name with a line feed or backslash
    // shows up with a leading backslash.
    EXPECT_TRUE(line.rfind("app/", 0) == 0 || line.rfind("\\app/", 0) == 0) << checked;
    EXPECT_EQ(line.substr(line.size() - 4), ": OK") << checked;
  }
}

TEST(ManifestRun, ManifestOfOrdinaryNamesPassesMd5sumCheck) {
  TempDir base;
  make_app_tree(base);
  ASSERT_EQ(run_manifest(base / "app", base / "manifest").status, 0);
  const std::string command =
      "cd '" + base.path() + "' && md5sum --check --strict manifest >check.out 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << read_text(base / "check.out");
  // One "OK" line for each of the five files, so none was skipped without notice.
  EXPECT_EQ(split_lines(read_text(base / "check.out")).size(), 5u);
}

// Rights are dropped in the child: as root, mode 000 would not stop anything.
TEST(ManifestRun, UnreadableFilesAndDirectoriesAreReportedAndTheRestListed) {
  TempDir base;
  make_dirs(base / "app/closed-dir");
  make_dirs(base / "app/open-dir");
  write_file(base / "app/closed-dir/inside", "abc");
  write_file(base / "app/open-dir/readable", "abc");
  write_file(base / "app/locked", "a");
  // The modes are taken away only after the tree is complete.
  ASSERT_EQ(chmod((base / "app/locked").c_str(), 0), 0);
  ASSERT_EQ(chmod((base / "app/closed-dir").c_str(), 0), 0);
  make_dirs(base / "out");
  ASSERT_EQ(chmod((base / "out").c_str(), 0777), 0);

  const ProcessResult run = run_manifest(base / "app", base / "out/manifest", become_nobody);
  // Entries that cannot be read are reported but do not make the run fail.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(base / "out/manifest"),
            "900150983cd24fb0d6963f7d28e17f72  app/open-dir/readable\n");
  const auto err = split_lines(run.err);
  // One line each for the locked file, the closed directory, the cached digest and the written
  // line.
  EXPECT_EQ(err.size(), 4u) << run.err;
  const auto has = [&](const std::string& line) {
    return std::find(err.begin(), err.end(), line) != err.end();
  };
  // The first three lines follow the listing order, which is not fixed, so they are searched for.
  // Only the "Wrote" line has a certain place, at the end.
  EXPECT_TRUE(has("Failed to compute MD5 for file: " + (base / "app/locked")));
  EXPECT_TRUE(has("Failed to open directory: " + (base / "app/closed-dir")));
  EXPECT_TRUE(has("Cached MD5: 900150983cd24fb0d6963f7d28e17f72  app/open-dir/readable"));
  EXPECT_EQ(err.back(),
            "Wrote to output file: 900150983cd24fb0d6963f7d28e17f72  app/open-dir/readable");
}

TEST(ManifestRun, UnreadableRootAndEntryWithoutStatusAreReported) {
  TempDir base;
  make_dirs(base / "app/no-search");
  write_file(base / "app/no-search/hidden", "abc");
  ASSERT_EQ(chmod((base / "app/no-search").c_str(), 0444), 0);  // listable, entries not searchable
  make_dirs(base / "closed-root");
  ASSERT_EQ(chmod((base / "closed-root").c_str(), 0), 0);
  make_dirs(base / "out");
  ASSERT_EQ(chmod((base / "out").c_str(), 0777), 0);

  ProcessResult run = run_manifest(base / "app", base / "out/m1", become_nobody);
  // Read permission is enough to list the name, but without search permission the entry's status
  // cannot be fetched. The directory itself opened, so this is the only message.
  EXPECT_EQ(run.err, "Failed to get file status: " + (base / "app/no-search/hidden") + "\n");
  EXPECT_EQ(read_text(base / "out/m1"), "");

  run = run_manifest(base / "closed-root", base / "out/m2", become_nobody);
  const std::string root = base / "closed-root";
  // A root that exists but may not be opened gives the same two messages as a missing one.
  EXPECT_EQ(run.err, "Failed to open directory: " + root +
                         "\nDirectory traversal failed for path: " + root + "\n");
}

// All files hold the same text, so their manifest lines differ only in the path.
void make_flat_files(const std::string& dir, int count) {
  make_dirs(dir);
  for (int i = 0; i < count; ++i) {
    write_file(dir + "/f" + std::to_string(i), "abc");
  }
}

TEST(ManifestRun, ExactlyTheCapacityIsListedWithoutOverflow) {
  TempDir base;
  make_flat_files(base / "app", 256);
  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  const std::string manifest = read_text(base / "manifest");
  EXPECT_EQ(split_lines(manifest).size(), 256u);
  EXPECT_EQ(manifest, reference_manifest(base / "app", "app"));
  // The full comparison shows that the 256th file causes no message; only a 257th may.
  EXPECT_EQ(run.err, progress_lines(manifest));
}

TEST(ManifestRun, OverflowKeepsTheFirst256AndReportsIt) {
  TempDir base;
  make_flat_files(base / "app", 300);
  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  const std::string manifest = read_text(base / "manifest");
  const std::string all = reference_manifest(base / "app", "app");
  ASSERT_EQ(split_lines(manifest).size(), 256u);
  // The 44 files left out must be the last ones met, so the manifest has to be an exact beginning
  // of the full reference.
  EXPECT_EQ(all.compare(0, manifest.size(), manifest), 0) << "not the first 256 files met";

  const std::string progress = progress_lines(manifest);
  const size_t cached_end = progress.find("Wrote to output file");
  // The overflow messages belong to the walk, so they come after the last "Cached" line and before
  // the first "Wrote" line. The 256 collected results are still written.
  const std::string expected_err = progress.substr(0, cached_end) +
                                   "Too many files, MD5 result limit reached: 256\n"
                                   "Failed to add MD5 result, too many files\n"
                                   "Directory traversal failed for path: " +
                                   (base / "app") + "\n" + progress.substr(cached_end);
  EXPECT_EQ(run.err, expected_err);
}

TEST(ManifestRun, OverflowInASubdirectoryDoesNotFailTheRootWalk) {
  TempDir base;
  // One file more than the list holds, all below the subdirectory, with no regular file directly
  // in app.
  make_flat_files(base / "app/many", 257);
  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  EXPECT_EQ(split_lines(read_text(base / "manifest")).size(), 256u);
  EXPECT_NE(run.err.find("Too many files, MD5 result limit reached: 256\nFailed to add MD5 result, "
                         "too many files\n"),
            std::string::npos);
  // The subdirectory's failure is not passed up. The root meets no file of its own with the list
  // full, so its walk counts as successful.
  EXPECT_EQ(run.err.find("Directory traversal failed"), std::string::npos);
}

// What a run must report when the list overflows, for whatever order the listings return:
// the directory that meets a regular file with the list full stops there, every directory
// above it stops at its own next regular file, and one entered later stops at its first.
struct OverflowStory {
  std::string manifest, err;
  // Shared by all levels of the recursion, as the limit applies to the whole run and not to one
  // directory.
  size_t listed = 0;

  // Returns -1 only if this very directory met a regular file with the list full. A failure
  // further down does not show in the result.
  int walk(const std::filesystem::path& dir, const std::string& text) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // Looks at the entry itself, so a link counts neither as a directory nor as a file.
      const auto status = entry.symlink_status();
      if (std::filesystem::is_directory(status)) {
        // The result is dropped on purpose: the directory above goes on with its next entry and
        // reports only when it meets a file itself.
        walk(entry.path(), text + "/" + name);
      } else if (std::filesystem::is_regular_file(status)) {
        // Tested before the file is read, so a file past the limit leaves no "Cached" line.
        if (listed == 256) {
          err +=
              "Too many files, MD5 result limit reached: 256\nFailed to add MD5 result, too many "
              "files\n";
          return -1;
        }
        const std::string line =
            known_md5(read_text(entry.path().string())) + "  " + text + "/" + name;
        manifest += line + "\n";
        err += "Cached MD5: " + line + "\n";
        ++listed;
      }
    }
    return 0;
  }
};

TEST(ManifestRun, OverflowStopsEachDirectoryAboveAtItsNextFileAndEachOneEnteredLaterAtItsFirst) {
  // Whatever the listing order, the second of the three directories overflows and either the
  // third or the root meets a file afterwards: at least two directories report the overflow.
  TempDir base;
  // Any two of these hold 260 files, more than the 256 that fit, so the list is full before the
  // second is done.
  for (const char* dir : {"app/d1", "app/d2", "app/d3/nested"}) {
    make_flat_files(base / dir, 130);
  }
  for (const char* file : {"app/r1", "app/r2", "app/r3", "app/d3/tail"}) {
    write_file(base / file, "a");
  }
  OverflowStory story;
  if (story.walk(base / "app", "app") != 0) {
    story.err += "Directory traversal failed for path: " + (base / "app") + "\n";
  }
  // Only the "Wrote" half is taken from here, since overflow messages can stand only in the half
  // before it, which the story has recorded itself.
  const std::string progress = progress_lines(story.manifest);
  story.err += progress.substr(progress.find("Wrote to output file"));
  ASSERT_EQ(story.listed, 256u);

  const ProcessResult run = run_manifest(base / "app", base / "manifest");
  EXPECT_EQ(read_text(base / "manifest"), story.manifest);
  EXPECT_EQ(run.err, story.err);
  size_t reports = 0;
  for (const std::string& line : split_lines(run.err)) {
    reports += line == "Failed to add MD5 result, too many files";
  }
  EXPECT_GE(reports, 2u) << run.err;
}

TEST(ResultList, AddCopiesCutsAndRefusesTheEntryPastCapacity) {
  // Static storage suits a list of 256 entries of over 1 KiB each, and lets the lambda below use
  // it without a capture.
  static md5_result_list list;
  // The fill makes it visible which bytes the calls write and which they leave.
  memset(&list, 'x', sizeof list);
  init_md5_result_list(&list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.entries[0].path[0], 'x') << "init must leave the entries alone";

  const std::string long_path(1500, 'p');
  const std::string long_hex(40, 'f');
  ASSERT_EQ(add_md5_result(&list, long_path.c_str(), long_hex.c_str()), 0);
  // Of 1500 characters 1023 are kept, as the last of the 1024 bytes is for the closing zero. The
  // digest is likewise cut from 40 characters to 32.
  EXPECT_EQ(std::string(list.entries[0].path), long_path.substr(0, 1023));
  EXPECT_EQ(std::string(list.entries[0].md5_hex), long_hex.substr(0, 32));
  ASSERT_EQ(add_md5_result(&list, "ab", "0123"), 0);
  // The bytes after a short text must be zero up to the end of the field, not the 'x' from the
  // fill.
  EXPECT_EQ(memcmp(list.entries[1].path, "ab\0\0\0", 5), 0);
  EXPECT_EQ(list.entries[1].path[1023], '\0');
  EXPECT_EQ(list.entries[1].md5_hex[32], '\0');

  const ProcessResult run = run_in_child([] {
    // Two entries are already in the list, so these 254 calls bring it to exactly 256.
    for (int i = 2; i < 256; ++i) {
      require(add_md5_result(&list, "p", "h") == 0, "add below capacity");
    }
    require(add_md5_result(&list, "p", "h") == -1, "add past capacity refused");
    require(list.count == 256, "count stays 256");
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "Too many files, MD5 result limit reached: 256\n");
}

TEST(LastDirName, ARunLeavesItsRootNameInTheBuffer) {
  TempDir base;
  make_app_tree(base);
  const ProcessResult run = run_in_child([&] {
    // The pointer is taken before the run. The run uses the same buffer for its root's name, so
    // the text read through it afterwards is "app" and no longer "else".
    const char* buffer = get_last_dir_name("/somewhere/else");
    generate_md5_for_directory((base / "app/").c_str(), (base / "manifest").c_str());
    fputs(buffer, stdout);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "app");
}

TEST(LastDirName, GivesTheLastComponent) {
  // Trailing slashes are dropped first, and a path with nothing left gives ".". A final ".." is
  // returned as it stands, not resolved, and a name of 600 characters is cut to 511.
  const struct {
    std::string path, expected;
  } cases[] = {
      {"/data/app", "app"},
      {"/data/app/", "app"},
      {"/data/app//", "app"},
      {"app", "app"},
      {".", "."},
      {"/", "."},
      {"///", "."},
      {"", "."},
      {"a/b/..", ".."},
      {"/x/.hidden", ".hidden"},
      {"/x/" + std::string(600, 'n'), std::string(511, 'n')},
  };
  for (const auto& c : cases) {
    const char* name = get_last_dir_name(c.path.c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), c.expected) << "path " << c.path;
  }
  // Each call overwrites the text of the one before, so a caller must copy a name it wants to
  // keep.
  EXPECT_EQ(get_last_dir_name("a"), get_last_dir_name("b")) << "one static buffer";
}

}  // namespace
}  // namespace digest_test
