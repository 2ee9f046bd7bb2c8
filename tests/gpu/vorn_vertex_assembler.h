#pragma once

#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hw/chip/vorn/vertex_code.h"

/// Vorn vertex words written by hand from a short text, for tests: registers r (temporaries), s (the second bank),
/// v (inputs), c (constants), o (outputs), a0 (the address register) and k (the kill result that goes nowhere);
/// relative forms c[a0.y+5], c[aL+2], v[aL+1] and o[aL+1]. A swizzle lists x, y, z, w, 0 or 1 for each channel; a
/// '-' before one negates it.
namespace vek::test::vorn_vertex {

using namespace vek::vorn::vertex;

inline unsigned Number(std::string_view text) { return static_cast<unsigned>(std::stoul(std::string(text))); }

inline void ReadSwizzle(std::string_view swizzle, Selects& selects, uint8_t& negates) {
  negates = 0;
  unsigned c = 0;
  for (size_t i = 0; i < swizzle.size() && c < 4; ++i, ++c) {
    if (swizzle[i] == '-') {
      negates |= 1u << c;
      ++i;
    }
    const auto at = std::string_view("xyzw01").find(swizzle[i]);
    if (at == std::string_view::npos) throw std::invalid_argument("bad swizzle");
    selects[c] = static_cast<Select>(at);
  }
  for (; c < 4; ++c) {  // A short swizzle repeats its last channel.
    selects[c] = selects[c - 1];
    negates |= static_cast<uint8_t>((negates >> (c - 1) & 1) << c);
  }
}

inline uint32_t Source(std::string_view text) {
  const auto close = text.find(']');
  const auto dot = text.find('.', close == std::string_view::npos ? 0 : close);
  std::string_view name = text.substr(0, dot);
  SourceWord word;
  if (dot != std::string_view::npos) ReadSwizzle(text.substr(dot + 1), word.selects, word.negates);
  const char bank = name[0];
  word.type = bank == 'r'   ? SourceType::Temporary
              : bank == 's' ? SourceType::SecondBank
              : bank == 'v' ? SourceType::Input
                            : SourceType::Constant;
  if (name.size() > 1 && name[1] == '[') {
    const std::string_view index = name.substr(2, name.size() - 3);  // "a0.y+5" or "aL+2"
    const auto plus = index.find('+');
    word.registerNumber = static_cast<uint8_t>(Number(index.substr(plus + 1)));
    if (index[1] == 'L') {
      word.loopRelative = true;
    } else {
      word.addressRelative = true;
      word.addressComponent = static_cast<uint8_t>(std::string_view("xyzw").find(index[3]));
    }
  } else if (bank != '0') {
    word.registerNumber = static_cast<uint8_t>(Number(name.substr(1)));
  }
  return Encode(word);
}

/// The destination fields of an operation word, from a text such as "o1.xw", "s2.y", "o[aL+1].xyzw" or "k".
inline void Destination(std::string_view text, OperationWord& op) {
  const auto dot = text.find('.');
  const std::string_view name = text.substr(0, dot);
  const std::string_view mask = dot == std::string_view::npos ? "xyzw" : text.substr(dot + 1);
  op.writeMask = 0;
  for (char c : mask) op.writeMask |= static_cast<uint8_t>(1u << std::string_view("xyzw").find(c));
  switch (name[0]) {
    case 'r': op.destinationType = DestinationType::Temporary; break;
    case 's': op.destinationType = DestinationType::SecondBank; break;
    case 'v': op.destinationType = DestinationType::Input; break;
    case 'k': op.destinationType = DestinationType::KillResult; return;
    case 'a': op.destinationType = DestinationType::Output; return;  // Only the MOVA opcodes write it.
    default: op.destinationType = DestinationType::Output; break;
  }
  if (name.size() > 1 && name[1] == '[') {
    op.destinationIndexed = true;
    op.destinationRegister = static_cast<uint8_t>(Number(name.substr(name.find('+') + 1, name.size())));
  } else {
    op.destinationRegister = static_cast<uint8_t>(Number(name.substr(1)));
  }
}

struct Options {
  bool clamp = false;
  bool macro = false;
  /// 0 always, 2 where the predicate is false, 3 where it is true: the compiler's predicate modes.
  unsigned predicate = 0;
};

/// An instruction with fewer sources repeats its last source word.
inline Instruction Assemble(uint8_t opcode, bool math, std::string_view destination,
                            std::vector<std::string_view> sources, Options options = {}) {
  OperationWord op{.opcode = opcode, .math = math, .macro = options.macro};
  Destination(destination, op);
  (math ? op.clampMath : op.clampVector) = options.clamp;
  op.predicated = options.predicate >= 2;
  op.runsWhereTrue = options.predicate == 3;
  Instruction instruction{Encode(op), {}};
  for (unsigned s = 0; s < 3; ++s)
    instruction.sources[s] = s < sources.size() ? Source(sources[s]) : instruction.sources[s > 0 ? s - 1 : 0];
  return instruction;
}

inline Instruction Vector(VectorOp op, std::string_view destination, std::vector<std::string_view> sources,
                          Options options = {}) {
  return Assemble(static_cast<uint8_t>(op), false, destination, std::move(sources), options);
}

/// The math unit reads its first operand from word 1's w select and its second from word 2's x select: the text
/// gives one channel for each, which is replicated.
inline Instruction Math(MathOp op, std::string_view destination, std::vector<std::string_view> sources,
                        Options options = {}) {
  return Assemble(static_cast<uint8_t>(op), true, destination, std::move(sources), options);
}

inline std::vector<uint32_t> Words(std::span<const Instruction> code) {
  std::vector<uint32_t> words(4 * code.size());
  std::memcpy(words.data(), code.data(), code.size_bytes());
  return words;
}

/// Source word 3 of a packed instruction: a math operation on one register into one channel of s0-s3.
inline uint32_t Scalar(MathOp op, std::string_view destination, std::string_view source, Select first, Select second,
                       bool negateFirst = false, bool absolute = false) {
  const SourceWord read = Decode<SourceWord>(Source(source));
  OperationWord into;
  Destination(destination, into);
  ScalarWord word{.type = read.type,
                  .absolute = absolute,
                  .registerNumber = read.registerNumber,
                  .firstSelect = first,
                  .secondSelect = second,
                  .destinationRegister = into.destinationRegister,
                  .negateFirst = negateFirst,
                  .destinationChannel = static_cast<uint8_t>(std::countr_zero(into.writeMask))};
  word.setOpcode(op);
  return Encode(word);
}

inline Instruction Packed(Instruction vector, uint32_t scalar) {
  vector.operation |= Encode(OperationWord{.packed = true});
  vector.sources[2] = scalar;
  return vector;
}

/// A program laid out as the assembler lays it out: fillers keep the flow records' boundaries apart, and a record's
/// indices follow the instruction count as it stood.
class ProgramBuilder {
 public:
  ProgramBuilder& add(const Instruction& instruction) {
    advance(Event::Instruction);
    code.push_back(instruction);
    return *this;
  }

