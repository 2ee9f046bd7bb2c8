#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>

/// What the packet printers of both generations share.
namespace vek::pm4 {

inline std::string HexText(const char* format, uint32_t value) {
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

/// An opcode and the name that a printed stream gives it.
template <class Opcode>
struct NamedOpcode {
  Opcode opcode;
  const char* name;
};

/// The name that a generation's list gives an opcode, or its number where the list has none.
template <class Opcode, size_t N>
std::string OpcodeText(const NamedOpcode<Opcode> (&names)[N], Opcode opcode) {
  const auto named = std::ranges::find(names, opcode, &NamedOpcode<Opcode>::opcode);
  return named != std::end(names) ? named->name : HexText("OPCODE_%02X", static_cast<uint32_t>(opcode));
}

/// A line for each packet, with its position. A packet that the stream cuts short is printed as far as it goes.
template <class DataDwordsOf, class PrintOne>
std::string PrintPackets(std::span<const uint32_t> stream, DataDwordsOf dataDwordsOf, PrintOne printOne) {
  std::string text;
  for (size_t position = 0; position < stream.size();) {
    const size_t length = std::min<size_t>(1 + dataDwordsOf(stream[position]), stream.size() - position);
    text += HexText("%5u  ", static_cast<uint32_t>(position)) + printOne(stream.subspan(position, length)) + '\n';
    position += length;
  }
  return text;
}

}  // namespace vek::pm4
