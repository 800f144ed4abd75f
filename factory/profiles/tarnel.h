// SPDX-License-Identifier: MIT
// The Tarnel board: PWM channel 1. Levels 1 and 2 run at 3333.3 Hz, 3 and 4 at 2500 Hz,
// 5 and 6 at 2000 Hz; odd levels at 40 % duty, even ones at 30 %.
#pragma once

#include "factory/board_profile.h"

namespace kit::factory {

inline constexpr BoardProfile kBoardProfile{
    .pwm_channel = 1,
    .levels = {{
        {300000, 120000},
        {300000, 90000},
        {400000, 160000},
        {400000, 120000},
        {500000, 200000},
        {500000, 150000},
    }},
};

}  // namespace kit::factory