  ProgramBuilder& loop(uint32_t constant, const std::function<void()>& body) {
    advance(Event::RecordStart);
    const size_t record = open({0, 0, FlowKind::Loop, constant, count() - 2, 0, 0});
    body();
    advance(Event::ConstructEnd);
    flow[record].end = count() - 2;
    return *this;
  }

  /// Without `otherwise` the branch has no else part.
  ProgramBuilder& branch(uint32_t constant, bool skipWhen, const std::function<void()>& then,
                         const std::function<void()>& otherwise = {}) {
    advance(Event::RecordStart);
    const size_t record = open({skipWhen ? 1u : 0u, 0, FlowKind::StaticBranch, constant, count() - 2, 0, 0});
    then();
    if (otherwise) {
      advance(Event::RecordStart);
      flow[record].elseStart = count() - 2;
      otherwise();
    }
    flow[record].end = count();
    if (flow[record].elseStart == 0) flow[record].elseStart = flow[record].first;
    advance(Event::ConstructEnd);
    return *this;
  }

  uint32_t count() const { return static_cast<uint32_t>(code.size()); }

  std::vector<Instruction> code;
  std::vector<FlowRecord> flow;

 private:
  enum class Event { Instruction, ConstructEnd, RecordStart };

  size_t open(const FlowRecord& record) {
    flow.push_back(record);
    return flow.size() - 1;
  }

  /// The next state and the fillers to add (negative: to take back) for each event in each state.
  void advance(Event event) {
    struct Cell {
      int next, fillers;
    };
    static constexpr Cell kTable[3][5] = {
        {{1, 0}, {2, 0}, {2, 0}, {2, -1}, {2, -1}},
        {{-1, 0}, {-1, 0}, {3, 1}, {3, 1}, {3, 1}},
        {{4, 3}, {4, 2}, {4, 1}, {4, 1}, {4, 1}},
    };
    const Cell cell = kTable[static_cast<int>(event)][state_];
    state_ = cell.next < 0 ? 2 : cell.next;
    if (cell.fillers > 0) code.insert(code.end(), cell.fillers, kFiller);
    if (cell.fillers < 0) code.resize(code.size() - 1);
  }

  int state_ = 0;
};

}  // namespace vek::test::vorn_vertex
