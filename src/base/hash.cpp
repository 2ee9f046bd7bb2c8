#include "base/hash.h"

#include <algorithm>
#include <array>

#include <vector>

#include "base/assert.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek {
namespace {

constexpr size_t kLanes = kHashStripeBytes / 8;
constexpr size_t kBlockStripes = 16;
/// Multiplies each lane once a block is done, so that the high bits of a sum depend on all of its bits.
constexpr uint32_t kStirMultiplier = 0x9E3779B1u;
constexpr unsigned kStirShift = 47;
/// How far ahead of the stripe being summed its bytes are asked for. The processor's own prefetch stops at the end of
/// each page and needs a few misses to start again in the next, while this goes on past the range's end too, which is
/// where a sequential array's next piece lies. A range hashed on its own, such as a page after a page, asks for about
/// the bytes that memory delivers while one miss is waited on when other processors share the memory; the ranges of a
/// batch are short pieces whose heads are asked for apart, and half as far keeps fewer lines in flight that the next
/// pieces do not read soon.
constexpr size_t kRangePrefetch = 2048;
constexpr size_t kBatchPrefetch = 1024;
/// The ranges after it whose first bytes are asked for as a range of a batch begins, up to a page of each: the ranges
/// are pieces of pages of different arrays, so the stripes' own prefetch does not reach them.
constexpr size_t kRangesAhead = 2;
constexpr size_t kRangeBytesAhead = 4096;

struct Keys {
  /// Stripe `s` of a block keys lane `k` with word `s + k`, so that stripes that trade places differ.
  std::array<uint64_t, kBlockStripes + kLanes - 1> stripe;
  std::array<uint64_t, kLanes> stir;
  std::array<uint64_t, kLanes> start;
};

/// Words without a pattern, from a fixed seed.
constexpr Keys MakeKeys() {
  Keys keys{};
  uint64_t x = 0x243F6A8885A308D3ull;
  const auto next = [&x] {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  for (uint64_t& word : keys.stripe) word = next();
  for (uint64_t& word : keys.stir) word = next();
  for (uint64_t& word : keys.start) word = next();
  return keys;
}

constexpr Keys kKeys = MakeKeys();

uint64_t Load(const std::byte* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// Asks for the line `ahead` bytes after `at`, which may lie past the end of what is hashed: it is never read.
void Prefetch(const std::byte* at, size_t ahead) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + ahead));
}

void PrefetchHead(std::span<const std::byte> range) {
  const size_t bytes = std::min(range.size(), kRangeBytesAhead);
  for (size_t at = 0; at < bytes; at += kHashStripeBytes) Prefetch(range.data(), at);
}

}  // namespace

using Lanes = std::array<uint64_t, kLanes>;

/// Joins the sums of the lanes to the hash's state, in order, and ends the hashes of ranges.
struct HashLanes {
  static uint64_t Join(uint64_t state, const Lanes& lanes) {
    for (const uint64_t lane : lanes) state = Hash64::Mix(state, lane);
    return state;
  }

  /// `HashBytes(seed, range)` of each range from the sums of the lanes of its stripes. Each range's steps wait on one
  /// another, but not on another range's: the joins are taken a lane at a time across the ranges, so that the
  /// processor has several to do at once. The words after the stripes are taken range by range: how many there are
  /// differs from range to range, and a test of each word across the ranges costs more than it gains.
  template <size_t N>
  static void Finish(uint64_t seed, std::span<const std::span<const std::byte>> ranges,
                     const std::array<Lanes, N>& lanes, uint64_t* hashes) {
    std::array<uint64_t, N> states;
    states.fill(seed);
    for (size_t lane = 0; lane < kLanes; ++lane)
      for (size_t k = 0; k < ranges.size(); ++k)
        if (ranges[k].size() >= kHashStripeBytes) states[k] = Hash64::Mix(states[k], lanes[k][lane]);
    for (size_t k = 0; k < ranges.size(); ++k)
      hashes[k] = Hash64(states[k]).addWordsAfterStripes(ranges[k], ranges[k].size() / kHashStripeBytes).value();
  }
};

