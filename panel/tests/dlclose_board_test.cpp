// SPDX-License-Identifier: MIT
// A host that loads the library, starts a reader and then closes the library: the reader's
// code must stay mapped, and the reader keeps delivering key values.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "panel/tests/board_input.h"
#include "testsupport/board_fixture.h"
#include "testsupport/library_symbol.h"

namespace {

using namespace panel_test;

using Dlclose = testsupport::BoardTest;
TEST_F(Dlclose, TheReaderKeepsWorkingAfterTheHostClosesTheLibrary) {
  void* library = dlopen(KIT_PANEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto start = KIT_BIND(library, psbexInit);
  const auto get_value = KIT_BIND(library, psbGetValue);
  ASSERT_NE(start, nullptr);
  ASSERT_NE(get_value, nullptr);
  ASSERT_EQ(start(), 0);

  ASSERT_EQ(dlclose(library), 0);
  EXPECT_NE(dlopen(KIT_PANEL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "library was unloaded";

  key(KEY_RIGHT, kPress);
  key(KEY_RIGHT, kRelease);
  EXPECT_TRUE(eventually([&] { return get_value() == 9; }));
}

}  // namespace
