// The position split: one forward pass finds the program's structures, one backward walk from the end of the main
// program (through each subroutine once per call) finds what every instruction contributes to, and a last pass keeps
// what is live. The walk follows the text, not the flow: every writer that any path may take is found, so the result
// errs on the side of keeping.
#include "jit/il_analysis.h"

#include <algorithm>
#include <bit>
#include <new>
#include <tuple>

#include "il/opcode.h"

namespace vek::jit {
namespace {

using il::Opcode;

constexpr uint32_t kDeepestStructure = 55;
constexpr uint32_t kDeepestCall = 56;
constexpr uint32_t kNoCall = ~0u;
/// How far back a dot product looks for the rest of its matrix.
constexpr uint32_t kMatrixReach = 9;
/// The walks enter a subroutine at every call, so a program of many nested calls could take them very long: past
/// this many steps the program is left whole.
constexpr uint64_t kStepBudget = uint64_t{1} << 24;

enum PartBit : uint8_t { kPositionPart = 1, kOtherPart = 2 };

enum KindBit : uint8_t { kFlowMember = 1, kReadsSources = 2, kComputes = 4 };

/// Where an instruction sits: its nesting depth, the innermost structure's label, and whether a subroutine holds it.
struct LevelWord {
  uint32_t depth = 0;
  uint32_t label = 0;
  bool inSubroutine = false;
  bool operator==(const LevelWord&) const = default;
};

/// One entry of a use list: an instruction and, for readers, the components of the writer's result it needs.
struct Use {
  int32_t next = -1;
  uint32_t index = 0;
  uint8_t tag = 0;
};

struct Entry {
  uint8_t parts = 0;
  bool skip = false;  ///< Merged into a later matrix product.
  uint8_t kind = 0;
  /// A return that closes its subroutine, or one that ends the main program.
  bool closesSubroutine = false;
  bool endsMain = false;
  LevelWord level;
  uint8_t positionLive = 0;
  uint8_t otherLive = 0;
  /// Temporaries: the components some reader needs. Outputs: the components no later write overwrites.
  uint8_t keep = 0;
  int32_t members = -1;  ///< An opener's else, closer, leaving instructions and, for a subroutine, its calls.
  int32_t readers = -1;
  /// Its writers have been searched for once: a walk through a subroutine visits it again at each call.
  bool searched = false;
};

/// A register range of one file, as an instruction reads or writes it.
struct Span {
  uint32_t file = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  bool contains(uint32_t f, uint32_t index) const { return f == file && index >= first && index - first < count; }
};

/// An instruction that writes one component of one temporary or address register, by the component's key.
struct Writer {
  uint64_t key = 0;
  uint32_t at = 0;
  bool operator<(const Writer& other) const { return key < other.key || (key == other.key && at < other.at); }
};

uint64_t WriterKey(uint32_t file, uint32_t index, unsigned component) {
  return uint64_t{file} << 40 | uint64_t{index} << 2 | component;
}

/// The last place of a sorted list at or before `j`, or -1.
int64_t LastAtOrBefore(const JitVector<uint32_t>& places, int64_t j) {
  const auto after = std::upper_bound(places.begin(), places.end(), static_cast<uint32_t>(j));
  return after == places.begin() ? -1 : int64_t{*(after - 1)};
}

int64_t LastAtOrBefore(const JitVector<Writer>& writers, uint64_t key, int64_t j) {
  const auto after = std::upper_bound(writers.begin(), writers.end(), Writer{key, static_cast<uint32_t>(j)});
  return after == writers.begin() || (after - 1)->key != key ? -1 : int64_t{(after - 1)->at};
}

bool IsOpener(Opcode op) { return op == Opcode::Func || il::OpensIf(op) || il::OpensLoop(op); }

bool IsReturn(Opcode op) {
  return op == Opcode::Ret || op == Opcode::RetDynamic || op == Opcode::RetZero || op == Opcode::RetNonZero;
}

bool IsFlow(const IlInstruction& ins) { return il::Info(ins.opcode).kind == il::OpcodeKind::Flow; }

bool SameRelative(const JitSource& a, const JitSource& b) {
  return a.relative == b.relative && a.relativeRegister == b.relativeRegister && a.relativeBase == b.relativeBase &&
         a.relativeSpan == b.relativeSpan && a.relativeOffset == b.relativeOffset;
}

bool SameModifiers(const JitSource& a, const JitSource& b) {
  return std::tie(a.select, a.negate, a.invert, a.bias, a.doubled, a.sign, a.divide, a.absolute, a.clamp) ==
             std::tie(b.select, b.negate, b.invert, b.bias, b.doubled, b.sign, b.divide, b.absolute, b.clamp) &&
         SameRelative(a, b);
}

bool SameSource(const JitSource& a, const JitSource& b) { return a.operand == b.operand && SameModifiers(a, b); }

/// The same operand but for its register index.
bool SameBesideIndex(const JitSource& a, const JitSource& b) {
  return a.operand.withIndex(0) == b.operand.withIndex(0) && SameModifiers(a, b);
}

/// The registers that the destination may change.
Span DestSpan(const IlInstruction& ins) {
  const JitDest& d = ins.dest;
  if (d.relative != JitRelative::None) return {d.operand.file(), d.relativeBase, d.relativeSpan};
  return {d.operand.file(), d.operand.index(), ins.opcode == Opcode::Transpose ? 4u : 1u};
}

/// Places of the sources that written components `written` read: their own for component-wise opcodes, all of them
/// otherwise; a projective divide also reads the place it divides by.
uint32_t PlacesRead(const IlInstruction& ins, const JitSource& source, uint32_t written) {
  if (IsFlow(ins)) return 1;
  uint32_t places = 0xF;
  switch (il::Info(ins.opcode).kind) {
    case il::OpcodeKind::Lanewise: places = written; break;
    case il::OpcodeKind::Scalar: places = 8; break;
    default:
      if (ins.opcode == Opcode::Dp3) places = 7;
      if (ins.opcode == Opcode::Dp2) places = 3;
      break;
  }
  if (const auto divisor = static_cast<unsigned>(source.divide); divisor && (places & ((1u << divisor) - 1)))
    places |= 1u << divisor;
  return places;
}

/// Calls `read(span, components)` for every register that the instruction reads when it writes `written`.
template <class Read>
void ForEachRead(const IlInstruction& ins, uint32_t written, Read&& read) {
  const auto components = [](const JitSource& source, uint32_t places) {
    uint32_t mask = 0;
    for (unsigned p = 0; p < 4; ++p)
      if ((places >> p & 1) && source.select[p] < 4) mask |= 1u << source.select[p];
    return mask;
  };
  const auto indexRegister = [&](JitRelative relative, JitOperandWord reg) {
    if (relative == JitRelative::Address || relative == JitRelative::Index)
      read(Span{reg.file(), reg.index(), 1}, 1u << reg.component());
  };
  const unsigned count = std::min<unsigned>(ins.sourceCount, ins.source.size());
  for (unsigned s = 0; s < count; ++s) {
    const JitSource& source = ins.source[s];
    const uint32_t file = source.operand.file();
    indexRegister(source.relative, source.relativeRegister);
    const uint32_t places = PlacesRead(ins, source, written);
    if (source.relative != JitRelative::None) {
      read(Span{file, source.relativeBase, source.relativeSpan}, components(source, places));
    } else if (ins.opcode == Opcode::Mmul && s == 1) {
      const il::MatrixControl shape = il::MatrixControl::from(ins.control);
      const uint32_t rowPlaces = (1u << shape.rowLength()) - 1;
      for (unsigned row = 0; row < 4; ++row)
        if (written >> row & 1) read(Span{file, source.operand.index() + row, 1}, components(source, rowPlaces));
    } else if ((ins.opcode == Opcode::Det || ins.opcode == Opcode::Transpose) && s == 0) {
      read(Span{file, source.operand.index(), 4}, components(source, 0xF));
    } else {
      read(Span{file, source.operand.index(), 1}, components(source, places));
    }
  }
  indexRegister(ins.dest.relative, ins.dest.relativeRegister);
  // A conditional move keeps the old value where its condition fails.
  if (ins.opcode == Opcode::Cmov) read(DestSpan(ins), written);
}

/// Whether `ins` may read component mask `components` of register `index` of `file`.
bool MayRead(const IlInstruction& ins, uint32_t file, uint32_t index, uint32_t components) {
  bool reads = false;
  ForEachRead(ins, JitWrittenComponents(ins),
              [&](const Span& span, uint32_t mask) { reads |= span.contains(file, index) && (mask & components); });
  return reads;
}

/// Whether `ins` may change any register that `reader` reads.
bool WritesWhatItReads(const IlInstruction& ins, const IlInstruction& reader) {
  if (IsFlow(ins) || !il::Info(ins.opcode).hasDest) return false;
  const Span written = DestSpan(ins);
  bool hits = false;
  ForEachRead(reader, JitWrittenComponents(reader), [&](const Span& span, uint32_t) {
    if (span.file != written.file) return;
    hits |= span.first < written.first + written.count && written.first < span.first + span.count;
  });
  return hits;
}

/// The one component that a dot product writes, or -1.
int SingleComponent(const IlInstruction& ins) {
  int component = -1;
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = ins.dest.mode(c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode != il::WriteMode::Write || component >= 0) return -1;
    component = static_cast<int>(c);
  }
  return component;
}

bool UsesRelative(const IlInstruction& ins) {
  if (ins.dest.relative != JitRelative::None) return true;
  for (unsigned s = 0; s < std::min<unsigned>(ins.sourceCount, 3); ++s)
    if (ins.source[s].relative != JitRelative::None) return true;
  return false;
}

/// The failure that ends an analysis early; the instructions are untouched.
struct Declined {
  JitResult result;
};

class Analysis {
 public:
  Analysis(JitIlAnalysis& analysis, JitVector<IlInstruction>& code, uint32_t positionIndex, uint32_t positionMask)
      : analysis_(analysis),
        code_(code),
        positionIndex_(positionIndex),
        positionMask_(positionMask),
        entries_(code.size(), Entry{}, JitAllocator<Entry>(*analysis.callbacks)),
        uses_(JitAllocator<Use>(*analysis.callbacks)),
        callMap_(code.size(), kNoCall, JitAllocator<uint32_t>(*analysis.callbacks)),
        outputWrites_(JitAllocator<uint32_t>(*analysis.callbacks)),
        levels_(JitAllocator<Pending>(*analysis.callbacks)),
        calls_(JitAllocator<uint32_t>(*analysis.callbacks)),
        writers_(JitAllocator<Writer>(*analysis.callbacks)),
        lateWriters_(JitAllocator<Writer>(*analysis.callbacks)),
        wideWriters_(JitAllocator<uint32_t>(*analysis.callbacks)),
        exits_(JitAllocator<uint32_t>(*analysis.callbacks)) {}

