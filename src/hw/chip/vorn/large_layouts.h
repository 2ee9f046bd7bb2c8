#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "hw/chip/vorn/tiling.h"

/// The layouts of large multisampled targets, whose tiles follow the adapter's banks and channels. Each fills an
/// `AddressDescriptor`; bit positions are those of a byte address.
namespace vek::vorn {

struct LargeLayout {
  AddressDescriptor descriptor{};
  uint64_t size = 0;
  uint32_t alignment = 0;
};

/// Two banks interleaved with one channel bit, across (`swapped` false) or down the surface. `bankA` and `bankB`
/// are the bank bits, one of them 16; `channel` the channel bit.
std::optional<LargeLayout> ComputeInterleaveLayout(uint32_t bankA, uint32_t bankB, uint32_t channel, int32_t width,
                                                   int32_t height, bool swapped, uint32_t samples);

struct ChannelLayout {
  LargeLayout layout;
  uint32_t rowDwords = 0;  ///< Of the padded width.
  uint32_t rows = 0;
};

/// Two bank and two channel bits given to the x and y bits of tiles of `tileBytes`.
struct ChannelBits {
  uint32_t bankA, bankB, channelA, channelB;  ///< Address bit positions.
  uint32_t xa, xb, ya, yb;                    ///< The coordinate bits that go to them.
};
std::optional<ChannelLayout> ComputeChannelLayout(const ChannelBits& bits, uint32_t tileBytes, uint32_t width,
                                                  uint32_t height);

/// One row of the address equations of families 9-12: the other address bits, then three sets of bank and channel
/// bits that are combined.
struct EquationRow {
  std::string_view address;
  std::array<std::string_view, 3> banks;
  std::array<std::string_view, 3> channels;
};

/// The row for a sample class and the memory's banks and channels; empty rows have no layout.
const EquationRow& EquationRowAt(uint32_t index);
inline constexpr uint32_t kEquationRows = 32;

struct EquationLayout {
  LargeLayout layout;
  uint32_t paddedWidth = 0;
};

/// The bit positions that bank and channel bits take in the address, from bit 5 on.
struct EquationBits {
  uint32_t bankCount = 0;
  uint32_t channelCount = 0;
  std::array<uint32_t, 3> banks{};
  std::array<uint32_t, 3> channels{};
};

std::optional<EquationLayout> ParseAddressEquations(const EquationRow& row, const EquationBits& bits,
                                                    uint32_t tileBytes, uint32_t width, uint32_t height);

/// The code of an address-equation token, or nothing for a name that is not one.
std::optional<uint32_t> EquationTokenCode(std::string_view token);

}  // namespace vek::vorn
