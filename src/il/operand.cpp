/*
 * Gives each register type its text name and whether it may be read or written, from one constant
 * table.
 */
#include "il/operand.h"

#include <iterator>

namespace vek::il {

const RegisterTypeInfo& Info(RegisterType type) {
  // Rows stand in the order of the enum's values, which serve as the index: Temp is 4 and finds
  // the fifth row, named r.
  static constexpr RegisterTypeInfo kTypes[] = {
      {"b", true, false},
      {"c", true, false},
      {"i", true, false},
      {"a", true, true},
      {"r", true, true},
      {"v", true, true},
      {"index", true, false},
      {"objectindex", true, false},
      {"barycoord", true, false},
      {"primindex", true, false},
      {"quadindex", true, false},
      {"vout", true, true},
      {"pin", true, false},
      {"sprite", true, true},
      {"pos", true, true},
      {"interp", true, true},
      {"fog", true, true},
      {"texcoord", true, true},
      {"pricolor", true, true},
      {"seccolor", true, true},
      {"spritecoord", true, false},
      {"face", true, false},
      {"wincoord", true, false},
      {"primcoord", true, false},
      {"primtype", true, false},
      {"pcolor", true, true},
      {"depth", true, true},
      {"stencil", true, true},
      {"clip", true, true},
      {"vprim", true, false},
      {"x", true, true},
      {"cb", true, false},
      {"l", true, false},
      {"in", true, false},
      {"out", true, true},
      {"icb", true, false},
      {"omask", false, true},
      {"persist", true, true},
      {"g", true, true},
      {"pixelfog", false, true},
      {"sr", true, true},
      {"tid", true, false},
      {"abstid", true, false},
      {"groupid", true, false},
  };
  // Catches a row left out or added, but not two rows swapped.
  static_assert(std::size(kTypes) == kRegisterTypeCount);
  // No bound is checked here. The decoder rejects type numbers of 44 and up before they can reach
  // this.
  return kTypes[static_cast<unsigned>(type)];
}

}  // namespace vek::il
