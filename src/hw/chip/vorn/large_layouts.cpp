/*
 * Computes address descriptors, and the sizes or padded extents that go with them, in three
 * independent ways. The interleaved and the channel layouts work out a four-bit selector code for
 * address bits 6-15 and share one helper that packs them into words 1 and 2. The equation layout
 * instead takes a row of token text, as `EquationRowAt` hands out, turns each token into a six-bit
 * code and spreads three tables of them over words 1-9. Nothing mutable is shared between calls,
 * and input that a layout cannot express gives nullopt.
 */
#include "hw/chip/vorn/large_layouts.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "base/bits.h"

namespace vek::vorn {
namespace {

// The first code lands in the lowest four bits. A word has room for eight codes, so a longer span
// must not be passed.
uint32_t Nibbles(std::span<const uint32_t> codes) {
  uint32_t word = 0;
  for (size_t i = 0; i < codes.size(); ++i) word |= (codes[i] & 15) << (4 * i);
  return word;
}

/// The descriptor's words 1 and 2: the selector codes of address bits 6-13, and of 15 and 14.
void PutPositionCodes(AddressDescriptor& d, const std::array<uint32_t, 16>& codes) {
  d[1] = Nibbles(std::span(codes).subspan(6, 8));
  d[2] = (codes[15] << 4) | codes[14];
}

constexpr EquationRow kEmptyRow{};

// clang-format off
constexpr std::pair<uint32_t, EquationRow> kFilledRows[] = {
    {9, {"lo0,lo1,x3,y2,y3,x5,y6", {"x6,y5", "", ""}, {"x4,y4,x2", "0,0,lo1", ""}}},
    {10, {"lo0,lo1,lo2,x2,y2,y3,x6", {"x5,y5", "", ""}, {"x4,y4,x3", "0,1,lo2", "0,0,y3"}}},
    {11, {"lo0,lo1,lo2,lo3,x2,y2,y3", {"x5,y5", "", ""}, {"x4,y4,x3", "0,1,lo3", "0,0,y3"}}},
    {13, {"lo0,lo1,x3,y2,y3,x5,y6", {"x6,y4", "", ""}, {"x4,y5,x2", "0,0,lo1", ""}}},
    {14, {"lo0,lo1,lo2,x2,y2,y3,x6", {"x4,y4", "", ""}, {"x5,y5,x3", "0,1,lo2", "0,0,y3"}}},
    {15, {"lo0,lo1,lo2,lo3,x2,y2,y3", {"x4,y4", "", ""}, {"x5,y5,x3", "0,1,lo3", "0,0,y3"}}},
    {17, {"lo0,lo1,x2,y2,y3,y4,x6", {"x5,y5,y6", "0,0,x6", "0,0,0"}, {"x4,x3", "y4,lo1", "0,0"}}},
    {18, {"lo0,lo1,lo2,x2,y2,y3,x6", {"x5,y5,y4", "0,0,0", "0,0,0"}, {"x4,x3", "y4,lo1", "0,0"}}},
    {19, {"lo0,lo1,lo2,lo3,x2,y2,y5", {"x5,y4,y3", "y5,0,0", "0,0,0"}, {"x4,x3", "y4,lo1", "0,0"}}},
    {25, {"lo0,lo1,x3,y2,y3,y6", {"x5,y5,x6", "0,0,y6", ""}, {"x4,y4,x2", "0,0,lo1", ""}}},
    {26, {"lo0,lo1,lo2,x2,y2,y3", {"x5,y5,x6", "0,0,y6", "0,0,0"}, {"x4,y4,x3", "0,1,lo2", "0,0,y3"}}},
    {27, {"lo0,lo1,lo2,lo3,x2,y2", {"x5,y5,y3", "", ""}, {"x4,y4,x3", "0,1,lo3", "0,0,y3"}}},
    {29, {"lo0,lo1,x2,y2,y3,y6", {"x4,y4,x6", "0,0,y6", ""}, {"x5,y5,x3", "0,1,lo1", ""}}},
    {30, {"lo0,lo1,lo2,x2,y2,x6", {"x4,y4,y3", "", ""}, {"x5,y5,x3", "0,1,lo2", "0,0,y3"}}},
    {31, {"lo0,lo1,lo2,lo3,x2,y2", {"x4,y4,y3", "", ""}, {"x5,y5,x3", "0,1,lo3", "0,0,y3"}}},
};
// clang-format on

/// Splits a field at blanks, commas, tabs and newlines into token codes; nothing when there are too many tokens or an
/// unknown one.
std::optional<std::vector<uint32_t>> ParseTokens(std::string_view field, size_t maximum) {
  std::vector<uint32_t> codes;
  // Only the first 63 characters count; a token that crosses that limit is judged by what is left
  // of it.
  field = field.substr(0, 63);
  size_t at = 0;
  while (at < field.size()) {
    const size_t end = std::min(field.find_first_of(" ,\t\n", at), field.size());
    if (end > at) {
      const std::optional<uint32_t> code = EquationTokenCode(field.substr(at, end - at));
      // One token too many fails the whole field instead of being dropped. Runs of separators
      // produce no tokens, so a blank field succeeds with an empty list.
      if (!code || codes.size() == maximum) return std::nullopt;
      codes.push_back(*code);
    }
    at = end + 1;
  }
  return codes;
}

}  // namespace

// Codes run 0-1 for constants, 2-13 for x0-x11, 14-25 for y0-y11, 26-30 for lo0-lo4 and 33-44 for
// ma5-ma16; 31 and 32 are not produced. All fit the six bits that the descriptor gives a token.
std::optional<uint32_t> EquationTokenCode(std::string_view token) {
  if (token == "0" || token == "b0") return 0;
  if (token == "1" || token == "b1") return 1;
  const auto numbered = [&](std::string_view prefix, uint32_t first, uint32_t last) -> std::optional<uint32_t> {
    if (!token.starts_with(prefix) || token.size() == prefix.size()) return std::nullopt;
    uint32_t number = 0;
    for (char c : token.substr(prefix.size())) {
      // Stopping once the number is above 100 keeps a long run of digits from wrapping round into
      // the accepted range.
      if (c < '0' || c > '9' || number > 100) return std::nullopt;
      number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    return number >= first && number <= last ? std::optional(number) : std::nullopt;
  };
  if (auto n = numbered("x", 0, 11)) return 2 + *n;
  if (auto n = numbered("y", 0, 11)) return 14 + *n;
  if (auto n = numbered("lo", 0, 4)) return 26 + *n;
  if (auto n = numbered("ma", 5, 16)) return 33 + (*n - 5);
  return std::nullopt;
}

std::optional<LargeLayout> ComputeInterleaveLayout(uint32_t p, uint32_t q, uint32_t c, int32_t w, int32_t h,
                                                   bool swapped, uint32_t n) {
  // As p and q differ and one of them is 16, the other is below 16. So m and c are two different
  // positions inside the 16 entries of `codes`.
  if (p == q || p == c || q == c || p > 16 || q > 16 || c >= 16 || (p != 16 && q != 16) || (n != 2 && n != 4))
    return std::nullopt;
  const uint32_t m = std::min(p, q);
  const uint32_t g = n == 2 ? 3 : 2;
  const int32_t X = (w - 1) >> 4, Y = (h - 1) >> 4;
  const int32_t k = n == 4 ? 3 : 6;
  const int32_t along = swapped ? h : w, across = swapped ? w : h;
  // Rounded up to an even number and held at zero for short sides. With along = 1920, n = 2 gives
  // 29 - 6 + 1 = 24, while n = 4 gives 29 - 3 + 1 = 27, which becomes 28.
  int32_t t = ((along - 1) >> 6) - k + 1;
  t = std::max(0, t + (t & 1));
  const int32_t rows = n == 4 ? (across - 1) >> 6 : (across - 1) >> 7;
  const int32_t offset = swapped ? Y : X;
  LargeLayout layout;
  // The cast comes before the shift so that the byte count is formed in 64 bits. For 1920 x 1080,
  // unswapped, n = 2: X = 119 and Y = 67, so (201 + 119) >> 2 = 80, plus 8 * 24 and 1, makes 273
  // units of 64 KiB.
  layout.size = static_cast<uint64_t>(((3 * (swapped ? X : Y) + (swapped ? Y : X)) >> 2) + rows * t + 1) << 16;

  constexpr uint32_t kTwo[] = {0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 6, 15, 14, 13};
  constexpr uint32_t kFour[] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 6, 15, 14};
  std::array<uint32_t, 16> codes{};
  size_t next = 0;
  // Skipped positions use up no entry, so the 14 entries fill the other 14 positions in ascending
  // order. With n = 2, m = 8 and c = 9, position 7 gets 2 and positions 10-15 get 3, 5, 6, 15, 14,
  // 13; word 1 becomes 0xF6538920 and word 2 0xDE.
  for (uint32_t position = 0; position < 16; ++position) {
    if (position == m || position == c) continue;
    codes[position] = (n == 2 ? kTwo : kFour)[next++];
  }
  codes[c] = 8;
  codes[m] = 9;

  AddressDescriptor& d = layout.descriptor;
  d[0] = (g << 28) + 0x2F05220;
  PutPositionCodes(d, codes);
  d[3] = swapped ? (0xFFFFu << 16) | 3 : (3u << 16) | 0xFFFF;
  d[4] = static_cast<uint32_t>(offset) | 0x200000;
  d[5] = swapped ? 1 : 0x10000;
  d[6] = static_cast<uint32_t>(t * 32) << 16;
  d[11] = 1;
  layout.alignment = 0x10000;
  return layout;
}

std::optional<ChannelLayout> ComputeChannelLayout(const ChannelBits& bits, uint32_t B, uint32_t W, uint32_t H) {
  const auto [p, q, r, s, xa, xb, ya, yb] = bits;
  const std::array positions{p, q, r, s};
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j)
      if (positions[i] == positions[j]) return std::nullopt;
  if (std::ranges::any_of(positions, [](uint32_t v) { return v > 16; }) || xa == xb || ya == yb ||
      std::min({xa, xb, ya, yb}) < 2 || B < 4 || !std::has_single_bit(B) || W == 0 || H == 0)
    return std::nullopt;
  // The lowest 4 x 4 elements, 16 * B bytes, must stay together, so no selected position may fall
  // inside them.
  if (std::ranges::any_of(positions, [&](uint32_t v) { return (1ull << v) < 16ull * B; })) return std::nullopt;

