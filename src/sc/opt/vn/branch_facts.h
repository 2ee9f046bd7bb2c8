#pragma once

#include <array>

#include "sc/opt/vn/value_number.h"

/// What a branch on a value against zero tells of values in each of its arms.
namespace vek::sc {

class IRBlock;
class IRInst;
class ValueNumberRecord;

enum class FactClass : uint8_t {
  /// The value equals the recorded number.
  Equal = 0,
  NotZero = 4,
  /// Differs from the recorded constant: the other operand of an exclusive-or with all ones
  /// that is not zero. Only the compare rules read it.
  DiffersByXor = 8,
  /// Differs from the recorded constant: the other operand of a SETNEi with -1 that is not zero.
  DiffersBySetNe = 10,
};

/// In one arm block: what is known of each channel of an instruction's value there. The two
/// context words name the branch that told it: the compare's block and the channels it reads.
struct BranchFact {
  IRInst* inst = nullptr;
  std::array<ValueNumber, kChannels> number{};
  std::array<FactClass, kChannels> kind{};
  /// Of a float test against zero that holds: the value is zero of either sign.
  std::array<bool, kChannels> zero{};
  ChannelSet readMask;
  int compareBlock = -1;
  ChannelSet compareChannels;

  bool knows(int channel) const {
    return number[channel] != vn::kNone || kind[channel] != FactClass::Equal || zero[channel];
  }
};

/// Records the facts of both arms of the if that an IR_CMP1D against zero decides.
void RecordBranchFacts(ValueNumberRecord& record);
/// IR_CMP1D of an equality kind, IR_PHI_NODE, XORi and SETNEi.
bool IsFactSource(const IRInst& inst);

}  // namespace vek::sc
