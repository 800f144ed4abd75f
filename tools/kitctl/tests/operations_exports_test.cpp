// SPDX-License-Identifier: MIT
// kitctl's operation table against what each board library promises to export: an operation
// kitctl offers must be there to bind, and a function a library exports must be callable.
// Run as: operations_exports_test LIBRARY=EXPORTS_FILE...
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tools/kitctl/operations.h"

namespace {

using Names = std::set<std::string>;

std::map<std::string, std::string> exports_files;  // library name -> its exports list

// Exported by every panel library (its exports list, by file name), but no operation kitctl
// calls: the four shared words are variables, and the two reader bodies never return (psbInit
// and psbexInit start them).
const std::map<std::string, Names> kExportedButNotOperations = {
    {"panel.exports",
     {"keyValue", "keyexFlag", "keypaddev_fd", "keypaddev_fdex", "psbHandler", "psbexHandler"}},
};

Names read_exports(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  Names names;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line.front() != '#') names.insert(line);
  return names;
}

TEST(OperationsExports, KitctlCallsTheLibrariesTheBuildExports) {
  Names called;
  for (const auto& library : kitctl::board_libraries()) called.insert(std::string(library.name));
  Names built;
  for (const auto& [library, file] : exports_files) built.insert(library);
  EXPECT_EQ(called, built);
}

TEST(OperationsExports, EachLibrarysOperationsAreItsExportedFunctions) {
  for (const auto& library : kitctl::board_libraries()) {
    const std::string name(library.name);
    const auto file = exports_files.find(name);
    if (file == exports_files.end()) continue;  // the test above reports it
    Names exported = read_exports(file->second);
    if (const auto others =
            kExportedButNotOperations.find(std::filesystem::path(file->second).filename().string());
        others != kExportedButNotOperations.end()) {
      for (const std::string& other : others->second) {
        EXPECT_EQ(exported.erase(other), 1u) << name << " no longer exports " << other;
      }
    }
    Names operations;
    for (const auto& operation : library.operations) operations.insert(std::string(operation.name));
    for (const std::string& operation : operations)
      EXPECT_TRUE(exported.contains(operation)) << "kitctl offers " << name << " " << operation
                                                << ", which " << file->second << " does not list";
    for (const std::string& function : exported)
      EXPECT_TRUE(operations.contains(function))
          << file->second << " lists " << function << ", which kitctl cannot call";
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto equals = argument.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "usage: %s LIBRARY=EXPORTS_FILE...\n", argv[0]);
      return 2;
    }
    exports_files[argument.substr(0, equals)] = argument.substr(equals + 1);
  }
  return RUN_ALL_TESTS();
}
