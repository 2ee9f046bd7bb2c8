/*
 * Turns a program's words into a text listing. The walk takes the flow section in order, unpacks
 * each pair of words and hands the result to the print overload for its type; for a clause, that
 * overload also lists the fetches or ALU groups at the clause's address. Printing feeds back into
 * the walk: a clause address lowers the end of the flow section, and a call target can carry the
 * walk past an end of program. The free functions only build text and share no state.
 */
#include "hw/chip/isa/disassembler.h"

#include <algorithm>
#include <bit>

#include "base/text.h"
#include "hw/chip/isa/fetch_word.h"
#include "hw/chip/isa/flow_word.h"

namespace vek::yolt {
namespace {

// Indexed by a three-bit Select or by a channel number. Select has no enumerator for 6, which
// shows as ?, and 7 is Skip, which shows as _; a shorter string would let an unpacked value index
// past its end.
constexpr char kChannelNames[] = "xyzw01?_";

template <class Op>
std::string NameOf(Op op) {
  if (const OpInfo<Op>* info = Lookup(op)) return info->name;
  return Format("OP%u", unsigned{ToUnderlying(op)});
}

std::string Register(unsigned number, bool relative, const Selects& selects) {
  std::string text = Format("R%u%s.", number, relative ? "[aL]" : "");
  for (Select select : selects) text += kChannelNames[ToUnderlying(select)];
  return text;
}

const char* IndexSuffix(bool relative, IndexMode mode) {
  constexpr const char* kNames[] = {"[a.x]", "[a.y]", "[a.z]", "[a.w]", "[aL]", "[g]", "[g+a.x]", "[?]"};
  return relative ? kNames[ToUnderlying(mode)] : "";
}

std::string SourceValue(const AluSource& source, IndexMode mode, const AluGroup& group) {
  const char channel = kChannelNames[source.channel];
  const char* index = IndexSuffix(source.relative, mode);
  if (source.isRegister()) return Format("R%u%s.%c", source.select, index, channel);
  if (source.isCached()) {
    // Cached selects run through the banks one after another, so the quotient gives the bank and
    // the remainder the constant inside its window.
    const unsigned entry = source.select - select::kCacheBank0;
    return Format("K%u:%u%s.%c", entry / select::kCacheBankSize, entry % select::kCacheBankSize, index, channel);
  }
  if (source.isConstant()) return Format("C%u%s.%c", source.select - select::kConstantFile, index, channel);
  // The channel of a literal source picks one of the group's literals. It is listed both as bits
  // and as a float, so 0x3F800000 reads (0x3F800000, 1).
  const uint32_t literal = group.literals[source.channel];
  switch (source.select) {
    case select::kZero: return "0";
    case select::kOne: return "1.0";
    case select::kIntegerOne: return "1";
    case select::kIntegerMinusOne: return "-1";
    case select::kHalf: return "0.5";
    case select::kLiteral: return Format("(0x%X, %g)", literal, std::bit_cast<float>(literal));
    case select::kPreviousVector: return Format("prev.%c", channel);
    case select::kPreviousScalar: return "prev.t";
    default: return Format("?%u", source.select);
  }
}

// Needs an opcode that has a row in the table, since the result of the lookup is dereferenced at
// once.
std::string AluText(const AluInstruction& instruction, const AluGroup& group) {
  constexpr const char* kPredicates[] = {"", "(?) ", "(!p) ", "(p) "};
  constexpr const char* kModifiers[] = {"", "*2", "*4", "/2"};
  const AluOpInfo& info = *Lookup(instruction.op);
  std::string text = Format("%s%s%s%s ", kPredicates[ToUnderlying(instruction.predicate)], info.name,
                            kModifiers[ToUnderlying(instruction.outputModifier)], instruction.clamp ? "_SAT" : "");
  if (instruction.write) {
    AppendFormat(text, "R%u%s.%c", instruction.destRegister,
                 IndexSuffix(instruction.destRelative, instruction.indexMode), kChannelNames[instruction.destChannel]);
  } else {
    // The underscore holds the destination's place, so what follows the first comma is still the
    // first source.
    text += "_";
  }
  for (const AluSource& source : std::span(instruction.sources).first(info.sourceCount)) {
    const char* bar = source.absolute ? "|" : "";
    AppendFormat(text, ", %s%s%s%s", source.negate ? "-" : "", bar,
                 SourceValue(source, instruction.indexMode, group).c_str(), bar);
  }
  if (instruction.updatePredicate) text += " ->pred";
  if (instruction.updateExecuteMask) text += " ->mask";
  if (instruction.bankSwizzle) AppendFormat(text, " banks%u", instruction.bankSwizzle);
  return text;
}

std::string FetchText(const TextureFetch& fetch) {
  std::string text = Format("%s %s, %s, t%u, s%u", NameOf(fetch.op).c_str(),
                            Register(fetch.destRegister, fetch.destRelative, fetch.destSelects).c_str(),
                            Register(fetch.sourceRegister, fetch.sourceRelative, fetch.sourceSelects).c_str(),
                            fetch.resource, fetch.sampler);
  if (!fetch.normalized[0]) text += " texels";
  // Offsets are listed as stored, in half texels, so a shift of one texel reads as 2.
  if (fetch.offsets != decltype(fetch.offsets){}) {
    AppendFormat(text, " offset(%d, %d, %d)", fetch.offsets[0], fetch.offsets[1], fetch.offsets[2]);
  }
  return text;
}

std::string FetchText(const VertexFetch& fetch) {
  return Format("%s %s, R%u.%c, buffer %u + %u, format %u", NameOf(fetch.op).c_str(),
                Register(fetch.destRegister, fetch.destRelative, fetch.destSelects).c_str(), fetch.sourceRegister,
                kChannelNames[fetch.sourceChannel], fetch.buffer, fetch.byteOffset, fetch.dataFormat);
}

std::string FetchText(const MemoryRead& read) {
  std::string text = Format("READ_MEMORY%u %s, %u", unsigned{ToUnderlying(read.memoryOp)},
                            Register(read.destRegister, read.destRelative, read.destSelects).c_str(), read.base);
  if (read.indexed) AppendFormat(text, " + R%u.%c", read.sourceRegister, kChannelNames[read.sourceChannel]);
  return text;
}

std::string FetchText(const ShareAccess& access) {
  const std::string source = Register(access.sourceRegister, false, access.sourceSelects);
  return access.isRead() ? Format("READ_SHARE R%u mask %X, %s", access.destRegister, access.destMask, source.c_str())
                         : Format("WRITE_SHARE %u, %s", access.writeIndex, source.c_str());
}

class Disassembler {
 public:
  // The division leaves out an odd last word, so run() can read both words at every index below
  // flowEnd_.
  Disassembler(std::span<const uint32_t> program, AluLayout layout)
      : program_(program), layout_(layout), flowEnd_(program.size() / 2) {}