  void run() {
    findStructures();
    indexWriters();
    walk();
    compact();
  }

 private:
  /// What the backward walk has gathered for one open level.
  struct Pending {
    uint8_t position = 0;
    uint8_t other = 0;
    bool leaves = false;  ///< A break, continue or masked return lies inside.
  };

  static void Decline() { throw Declined{JitResult::Failed}; }
  void step() {
    if (++steps_ > kStepBudget) Decline();
  }

  void add(int32_t& list, uint32_t index, uint8_t tag) {
    for (int32_t at = list; at >= 0; at = uses_[at].next) {
      if (uses_[at].index == index) {
        uses_[at].tag |= tag;
        return;
      }
    }
    uses_.push_back({list, index, tag});
    list = static_cast<int32_t>(uses_.size() - 1);
  }

  /// On a reader's first visit it can only be on a writer's list through this visit's searches, and so at its head.
  void addReader(uint32_t writer, uint32_t reader, uint8_t tag, bool seenBefore) {
    int32_t& list = entries_[writer].readers;
    if (!seenBefore && (list < 0 || uses_[static_cast<uint32_t>(list)].index != reader)) {
      uses_.push_back({list, reader, tag});
      list = static_cast<int32_t>(uses_.size() - 1);
      return;
    }
    add(list, reader, tag);
  }

