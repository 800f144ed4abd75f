// SPDX-License-Identifier: MIT
// The golden entries and the build's panel libraries match one to one: an entry for a library
// the build does not make would check nothing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "panel/tests/expected_panels.h"

namespace {

TEST(GoldenPanels, EveryEntryIsABuiltLibraryAndEveryLibraryHasOne) {
  std::set<std::string> built;
  std::istringstream list(KIT_PANEL_LIBRARIES);
  for (std::string name; std::getline(list, name, ',');) built.insert(name);
  std::set<std::string> golden;
  for (const panel_test::ExpectedPanel& panel : panel_test::expected_panels())
    EXPECT_TRUE(golden.emplace(panel.library).second) << panel.library << " has two entries";
  EXPECT_EQ(golden, built);
}

}  // namespace
