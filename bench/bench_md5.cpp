// SPDX-License-Identifier: MIT
// MD5 throughput of treedigest against OpenSSL's EVP interface, side by side in one run,
// on 16 KiB messages and on one-byte absorbs. Prints the throughput ratio at the end.
#include <boardkit/digest/md5.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Each benchmark handles exactly this many bytes per iteration, and BestOfReporter divides by the
// same constant. A benchmark with another message size would get a wrong time per byte.
constexpr size_t kMessageSize = 16 * 1024;

// The bytes depend only on the index, so both libraries hash the same input in every run. As 131
// is odd, the low eight bits go through all 256 values before the pattern repeats.
std::vector<unsigned char> make_message() {
  std::vector<unsigned char> message(kMessageSize);
  for (size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<unsigned char>(i * 131 + 7);
  }
  return message;
}

void kit_16k(benchmark::State& state) {
  const auto message = make_message();
  unsigned char digest[16];
  for (auto _ : state) {
    // Start and finish are inside the timed loop, so the figure covers a complete digest and not
    // just the absorbing.
    md5_accumulator acc;
    zeth_MD5_Init(&acc);
    zeth_MD5_Update(&acc, message.data(), message.size());
    zeth_MD5_Final(digest, &acc);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

void openssl_16k(benchmark::State& state) {
  const auto message = make_message();
  unsigned char digest[16];
  unsigned int length;
  // The context is allocated once, outside the timed loop. EVP_DigestInit_ex restarts it for each
  // message, so the allocation does not count against OpenSSL.
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const EVP_MD* md5 = EVP_md5();
  for (auto _ : state) {
    EVP_DigestInit_ex(context, md5, nullptr);
    EVP_DigestUpdate(context, message.data(), message.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

// One iteration is 16384 calls of one byte each. The state is set up once and runs on from
// iteration to iteration without a final step, so the time is that of the absorbs alone.
void kit_one_byte_absorbs(benchmark::State& state) {
  const auto message = make_message();
  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  for (auto _ : state) {
    for (unsigned char byte : message) {
      zeth_MD5_Update(&acc, &byte, 1);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

void openssl_one_byte_absorbs(benchmark::State& state) {
  const auto message = make_message();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  for (auto _ : state) {
    for (unsigned char byte : message) {
      EVP_DigestUpdate(context, &byte, 1);
    }
    // The digest state sits behind the context pointer, so the barrier covers memory as a whole
    // instead of one named object.
    benchmark::ClobberMemory();
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * kMessageSize);
}

// Keeps the best processor time per byte (the machine may be shared) of each benchmark over its
// repetitions.
class BestOfReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows hold statistics, not a measured run, and zero iterations would make the
      // division below meaningless.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // The accumulated time is in seconds over all iterations. For example, 0.032768 s over 1000
      // iterations is 32768000 ns for 16384000 bytes, or 2 ns per byte.
      const double ns_per_byte =
          run.cpu_accumulated_time * 1e9 / (run.iterations * double(kMessageSize));
      // Every round registers the same names, so the repetitions meet in one entry: the first
      // creates it, and later ones can only lower it.
      auto [slot, fresh] = best_.try_emplace(run.run_name.function_name, ns_per_byte);
      if (!fresh) slot->second = std::min(slot->second, ns_per_byte);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Throws std::out_of_range for a name with no recorded run, so ask only for benchmarks that have
  // run.
  double ns_per_byte(const std::string& name) const { return best_.at(name); }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions share the machine's momentary load fairly between both sides.
  for (int round = 0; round < 5; ++round) {
    benchmark::RegisterBenchmark("kit_16k", kit_16k);
    benchmark::RegisterBenchmark("openssl_16k", openssl_16k);
  }
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("kit_one_byte_absorbs", kit_one_byte_absorbs);
    benchmark::RegisterBenchmark("openssl_one_byte_absorbs", openssl_one_byte_absorbs);
  }
  benchmark::Initialize(&argc, argv);
  BestOfReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double kit = reporter.ns_per_byte("kit_16k");
  const double openssl = reporter.ns_per_byte("openssl_16k");
  // 1 ns per byte is 1000 MB/s, so 2 ns per byte prints as 500 MB/s.
  printf("\nMD5 on 16 KiB messages (best of 5): kit %.1f MB/s, OpenSSL EVP %.1f MB/s\n", 1e3 / kit,
         1e3 / openssl);
  // Throughput is the inverse of time, hence OpenSSL's time goes on top: 1.9 ns against the kit's
  // 2.0 ns gives 0.95.
  printf("throughput ratio kit/OpenSSL: %.3f (goal: at least 0.95)\n", openssl / kit);
  const double kit_byte = reporter.ns_per_byte("kit_one_byte_absorbs");
  const double openssl_byte = reporter.ns_per_byte("openssl_one_byte_absorbs");
  // Each call absorbs one byte, so the time per byte is also the time per call.
  printf("one-byte absorbs: kit %.2f ns per call, OpenSSL EVP %.2f ns per call (ratio %.2f)\n",
         kit_byte, openssl_byte, openssl_byte / kit_byte);
  benchmark::Shutdown();
  return 0;
}
