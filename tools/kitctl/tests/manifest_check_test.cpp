// SPDX-License-Identifier: MIT
// The check kitctl digest makes of a manifest read back from storage: manifests as a failing
// medium, a full disk or a changed tree leave them, each against one small tree.
#include "tools/kitctl/manifest_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace kitctl {
namespace {

// Runs check_manifest on manifest texts built in memory against a small tree made anew for each
// test. The fixture lays out the tree and whole() gives the manifest that matches it; the tests
// then cut, pad, reorder or extend that text, or write one of their own. One test compares the
// reported problems, one the status of each file, and one the counts for a manifest at its size
// limit. The digests below belong to the three contents the files can have, so a file's content
// and its digest must change together.
const std::string abc = "900150983cd24fb0d6963f7d28e17f72";    // "abc"
const std::string xyz = "d16fb36f0911f878998c136191af705e";    // "xyz"
const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";  // ""

constexpr Md5Functions kMd5{zeth_MD5_Init, zeth_MD5_Update, zeth_MD5_Final};

// The temporary stream closes at the end of the statement, so the content is written out before
// the caller goes on.
void write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// An empty `problems` expects a manifest with no fault at all, since the counts must match too.
struct Case {
  const char* what;
  std::string manifest;
  std::vector<std::string> problems;  // each the end of one reported "OBJECT: PROBLEM"
};

class ManifestCheckTest : public ::testing::Test {
 protected:
  // Directories come before the files inside them.
  void SetUp() override {
    mkdir((dir_ / "app").c_str(), 0755);
    mkdir((dir_ / "app/sub").c_str(), 0755);
    write(dir_ / "app/a", "abc");
    write(dir_ / "app/sub/b", "xyz");
    // A line feed in the name forces the escaped form of a manifest line.
    write(dir_ / "app/new\nline", "");
    // The link has no line in whole(), yet that manifest must pass: links need none, and a line
    // naming one is a fault.
    symlink("a", (dir_ / "app/link").c_str());
  }

  // The manifest of the tree as the library writes it, escapes included.
  std::string whole() const {
    // A line is the digest, two blanks and the name. The backslash before the third digest marks
    // an escaped name, in which the line feed is written as a backslash and an 'n'.
    return abc + "  app/a\n" + xyz + "  app/sub/b\n\\" + empty + "  app/new\\nline\n";
  }