  const uint32_t t = static_cast<uint32_t>(std::countr_zero(B));
  // The positions are distinct, so at most one of fx and fy is 1. Position 16 lies just above a 64
  // KiB tile, so it has to carry the higher of its axis's two coordinate bits.
  const uint32_t fx = p == 16 || r == 16, fy = q == 16 || s == 16;
  if ((fx && (p < r) != (xa < xb)) || (fy && (q < s) != (ya < yb))) return std::nullopt;
  const uint32_t nx = std::max(xa, xb) - fx, ny = std::max(ya, yb) - fy;
  // The coordinate bits still to be handed out so that X + Y + t = 16, a 64 KiB tile. An axis that
  // owns position 16 keeps its size, which leaves its next bit just outside the tile; the other
  // axis takes the rest.
  const int32_t rest = 14 - static_cast<int32_t>(nx + ny + t);
  if (rest < 0) return std::nullopt;
  const uint32_t ex = nx + 1 + (fy ? rest : 0), ey = ny + 1 + (fx ? rest : 0);

  uint32_t X, Y;
  uint64_t paddedW, paddedH;
  if (!fx && !fy) {
    // Tries each split of the spare bits and keeps the smallest padded area; on a tie the narrower
    // tile stays. With B = 4, ex = ey = 5 and rest = 4, a 1920 x 1080 surface gets X = Y = 7,
    // padded to 1920 x 1152.
    uint64_t best = UINT64_MAX;
    X = ex;
    Y = ey + rest;
    for (int32_t i = 0; i <= rest; ++i) {
      const uint64_t area = AlignUp<uint64_t>(W, 1ull << (ex + i)) * AlignUp<uint64_t>(H, 1ull << (ey + rest - i));
      if (area < best) {
        best = area;
        X = ex + i;
        Y = ey + rest - i;
      }
    }
    paddedW = AlignUp<uint64_t>(W, 1ull << X);
    paddedH = AlignUp<uint64_t>(H, 1ull << Y);
  } else {
    X = ex;
    Y = ey;
    paddedW = AlignUp<uint64_t>(W, 1ull << (X + fx));
    paddedH = AlignUp<uint64_t>(H, 1ull << (Y + fy));
  }