  template <class Visit>
  void forEach(int32_t list, Visit&& visit) const {
    for (int32_t at = list; at >= 0; at = uses_[at].next) visit(uses_[at]);
  }

  /// The forward pass: each instruction's kind and level, each structure's members, each call's subroutine.
  void findStructures() {
    struct Open {
      int32_t opener;
      uint32_t label;
      bool subroutine;
    };
    JitVector<Open> open(1, Open{-1, 0, false}, JitAllocator<Open>(*analysis_.callbacks));
    uint32_t labels = 0;
    bool inSubroutine = false, mainEnded = false;
    endOfMain_ = static_cast<uint32_t>(code_.size() - 1);
    struct Function {
      uint32_t label, start, end;
    };
    JitVector<Function> functions{JitAllocator<Function>(*analysis_.callbacks)};
    const auto innermost = [&]() -> Entry& {
      if (open.back().opener < 0) Decline();
      return entries_[static_cast<uint32_t>(open.back().opener)];
    };
    for (uint32_t i = 0; i < code_.size(); ++i) {
      const IlInstruction& ins = code_[i];
      Entry& entry = entries_[i];
      const Opcode op = ins.opcode;
      const il::OpcodeInfo& info = il::Info(op);
      if (il::IsBreak(op) || il::IsContinue(op)) {
        entry.kind = ins.sourceCount ? kFlowMember | kReadsSources : kFlowMember;
        add(innermost().members, i, 0);
      } else if (il::IsCall(op)) {
        entry.kind = ins.sourceCount ? kFlowMember | kReadsSources : kFlowMember;
        callMap_[i] = ins.label;
      } else if (op == Opcode::Else) {
        entry.kind = kFlowMember;
        add(innermost().members, i, 0);
        open.back().label = ++labels;
      } else if (op == Opcode::EndIf || op == Opcode::EndLoop) {
        entry.kind = kFlowMember;
        add(innermost().members, i, 0);
        open.pop_back();
      } else if (op == Opcode::EndMain) {
        entry.kind = kFlowMember;
        entry.endsMain = true;
        if (!mainEnded) endOfMain_ = i;
        mainEnded = true;
      } else if (op == Opcode::Func) {
        if (open.size() != 1 || inSubroutine) Decline();
        entry.kind = kFlowMember;
        inSubroutine = true;
        open.back() = {static_cast<int32_t>(i), ++labels, true};
        functions.push_back({ins.label, i, i});
      } else if (IsOpener(op)) {
        entry.kind = ins.sourceCount ? kFlowMember | kReadsSources : kFlowMember;
        open.push_back({static_cast<int32_t>(i), ++labels, inSubroutine});
        if (open.size() - 1 > kDeepestStructure) Decline();
      } else if (IsReturn(op)) {
        entry.kind = ins.sourceCount ? kFlowMember | kReadsSources : kFlowMember;
        const bool top = open.size() == 1;
        if (inSubroutine && top && op == Opcode::Ret) {
          // The outermost return closes the subroutine's text.
          entry.closesSubroutine = true;
          add(innermost().members, i, 0);
          functions.back().end = i;
          open.back().subroutine = false;
          inSubroutine = false;
        } else if (!inSubroutine && top && (op == Opcode::Ret || op == Opcode::RetDynamic)) {
          entry.endsMain = true;
          if (!mainEnded) endOfMain_ = i;
          mainEnded = true;
        } else {
          // Some lanes leave: the structures around are kept, and no write may count as overwritten.
          if (top && !inSubroutine) Decline();
          add(innermost().members, i, 0);
          maskedReturns_ = true;
        }
      } else if (op == Opcode::Switch || op == Opcode::Case || op == Opcode::Default || op == Opcode::EndSwitch) {
        Decline();
      } else if (info.kind == il::OpcodeKind::Flow || op == Opcode::Nop) {
        entry.kind = 0;
      } else {
        if (!info.hasDest) Decline();
        const uint32_t file = ins.dest.operand.file();
        if (file == kOutputFile && ins.dest.relative != JitRelative::None) Decline();
        entry.kind = kReadsSources | kComputes;
      }
      if (open.empty()) Decline();
      entry.level = {static_cast<uint32_t>(open.size() - 1), open.back().label, open.back().subroutine};
    }
    if (open.size() != 1 || inSubroutine) Decline();
    for (uint32_t i = 0; i < code_.size(); ++i) {
      if (callMap_[i] == kNoCall) continue;
      const auto function =
          std::find_if(functions.begin(), functions.end(), [&](const Function& f) { return f.label == callMap_[i]; });
      if (function == functions.end() || function->end == function->start) Decline();
      callMap_[i] = function->end;
      add(entries_[function->start].members, i, 0);
    }
  }

