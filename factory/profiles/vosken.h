// SPDX-License-Identifier: MIT
// The Vosken board: PWM channel 3. Level 1 runs at about 2300 Hz and exactly 50 % duty;
// levels 2 to 6 are the Tarnel board's.
#pragma once

#include "factory/board_profile.h"

namespace kit::factory {

inline constexpr BoardProfile kBoardProfile{
    .pwm_channel = 3,
    .levels = {{
        {434782, 217391},
        {300000, 90000},
        {400000, 160000},
        {400000, 120000},
        {500000, 200000},
        {500000, 150000},
    }},
};

}  // namespace kit::factory
