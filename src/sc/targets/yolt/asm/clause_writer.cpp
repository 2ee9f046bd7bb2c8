/*
 * Gathers machine groups and fetches into clauses, and passes each clause to the code buffer once
 * it is closed. addGroup and addFetches take the work in and first close the open clause if the
 * new work is of the other kind or does not fit, so groups and fetches are never held together.
 * Groups wait unencoded, because the constant windows they share may still change; closeAlu
 * encodes them against the final windows. Windows, loaded addresses and the predicate state last
 * for one ALU clause. Whatever is still held is written only by close, so the last clause needs a
 * call to it.
 */
#include "sc/targets/yolt/asm/clause_writer.h"

#include <algorithm>

#include "sc/compiler_context.h"
#include "sc/targets/yolt/yolt_compiler.h"
#include "sc/targets/yolt/yolt_target_info.h"

namespace vek::sc {
namespace {

using namespace yolt;
using Kind = MachineOperand::Kind;

constexpr size_t kMaxClauseGroups = 32;

// A relative destination gives false, as its register is not known here; where such a write
// matters, the caller has to test destRelative itself.
bool Writes(const MachineOp& op, int reg, int channel) {
  return op.word.write && !op.word.destRelative && op.word.destRegister == reg && op.word.destChannel == channel;
}

/// An instruction is in the scalar slot only if its channel does not ascend, so its own slot must not stay empty.
void AddFiller(MachineGroup& group, AluLayout layout) {
  const auto& scalar = group.slots[kScalarSlot];
  if (!scalar || ScalarOnly(scalar->info(), layout)) return;
  const uint8_t channel = scalar->word.destChannel;
  const AluSource previous{select::kPreviousVector, channel};
  // The filler reads the previous vector result in both sources, so it adds no register read to
  // the group.
  if (!group.slots[channel]) group.slots[channel] = {{.destChannel = channel, .sources = {previous, previous}}};
}

// One unit for each filled slot and one for each pair of literals, rounded up: four operations
// with three literals take 4 + 2 = 6. Fillers count too, so they must be in place before this is
// called.
unsigned UnitsOf(const MachineGroup& group) {
  const auto used = std::count_if(group.slots.begin(), group.slots.end(), [](auto& slot) { return slot.has_value(); });
  return static_cast<unsigned>(used + DivideRoundingUp(group.literals.size(), 2));
}

// The word has a single index mode for its destination and sources, so the highest enumerator
// among them stands for the whole operation.
Relative IndexOf(const MachineOp& op) {
  Relative relative = op.destRelative;
  for (const MachineOperand& operand : op.sources()) relative = std::max(relative, operand.relative);
  return relative;
}

}  // namespace

bool ClauseWriter::hasRoomFor(const MachineGroup& group) const {
  // At worst: five slots and two literal pairs, behind an address load of three units and a predicate restore.
  constexpr unsigned kGroupUnits = 7, kPreludeUnits = 4, kPreludeGroups = 2;
  // The prelude is counted in full even if its address or predicate is already loaded. With it, a
  // clause may hold at most 29 groups beforehand (29 + 1 + 2 = 32), without it 31.
  const bool prelude = group.address || std::any_of(group.slots.begin(), group.slots.end(), [](auto& op) {
                         return op && op->word.predicate != PredicateSelect::Always;
                       });
  // The trial reservation works on a copy; the clause's own windows change only in append.
  ConstantWindows windows = windows_;
  return units_ + kGroupUnits + prelude * kPreludeUnits <= kMaxClauseUnits &&
         groups_.size() + 1 + prelude * kPreludeGroups <= kMaxClauseGroups &&
         ReserveWindows(group, compiler_.targetInfo(), windows);
}

// The order matters: closing forgets the predicate and the addresses, so it must come before the
// tests for what is loaded. The loads then go in as groups of their own ahead of the group that
// needs them.
void ClauseWriter::addGroup(MachineGroup group, std::optional<MachineOperand> counter) {
  if (hasOpenFetches() || !hasRoomFor(group)) close();
  if (counter && !predicateLoaded_) {
    append(MachineGroup::of({{.op = AluOp::PredSetRestore, .updatePredicate = true}, {*counter}}));
  }

  const int addressChannel = group.address ? loadAddress(*group.address) : 0;
  group.forEachOp([&](MachineOp& op, unsigned) {
    // Looked up by the value of Relative, so the entries must keep that enum's order. The entry
    // for Address is not used, since its mode depends on the channel that was loaded.
    constexpr IndexMode kModes[] = {IndexMode::AddressX, IndexMode::AddressX, IndexMode::Loop, IndexMode::Global,
                                    IndexMode::GlobalAddressX};
    const Relative index = IndexOf(op);
    op.word.indexMode =
        index == Relative::Address ? static_cast<IndexMode>(addressChannel) : kModes[ToUnderlying(index)];
  });
  append(std::move(group));
}

/// The four channels of the address register serve as a cache. Only x can index registers.
int ClauseWriter::loadAddress(const AddressValue& value) {
  const auto loaded = std::find(addresses_.begin(), addresses_.end(), value);
  if (loaded != addresses_.end()) return static_cast<int>(loaded - addresses_.begin());

  // Floor loads go round the channels x, y, z, w and then x again, replacing what was there; other
  // loads take x. A group has one address, so a load cannot evict another that the same group
  // needs.
  const int channel = value.load == AluOp::MovaFloor ? nextAddressChannel_++ % kChannels : kX;
  MachineGroup load =
      MachineGroup::of({{.op = value.load, .destChannel = static_cast<uint8_t>(channel)}, {value.index}});
  if (value.load == AluOp::MovaGprInt && compiler_.traits().needsBothAddressLoads) {
    load.slots[kX] = {{.op = AluOp::MovaInt}, {value.index}};
  }
  append(std::move(load));
  addresses_[channel] = value;
  return channel;
}

// Never closes the clause, so addGroup must have made room. Forwarding comes before the read check
// because it frees bank reads, and the filler before the unit count because it takes a slot.
void ClauseWriter::append(MachineGroup group) {
  forwardPreviousResults(group);
  AddFiller(group, compiler_.aluLayout());
  const bool fits = ReserveWindows(group, compiler_.targetInfo(), windows_) &&
                    FitReads(group, compiler_.constantReads()) == ReadFit::Fits;
  if (!fits) compiler_.context().raiseError(CompileError::Internal);

  forgetOverwrittenAddresses(group);
  group.forEachOp([&](MachineOp& op, unsigned) {
    // An update that also changes the execute mask leaves the flag false, so the next group that
    // comes with a counter restores the predicate first.
    if (op.word.updatePredicate) predicateLoaded_ = !op.word.updateExecuteMask;
  });
  units_ += UnitsOf(group);
  groups_.push_back(std::move(group));
}

/// A forwarded result saves a bank read. It is there in every lane, so it differs from the register in the lanes
/// that a predicate kept from writing.
void ClauseWriter::forwardPreviousResults(MachineGroup& group) const {
  if (groups_.empty()) return;
  const auto& previous = groups_.back().slots;
  group.forEachOp([&](MachineOp& op, unsigned) {
    for (MachineOperand& operand : op.sources()) {
      for (unsigned slot = 0; slot < kSlotCount && operand.kind == Kind::Register && operand.relative == Relative::None;
           ++slot) {
        if (!previous[slot] || !Writes(*previous[slot], operand.number, operand.channel)) continue;
        const MachineOp& writer = *previous[slot];
        // An unpredicated writer can feed any reader; a predicated one feeds only a reader under
        // the same predicate, which runs in just the lanes that were written.
        if (writer.word.predicate != PredicateSelect::Always && writer.word.predicate != op.word.predicate) continue;
        const bool reduces = writer.info().unit == Unit::Reduction && writer.word.op != AluOp::Cube;
        operand.kind = Kind::Previous;
        // Reductions other than Cube are read back from x, whichever slot matched. For the rest
        // the slot number is kept, and encode turns it into a select and a channel.
        operand.number = reduces ? kX : slot;
      }
    }
  });
}

// The address channel keeps its value, but the entry would now name a register with different
// contents, and a later lookup would match wrongly. A relative write may hit any register, so it
// drops every entry indexed by one.
void ClauseWriter::forgetOverwrittenAddresses(const MachineGroup& group) {
  for (auto& address : addresses_) {
    if (!address || address->index.kind != Kind::Register) continue;
    const bool overwritten = std::any_of(group.slots.begin(), group.slots.end(), [&](auto& op) {
      return op && (op->word.destRelative || Writes(*op, address->index.number, address->index.channel));
    });
    if (overwritten) address.reset();
  }
}

/// A window can still grow downwards while its clause is open, so cached constants get their selects last.
AluSource ClauseWriter::encode(const MachineOperand& operand) const {
  int select = operand.number;
  int channel = operand.channel;
  if (operand.kind == Kind::Literal || operand.kind == Kind::Placeholder) select = select::kLiteral;
  if (operand.kind == Kind::Constant) select += select::kConstantFile;
  if (operand.kind == Kind::Previous) {
    select = operand.number == kScalarSlot ? select::kPreviousScalar : select::kPreviousVector;
    channel = operand.number % kChannels;
  }
  // The banks run downwards without stopping at a match, so the lowest matching bank wins. With a
  // base of 32 in bank 1, constant 40 becomes kCacheBank0 + kCacheBankSize + 8.
  for (int bank = std::ssize(windows_) - 1; bank >= 0 && operand.kind == Kind::Cached; --bank) {
    const ConstantLine& line = windows_[bank];
    if (line.buffer < 0 || operand.number < line.base || operand.number >= line.base + line.size) continue;
    if (line.buffer == operand.buffer || compiler_.targetInfo().constantBuffersRelated(line.buffer, operand.buffer)) {
      select = select::kCacheBank0 + bank * select::kCacheBankSize + operand.number - line.base;
    }
  }
  return {static_cast<uint16_t>(select), static_cast<uint8_t>(channel), operand.negate, operand.absolute,
          operand.relative != Relative::None};
}

void ClauseWriter::writeGroup(MachineGroup& group) {
  unsigned lastSlot = 0;
  group.forEachOp([&](MachineOp&, unsigned slot) { lastSlot = slot; });
  group.forEachOp([&](MachineOp& op, unsigned slot) {
    for (size_t i = 0; i < op.sources().size(); ++i) op.word.sources[i] = encode(op.operands[i]);
    op.word.last = slot == lastSlot;
    code_.addAluUnit(op.word);
  });
  for (const auto& literal : group.literals) literal ? code_.addLiteral(*literal) : code_.addPlaceholder();
  // Literals are laid out in pairs, so an odd count is padded, which agrees with the rounding in
  // UnitsOf.
  if (group.literals.size() % 2) code_.addLiteral(0);
}

void ClauseWriter::closeAlu(AluClauseOp op) {
  AluClauseWord word{.op = op, .wholeQuad = wholeQuad};
  for (MachineGroup& group : groups_) {
    writeGroup(group);
    group.forEachOp([&](MachineOp& member, unsigned) {
      word.usesRelativeAddressing |= IndexOf(member) != Relative::None && member.word.op != AluOp::MovaGprInt;
    });
  }
  for (size_t bank = 0; bank < windows_.size(); ++bank) {
    const ConstantLine& line = windows_[bank];
    if (line.buffer < 0) continue;
    word.windows[bank] = {static_cast<uint8_t>(line.buffer), static_cast<uint8_t>(line.base / kCacheLineConstants),
                          static_cast<uint8_t>(line.size / kCacheLineConstants)};
  }
  const auto& [a, b] = windows_;
  // The ranges are half open: 0 to 32 and 16 to 48 overlap, 0 to 32 and 32 to 64 do not.
  if (b.buffer >= 0 && a.buffer != b.buffer && a.base < b.base + b.size && b.base < a.base + a.size) {
    compiler_.pairResources(a.buffer, b.buffer);
  }
  code_.endAluClause(word);

  groupCount_ += static_cast<int>(groups_.size());
  groups_.clear();
  units_ = 0;
  windows_ = {};
  addresses_ = {};
  nextAddressChannel_ = 0;
  predicateLoaded_ = false;
}

// A fetch that reads a register written by an earlier fetch of the open clause must go into a new
// one. With no fetches open the answer is false, which makes addFetches close any open groups.
bool ClauseWriter::fetchesFit(FlowOp clause, size_t count, std::span<const int> reads) const {
  return hasOpenFetches() && clause == fetchClause_ && fetches_.size() + count <= kMaxClauseFetches &&
         std::none_of(reads.begin(), reads.end(), [&](int reg) { return fetched_[reg]; });
}

void ClauseWriter::addFetches(FlowOp clause, std::span<const FetchInstruction> fetches, std::span<const int> reads,
                              int writes) {
  if (!fetchesFit(clause, fetches.size(), reads)) {
    close();
    // Reset only after close, which still needs the old value for the clause it writes.
    validPixelsOnly = true;
  }
  fetchClause_ = clause;
  fetches_.insert(fetches_.end(), fetches.begin(), fetches.end());
  if (writes >= 0) fetched_.set(writes);
}

// The operation applies only to an ALU clause; with nothing held the call does nothing.
void ClauseWriter::close(AluClauseOp op) {
  if (!groups_.empty()) closeAlu(op);
  if (fetches_.empty()) return;
  code_.addFetchClause({.op = fetchClause_, .validPixelMode = validPixelsOnly && fetchClause_ == FlowOp::TextureClause},
                       fetches_);
  fetches_.clear();
  fetched_.reset();
}

}  // namespace vek::sc