  testsupport::TempDir dir_;
};

TEST_F(ManifestCheckTest, EveryLineTrueAndEveryFileListedOrTheFaultNamed) {
  const std::string good = whole();
  // The cuts are counted in bytes. Dropping the last 5 removes "line" and its line feed, which
  // leaves the third line torn inside the name; keeping 10 bytes from the third line's start
  // leaves the backslash and nine digits of the digest.
  const Case cases[] = {
      {"the whole manifest", good, {}},
      {"lines in another order",
       xyz + "  app/sub/b\n\\" + empty + "  app/new\\nline\n" + abc + "  app/a\n",
       {}},
      {"a line lost at the end",
       good.substr(0, good.find('\\' + empty)),
       {"/app/new\\x0aline: has no line in M"}},
      {"a torn last line",
       good.substr(0, good.size() - 5),
       {": ends in a partly written line", "/app/new\\x0aline: has no line in M"}},
      {"a torn line padded with zero bytes, as vfat leaves it",
       good.substr(0, good.find('\\' + empty) + 10) + std::string(20, '\0'),
       {": ends in a partly written line", "/app/new\\x0aline: has no line in M"}},
      {"zero bytes where lines were",
       std::string(40, '\0') + "\n" + good.substr(good.find('\n') + 1),
       {": line 1 is not a manifest line", "/app/a: has no line in M"}},
      {"a digest its file does not have",
       xyz + "  app/a\n" + good.substr(good.find('\n') + 1),
       {": line 1: " + dir_.path() + "/app/a has the digest " + abc + ", not " + xyz}},
      {"a line of a file no longer there",
       good + abc + "  app/gone\n",
       {": line 4: app/gone names no regular file of " + dir_.path() + "/app"}},
      {"a line naming a link",
       good + abc + "  app/link\n",
       {": line 4: app/link names no regular file of " + dir_.path() + "/app"}},
      {"a line whose name would reorder what the operator reads",
       good + abc + "  app/gone\u202Etxt.exe\n",
       {": line 4: app/gone\\u202etxt.exe names no regular file of " + dir_.path() + "/app"}},
      {"a line repeated", good + abc + "  app/a\n", {": line 4 repeats app/a"}},
      {"a line of another tree",
       good + abc + "  other/a\n",
       {": line 4: other/a lies outside app"}},
      {"an empty manifest",
       "",
       {": holds no lines", "/app/a: has no line in M", "/app/new\\x0aline: has no line in M",
        "/app/sub/b: has no line in M"}},
      {"only zero bytes, as a medium that dropped every write gives the file back",
       std::string(96, '\0'),
       {": holds no lines: its 96 bytes are all zero", "/app/a: has no line in M",
        "/app/new\\x0aline: has no line in M", "/app/sub/b: has no line in M"}},
  };
  for (const Case& c : cases) {
    const ManifestCheck check =
        check_manifest(c.manifest, "M", (dir_ / "app").c_str(), "app", kMd5);
    std::vector<std::string> found = check.problems;
    // Both lists are sorted, so the order of reporting does not matter. Expected texts are only
    // the ends of messages, so a new case must sort into the same places as the full messages.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.problems;
    std::sort(expected.begin(), expected.end());
    // Must end the test on a mismatch: the loop below indexes `expected` by the size of `found`.
    ASSERT_EQ(found.size(), expected.size()) << c.what;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(found[i].ends_with(expected[i])) << c.what << ": " << found[i];
    }
    // The tree's count does not depend on the manifest: three regular files, with the directories
    // and the link left out.
    EXPECT_EQ(check.tree_files, 3) << c.what;
  }
}

TEST_F(ManifestCheckTest, EachFileHasItsStatus) {
  // app/a changed, app/gone removed, app/new\nline added since the manifest was written.
  const std::string manifest = xyz + "  app/a\n" + xyz + "  app/sub/b\n" + abc + "  app/gone\n";
  const ManifestCheck check = check_manifest(manifest, "M", (dir_ / "app").c_str(), "app", kMd5);
  std::map<std::string, std::pair<FileStatus, long>> found;
  for (const FileResult& file : check.files) found[file.path] = {file.status, file.line};
  const std::map<std::string, std::pair<FileStatus, long>> expected{
      {"app/a", {FileStatus::kChanged, 1}},
      {"app/sub/b", {FileStatus::kOk, 2}},
      {"app/gone", {FileStatus::kMissing, 3}},
      {"app/new\nline", {FileStatus::kNew, 0}},
  };
  EXPECT_EQ(found, expected);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(check.general_problems.empty()) << check.general_problems.front();
}

TEST_F(ManifestCheckTest, AFullManifestCountsTheFilesLeftOutInsteadOfNamingThem) {
  std::string manifest;
  for (int i = 0; i < kManifestLimit + 2; ++i) {
    const std::string name = "f" + std::to_string(i);
    write(dir_ / "app/" + name, "");
    // The last two files are written but get no line. With a limit of 10, f0 to f9 would be listed
    // and f10 and f11 not; whole() adds 3 lines, giving 13 lines and 2 files left out.
    if (i < kManifestLimit) manifest += empty + "  app/" + name + "\n";
  }
  const ManifestCheck check =
      check_manifest(manifest + whole(), "M", (dir_ / "app").c_str(), "app", kMd5);
  EXPECT_EQ(check.lines, kManifestLimit + 3);
  EXPECT_EQ(check.left_out, 2);
  // The two unlisted files must appear only in left_out, not as problems of their own.
  EXPECT_TRUE(check.problems.empty()) << check.problems.front();
}

}  // namespace
}  // namespace kitctl
