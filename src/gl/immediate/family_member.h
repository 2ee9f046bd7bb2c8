#pragma once

#include "context/fwd.h"

namespace vek::gl {

/// The entry of one slot in a family of commands: its arguments, as the slot's signature gives them, go to
/// `Family::call`, which may take them one by one or as a pack.
template <class Family, class Signature>
struct FamilyMember;

template <class Family, class... A>
struct FamilyMember<Family, void(A...)> {
  static void body(DriverContext& context, A... args) { Family::call(context, args...); }
};

}  // namespace vek::gl
