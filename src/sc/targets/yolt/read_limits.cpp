/*
 * Decides whether a group's operands can all be fetched in one issue and records how. FitReads
 * first has SettleConstants turn constants into literals or shared reads, changing the operands in
 * place; then BankSearch tries bank swizzles slot by slot and steps back when registers collide.
 * ReserveWindows works separately and claims the cache lines that the group's cached operands
 * need.
 */
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "sc/targets/yolt/machine_group.h"

namespace vek::sc {
namespace {

using Kind = MachineOperand::Kind;

template <class Visit>
void ForEachOperand(MachineGroup& group, Visit visit) {
  group.forEachOp([&](MachineOp& op, unsigned) {
    for (MachineOperand& operand : op.sources()) visit(operand);
  });
}

/// Constants whose value is known become literals while there is room, and share one read for each value after
/// that. Whether a group fits then does not depend on the order of its instructions.
bool SettleConstants(MachineGroup& group, bool constantsInPairs) {
  auto& literals = group.literals;
  // A value that is not in the list gets the list's size, which takeLiteral takes as the sign to
  // append it. Placeholders have no bits, so they share one entry.
  const auto literalIndex = [&](const MachineOperand& operand) {
    return static_cast<size_t>(std::find(literals.begin(), literals.end(), operand.bits) - literals.begin());
  };
  const auto takeLiteral = [&](MachineOperand& operand) {
    operand.channel = static_cast<int>(literalIndex(operand));
    if (operand.channel == std::ssize(literals)) literals.push_back(operand.bits);
  };
  literals.clear();
  ForEachOperand(group, [&](MachineOperand& operand) {
    if (operand.kind == Kind::Literal || operand.kind == Kind::Placeholder) takeLiteral(operand);
  });

  std::map<uint32_t, std::pair<int, int>> readOfValue;
  std::set<std::tuple<Kind, int, int, Relative, int>> reads;
  ForEachOperand(group, [&](MachineOperand& operand) {
    if (operand.kind != Kind::Constant && operand.kind != Kind::Cached) return;
    // A value already in the list passes even when the list is full, since its index is below the
    // limit. With constants read in pairs the limit is not asked here, and too many literals fail
    // the group at the end.
    if (operand.bits && (constantsInPairs || literalIndex(operand) < yolt::kMaxGroupLiterals)) {
      operand.kind = Kind::Literal;
      return takeLiteral(operand);
    }
    if (operand.bits) {
      std::tie(operand.number, operand.channel) =
          readOfValue.try_emplace(*operand.bits, operand.number, operand.channel).first->second;
    }
    // In pairs, x and y give 0 and z and w give 1, so two channels of one half cost one read, and
    // the limit below is halved to match.
    reads.emplace(operand.kind, operand.buffer, operand.number, operand.relative,
                  constantsInPairs ? operand.channel / 2 : operand.channel);
  });
  return literals.size() <= yolt::kMaxGroupLiterals &&
         reads.size() <= yolt::kMaxGroupConstants / (constantsInPairs ? 2 : 1);
}

/// Looks for bank swizzles under which no bank is asked for two registers in one cycle.
class BankSearch {
 public:
  explicit BankSearch(MachineGroup& group) : group_(group) {}

  bool run() { return place(yolt::kScalarSlot, {}); }

 private:
  using Deliveries = std::array<std::array<const MachineOperand*, 3>, kChannels>;

  // Negation and absolute value are left out because they do not change which register is fetched.
  static bool sameRegister(const MachineOperand& a, const MachineOperand& b) {
    return a.kind == b.kind && a.number == b.number && a.channel == b.channel && a.relative == b.relative;
  }

  /// The scalar slot, which has the least choice, goes first.
  bool place(int slot, const Deliveries& deliveries) {
    if (slot < 0) return true;
    if (!group_.slots[slot]) return place(slot - 1, deliveries);
    MachineOp& op = *group_.slots[slot];
    const bool scalar = slot == yolt::kScalarSlot;
    const auto rows = scalar ? std::span<const uint8_t[3]>(yolt::kScalarReadCycles)
                             : std::span<const uint8_t[3]>(yolt::kVectorReadCycles);

    // Swizzles that deliver the same registers in the same cycles leave the same problem for the
    // slots below, so one failure rules out the others.
    std::vector<Deliveries> tried;
    for (size_t swizzle = 0; swizzle < rows.size(); ++swizzle) {
      Deliveries next = deliveries;
      if (!deliver(op, rows[swizzle], scalar, next) || std::find(tried.begin(), tried.end(), next) != tried.end())
        continue;
      op.word.bankSwizzle = static_cast<uint8_t>(swizzle);
      if (place(slot - 1, next)) return true;
      tried.push_back(next);
    }
    return false;
  }

  static bool deliver(const MachineOp& op, const uint8_t* cycles, bool scalar, Deliveries& deliveries) {
    const auto sources = op.sources();
    const auto constants = std::count_if(sources.begin(), sources.end(), [](auto& s) { return s.takesConstantRead(); });
    if (scalar && (constants > 2 || (sources.size() >= 3 && !ReadsRegister(op)))) return false;
    for (size_t i = 0; i < sources.size(); ++i) {
      const MachineOperand& source = sources[i];
      if (source.kind != Kind::Register && source.kind != Kind::Previous) continue;
      // Constants take the scalar slot's first cycles: with two of them a register can come only
      // in cycle 2.
      if (scalar && cycles[i] < constants) return false;
      if (source.kind == Kind::Previous || (!scalar && i == 1 && sameRegister(source, sources[0]))) continue;
      // The channel is the bank: R1.x and R2.x cannot both come in cycle 0, while R1.x twice
      // shares one delivery.
      const MachineOperand*& delivered = deliveries[source.channel][cycles[i]];
      if (delivered && !sameRegister(*delivered, source)) return false;
      delivered = &source;
    }
    return true;
  }

  MachineGroup& group_;
};

}  // namespace

ReadFit FitReads(MachineGroup& group, yolt::ConstantReads constants) {
  if (!SettleConstants(group, constants == yolt::ConstantReads::TwoHalves)) return ReadFit::TooManyConstants;
  return BankSearch(group).run() ? ReadFit::Fits : ReadFit::BankConflict;
}

bool ReserveWindows(const MachineGroup& group, const TargetInfo& machine, ConstantWindows& windows) {
  // In ascending order two windows cover all that two windows can.
  std::set<std::pair<int, int>> constants;
  for (const auto& op : group.slots) {
    if (!op) continue;
    for (const MachineOperand& operand : op->sources()) {
      if (operand.kind == Kind::Cached) constants.emplace(operand.buffer, operand.number);
    }
  }
  // The walk stops at the first constant that finds no window, with earlier ones already reserved.
  // A group without cached constants succeeds and leaves the windows alone.
  return std::all_of(constants.begin(), constants.end(), [&](auto constant) {
    return machine.reserveConstantLine(constant.first, constant.second, windows);
  });
}

}  // namespace vek::sc
