#pragma once

#include "glsl/checks/parse_context.h"

namespace vek::glsl {

/// A call whose arguments are being read.
struct Call {
  PoolVector<TIntermTyped*> arguments;
  /// Empty for a constructor.
  std::string_view name;
  TType constructedType;
};

Call* BeginFunctionCall(ParseContext& context, std::string_view name, Location location);
Call* BeginConstructor(ParseContext& context, TType type, Location location);
Call* AddArgument(ParseContext& context, Call* call, TIntermTyped* argument);

TIntermTyped* FinishCall(ParseContext& context, Call& call, Location location);
/// `object.name()`: only the length of an array.
TIntermTyped* FinishMethodCall(ParseContext& context, TIntermTyped* object, Call& call, Location location);

}  // namespace vek::glsl