  const uint32_t cx = std::min(X, 5u), cy = std::min(Y, 5u);
  const uint32_t hashX = X - cx;
  const uint32_t S = hashX == 0 ? 0 : (0xFFu << (8 - hashX)) & 0xFF;
  const int32_t h = 7 - static_cast<int32_t>(hashX);
  // Codes 8-15 are shared: x bits from cx upwards count up from 8, y bits from cy upwards count
  // down from 15. More than eight together would collide. X = Y = 7 uses 8, 9 and 15, 14.
  if (static_cast<int32_t>(Y - cy) > h + 1) return std::nullopt;

  const auto xCode = [&](uint32_t b) { return b < cx ? b + 3 : 8 + (b - cx); };
  const auto yCode = [&](uint32_t b) { return b < cy ? b : 15 - (b - cy); };
  // The leading zeros hold the positions from 6 upwards that still lie inside the 4 x 4 elements.
  // B = 16 needs two, for positions 6 and 7.
  std::vector<uint32_t> list(t > 2 ? t - 2 : 0, 0);
  for (uint32_t b = 2; b < X; ++b)
    if (b != xa && b != xb) list.push_back(xCode(b));
  for (uint32_t b = 2; b < Y; ++b)
    if (b != ya && b != yb) list.push_back(yCode(b));