namespace {

void StripeLanesByWords(uint64_t state, const std::byte* data, size_t stripes, Lanes& lanes) {
  for (size_t k = 0; k < kLanes; ++k) lanes[k] = state ^ kKeys.start[k];
  for (size_t s = 0; s < stripes; ++s, data += kHashStripeBytes) {
    const size_t place = s % kBlockStripes;
    for (size_t k = 0; k < kLanes; ++k) {
      const uint64_t word = Load(data + 8 * k);
      const uint64_t keyed = word ^ kKeys.stripe[place + k];
      lanes[k] += (keyed & 0xFFFF'FFFFu) * (keyed >> 32);
      lanes[k ^ 1] += word;
    }
    if (place == kBlockStripes - 1) {
      for (size_t k = 0; k < kLanes; ++k)
        lanes[k] = (lanes[k] ^ (lanes[k] >> kStirShift) ^ kKeys.stir[k]) * kStirMultiplier;
    }
  }
}

/// One of the ways below of summing stripes into lanes.
using StripeLanes = void (*)(uint64_t state, const std::byte* data, size_t stripes, Lanes& lanes);

/// The hash of each range, a batch at a time: the stripes of the batch's ranges are read first, then their hashes end.
/// Each range's first bytes are asked for two ranges before it, so that they arrive while earlier ranges are summed.
void HashByteRangesBy(StripeLanes stripeLanes, uint64_t seed, std::span<const std::span<const std::byte>> ranges,
                      std::span<uint64_t> hashes) {
  VEK_ASSERT(hashes.size() >= ranges.size());
  constexpr size_t kBatch = 8;
  std::array<Lanes, kBatch> lanes;
  for (size_t first = 0; first < ranges.size(); first += kBatch) {
    const auto batch = ranges.subspan(first, std::min(kBatch, ranges.size() - first));
    for (size_t k = 0; k < batch.size(); ++k) {
      if (first + k + kRangesAhead < ranges.size()) PrefetchHead(ranges[first + k + kRangesAhead]);
      if (const size_t stripes = batch[k].size() / kHashStripeBytes; stripes != 0)
        stripeLanes(seed, batch[k].data(), stripes, lanes[k]);
    }
    HashLanes::Finish(seed, batch, lanes, hashes.data() + first);
  }
}

}  // namespace

#if defined(__x86_64__)

namespace {

constexpr size_t kPairs = kLanes / 2;

__m128i LoadPair(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

/// Two neighbouring lanes of a stripe at `place` of its block, as `StripeLanesByWords` takes them.
__m128i AddPair(__m128i lanes, const std::byte* words, size_t place, size_t pair) {
  const __m128i word = LoadPair(words + 16 * pair);
  const __m128i keyed = _mm_xor_si128(word, LoadPair(&kKeys.stripe[place + 2 * pair]));
  // The high half of each keyed word under its low half, and the two words of the pair traded.
  const __m128i highs = _mm_shuffle_epi32(keyed, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i traded = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm_add_epi64(lanes, _mm_add_epi64(_mm_mul_epu32(keyed, highs), traded));
}

__m128i StirPair(__m128i lanes, size_t pair) {
  const __m128i multiplier = _mm_set1_epi64x(kStirMultiplier);
  const __m128i stirred =
      _mm_xor_si128(_mm_xor_si128(lanes, _mm_srli_epi64(lanes, kStirShift)), LoadPair(&kKeys.stir[2 * pair]));
  const __m128i low = _mm_mul_epu32(stirred, multiplier);
  const __m128i high = _mm_mul_epu32(_mm_srli_epi64(stirred, 32), multiplier);
  return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

template <size_t kAhead>
void AddStripe(__m128i (&lanes)[kPairs], const std::byte* stripe, size_t place) {
  Prefetch(stripe, kAhead);
  for (size_t j = 0; j < kPairs; ++j) lanes[j] = AddPair(lanes[j], stripe, place, j);
}

template <size_t kAhead>
void StripeLanesSse2(uint64_t state, const std::byte* data, size_t stripes, Lanes& words) {
  __m128i lanes[kPairs];
  for (size_t j = 0; j < kPairs; ++j)
    lanes[j] = _mm_xor_si128(_mm_set1_epi64x(static_cast<long long>(state)), LoadPair(&kKeys.start[2 * j]));
  for (; stripes >= kBlockStripes; stripes -= kBlockStripes) {
    for (size_t place = 0; place < kBlockStripes; ++place, data += kHashStripeBytes)
      AddStripe<kAhead>(lanes, data, place);
    for (size_t j = 0; j < kPairs; ++j) lanes[j] = StirPair(lanes[j], j);
  }
  for (size_t place = 0; place < stripes; ++place, data += kHashStripeBytes) AddStripe<kAhead>(lanes, data, place);
  std::memcpy(words.data(), lanes, sizeof words);
}

// The same with four lanes to a register, where the processor has the wider units. It stays a copy of its own: code
// built for the wider units may only run where they exist, so no template body can serve both.
//
// Here each word of a block is taken twice: its keyed product goes into its own lane at once, while the words are
// summed apart and handed to the neighbour lanes only where the block ends, before the stir. Modulo 2^64 the sums come
// out the same, and a stripe costs a load, a key, a shift, a multiply and two adds a register, with no shuffle. Four
// stripes to a loop step ran fastest: a whole block unrolled runs out of registers.
#define VEK_AVX2 __attribute__((target("avx2")))
#define VEK_AVX2_STEP __attribute__((target("avx2"), always_inline)) inline

constexpr size_t kQuads = kLanes / 4;

VEK_AVX2_STEP __m256i LoadQuad(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }

VEK_AVX2_STEP void AddQuad(__m256i& lanes, __m256i& sums, const std::byte* words, size_t place, size_t quad) {
  const __m256i word = LoadQuad(words + 32 * quad);
  const __m256i keyed = _mm256_xor_si256(word, LoadQuad(&kKeys.stripe[place + 4 * quad]));
  lanes = _mm256_add_epi64(lanes, _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32)));
  sums = _mm256_add_epi64(sums, word);
}

VEK_AVX2_STEP __m256i TradeQuad(__m256i lanes, __m256i sums) {
  return _mm256_add_epi64(lanes, _mm256_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
}

VEK_AVX2_STEP __m256i StirQuad(__m256i lanes, size_t quad) {
  const __m256i multiplier = _mm256_set1_epi64x(kStirMultiplier);
  const __m256i stirred =
      _mm256_xor_si256(_mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, kStirShift)), LoadQuad(&kKeys.stir[4 * quad]));
  const __m256i low = _mm256_mul_epu32(stirred, multiplier);
  const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(stirred, 32), multiplier);
  return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

template <size_t kAhead>
VEK_AVX2_STEP void AddBlock(__m256i (&lanes)[kQuads], const std::byte* data, size_t stripes) {
  __m256i sums[kQuads] = {};
#pragma GCC unroll 4
  for (size_t place = 0; place < stripes; ++place) {
    Prefetch(data, place * kHashStripeBytes + kAhead);
    for (size_t j = 0; j < kQuads; ++j) AddQuad(lanes[j], sums[j], data + place * kHashStripeBytes, place, j);
  }
  for (size_t j = 0; j < kQuads; ++j) lanes[j] = TradeQuad(lanes[j], sums[j]);
}

template <size_t kAhead>
VEK_AVX2 void StripeLanesAvx2(uint64_t state, const std::byte* data, size_t stripes, Lanes& words) {
  __m256i lanes[kQuads];
  for (size_t j = 0; j < kQuads; ++j)
    lanes[j] = _mm256_xor_si256(_mm256_set1_epi64x(static_cast<long long>(state)), LoadQuad(&kKeys.start[4 * j]));
  for (; stripes >= kBlockStripes; stripes -= kBlockStripes, data += kBlockStripes * kHashStripeBytes) {
    AddBlock<kAhead>(lanes, data, kBlockStripes);
    for (size_t j = 0; j < kQuads; ++j) lanes[j] = StirQuad(lanes[j], j);
  }
  if (stripes != 0) AddBlock<kAhead>(lanes, data, stripes);
  std::memcpy(words.data(), lanes, sizeof words);
}

#undef VEK_AVX2
#undef VEK_AVX2_STEP

// The same with all eight lanes in one register, where the processor has the widest units; the words go to the
// neighbour lanes as in the form above. The keys of each place in a block lie whole, a line apiece, so that no key
// load straddles two lines, as the keys of the narrower forms do at most places.
#define VEK_AVX512 __attribute__((target("avx512f")))
#define VEK_AVX512_STEP __attribute__((target("avx512f"), always_inline)) inline

struct alignas(64) PlaceKeys {
  std::array<std::array<uint64_t, kLanes>, kBlockStripes> place;
};

constexpr PlaceKeys MakePlaceKeys() {
  PlaceKeys keys{};
  for (size_t place = 0; place < kBlockStripes; ++place)
    for (size_t k = 0; k < kLanes; ++k) keys.place[place][k] = kKeys.stripe[place + k];
  return keys;
}

constexpr PlaceKeys kPlaceKeys = MakePlaceKeys();

/// A stripe, in two loads of half its width: the stripes of a range that does not start on a line each straddle two
/// lines, and a load that straddles two lines is as slow as two loads, and, from memory, keeps fewer others in flight.
VEK_AVX512_STEP __m512i LoadOctet(const void* at) {
  using Quad = long long __attribute__((vector_size(32)));
  const auto* halves = static_cast<const __m256i*>(at);
  const Quad low = _mm256_loadu_si256(halves), high = _mm256_loadu_si256(halves + 1);
  return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

template <size_t kAhead>
VEK_AVX512_STEP void AddOctetBlock(__m512i& lanes, const std::byte* data, size_t stripes) {
  __m512i sums = _mm512_setzero_si512();
#pragma GCC unroll 4
  for (size_t place = 0; place < stripes; ++place) {
    Prefetch(data, place * kHashStripeBytes + kAhead);
    const __m512i word = LoadOctet(data + place * kHashStripeBytes);
    const __m512i keyed = _mm512_xor_si512(word, _mm512_load_si512(kPlaceKeys.place[place].data()));
    lanes = _mm512_add_epi64(lanes, _mm512_mul_epu32(keyed, _mm512_srli_epi64(keyed, 32)));
    sums = _mm512_add_epi64(sums, word);
  }
  lanes = _mm512_add_epi64(lanes, _mm512_shuffle_epi32(sums, _MM_PERM_BADC));
}

VEK_AVX512_STEP __m512i StirOctet(__m512i lanes) {
  const __m512i multiplier = _mm512_set1_epi64(kStirMultiplier);
  const __m512i stirred =
      _mm512_xor_si512(_mm512_xor_si512(lanes, _mm512_srli_epi64(lanes, kStirShift)), LoadOctet(kKeys.stir.data()));
  const __m512i low = _mm512_mul_epu32(stirred, multiplier);
  const __m512i high = _mm512_mul_epu32(_mm512_srli_epi64(stirred, 32), multiplier);
  return _mm512_add_epi64(low, _mm512_slli_epi64(high, 32));
}

template <size_t kAhead>
VEK_AVX512 void StripeLanesAvx512(uint64_t state, const std::byte* data, size_t stripes, Lanes& words) {
  __m512i lanes = _mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(state)), LoadOctet(kKeys.start.data()));
  for (; stripes >= kBlockStripes; stripes -= kBlockStripes, data += kBlockStripes * kHashStripeBytes) {
    AddOctetBlock<kAhead>(lanes, data, kBlockStripes);
    lanes = StirOctet(lanes);
  }
  if (stripes != 0) AddOctetBlock<kAhead>(lanes, data, stripes);
  _mm512_storeu_si512(words.data(), lanes);
}

#undef VEK_AVX512
#undef VEK_AVX512_STEP

}  // namespace

