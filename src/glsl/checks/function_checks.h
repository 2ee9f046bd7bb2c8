#pragma once

#include "glsl/checks/declaration_checks.h"

/// The actions for functions and statements.
namespace vek::glsl {

TFunction* BeginFunction(ParseContext& context, const TType& returnType, std::string_view name, Location location);
/// `declared` is `Temporary` when no qualifier stands before the direction. The declarator's name may be empty.
FunctionParameter* MakeParameter(ParseContext& context, Qualifier declared, Qualifier direction, const TType& type,
                                 const Declarator& declarator);
void AddParameter(ParseContext& context, TFunction& function, const FunctionParameter& parameter, bool first,
                  Location location);
/// Gives the first declaration of this signature, which is the one that calls refer to.
TFunction& DeclareFunction(ParseContext& context, TFunction& function, Location location);

/// Declares the function and opens the scope of its parameters. Gives its definition, still without the body.
TIntermAggregate* BeginFunctionBody(ParseContext& context, TFunction& function, Location location);
TIntermNode* FinishFunctionBody(ParseContext& context, TIntermAggregate* definition, TIntermNode* body);

/// The test of `while (bool name = initializer)`.
TIntermTyped* DeclareCondition(ParseContext& context, const TType& type, const Declarator& declarator,
                               TIntermTyped* initializer);
/// `value` is that of a return statement, or null.
TIntermNode* MakeJump(ParseContext& context, Operator op, TIntermTyped* value, Location location);

}  // namespace vek::glsl
