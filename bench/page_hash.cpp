// The page hash that a replay runs over every page that reads written, against a plain read and a copy of the same
// bytes, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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
    // The replayed frame's pieces: its arrays of positions, normals, colours and texture coordinates one after another,
    // and for each of its 200 draws of 498 vertices from 500, what the draw reads of each array, cut at every page.
    constexpr size_t kDraws = 200, kVerticesPerDraw = 500, kVerticesRead = 498;
    constexpr size_t kStrides[] = {12, 12, 4, 8};
    for (size_t draw = 0; draw < kDraws; ++draw) {
      draws_.push_back(pieces_.size());
      const std::byte* array = bytes_.data();
      for (const size_t stride : kStrides) {
        const std::byte* at = array + draw * kVerticesPerDraw * stride;
        const std::byte* const end = at + kVerticesRead * stride;
        while (at < end) {
          const size_t toPageEnd = kPageBytes - reinterpret_cast<uintptr_t>(at) % kPageBytes;
          const size_t length = std::min(toPageEnd, static_cast<size_t>(end - at));
          pieces_.emplace_back(at, length);
          at += length;
        }
        array += kDraws * kVerticesPerDraw * stride;
      }
    }
    draws_.push_back(pieces_.size());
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

  /// The pieces hashed as a replay checks them, a draw's pieces at a time.
  uint64_t hashPieces() const {
    uint64_t folded = 0;
    // A draw reads at most three pages of each of its four arrays.
    std::array<uint64_t, 12> hashes;
    for (size_t draw = 0; draw + 1 < draws_.size(); ++draw) {
      const auto some = std::span(pieces_).subspan(draws_[draw], draws_[draw + 1] - draws_[draw]);
      HashByteRanges(0, some, std::span(hashes).first(some.size()));
      for (size_t k = 0; k < some.size(); ++k) folded ^= hashes[k];
    }
    return folded;
  }

  uint64_t sumPieces() const {
    uint64_t sum = 0;
    for (const std::span<const std::byte> piece : pieces_) sum += bench::SumWords(piece);
    return sum;
  }

  uint64_t copy() {
    std::memcpy(copy_.data(), bytes_.data(), kBytes);
    return static_cast<uint64_t>(copy_[kBytes / 2]);
  }

 private:
  std::vector<std::byte> bytes_, copy_, sweep_;
  std::vector<std::span<const std::byte>> pieces_;
  /// Where each draw's pieces begin, and their end.
  std::vector<size_t> draws_;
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
  double piecesHash = HUGE_VAL, piecesRead = HUGE_VAL, cachedPiecesHash = HUGE_VAL, cachedPiecesRead = HUGE_VAL;
  for (auto _ : state) {
    bytes.pushOutOfCaches();
    hash = std::min(hash, SecondsOf([&] { return bytes.hashPages(); }));
    bytes.pushOutOfCaches();
    read = std::min(read, SecondsOf([&] { return bytes.sumWords(); }));
    cachedHash = std::min(cachedHash, SecondsOf([&] { return bytes.hashPages(); }));
    cachedRead = std::min(cachedRead, SecondsOf([&] { return bytes.sumWords(); }));
    bytes.pushOutOfCaches();
    copy = std::min(copy, SecondsOf([&] { return bytes.copy(); }));
    bytes.pushOutOfCaches();
    piecesHash = std::min(piecesHash, SecondsOf([&] { return bytes.hashPieces(); }));
    bytes.pushOutOfCaches();
    piecesRead = std::min(piecesRead, SecondsOf([&] { return bytes.sumPieces(); }));
    cachedPiecesHash = std::min(cachedPiecesHash, SecondsOf([&] { return bytes.hashPieces(); }));
    cachedPiecesRead = std::min(cachedPiecesRead, SecondsOf([&] { return bytes.sumPieces(); }));
    state.SetIterationTime(hash);
  }
  // The same bytes in the pieces that the replayed frame's draws read, which are not whole pages.
  state.counters["pieces_ratio"] = piecesHash / piecesRead;
  state.counters["cached_pieces_ratio"] = cachedPiecesHash / cachedPiecesRead;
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
