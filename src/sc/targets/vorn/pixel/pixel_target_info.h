#pragma once

#include <optional>

#include "sc/ir/instruction.h"
#include "sc/targets/target_info.h"
#include "sc/targets/vorn/pixel/pixel_operations.h"

namespace vek::sc {

class VornPixelCompiler;

/// Pairs an RGB operation with an alpha operation when their sources share the three slots, and brings every
/// instruction into a form that the units run: native source triples, plain texture coordinates and results, and the
/// operations the unit has.
class VornPixelTargetInfo : public TargetInfo {
 public:
  explicit VornPixelTargetInfo(VornPixelCompiler& compiler);

  void finishProgram(FlowGraph& graph) override;
  /// A sum or difference that only one operation reads becomes the pre-subtract of its record.
  void foldOperands(FlowGraph& graph) override;

  void resetGroup() override;
  bool canAddToGroup(IRInst& inst) override;
  void addToGroup(IRInst& inst) override;
  bool isGroupFull() const override;
  bool isGroupEmpty() const override;
  UnitUsage unitUsage(const IRInst& inst) const override;
  bool isChannelMovable(const IRInst& inst) const override { return canMoveResult(inst); }
  bool canMoveResult(const IRInst& inst) const override;
  bool readsAnyChannel(const IRInst& reader, int source) const override;
  int chooseResultChannel(const IRInst& inst) const override;
  bool finishesResultChannels() const override { return true; }
  int finishResultChannel(const IRInst& inst) const override;
  DotPart splitDotProduct(IRInst& dot) override;
  void readSplitProduct(IRInst& dot, const DotPart& part) override;
  bool splitsDotProductsLast() const override { return true; }

  /// Adds what the instruction reads to the slots; false when it does not fit. `Key` names the value of a source.
  template <class Key>
  static bool AddReads(const IRInst& inst, vorn_pixel::SlotAssignment& slots, Key&& key);
  /// A pre-subtract at source i takes slot 0 and slot 1 at the addresses of the components that the lanes read, and
  /// the pre-subtract of the unit that computes each of them.
  template <class Key>
  static bool AddPreSubtractReads(const IRInst& inst, int i, ChannelSet lanes, vorn_pixel::SlotAssignment& slots,
                                  Key&& key);
  /// The key of a value that a source reads before registers are allocated; nothing for one that takes no slot.
  static std::optional<int64_t> ValueKey(const IRInst& def, Swizzle swizzle, bool unified);

 private:
  bool fits(const IRInst& inst, vorn_pixel::Units& units, vorn_pixel::SlotAssignment& slots) const;
  /// Whether the instruction runs as it is in a record of its own.
  bool runsAlone(const IRInst& inst) const;
  bool readersRunWithPreSubtractIn(const IRInst& presub, int channel) const;

  VornPixelCompiler& compiler_;
  vorn_pixel::Units units_;
  vorn_pixel::SlotAssignment slots_;
  bool texture_ = false;
  int members_ = 0;
  /// The colour channel that the next value moved out of w takes.
  mutable int nextColorChannel_ = kZ;
};

/// The unified class's unit: a derivative waits a cycle longer for an operation's result, since it reads the result
/// of every pixel of the quad; blocks are ordered for few registers only when their fetches lie deeper.
class VornPixelTargetInfo2 final : public VornPixelTargetInfo {
 public:
  using VornPixelTargetInfo::VornPixelTargetInfo;