  /// Goes on past the end of the main program for as long as a subroutine has been called but not returned from.
  std::string run() {
    // flowEnd_ is read afresh on each pass because printing may lower it. If instruction 0 starts
    // a clause at unit 4, only indexes 0 to 3 are listed, and the clause's words are not taken for
    // flow instructions.
    for (size_t index = 0; index < flowEnd_; ++index) {
      const FlowInstruction instruction = UnpackFlow({program_[2 * index], program_[2 * index + 1]});
      AppendFormat(text_, "%3zu ", index);
      // Must come before the test that ends the loop, since printing a call is what raises
      // lastCallee_.
      std::visit([&](const auto& word) { print(word); }, instruction);
      const auto* control = std::get_if<ControlWord>(&instruction);
      if (EndsProgram(instruction)) text_ += "    END\n";
      // With a call to 6 and an end of program at 4, the walk continues to the first return or end
      // at 6 or later. Without a call, lastCallee_ is 0 and the first of either stops it.
      if ((EndsProgram(instruction) || (control && control->op == FlowOp::Return)) && index >= lastCallee_) break;
    }
    // Moves the listing out, so an object is good for one run.
    return std::move(text_);
  }

 private:
  // Cuts a clause to the words that the program holds, and notes that the flow section ends no
  // later than the clause starts. Address and length count units of two words: in a program of 20
  // words, address 8 with 4 units gives words 16 to 19 rather than 8 words. An address past the
  // end gives an empty span.
  std::span<const uint32_t> clauseWords(size_t address, size_t units) {
    flowEnd_ = std::min(flowEnd_, address);
    const auto rest = program_.subspan(std::min(2 * address, program_.size()));
    return rest.first(std::min(2 * units, rest.size()));
  }