std::span<const HashStripeWidth> HashStripeWidths() {
  // Never destroyed, so that threads still hashing during exit can read it.
  static const auto* const widths = new std::vector<HashStripeWidth>([] {
    std::vector<HashStripeWidth> all = {HashStripeWidth::Words, HashStripeWidth::TwoWords};
    if (__builtin_cpu_supports("avx2")) all.push_back(HashStripeWidth::FourWords);
    if (__builtin_cpu_supports("avx512f")) all.push_back(HashStripeWidth::EightWords);
    return all;
  }());
  return *widths;
}

namespace {

template <size_t kAhead>
StripeLanes StripeLanesOf(HashStripeWidth width) {
  switch (width) {
    case HashStripeWidth::Words: return StripeLanesByWords;
    case HashStripeWidth::TwoWords: return StripeLanesSse2<kAhead>;
    case HashStripeWidth::FourWords: return StripeLanesAvx2<kAhead>;
    case HashStripeWidth::EightWords: return StripeLanesAvx512<kAhead>;
  }
  return StripeLanesByWords;
}

template <size_t kAhead>
StripeLanes WidestStripeLanes() {
  static const StripeLanes widest = StripeLanesOf<kAhead>(HashStripeWidths().back());
  return widest;
}

}  // namespace

#else