  /// Calls `visit(key)` for each component that instruction `i` writes of a temporary or address register; false
  /// when it may write several registers.
  template <class Visit>
  bool forEachWrittenKey(uint32_t i, Visit&& visit) const {
    const Span dest = DestSpan(code_[i]);
    if (dest.file != kTempFile && dest.file != kAddressFile) return true;
    if (dest.count != 1) return false;
    const uint32_t written = JitWrittenComponents(code_[i]);
    for (unsigned c = 0; c < 4; ++c)
      if (written >> c & 1) visit(WriterKey(dest.file, dest.first, c));
    return true;
  }

  /// The places that a search for one component of one register has to visit: its writers and where the search
  /// leaves the straight text.
  void indexWriters() {
    for (uint32_t i = 0; i < code_.size(); ++i) {
      const IlInstruction& ins = code_[i];
      const Entry& entry = entries_[i];
      if (il::IsCall(ins.opcode) || ins.opcode == Opcode::Func || entry.closesSubroutine) exits_.push_back(i);
      if ((entry.kind & kComputes) && !IsFlow(ins) && !forEachWrittenKey(i, [&](uint64_t key) {
            writers_.push_back({key, i});
          }))
        wideWriters_.push_back(i);
    }
    std::sort(writers_.begin(), writers_.end());
  }

