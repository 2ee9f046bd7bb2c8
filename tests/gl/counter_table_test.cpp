#include <cstdio>
#include <span>
#include <string>

#include "base/text.h"
#include "support/debug_output.h"
#include "support/gl_fixture.h"
#include "support/sanitizer.h"

namespace vek::test {
namespace {

constexpr char kTable[] = "c:/perfcount.txt";

/// Frame f draws one rectangle as high as the window and 8 × (f mod 4 + 1) pixels wide, so that each interval of the
/// table has a count of its own.
uint32_t WidthOf(uint32_t frame) { return 8 * (frame % 4 + 1); }

class CounterTable : public ManualGlTest {
 protected:
  /// The blocks and counts below are the newer generation's; the older one's has a test of its own.
  CounterTable() { options.adapter = "yolt"; }

  void openWith(uint32_t first, uint32_t last, uint32_t step, const std::string& selections) {
    options.privateSettings = "<PerfCounterState>1</PerfCounterState><PerfCounterStartFrame>" + std::to_string(first) +
                              "</PerfCounterStartFrame><PerfCounterLastFrame>" + std::to_string(last) +
                              "</PerfCounterLastFrame><PerfCounterFrequency>" + std::to_string(step) +
                              "</PerfCounterFrequency>" + selections;
    open();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, options.width, 0, options.height, -1, 1);
  }

  void present(uint32_t frames) {
    for (uint32_t frame = 0; frame < frames; ++frame) {
      glRectf(0, 0, static_cast<float>(WidthOf(frame)), static_cast<float>(options.height));
      SwapBuffers(dc);
    }
  }

  std::optional<std::string> table() const { return platform::ReadFile(*platform::HostPath(kTable)); }
};

std::string Cell(const char* format, auto value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

/// A column of the table, and the work that its counter counts: draws, vertices, primitives or fragments.
struct Column {
  const char* name;
  uint32_t kind;
};

/// The table of the frames from 100 to 130, sampled every 10 frames, for a window of `width` × `height`.
std::string TableOf(std::span<const Column> columns, uint32_t width, uint32_t height) {
  std::string expected = "\n" + Cell("%-16s", "Frame");
  for (const Column& column : columns) expected += ", " + Cell("%-16s", column.name);
  for (uint32_t row = 0; row < 3; ++row) {
    // The interval that begins at the present of frame s holds the draws of frames s + 1 to s + 10, and the copies
    // of their presents, each a draw of two triangles over the whole window.
    const uint32_t start = 100 + 10 * row;
    uint32_t fragments = 0;
    for (uint32_t frame = start + 1; frame <= start + 10; ++frame) fragments += (WidthOf(frame) + width) * height;
    const uint32_t work[] = {20, 80, 40, fragments};
    expected += "\n" + Cell("%-16u", start);
    for (const Column& column : columns) expected += ", " + Cell("%-16u", work[column.kind]);
  }
  return expected;
}

TEST_F(CounterTable, HoldsTheCountsOfEachInterval) {
  // Counter n counts draws, vertices, primitives or fragments by n modulo 4; CP has a single slot.
  openWith(100, 130, 10, "<CP_0>4</CP_0><CP_1>-1</CP_1><PA_2>7</PA_2>");
  present(140);
  constexpr Column kColumns[] = {{"CP_04", 0}, {"PA_007", 3}};
  EXPECT_EQ(table(), TableOf(kColumns, options.width, options.height));
}

TEST_F(CounterTable, TheOlderGenerationCountsAsTheNewerDoes) {
  options.adapter = "60:4";
  openWith(100, 130, 10, "<RBBM_1>4</RBBM_1><VAP_0>9</VAP_0><US_1>6</US_1><RB3D_0>7</RB3D_0>");
  present(140);
  constexpr Column kColumns[] = {{"RBBM_04", 0}, {"VAP_09", 1}, {"US_06", 2}, {"RB3D_07", 3}};
  EXPECT_EQ(table(), TableOf(kColumns, options.width, options.height));
}

TEST_F(CounterTable, TheOlderGenerationNamesOnlyItsOwnBlocks) {
  // TD0 is a block of the newer generation's list only, at a row past the end of the older one's.
  options.adapter = "vorn";
  openWith(0, 0, 1, "<RBBM_1>4</RBBM_1><TD0_0>4</TD0_0>");
  present(2);
  EXPECT_EQ(table(), "\n" + Cell("%-16s", "Frame") + ", " + Cell("%-16s", "RBBM_04"));
}

struct OffCase {
  const char* name;
  uint32_t first, last, step;
  bool allCounters;  ///< Every slot of the sixteen memory blocks, rather than one counter.
  const char* message;
};

class CounterTableOff : public CounterTable, public testing::WithParamInterface<OffCase> {};

TEST_P(CounterTableOff, WritesNothingAndSaysWhy) {
  const OffCase& c = GetParam();
  std::string selections = "<CP_0>4</CP_0>";
  if (c.allCounters) {
#ifdef VEK_UNDER_A_SANITIZER
    GTEST_SKIP() << "a sanitizer stops the process at an allocation this large";
#endif
    // Where every allocation is granted, the table would be made and filled.
    if (std::FILE* mode = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
      const int always = std::fgetc(mode) == '1';
      std::fclose(mode);
      if (always) GTEST_SKIP() << "memory is overcommitted without a bound";
    }
    for (int block = 0; block < 16; ++block)
      for (int slot = 0; slot < 8; ++slot) selections += Format("<MC%d_%d>1</MC%d_%d>", block, slot, block, slot);
  }
  DebugOutput output;
  openWith(c.first, c.last, c.step, selections);
  present(8);
  EXPECT_EQ(table(), std::nullopt);
  const std::string text = output.text();
  EXPECT_NE(text.find(std::string("The counter table is off: ") + c.message + '\n'), std::string::npos) << text;
}

constexpr OffCase kOffCases[] = {
    {"noFrequency", 1, 5, 0, false, "PerfCounterFrequency is 0"},
    {"lastBeforeFirst", 5, 2, 1, false, "PerfCounterLastFrame 2 comes before PerfCounterStartFrame 5"},
    // 2^32 rows of 129 counters, eight bytes each: more than any machine has.
    {"tooManyRows", 0, 4294967295, 1, true,
     "4294967295 rows of 129 counters from frame 0 to 4294967295 every 1 do not fit in memory"},
};

INSTANTIATE_TEST_SUITE_P(, CounterTableOff, testing::ValuesIn(kOffCases), [](auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
