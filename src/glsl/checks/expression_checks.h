/*
 * Declares the checks that turn parsed operands into expression nodes, and the smaller tests they
 * share with the function checks.
 */
#pragma once

#include "glsl/checks/parse_context.h"

/// The actions for expressions. Each gives a usable node even after an error.
namespace vek::glsl {

// An unknown name is declared as a float after its error, so it is reported once per scope.
TIntermTyped* UseVariable(ParseContext& context, std::string_view name, Location location);
TIntermTyped* MakeLiteral(ParseContext& context, BasicType type, double value, Location location);
TIntermTyped* MakeIndex(ParseContext& context, TIntermTyped* base, TIntermTyped* index, Location location);
TIntermTyped* MakeFieldSelection(ParseContext& context, TIntermTyped* base, std::string_view field, Location location);
// Operator None gives back the operand itself.
TIntermTyped* MakeUnary(ParseContext& context, Operator op, TIntermTyped* operand, Location location);
TIntermTyped* MakeBinary(ParseContext& context, Operator op, TIntermTyped* left, TIntermTyped* right,
                         Location location);
TIntermTyped* MakeConditional(ParseContext& context, TIntermTyped* condition, TIntermTyped* ifTrue,
                              TIntermTyped* ifFalse, Location location);
// May also give an unsized array on the left the size of the array on the right, changing both
// node and variable.
TIntermTyped* MakeAssignment(ParseContext& context, Operator op, TIntermTyped* left, TIntermTyped* right,
                             Location location);

/// Gives whether `node` can be assigned to.
bool CheckWritable(ParseContext& context, Location location, std::string_view op, const TIntermTyped& node);
// Only reports; the caller carries on with the type it has.
void CheckBoolean(ParseContext& context, Location location, const TType& type);
void ReportAssignmentMismatch(ParseContext& context, Location location, std::string_view op, const TType& left,
                              const TType& right);

}  // namespace vek::glsl