  /// A dot product that became a matrix product writes the components of the products that it took in, still of one
  /// register.
  void indexNewWrites(uint32_t i) {
    forEachWrittenKey(i, [&](uint64_t key) {
      const Writer writer{key, i};
      const auto place = std::lower_bound(lateWriters_.begin(), lateWriters_.end(), writer);
      if (place == lateWriters_.end() || place->key != key || place->at != i) lateWriters_.insert(place, writer);
    });
  }

  int64_t lastPlaceAtOrBefore(uint64_t key, int64_t j) const {
    return std::max({LastAtOrBefore(exits_, j), LastAtOrBefore(wideWriters_, j), LastAtOrBefore(writers_, key, j),
                     LastAtOrBefore(lateWriters_, key, j)});
  }

  /// The step budget counts the instructions that a search passes over as if it had visited each of them, so that
  /// a program is left whole at the same length as ever.
  void passOver(int64_t instructions) {
    steps_ += static_cast<uint64_t>(instructions);
    if (steps_ > kStepBudget) Decline();
  }

  void mark(Entry& entry, uint8_t position, uint8_t other) {
    entry.positionLive |= position;
    entry.otherLive |= other;
    entry.parts |= (position ? kPositionPart : 0) | (other ? kOtherPart : 0);
  }

  void openLevel() {
    levels_.push_back({});
    if (levels_.size() - 1 > kDeepestStructure) Decline();
  }

  /// An opener gives itself and its members what its level gathered, and hands that on to the level around it.
  void closeLevel(uint32_t i) {
    Pending level = levels_.back();
    // A break, continue or masked return changes which lanes run whatever follows it in its structures: every part
    // that keeps any of them keeps it.
    if (level.leaves) level.position = level.other = 0xF;
    Entry& entry = entries_[i];
    mark(entry, level.position, level.other);
    forEach(entry.members, [&](const Use& use) { mark(entries_[use.index], level.position, level.other); });
    levels_.pop_back();
    if (levels_.empty()) Decline();
    levels_.back().position |= level.position;
    levels_.back().other |= level.other;
  }

  /// Steps 1 of the walk for a flow instruction; the answer is the next instruction to visit.
  int64_t visitMember(uint32_t i) {
    const Opcode op = code_[i].opcode;
    Entry& entry = entries_[i];
    int64_t next = int64_t{i} - 1;
    if (il::IsBreak(op) || il::IsContinue(op) || (IsReturn(op) && !entry.closesSubroutine && !entry.endsMain)) {
      levels_.back().leaves = true;
    } else if (il::IsCall(op)) {
      calls_.push_back(i);
      if (calls_.size() > kDeepestCall) Decline();
      next = callMap_[i];
    } else if (op == Opcode::EndIf || op == Opcode::EndLoop || entry.closesSubroutine) {
      openLevel();
      if (op == Opcode::EndLoop) ++loopDepth_;
    } else if (IsOpener(op)) {
      if (op == Opcode::Func) {
        if (calls_.empty()) Decline();
        next = int64_t{calls_.back()} - 1;
        calls_.pop_back();
      }
      closeLevel(i);
      if (il::OpensLoop(op)) {
        if (loopDepth_ == 0) Decline();
        --loopDepth_;
      }
    } else if (entry.endsMain) {
      mark(entry, 0xF, 0xF);
    }
    return next;
  }

  /// Step 2: an output write gives up the components that a later write of the same level overwrites.
  void visitOutputWrite(uint32_t i, uint8_t m) {
    const IlInstruction& ins = code_[i];
    Entry& entry = entries_[i];
    if (loopDepth_ == 0 && !maskedReturns_ && !entry.level.inSubroutine) {
      for (uint32_t j : outputWrites_) {
        if (j == i || !(entries_[j].level == entry.level) || code_[j].opcode == Opcode::Cmov ||
            code_[j].dest.operand.withComponent(0) != ins.dest.operand.withComponent(0))
          continue;
        m &= static_cast<uint8_t>(~JitWrittenComponents(code_[j]));
      }
    }
    entry.keep = m;
    if (ins.dest.operand.index() == positionIndex_ && (m & positionMask_)) {
      mark(entry, m, 0);
      levels_.back().position |= m;
    } else {
      mark(entry, 0, m);
      levels_.back().other |= m;
    }
    if (std::find(outputWrites_.begin(), outputWrites_.end(), i) == outputWrites_.end()) outputWrites_.push_back(i);
  }

