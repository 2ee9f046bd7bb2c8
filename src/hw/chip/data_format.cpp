#include "hw/chip/data_format.h"

namespace vek::yolt {
namespace {

struct Row {
  DataFormat format;
  std::array<uint8_t, 4> widths;
  bool isFloat = false;
  ElementKind kind = ElementKind::Plain;
  uint32_t bits = 0;  ///< Where it is not the sum of the widths.
};

using enum DataFormat;

constexpr Row kRows[] = {
    {X8, {8}},
    {X4Y4, {4, 4}},
    {X2Y3Z3, {2, 3, 3}},
    {X16, {16}},
    {X16Float, {16}, true},
    {X8Y8, {8, 8}},
    {X5Y6Z5, {5, 6, 5}},
    {X5Y5Z6, {5, 5, 6}},
    {X5Y5Z5W1, {5, 5, 5, 1}},
    {X4Y4Z4W4, {4, 4, 4, 4}},
    {X1Y5Z5W5, {1, 5, 5, 5}},
    {X32, {32}},
    {X32Float, {32}, true},
    {X16Y16, {16, 16}},
    {X16Y16Float, {16, 16}, true},
    {X24Y8, {24, 8}},
    {X24Y8Float, {24, 8}, true},
    {X8Y24, {8, 24}},
    {X8Y24Float, {8, 24}, true},
    {X11Y11Z10, {11, 11, 10}},
    {X11Y11Z10Float, {11, 11, 10}, true},
    {X10Y11Z11, {10, 11, 11}},
    {X10Y11Z11Float, {10, 11, 11}, true},
    {X10Y10Z10W2, {10, 10, 10, 2}},
    {X8Y8Z8W8, {8, 8, 8, 8}},
    {X2Y10Z10W10, {2, 10, 10, 10}},
    {X32Y8Float, {32, 8}, true, ElementKind::Plain, 64},
    {X32Y32, {32, 32}},
    {X32Y32Float, {32, 32}, true},
    {X32Y32Raw, {32, 32}},
    {X16Y16Z16W16, {16, 16, 16, 16}},
    {X16Y16Z16W16Float, {16, 16, 16, 16}, true},
    {X32Y32Z32W32, {32, 32, 32, 32}},
    {X32Y32Z32W32Float, {32, 32, 32, 32}, true},
    {Bit, {1}, false, ElementKind::Bits, 8},
    {BitReversed, {1}, false, ElementKind::Bits, 8},
    {PairedGbGr, {8, 8, 8, 8}, false, ElementKind::Paired},
    {PairedBgRg, {8, 8, 8, 8}, false, ElementKind::Paired},
    {SharedExponent, {9, 9, 9, 5}},
    {X8Y8Z8, {8, 8, 8}, false, ElementKind::Expanded, 8},
    {X16Y16Z16, {16, 16, 16}, false, ElementKind::Expanded, 16},
    {X16Y16Z16Float, {16, 16, 16}, true, ElementKind::Expanded, 16},
    {X32Y32Z32, {32, 32, 32}, false, ElementKind::Expanded, 32},
    {X32Y32Z32Float, {32, 32, 32}, true, ElementKind::Expanded, 32},
    {Dxt1, {8, 8, 8, 8}, false, ElementKind::Blocks, 64},
    {Dxt3, {8, 8, 8, 8}, false, ElementKind::Blocks, 128},
    {Dxt5, {8, 8, 8, 8}, false, ElementKind::Blocks, 128},
    {OneChannelBlocks, {8}, false, ElementKind::Blocks, 64},
    {TwoChannelBlocks, {8, 8}, false, ElementKind::Blocks, 128},
};

constexpr ElementFormat Summarise(const Row& row) {
  constexpr uint32_t kBlockWidths[] = {1, 3, 8, 2, 4};
  ElementFormat element;
  element.kind = row.kind;
  element.widths = row.widths;
  element.isFloat = row.isFloat;
  element.blockWidth = kBlockWidths[static_cast<size_t>(row.kind)];
  element.blockHeight = row.kind == ElementKind::Blocks ? 4 : 1;
  uint32_t total = 0;
  for (size_t c = 0; c < 4; ++c) {
    element.offsets[c] = static_cast<uint8_t>(total);
    element.componentCount += row.widths[c] != 0;
    total += row.widths[c];
  }
  element.bitsPerElement = row.bits != 0 ? row.bits : total;
  return element;
}

constexpr auto kByCode = [] {
  std::array<ElementFormat, 64> table{};
  for (const Row& row : kRows) table[static_cast<size_t>(row.format)] = Summarise(row);
  return table;
}();

}  // namespace

ElementFormat BuildElementFormat(DataFormat format) { return kByCode[static_cast<size_t>(format) % kByCode.size()]; }

}  // namespace vek::yolt
