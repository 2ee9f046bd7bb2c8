#include "sc/ir/program_info.h"

#include <numeric>

namespace vek::sc {

int TempArrays::allocate() {
  const int array = used_.takeFirstClear();
  use(array);
  return array;
}

void TempArrays::use(int array, int size) {
  used_.set(array);
  if (array >= count()) sizes_.resize(array + 1);
  sizes_[array] = size;
}

void TempArrays::free(int array) {
  used_.clear(array);
  if (array < count()) sizes_[array] = 0;
}

int TempArrays::base(int array) const {
  return std::accumulate(sizes_.begin(), sizes_.begin() + std::min(array, count()), 0);
}

}  // namespace vek::sc