  /// Step 3: a temporary or address write is live where its readers are.
  void visitRegisterWrite(uint32_t i, uint8_t m) {
    Entry& entry = entries_[i];
    uint8_t position = 0, other = 0, needed = 0;
    forEach(entry.readers, [&](const Use& use) {
      const Entry& reader = entries_[use.index];
      if (reader.parts & kPositionPart) position |= use.tag;
      if (reader.parts & kOtherPart) other |= use.tag;
      needed |= use.tag;
    });
    // A later iteration may read what this one writes: inside a loop every component counts for both.
    if (loopDepth_) position = other = needed = m;
    entry.keep |= needed & m;
    position &= m;
    other &= m;
    mark(entry, position, other);
    levels_.back().position |= position;
    levels_.back().other |= other;
  }

  /// Step 5: the instruction becomes a reader of every instruction whose result it may read, searching back through
  /// the text and through the subroutines that the calls on the way reach.
  void findWriters(uint32_t i) {
    const IlInstruction& ins = code_[i];
    const uint32_t written = IsFlow(ins) ? 0 : JitWrittenComponents(ins);
    const bool seenBefore = entries_[i].searched;
    ForEachRead(ins, written, [&](const Span& span, uint32_t components) {
      if (!components || (span.file != kTempFile && span.file != kAddressFile)) return;
      if (span.count == 1) {
        for (unsigned s = 0; s < 4; ++s)
          if (components >> s & 1) searchWriters(i, span, 1u << s, true, seenBefore);
      } else {
        searchWriters(i, span, components, false, seenBefore);
      }
    });
    entries_[i].searched = true;
  }

  /// A search for one component of one register (`mayEnd`) goes from place to place of the index and ends at a
  /// whole write of its level; a search of several registers visits every instruction.
  void searchWriters(uint32_t reader, const Span& span, uint32_t components, bool mayEnd, bool seenBefore) {
    const uint64_t key =
        mayEnd ? WriterKey(span.file, span.first, static_cast<unsigned>(std::countr_zero(components))) : 0;
    JitVector<uint32_t> calls = calls_;
    const LevelWord level = entries_[reader].level;
    int64_t j = int64_t{reader} - 1;
    while (j >= 0) {
      if (mayEnd) {
        const int64_t place = lastPlaceAtOrBefore(key, j);
        passOver(j - place);
        if (place < 0) return;
        j = place;
      }
      step();
      const auto at = static_cast<uint32_t>(j);
      const IlInstruction& ins = code_[at];
      const Entry& entry = entries_[at];
      if (entry.skip) {
        --j;
        continue;
      }
      if (il::IsCall(ins.opcode)) {
        calls.push_back(at);
        if (calls.size() > kDeepestCall) Decline();
        j = int64_t{callMap_[at]} - 1;
        continue;
      }
      if (entry.closesSubroutine) return;  // the text of a subroutine, reached without a call
      if (ins.opcode == Opcode::Func) {
        if (calls.empty()) return;
        j = int64_t{calls.back()} - 1;
        calls.pop_back();
        continue;
      }
      if ((entry.kind & kComputes) && !IsFlow(ins)) {
        const Span dest = DestSpan(ins);
        bool reaches = false;
        for (uint32_t r = span.first; r < span.first + span.count && !reaches; ++r)
          reaches = dest.contains(span.file, r);
        const uint32_t tag = JitWrittenComponents(ins) & components;
        if (reaches && tag) {
          addReader(at, reader, static_cast<uint8_t>(tag), seenBefore);
          const bool whole = ins.dest.relative == JitRelative::None && ins.opcode != Opcode::Cmov;
          if (mayEnd && whole && entry.level == level) return;
        }
      }
      --j;
    }
  }

  /// The backward walk from the end of the main program.
  void walk() {
    levels_.push_back({});
    int64_t i = endOfMain_;
    while (i >= 0) {
      step();
      const auto at = static_cast<uint32_t>(i);
      Entry& entry = entries_[at];
      int64_t next = i - 1;
      if (!entry.skip) {
        if (entry.kind & kFlowMember) next = visitMember(at);
        if (entry.kind & kComputes) {
          const uint32_t file = code_[at].dest.operand.file();
          const auto m = static_cast<uint8_t>(JitWrittenComponents(code_[at]));
          if (file == kOutputFile)
            visitOutputWrite(at, m);
          else if (file == kTempFile || file == kAddressFile)
            visitRegisterWrite(at, m);
          if (const uint8_t merged = combineMatrix(at)) {
            entry.keep |= merged;
            if (entry.parts & kPositionPart) entry.positionLive |= merged;
            if (entry.parts & kOtherPart) entry.otherLive |= merged;
          }
        }
        if (entry.kind & kReadsSources) findWriters(at);
      }
      i = next;
      if (i < 0 && !calls_.empty()) Decline();
    }
    if (loopDepth_ != 0) Decline();
  }