std::span<const HashStripeWidth> HashStripeWidths() {
  static constexpr HashStripeWidth kWords[] = {HashStripeWidth::Words};
  return kWords;
}

namespace {

template <size_t>
StripeLanes StripeLanesOf(HashStripeWidth) {
  return StripeLanesByWords;
}
template <size_t>
StripeLanes WidestStripeLanes() {
  return StripeLanesByWords;
}

}  // namespace

#endif

uint64_t HashStripesWith(HashStripeWidth width, uint64_t state, const std::byte* data, size_t stripes) {
  Lanes lanes;
  StripeLanesOf<kRangePrefetch>(width)(state, data, stripes, lanes);
  return HashLanes::Join(state, lanes);
}

uint64_t HashStripes(uint64_t state, const std::byte* data, size_t stripes) {
  Lanes lanes;
  WidestStripeLanes<kRangePrefetch>()(state, data, stripes, lanes);
  return HashLanes::Join(state, lanes);
}

void HashByteRangesWith(HashStripeWidth width, uint64_t seed, std::span<const std::span<const std::byte>> ranges,
                        std::span<uint64_t> hashes) {
  HashByteRangesBy(StripeLanesOf<kBatchPrefetch>(width), seed, ranges, hashes);
}

void HashByteRanges(uint64_t seed, std::span<const std::span<const std::byte>> ranges, std::span<uint64_t> hashes) {
  HashByteRangesBy(WidestStripeLanes<kBatchPrefetch>(), seed, ranges, hashes);
}

}  // namespace vek
