// The page hash that a replay runs over every page that reads written, against a plain read and a copy of the same
// bytes, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/hash.h"
#include "plain_read.h"

namespace {

using namespace vek;

/// The bytes of the replayed frame's four arrays: 100,000 vertices of 36 bytes.
constexpr size_t kBytes = 100'000 * 36;
constexpr size_t kPageBytes = 4096;
/// Larger than the last-level cache, so that sweeping it sends the arrays back to memory, as a frame's drawing does.
constexpr size_t kSweepBytes = 64u << 20;

class ArrayBytes {
 public:
  ArrayBytes() : bytes_(kBytes), copy_(kBytes), sweep_(kSweepBytes) {
    for (size_t i = 0; i < kBytes; ++i) bytes_[i] = static_cast<std::byte>(i * 7 + 3);
  }

  void pushOutOfCaches() {
    for (size_t i = 0; i < sweep_.size(); i += 64) sweep_[i] = static_cast<std::byte>(sweep_[i + 1] ^ std::byte{1});
  }

  /// One hash for each page's piece, as a replay checks the pieces of a draw.
  uint64_t hashPages() const {
    uint64_t folded = 0;
    for (size_t at = 0; at < kBytes; at += kPageBytes)
      folded ^= HashBytes(0, std::span(bytes_).subspan(at, std::min(kPageBytes, kBytes - at)));
    return folded;
  }

  uint64_t sumWords() const { return bench::SumWords(bytes_); }

  uint64_t copy() {
    std::memcpy(copy_.data(), bytes_.data(), kBytes);
    return static_cast<uint64_t>(copy_[kBytes / 2]);
  }

 private:
  std::vector<std::byte> bytes_, copy_, sweep_;
};

template <class Work>
double SecondsOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(work());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// A replay of a frame whose pages all read written hashes every byte its draws read. The hash should run as fast as
/// the bytes come from memory: a read that does nothing with them is its floor. The same pair runs again with the bytes
/// just read, where they come from the cache, which is how a frame whose arrays stay there replays.
void PageHashAgainstARead(benchmark::State& state) {
  ArrayBytes bytes;
  double hash = HUGE_VAL, read = HUGE_VAL, copy = HUGE_VAL, cachedHash = HUGE_VAL, cachedRead = HUGE_VAL;
  for (auto _ : state) {
    bytes.pushOutOfCaches();
    hash = std::min(hash, SecondsOf([&] { return bytes.hashPages(); }));
    bytes.pushOutOfCaches();
    read = std::min(read, SecondsOf([&] { return bytes.sumWords(); }));
    cachedHash = std::min(cachedHash, SecondsOf([&] { return bytes.hashPages(); }));
    cachedRead = std::min(cachedRead, SecondsOf([&] { return bytes.sumWords(); }));
    bytes.pushOutOfCaches();
    copy = std::min(copy, SecondsOf([&] { return bytes.copy(); }));
    state.SetIterationTime(hash);
  }
  state.counters["ratio"] = hash / read;
  state.counters["cached_ratio"] = cachedHash / cachedRead;
  state.counters["cached_hash_gb_per_s"] = kBytes / cachedHash * 1e-9;
  state.counters["cached_read_gb_per_s"] = kBytes / cachedRead * 1e-9;
  state.counters["at_most"] = 1.1;
  state.counters["hash_gb_per_s"] = kBytes / hash * 1e-9;
  state.counters["read_gb_per_s"] = kBytes / read * 1e-9;
  state.counters["copy_gb_per_s"] = kBytes / copy * 1e-9;
}

BENCHMARK(PageHashAgainstARead)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