  uint8_t readerParts(uint32_t i) const {
    uint8_t parts = 0;
    forEach(entries_[i].readers, [&](const Use& use) { parts |= entries_[use.index].parts; });
    return parts & (kPositionPart | kOtherPart);
  }

  /// Whether dot product `j` can be moved down to `i`: nothing between reads its result, changes what it reads or
  /// writes its component, and no flow lies between.
  bool MovesDown(uint32_t j, uint32_t i, uint32_t p) const {
    const IlInstruction& partner = code_[j];
    const uint32_t file = partner.dest.operand.file(), index = partner.dest.operand.index();
    for (uint32_t k = j + 1; k <= i; ++k) {
      const IlInstruction& between = code_[k];
      if (IsFlow(between) || MayRead(between, file, index, 1u << p) || WritesWhatItReads(between, partner))
        return false;
      if (k < i && DestSpan(between).contains(file, index) && (JitWrittenComponents(between) & (1u << p))) return false;
    }
    return true;
  }

  /// Step 4: single-component dot products of one vector against consecutive registers become one matrix product
  /// at the last of them; the answer is the components that it now writes, or 0.
  uint8_t combineMatrix(uint32_t i) {
    if (!(analysis_.options & kAnalysisMatrixCombining) || (analysis_.options & kAnalysisNoMatrixCombining)) return 0;
    IlInstruction& ins = code_[i];
    if (ins.opcode != Opcode::Dp3 && ins.opcode != Opcode::Dp4) return 0;
    const int c = SingleComponent(ins);
    if (c < 0 || UsesRelative(ins)) return 0;
    const uint8_t flags = readerParts(i);
    struct Partner {
      uint32_t at;
      int component;
    };
    std::array<Partner, 3> partners{};
    unsigned found = 0;
    int sharedPlace = -1, partnerPlace = -1;
    uint32_t set = 1u << c;
    for (uint32_t back = 1; back <= kMatrixReach && back <= i && found < 3; ++back) {
      const uint32_t j = i - back;
      const IlInstruction& other = code_[j];
      if (IsFlow(other)) break;
      const int p = SingleComponent(other);
      if (entries_[j].skip || other.opcode != ins.opcode || p < 0 || (set >> p & 1) || UsesRelative(other) ||
          other.dest.operand != ins.dest.operand || other.dest.saturate != ins.dest.saturate ||
          other.dest.shift != ins.dest.shift || readerParts(j) != flags)
        continue;
      int shared = -1, place = -1;
      for (int a = 0; a < 2 && shared < 0; ++a) {
        for (int b = 0; b < 2 && shared < 0; ++b) {
          const JitSource& row = ins.source[1 - a];
          const JitSource& partnerRow = other.source[1 - b];
          if (SameSource(ins.source[a], other.source[b]) && SameBesideIndex(row, partnerRow) &&
              int64_t{row.operand.index()} - int64_t{partnerRow.operand.index()} == c - p &&
              (sharedPlace < 0 || (a == sharedPlace && b == partnerPlace))) {
            shared = a;
            place = b;
          }
        }
      }
      if (shared < 0 || !MovesDown(j, i, static_cast<uint32_t>(p))) continue;
      sharedPlace = shared;
      partnerPlace = place;
      partners[found++] = {j, p};
      set |= 1u << p;
    }
    if (!found) return 0;
    const JitSource shared = ins.source[sharedPlace];
    JitSource rows = ins.source[1 - sharedPlace];
    if (rows.operand.index() < static_cast<uint32_t>(c)) return 0;
    rows.operand = rows.operand.withIndex(rows.operand.index() - static_cast<uint32_t>(c));
    const uint32_t highest = 31u - static_cast<uint32_t>(std::countl_zero(set));
    using Shape = il::MatrixControl::Shape;
    Shape shape;
    if (ins.opcode == Opcode::Dp4)
      shape = highest == 3 ? Shape::M4x4 : Shape::M4x3;
    else
      shape = highest == 3 ? Shape::M3x4 : highest == 2 ? Shape::M3x3 : Shape::M3x2;
    ins.opcode = Opcode::Mmul;
    ins.control = il::MatrixControl{shape};
    ins.sourceCount = 2;
    ins.source[0] = shared;
    ins.source[1] = rows;
    for (unsigned k = 0; k < 4; ++k) ins.dest.modes[k] = set >> k & 1 ? il::WriteMode::Write : il::WriteMode::Keep;
    for (unsigned k = 0; k < found; ++k) entries_[partners[k].at].skip = true;
    indexNewWrites(i);
    return static_cast<uint8_t>(set);
  }