  void print(const ControlWord& word) {
    constexpr const char* kConditions[] = {"", " if any", " unless b", " if b"};
    text_ += NameOf(word.op);
    if (HasFlowTarget(word.op)) AppendFormat(text_, " @%u", word.address);
    text_ += kConditions[ToUnderlying(word.condition)];
    // Relies on the two boolean conditions being the last enumerators. BooleanTrue with constant 5
    // reads "if b5".
    if (word.condition >= JumpCondition::BooleanFalse) AppendFormat(text_, "%u", word.constant);
    if (word.op == FlowOp::LoopStart || word.op == FlowOp::LoopStartWithoutIndex) {
      AppendFormat(text_, " i%u", word.constant);
    }
    if (word.popCount) AppendFormat(text_, " pop %u", word.popCount);
    text_ += word.validPixelMode ? " valid-pixel\n" : "\n";

    // The highest target is kept, so that a later call to a lower address does not cut off a
    // subroutine further on.
    if (word.op == FlowOp::Call) lastCallee_ = std::max<size_t>(lastCallee_, word.address);
    if (word.op != FlowOp::TextureClause && word.op != FlowOp::VertexClause) return;
    // A lastFetch of 2 means three fetches, which are six units or twelve words. A fetch that the
    // program's end cuts short is dropped.
    for (auto w = clauseWords(word.address, kFetchUnits * (word.lastFetch + 1)); w.size() >= 4; w = w.subspan(4)) {
      const auto describe = [](const auto& fetch) { return FetchText(fetch); };
      AppendFormat(text_, "        %s\n", std::visit(describe, UnpackFetch({w[0], w[1], w[2], w[3]})).c_str());
    }
  }

  void print(const AluClauseWord& word) {
    text_ += NameOf(word.op);
    for (unsigned bank = 0; bank < word.windows.size(); ++bank) {
      const CacheWindow& window = word.windows[bank];
      if (window.lineCount == 0) continue;
      AppendFormat(text_, " K%u=cb%u[%u,+%u]", bank, window.buffer, window.firstLine * kCacheLineConstants,
                   window.lineCount * kCacheLineConstants);
    }
    text_ += word.wholeQuad ? " whole-quad\n" : "\n";

    // Groups differ in length, so each must be read to find the next. Their numbers run on from
    // clause to clause.
    for (auto words = clauseWords(word.address, word.lastUnit + 1); !words.empty(); ++groupNumber_) {
      const auto group = ReadAluGroup(words, layout_);
      // Without this group's length the start of the next is unknown, so the rest of the clause is
      // given up and the walk resumes with the next flow instruction.
      if (!group) return AppendFormat(text_, "        malformed group at word 0x%08X\n", words[0]);
      std::string label = std::to_string(groupNumber_);
      for (unsigned slot = 0; slot < kSlotCount; ++slot) {
        if (!group->slots[slot]) continue;
        AppendFormat(text_, "%7s %c: %s\n", label.c_str(), "xyzwt"[slot], AluText(*group->slots[slot], *group).c_str());
        // Only the first occupied slot shows the group's number; the field width keeps the others
        // aligned.
        label.clear();
      }
      words = words.subspan(2 * group->units);
    }
  }

  void print(const ExportWord& word) {
    constexpr const char* kTypes[] = {"pixel", "position", "parameter", "?"};
    AppendFormat(text_, "%s %s %u, %s", NameOf(word.op).c_str(), kTypes[ToUnderlying(word.type)], word.base,
                 Register(word.dataRegister, false, word.selects).c_str());
    endTransfer(word.burst);
  }

  void print(const MemoryWord& word) {
    AppendFormat(text_, "%s type %u R%u mask %X, %u", NameOf(word.op).c_str(), unsigned{ToUnderlying(word.type)},
                 word.dataRegister, word.channelMask, word.base);
    if (word.indexed()) AppendFormat(text_, " + R%u.x", word.indexRegister);
    AppendFormat(text_, " size %u", word.arraySize);
    endTransfer(word.burst);
  }

  void endTransfer(unsigned burst) { text_ += burst ? Format(" burst %u\n", burst) : "\n"; }

  std::span<const uint32_t> program_;
  AluLayout layout_;
  // In units of two words: the program's length at first, then the lowest clause address met so
  // far.
  size_t flowEnd_;
  size_t lastCallee_ = 0;
  unsigned groupNumber_ = 0;
  std::string text_;
};

}  // namespace

std::string Disassemble(std::span<const uint32_t> program, AluLayout layout) {
  return Disassembler(program, layout).run();
}

}  // namespace vek::yolt
