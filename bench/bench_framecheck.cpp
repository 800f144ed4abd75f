// SPDX-License-Identifier: MIT
// figResult on a full 80-byte frame with the log off, against the plainest bit-by-bit CRC-16
// loop, measured side by side in one run. Prints framecheck time / reference time; the goal
// is at most 1.2.
#include <boardkit/crc/framecheck.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::array<uint8_t, FRAMECHECK_BUFFER_SIZE> frame;

// noipa keeps the compiler from specialising the loop for the constant parameters, which
// the library cannot do either.
__attribute__((noipa)) uint16_t reference_crc16(const uint8_t* data, int length, uint16_t crc,
                                                uint16_t poly, uint16_t xorout) {
  for (int i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ poly)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc ^ xorout;
}

CrcObj* full_frame_object() {
  CrcObj* obj = objCreate();
  if (obj == nullptr) std::abort();
  objINIT(obj);
  for (int32_t i = 0; i < FRAMECHECK_BUFFER_SIZE; ++i) setBitData(obj, i, frame[i]);
  setLength(obj, FRAMECHECK_BUFFER_SIZE);
  return obj;
}

void BM_framecheck(benchmark::State& state) {
  CrcObj* obj = full_frame_object();
  for (auto _ : state) {
    figResult(obj);
    benchmark::DoNotOptimize(obj->ret);
  }
  std::free(obj);
}

void BM_reference(benchmark::State& state) {
  for (auto _ : state) {
    const uint8_t* data = frame.data();
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(reference_crc16(data, FRAMECHECK_BUFFER_SIZE, 0xFFFF, 0x1021, 0xFFFF));
  }
}

BENCHMARK(BM_framecheck);
BENCHMARK(BM_reference);

// Keeps the median CPU time of each benchmark's repetitions as the console shows them.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 37 + 11);

  CrcObj* check = full_frame_object();
  figResult(check);
  const uint16_t expected =
      reference_crc16(frame.data(), FRAMECHECK_BUFFER_SIZE, 0xFFFF, 0x1021, 0xFFFF);
  if (getResult(check) != expected) {
    std::fprintf(stderr, "framecheck gives %04x, the reference loop %04x: not the same work\n",
                 getResult(check), expected);
    return 1;
  }
  std::free(check);

  // Repetitions in random order interleave the two, so a busy machine slows both alike.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double framecheck = reporter.medians["BM_framecheck"];
  const double reference = reporter.medians["BM_reference"];
  if (framecheck <= 0 || reference <= 0) {
    std::fprintf(stderr, "a benchmark did not run; no ratio\n");
    return 1;
  }
  std::printf("figResult, 80-byte frame, log off: %.1f ns; reference loop: %.1f ns\n", framecheck,
              reference);
  std::printf("ratio framecheck/reference: %.2f (goal at most 1.2)\n", framecheck / reference);
  return 0;
}
