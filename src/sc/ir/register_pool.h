#pragma once

#include <array>

#include "sc/bit_vector.h"

namespace vek::sc {

/// The banks of physical registers. Their numbers follow each other in this order.
enum class RegisterBank : uint8_t { General, Second, Reserved, Temporary };
inline constexpr int kRegisterBanks = 4;
using BankSizes = std::array<int, kRegisterBanks>;

/// Which physical registers the program occupies, and which the allocator may hand out.
class RegisterPool {
 public:
  RegisterPool(CompilerArena& arena, const BankSizes& sizes);

  int total() const { return starts_.back(); }
  int bankStart(RegisterBank bank) const { return starts_[static_cast<size_t>(bank)]; }
  int bankEnd(RegisterBank bank) const { return starts_[static_cast<size_t>(bank) + 1]; }

  bool isFree(int reg) const { return !taken_.test(reg); }
  void markTaken(int reg) { taken_.set(reg); }
  void free(int reg) { taken_.clear(reg); }
  /// The lowest free register of the bank, now taken; -1 when there is none.
  int takeFirstFree(RegisterBank bank);

  /// An excluded register belongs to an indexed range: no other value may use it, live or not.
  bool isUsable(int reg) const { return !excluded_.test(reg); }
  void exclude(int reg) { excluded_.set(reg); }
  /// Relative to the start of the bank; -1 when none is taken.
  int highestTaken(RegisterBank bank) const;

 private:
  std::array<int, kRegisterBanks + 1> starts_{};
  ArenaBitVector taken_;
  ArenaBitVector excluded_;
};

}  // namespace vek::sc