  // Has 17 entries because a position may be 16. That entry is not copied to `low`: the tile steps
  // in words 4 and 6 account for it.
  std::array<uint32_t, 17> codes{};
  codes[p] = xCode(xa);
  codes[r] = xCode(xb);
  codes[q] = yCode(ya);
  codes[s] = yCode(yb);
  size_t next = 0;
  for (uint32_t position = 6; position <= 15; ++position)
    if (codes[position] == 0 && next < list.size()) codes[position] = list[next++];

  ChannelLayout result;
  AddressDescriptor& d = result.layout.descriptor;
  d[0] = (Y - cy) << 28 | (X - cx) << 24 | S << 16 | 5u << 12 | (cy - 2) << 8 | (cx - 2) << 4;
  std::array<uint32_t, 16> low{};
  std::copy_n(codes.begin(), 16, low.begin());
  PutPositionCodes(d, low);
  d[3] = 1;
  d[5] = 0x10000;
  // A step of 32 is one tile. With fy, tiles follow each other down a column, so that address bit
  // 16 follows y; otherwise they follow each other along a row.
  if (fy) {
    d[4] = static_cast<uint32_t>((paddedH >> Y) * 32) << 16;
    d[6] = 32u << 16;
  } else {
    d[4] = 32u << 16;
    d[6] = static_cast<uint32_t>((paddedW >> X) * 32) << 16;
  }
  d[11] = 1;
  result.layout.size = 0x20000ull << (fx + fy);
  result.rowDwords = static_cast<uint32_t>(paddedW * B / 4);
  result.rows = static_cast<uint32_t>(paddedH);
  return result;
}

