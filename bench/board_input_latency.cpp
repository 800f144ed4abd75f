// SPDX-License-Identifier: MIT
// Key latency of the tarnel readers on the simulated board: from an event record written to
// the encoder device until psbGetValue shows its key value, over 1000 events; and the time of
// one command step (a backlight level). Runs inside boardsim: bench/input_latency_bench.sh.
#include <linux/input.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <boardkit/panel/input.h>
#include <boardkit/panel/levels.h>
#include "boards/client/board.h"
#include "cli/tool_diagnostics.h"

namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

constexpr int kEvents = 1000;
constexpr int kCommandSteps = 200;
// Longer than the reader's 1 ms pause after each record, so every event finds it waiting in
// read and the figure is the path of one event, not the pause of the one before.
constexpr auto kGapBetweenEvents = std::chrono::milliseconds(3);
// The poller pauses between polls as a host does. A poller spinning flat out would hold the
// processor the scheduler wakes the reader on (beside the thread that wrote the record) and
// measure its own time slice instead: about 0.9 ms here, against 0.1 ms with this pause.
constexpr auto kPollInterval = std::chrono::microseconds(10);

struct Figures {
  double median, p99, max;
};

Figures summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
  };
  return {at(0.5), at(0.99), samples.back()};
}

}  // namespace

int main() {
  if (const std::string reason = kit::boards::unavailable_reason(); !reason.empty()) {
    std::fprintf(
        stderr,
        "board_input_latency: %s (bench/input_latency_bench.sh runs it on the simulated board)\n",
        reason.c_str());
    return kit::cli::kExitSkipped;
  }
  if (psbInit() != 0) {
    std::fprintf(stderr, "psbInit failed\n");
    return 1;
  }

  std::vector<double> latencies;
  latencies.reserve(kEvents);
  for (int event = 0; event < kEvents; ++event) {
    const std::int32_t direction = event % 2 == 0 ? 1 : -1;
    const std::int32_t expected = direction == 1 ? 1 : 2;
    psbClearValue();
    std::this_thread::sleep_for(kGapBetweenEvents);
    const auto written = Clock::now();
    kit::boards::feed_event(1, EV_REL, REL_X, direction);
    while (psbGetValue() != expected) {
      if (Clock::now() - written > std::chrono::seconds(5)) {
        std::fprintf(stderr, "event %d never arrived\n", event);
        return 1;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    latencies.push_back(Microseconds(Clock::now() - written).count());
  }
  const Figures event = summarise(latencies);
  std::printf(
      "event to psbGetValue over %d events: median %.1f us, p99 %.1f us, max %.1f us"
      " (goal: median under 200 us: %s)\n",
      kEvents, event.median, event.p99, event.max, event.median < 200.0 ? "met" : "MISSED");

  std::vector<double> steps;
  steps.reserve(kCommandSteps);
  for (int run = 0; run < kCommandSteps; ++run) {
    const auto start = Clock::now();
    backlightLv3();
    steps.push_back(Microseconds(Clock::now() - start).count());
  }
  const Figures step = summarise(steps);
  std::printf("one command step (backlightLv3) over %d runs: median %.0f us, p99 %.0f us\n",
              kCommandSteps, step.median, step.p99);
  return 0;
}
