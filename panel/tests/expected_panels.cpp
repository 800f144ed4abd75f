// SPDX-License-Identifier: MIT
#include "panel/tests/expected_panels.h"

#include <algorithm>

namespace panel_test {
namespace {

constexpr ExpectedPanel kExpectedPanels[] = {
    {"tarnel",
     "/sys/class/pwm/pwmchip0/pwm1",
     "1",
     {"600000", "300000"},
     {{{"500000", "200000"},
       {"500000", "300000"},
       {"600000", "200000"},
       {"600000", "300000"},
       {"600000", "400000"},
       {"700000", "400000"}}},
     "/dev/input/event1",
     "/dev/input/event2"},
};

}  // namespace

std::span<const ExpectedPanel> expected_panels() { return kExpectedPanels; }

const ExpectedPanel* expected_panel(std::string_view library) {
  const auto found = std::ranges::find(kExpectedPanels, library, &ExpectedPanel::library);
  return found == std::end(kExpectedPanels) ? nullptr : found;
}

}  // namespace panel_test
