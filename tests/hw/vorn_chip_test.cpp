/*
 * Checks the chip's constants and address arithmetic against literal values: packet headers and
 * their printed form, format records, tiling words and the places of elements. The format test
 * builds a table for each family it asks about, so a family's differences appear as different
 * records at the same index. The tiling test sweeps whole regions instead of sampling addresses.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "hw/chip/vorn/formats.h"
#include "hw/chip/vorn/tiling.h"
#include "hw/chip/vorn/vorn_packet_printer.h"
#include "hw/chip/vorn/vorn_packets.h"

namespace vek::vorn {
namespace {

TEST(VornPackets, HeadersCountValuesAndNameTheirRegisterByDword) {
  // The low bits hold the register's byte offset divided by four, and the count less one starts at
  // bit 16: 0x4E4C / 4 = 0x1393, and 24 values give 23 << 16. The flag adds 0x8000 and sends all
  // the values to one register, so value 5 below is still at 0x2204, while value 3 of the plain
  // header is at 0x4200 + 12.
  EXPECT_EQ(pm4::RegisterHeader(0x4E4C), 0x1393u);
  EXPECT_EQ(pm4::RegisterHeader(0x2204, 24, true), 0x00178881u);
  EXPECT_EQ(pm4::RegisterHeader(0x4200, 4), 0x00031080u);
  EXPECT_EQ(pm4::Header(pm4::Opcode::Blit, 3), 0xC0021B00u);
  EXPECT_EQ(pm4::RegisterOfValue(0x00178881, 5), 0x2204u);
  EXPECT_EQ(pm4::RegisterOfValue(0x00031080, 3), 0x420Cu);
  // The low bits of 0x0F000002 count the two dwords that the selection covers, here the write to
  // 0x4E4C.
  const uint32_t stream[] = {0xC0002000, 0x0F000002, 0x1393, 10, 0xC0021B00, 0, 0x10, 0x40004, pm4::kFiller, 0x8881, 7};
  EXPECT_EQ(pm4::PrintStream(stream),
            "    0  SELECT_MASK 0F000002\n"
            "    2  REGISTERS 4E4C: 0000000A\n"
            "    4  BLIT 00000000 00000010 00040004\n"
            "    8  FILLER\n"
            "    9  REGISTER 2204: 00000007\n");
  EXPECT_EQ(pm4::PrintPacket(std::array<uint32_t, 2>{pm4::RegisterHeader(0x2204, 1, true), 1}),
            "REGISTER 2204: 00000001");
}

TEST(VornFormats, KeepTheirWordsAndTheCapabilitiesOfTheirFamily) {
  const FormatTable oldest = BuildFormatTable(0);
  const FormatRecord& floats = oldest[24];
  EXPECT_EQ(floats.bytesPerElement, 16u);
  EXPECT_EQ(floats.texelFormat, TexelFormat::X32Y32Z32W32Float);
  EXPECT_EQ(floats.selects, (ChannelSelects{2, 1, 0, 5}));
  EXPECT_EQ(floats.colorFormat, ColorFormat::Bytes16);
  EXPECT_EQ(floats.outputFormat, 0x15);
  EXPECT_EQ(floats.channelOrder, (std::array<uint8_t, 4>{3, 2, 1, 0}));
  EXPECT_EQ(oldest[48].block.widthShift, 2);
  EXPECT_EQ(oldest[48].bytesPerElement, 8u);
  EXPECT_EQ(oldest[86].bytesPerElement, 4u);

  struct Case {
    ChipFamily family;
    size_t format;
    uint32_t caps;
  };
  constexpr Case kCases[] = {
      // The masks, and the sample bit (8) of every format that the colour or depth unit writes.
      {0, 0, 0x7D2088},   {0, 2, 0x452088},  {0, 18, 0x13D2088},  {0, 51, 0},         {4, 51, 0x3C0000},
      {10, 51, 0x3C0000}, {10, 1, 0x7D2088}, {10, 21, 0x13D2088}, {15, 53, 0x142A88}, {1, 57, 0x142B88},
      {14, 24, 0x452088}, {9, 2, 0x5560AC},  {0, 45, 0},          {12, 80, 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(BuildFormatTable(c.family)[c.format].caps, c.caps) << c.family << ' ' << c.format;
  EXPECT_EQ(BuildFormatTable(10)[42].colorFormat, ColorFormat::Argb2101010);
  EXPECT_EQ(BuildFormatTable(10)[42].outputFormat, output_format::k4x10);
  EXPECT_EQ(oldest[42].outputFormat, output_format::k4x8);
}

TEST(VornTiling, TilingWordsCarryTheHardwareCode) {
  // Bit 0 is the macro flag and the micro mode starts at bit 8, so macro with Square gives 0x0201
  // below the hardware code in the upper half.
  EXPECT_EQ((Tiling{true, MicroMode::Square}).word(), 0x120201u);
  EXPECT_EQ((Tiling{false, MicroMode::Linear}).word(), 0x10000u);
  EXPECT_EQ(Tiling::FromWord(0x100101), (Tiling{true, MicroMode::Tiled}));
}

/// Every element of a region of whole macro tiles lands on its own address inside the region.
TEST(VornTiling, EveryTilingPlacesEachElementOnce) {
  for (uint32_t b : {1u, 2u, 4u, 8u, 16u}) {
    for (uint32_t index = 0; index < 6; ++index) {
      const Tiling tiling{index >= 3, static_cast<MicroMode>(index % 3)};
      const uint32_t pitch = 2048 / b;  // two macro tiles of any shape wide
      const uint32_t height = 64;
      std::set<uint64_t> seen;
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < pitch; ++x) {
          const uint64_t address = TiledElementAddressSwizzled(x, y, 0x10000, b, pitch, tiling);
          ASSERT_GE(address, 0x10000u);
          // The + 1 lets the last element end exactly at the region's end.
          ASSERT_LT(address + b, 0x10000u + uint64_t{pitch} * height * b + 1) << b << ' ' << index;
          ASSERT_EQ(address % b, 0u);
          // Each address is a multiple of b, so two elements can overlap only at equal addresses,
          // and a set is enough to find that.
          ASSERT_TRUE(seen.insert(address).second) << b << ' ' << index << " at " << x << ',' << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vek::vorn
