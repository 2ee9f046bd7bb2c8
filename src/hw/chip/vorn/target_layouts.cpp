/*
 * Turns the layout registers of either form into one layout block, trying the first form before
 * the second and marking which one matched.
 */
#include "hw/chip/vorn/target_layouts.h"

#include <algorithm>

namespace vek::vorn {

std::optional<AddressDescriptor> TargetLayoutFromRegisters(std::span<const uint32_t, kFirstFormWords> firstForm,
                                                           std::span<const uint32_t, kSecondFormWords> secondForm,
                                                           uint32_t shift) {
  AddressDescriptor layout{};
  if (FirstFormHoldsLayout(firstForm[0])) {
    std::ranges::copy(firstForm, layout.begin());
    // The unit's control bits share this word: 0x13 is stored as 0x10.
    layout[0] &= ~kFirstFormControlBits;
    layout[11] = 1;
  } else if (SecondFormHoldsLayout(secondForm[0])) {
    std::ranges::copy(secondForm, layout.begin());
    layout[0] &= ~kSecondFormControlBits;
    layout[12] = 1;
  } else {
    return std::nullopt;
  }
  // Free in both cases, as the longer form fills only words 0 to 9.
  layout[10] = shift;
  return layout;
}

}  // namespace vek::vorn