  std::optional<int> edgeLatency(const IRInst& producer, const IRInst& consumer, int source) const override;
  bool selectPriorityMode(const BlockShape& shape) const override;
  int cycleLookahead() const override { return 36; }
};

/// Texture instructions and kills run in the texture phase of their node.
class VornPixelPhaseTracker final : public TargetInfoCompanion {
 public:
  bool isFetchLike(const IRInst& inst) const override;
  bool marksFetchAfterFetchPhase() const override { return true; }
};

/// Lets `user` compute `def`, the sum or difference that only its source i reads, as the unit's pre-subtract on the
/// way in: the pre-subtract, or null with nothing changed where the record could not read it.
IRInst* CombinePreSubtract(IRInst& user, int i, IRInst& def, bool unified);

/// Whether the instruction is written as a record of its own kind.
bool IsPixelTextureInstruction(const IRInst& inst);
/// Whether the instruction becomes code at all.
bool TakesPixelRecord(const IRInst& inst);
/// An operation of one channel that either unit could compute, as far as its own form goes; one that reads a
/// pre-subtract stays in its unit.
bool MayTakeEitherUnit(const IRInst& inst);

template <class Key>
bool VornPixelTargetInfo::AddReads(const IRInst& inst, vorn_pixel::SlotAssignment& slots, Key&& key) {
  const vorn_pixel::Operation* operation = vorn_pixel::OperationOf(inst.op());
  if (!operation) return false;
  const int sources = inst.isExport() ? 1 : inst.numSources();
  // The x, y and z of a slot come from its RGB address and its w from its alpha address, whichever unit reads them.
  for (int i = 1; i <= sources && i <= 3; ++i) {
    const vorn_pixel::Lanes lanes = vorn_pixel::LanesOf(inst, *operation, i);
    const ChannelSet alpha = lanes.alpha >= 0 ? ChannelSet::only(lanes.alpha) : ChannelSet();
    const IRInst* def = inst.sourceDef(i);
    if (def && def->isPresubOp()) {
      if (!AddPreSubtractReads(inst, i, lanes.rgb | alpha, slots, key)) return false;
      continue;
    }
    for (const ChannelSet unitLanes : {lanes.rgb, alpha}) {
      if (unitLanes.empty()) continue;
      const std::optional<vorn_pixel::UnitRead> read = vorn_pixel::ReadOfLanes(inst, i, unitLanes);
      if (!read) return false;
      if (!read->def) continue;
      const std::optional<int64_t> value = key(*read->def, read->addressed);
      if (!value) continue;
      vorn_pixel::SlotAssignment::Read slot{.value = *value};
      for (int component : read->swizzle.components()) (component == kW ? slot.alpha : slot.rgb) = true;
      if ((slot.rgb || slot.alpha) && !slots.add(slot)) return false;
    }
  }
  return true;
}

template <class Key>
bool VornPixelTargetInfo::AddPreSubtractReads(const IRInst& inst, int i, ChannelSet lanes,
                                              vorn_pixel::SlotAssignment& slots, Key&& key) {
  const IRInst& presub = *inst.sourceDef(i);
  const std::optional<vorn_pixel::PreSubtractForm> form = vorn_pixel::PreSubtractFormOf(presub);
  const std::optional<Swizzle> read = vorn_pixel::PreSubtractRead(inst, i, lanes);
  if (!form || !read) return false;
  const ChannelSet components = read->components();
  const bool rgb = components.meets(ChannelSet("xyz")), alpha = components.has(kW);
  std::array<int64_t, 2> values = {vorn_pixel::SlotAssignment::kEmpty, vorn_pixel::SlotAssignment::kEmpty};
  for (int slot = 0; slot < 2; ++slot) {
    const int j = slot == 0 ? form->s0 : form->s1;
    if (j == 0) continue;
    const std::optional<int64_t> value = key(*presub.sourceDef(j), presub.source(j).swizzle);
    if (!value) return false;
    values[static_cast<size_t>(slot)] = *value;
    if (!slots.add({.value = *value, .rgb = rgb, .alpha = alpha, .slot = static_cast<int8_t>(slot)})) return false;
  }
  return (!rgb || slots.addPreSubtract(false, form->op, values[0], values[1])) &&
         (!alpha || slots.addPreSubtract(true, form->op, values[0], values[1]));
}

}  // namespace vek::sc
