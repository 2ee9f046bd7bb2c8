/*
 * Checks the counter record that BuildCounterInfo lays out, and where HwCounterSampler looks for
 * each counter's result. The first test treats the record as raw bytes and reads it back at fixed
 * offsets through Word and Text, so a shifted field fails even if writer and reader agree on a
 * struct. The second needs a live context, because the sampler is built on its hardware object.
 */
#include <cstring>

#include "context/headless.h"
#include "trace/servers/counter_sampler.h"
#include "trace/servers/counter_server.h"

namespace vek::test {
namespace {

// Copies the bytes because the offset need not suit the alignment of a uint32_t. Nothing checks
// the range: offset + 4 must lie within the record.
uint32_t Word(const std::vector<std::byte>& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The limit of 64 is the width of a name field, so a name that fills it without a closing zero
// does not run on into the words behind it.
std::string Text(const std::vector<std::byte>& bytes, size_t offset) {
  const auto* start = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(start, strnlen(start, 64));
}

struct InfoCase {
  bool fullSet;
  bool newer;
  const char* setName;
  uint32_t count;
  const char* last;
};

constexpr InfoCase kInfoCases[] = {
    {false, false, "ISV", 9, "Overdraw"},
    {false, true, "ISV", 17, "TopZ Reject Rate"},
    {true, true, "Tovan", 20, "TC_TOTAL_PIXELS"},
    {true, false, "Dorvix", 13, "VORN_ZB_PIX_FAIL_Z_TST"},
};

TEST(CounterInfo, NamesTheSetOfEachGeneration) {
  for (const InfoCase& c : kInfoCases) {
    const std::vector<std::byte> record = trace::BuildCounterInfo(c.fullSet, c.newer);
    ASSERT_EQ(record.size(), 19844u);
    EXPECT_EQ(Text(record, 0), c.setName);
    EXPECT_EQ(Text(record, 64 + 76 * (c.count - 1)), c.last) << c.setName;
    for (uint32_t i = 0; i < 256; ++i) {
      // Entries of 76 bytes follow the 64-byte set name: 64 bytes of text, then three words. The
      // 256 entries end at 64 + 76 * 256 = 19520, where the four closing words begin.
      const size_t entry = 64 + 76 * i;
      const bool used = i < c.count;
      EXPECT_EQ(Word(record, entry + 64), used ? 3u : 0u) << i;
      EXPECT_EQ(Word(record, entry + 68), 0u) << i;
      EXPECT_EQ(Word(record, entry + 72), used ? 0xFFFFFFFFu : 0u) << i;
      EXPECT_EQ(Text(record, entry).empty(), !used) << i;
    }
    EXPECT_EQ(Word(record, 19520), 0u);
    EXPECT_EQ(Word(record, 19524), c.count);
    EXPECT_EQ(Word(record, 19528), 0u);
    EXPECT_EQ(Word(record, 19532), c.count);
    EXPECT_TRUE(std::all_of(record.begin() + 19536, record.end(), [](std::byte b) { return b == std::byte{0}; }));
  }
  // Both reduced sets begin with the same five names.
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(Text(trace::BuildCounterInfo(false, false), 64 + 76 * i),
              Text(trace::BuildCounterInfo(false, true), 64 + 76 * i));
}

class CounterSampler : public Headless {};

TEST_F(CounterSampler, ReadsEachCounterWhereTheMonitorPacksIt) {
  const context::ContextRoot& root = Use(create());
  // The monitor gives the values in the order of block and then slot; these are the rows in that order.
  constexpr uint32_t kOlderOrder[] = {0, 1, 4, 5, 2, 3, 9, 10, 11, 12, 6, 7, 8};
  // Read as position to row: position 6 holds row 15, so resultPosition(15) must be 6.
  constexpr uint32_t kNewerOrder[] = {0, 1, 2, 3, 4, 5, 15, 16, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 14};
  const std::pair<std::span<const trace::CounterRow>, std::span<const uint32_t>> kTables[] = {
      {trace::kFullOlderCounters, kOlderOrder}, {trace::kFullNewerCounters, kNewerOrder}};
  for (const auto& [rows, order] : kTables) {
    trace::HwCounterSampler sampler(*root.hw, rows);
    ASSERT_EQ(sampler.counterCount(), rows.size());
    for (uint32_t position = 0; position < order.size(); ++position)
      EXPECT_EQ(sampler.resultPosition(order[position]), position) << rows[order[position]].name;
    for (uint32_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(sampler.counterGroup(i), 0u);
      EXPECT_EQ(sampler.counterIndexInGroup(i), i);
    }
    // A frame that was never begun reads 0, and taking it removes nothing.
    EXPECT_EQ(sampler.value(7, 0), 0u);
    EXPECT_EQ(sampler.takeValue(7, 0), 0u);
    // Ending a frame that was never begun has to be harmless too.
    sampler.endFrame(7);
  }
}

}  // namespace
}  // namespace vek::test