  /// Keeps what is live, with each write narrowed to what is read, and lists the two parts.
  void compact() {
    analysis_.positionList.clear();
    analysis_.remainingList.clear();
    analysis_.positionUsesComparisons = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < code_.size(); ++i) {
      Entry& entry = entries_[i];
      if (entry.skip || !(entry.positionLive || entry.otherLive)) continue;
      IlInstruction ins = code_[i];
      if (entry.kind & kComputes) {
        for (unsigned c = 0; c < 4; ++c)
          if (!(entry.keep >> c & 1)) ins.dest.modes[c] = il::WriteMode::Keep;
      }
      if ((entry.parts & kPositionPart) && entry.positionLive) {
        analysis_.positionList.push_back(kept);
        analysis_.positionUsesComparisons |= JitPositionComparison(ins);
      }
      if ((entry.parts & kOtherPart) && entry.otherLive) analysis_.remainingList.push_back(kept);
      code_[kept++] = ins;
    }
    code_.resize(kept);
    analysis_.keptCount = kept;
  }

  JitIlAnalysis& analysis_;
  JitVector<IlInstruction>& code_;
  const uint32_t positionIndex_;
  const uint32_t positionMask_;
  JitVector<Entry> entries_;
  JitVector<Use> uses_;
  JitVector<uint32_t> callMap_;
  JitVector<uint32_t> outputWrites_;
  JitVector<Pending> levels_;
  JitVector<uint32_t> calls_;
  JitVector<Writer> writers_;
  /// Sorted as they come: the matrix products made during the walk.
  JitVector<Writer> lateWriters_;
  JitVector<uint32_t> wideWriters_;
  JitVector<uint32_t> exits_;
  uint32_t endOfMain_ = 0;
  uint32_t loopDepth_ = 0;
  uint64_t steps_ = 0;
  bool maskedReturns_ = false;
};

}  // namespace

uint32_t JitWrittenComponents(const IlInstruction& ins) {
  uint32_t mask = 0;
  for (unsigned c = 0; c < 4; ++c) {
    const il::WriteMode mode = ins.dest.mode(c);
    if (mode == il::WriteMode::Keep) continue;
    if (mode == il::WriteMode::Write && ins.opcode == il::Opcode::Crs && c == 3) continue;
    // The cosine and sine go to x and y; z and w keep their values.
    if (mode == il::WriteMode::Write && c > 1 &&
        (ins.opcode == il::Opcode::SinCos || ins.opcode == il::Opcode::SinCosSeries))
      continue;
    if (mode == il::WriteMode::Write && ins.opcode == il::Opcode::Mmul &&
        c >= il::MatrixControl::from(ins.control).rows())
      continue;
    mask |= 1u << c;
  }
  return mask;
}

bool JitReadsRegister(std::span<const IlInstruction> instructions, uint32_t file, uint32_t index, uint32_t components) {
  return std::any_of(instructions.begin(), instructions.end(),
                     [&](const IlInstruction& ins) { return MayRead(ins, file, index, components); });
}

JitIlAnalysis::JitIlAnalysis(const JitCallbacks& callbacks, uint32_t descriptorFlags)
    : options(descriptorFlags & ~uint32_t{kAnalysisMatrixCombining}),
      callbacks(&callbacks),
      positionList(JitAllocator<uint32_t>(callbacks)),
      remainingList(JitAllocator<uint32_t>(callbacks)) {
  if (!(descriptorFlags & kAnalysisNoMatrixCombining)) options |= kAnalysisMatrixCombining;
}

bool JitPositionComparison(const IlInstruction& ins) {
  switch (ins.opcode) {
    case Opcode::BreakC:
    case Opcode::IfC:
    case Opcode::Sgn:
    case Opcode::SampleLodBias: return true;
    case Opcode::Set: return !SameSource(ins.source[0], ins.source[1]);
    default: return false;
  }
}

JitResult JitAnalyseIl(JitIlAnalysis& analysis, JitVector<IlInstruction>& instructions, uint32_t positionIndex,
                       uint32_t positionMask) {
  if (instructions.empty()) return JitResult::Unsupported;
  // The walk works on a copy: the program stays as it was when the analysis gives up.
  JitVector<IlInstruction> work = instructions;
  try {
    Analysis(analysis, work, positionIndex, positionMask).run();
  } catch (const Declined& declined) {
    analysis.positionList.clear();
    analysis.remainingList.clear();
    return declined.result;
  } catch (const std::bad_alloc&) {
    analysis.positionList.clear();
    analysis.remainingList.clear();
    return JitResult::OutOfMemory;
  }
  instructions.swap(work);
  return JitResult::Ok;
}

}  // namespace vek::jit