// An index without a row yields the shared default row, not an error. With blank fields that row
// is refused by `ParseAddressEquations`, which wants 12 tokens.
const EquationRow& EquationRowAt(uint32_t index) {
  for (const auto& [at, row] : kFilledRows)
    if (at == index) return row;
  return kEmptyRow;
}

std::optional<EquationLayout> ParseAddressEquations(const EquationRow& row, const EquationBits& bits, uint32_t B,
                                                    uint32_t width, uint32_t height) {
  const auto address = ParseTokens(row.address, 12);
  std::array<std::vector<uint32_t>, 3> banks, channels;
  for (size_t i = 0; i < 3; ++i) {
    const auto bank = ParseTokens(row.banks[i], 3);
    const auto channel = ParseTokens(row.channels[i], 3);
    if (!bank || !channel) return std::nullopt;
    banks[i] = *bank;
    channels[i] = *channel;
  }
  if (!address) return std::nullopt;
  const uint32_t nb = bits.bankCount, nc = bits.channelCount;
  // Token i of a field belongs to entry i of `bits.banks` or `bits.channels`, so the counts must
  // agree, which also limits both to three. The second and third fields may be blank and then
  // count as zeros.
  if (banks[0].size() != nb || channels[0].size() != nc) return std::nullopt;
  for (size_t i = 1; i < 3; ++i)
    if ((!banks[i].empty() && banks[i].size() != nb) || (!channels[i].empty() && channels[i].size() != nc))
      return std::nullopt;
  if (address->size() + nb + nc != 12 || (B != 8 && B != 16 && B != 32 && B != 64)) return std::nullopt;

  const uint32_t t = static_cast<uint32_t>(std::countr_zero(B));
  // A tile is 2^w x 2^h elements of B bytes, 128 KiB in all, with the odd bit going to the width.
  // B = 16 gives 128 x 64.
  const uint32_t h = (17 - t) / 2, w = h + (17 - t) % 2;
  EquationLayout result;
  result.paddedWidth = AlignUp(width, 1u << w);
  result.layout.alignment = 1u << 17;
  result.layout.size = uint64_t{AlignUp(height, 1u << h)} * B * result.paddedWidth;

  // For address bits 5-16: the token of each of the three tables.
  std::array<std::array<uint32_t, 12>, 3> tables{};
  size_t nextAddress = 0;
  for (uint32_t bit = 0; bit < 12; ++bit) {
    const uint32_t position = bit + 5;
    const auto bank = std::find(bits.banks.begin(), bits.banks.begin() + nb, position);
    const auto channel = std::find(bits.channels.begin(), bits.channels.begin() + nc, position);
    // A bank or channel bit takes a token from all three tables. Any other bit takes the next
    // address token, in the first table only, so each is used once.
    for (size_t table = 0; table < 3; ++table) {
      if (bank != bits.banks.begin() + nb) {
        const auto& field = banks[table];
        tables[table][bit] = field.empty() ? 0 : field[bank - bits.banks.begin()];
      } else if (channel != bits.channels.begin() + nc) {
        const auto& field = channels[table];
        tables[table][bit] = field.empty() ? 0 : field[channel - bits.channels.begin()];
      } else if (table == 0 && nextAddress < address->size()) {
        tables[0][bit] = (*address)[nextAddress++];
      }
    }
  }
  AddressDescriptor& d = result.layout.descriptor;
  d[0] = w << 3 | h << 7 | t << 23 | (h + t) << 27;
  // Five codes fill bits 0-29 of a word, so each table takes three words. Table 1, bit 7 goes to
  // word 5, shifted by 12. The codes are or-ed in, which needs words that start at zero.
  for (size_t table = 0; table < 3; ++table)
    for (uint32_t bit = 0; bit < 12; ++bit) d[1 + 3 * table + bit / 5] |= (tables[table][bit] & 63) << (6 * (bit % 5));
  d[12] = 1;
  return result;
}

}  // namespace vek::vorn
