/*
 * Hands out physical registers bank by bank, over one numbering that runs through all the banks.
 */
#include "sc/ir/register_pool.h"

#include <numeric>

namespace vek::sc {

// The first start stays 0 and the others are running sums: sizes 4, 2, 0, 3 give 0, 4, 6, 6, 9, so
// an empty bank starts where it ends.
RegisterPool::RegisterPool(CompilerArena& arena, const BankSizes& sizes) : taken_(arena), excluded_(arena) {
  std::partial_sum(sizes.begin(), sizes.end(), starts_.begin() + 1);
}

int RegisterPool::takeFirstFree(RegisterBank bank) {
  for (int reg = bankStart(bank); reg < bankEnd(bank); ++reg) {
    if (!isFree(reg)) continue;
    markTaken(reg);
    return reg;
  }
  return -1;
}

int RegisterPool::highestTaken(RegisterBank bank) const {
  int reg = bankEnd(bank) - 1;
  while (reg >= bankStart(bank) && isFree(reg)) --reg;
  // With nothing taken the scan stops one below the start, which gives -1.
  return reg - bankStart(bank);
}

}  // namespace vek::sc
