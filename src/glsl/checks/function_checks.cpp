/*
 * Checks function declarations, parameters, bodies and jumps. A function is begun, gets its
 * parameters one by one, and is then either declared or given a body. BeginFunctionBody opens a
 * scope and sets currentFunction and functionReturnsValue; return statements read the first and
 * set the second, and FinishFunctionBody reads both before closing the scope. The two body calls
 * must therefore come in pairs.
 */
#include "glsl/checks/function_checks.h"

#include "glsl/checks/expression_checks.h"

namespace vek::glsl {
namespace {

// Earlier is the declaration that the symbol table keeps for this signature. It must have at least
// as many parameters as function, since both lists are read by the same index.
void CheckAgreement(ParseContext& context, const TFunction& earlier, const TFunction& function, Location location) {
  if (earlier.returnType != function.returnType) {
    context.reportError(location, "overloaded functions must have the same return type",
                        BasicTypeText(function.returnType.basic));
  }
  for (size_t i = 0; i < function.parameters.size(); ++i) {
    const Qualifier qualifier = function.parameters[i].type.qualifier;
    if (earlier.parameters[i].type.qualifier == qualifier) continue;
    context.reportError(location, "overloaded functions must have the same parameter qualifiers",
                        QualifierText(qualifier));
  }
}

// Called only for definitions. A main(void) passes, because AddParameter leaves void out of the
// list.
void CheckMain(ParseContext& context, const TFunction& main, Location location) {
  if (!main.parameters.empty()) context.reportError(location, "function cannot take any parameter(s)", main.name);
  if (main.returnType.basic != BasicType::Void) {
    context.reportError(location, "", BasicTypeText(main.returnType.basic), "main function cannot return a value");
  }
}

TIntermAggregate* DeclareParameters(ParseContext& context, const TFunction& function, Location location) {
  TIntermAggregate* symbols = context.tree.addAggregate(Operator::Parameters, {}, location);
  for (const FunctionParameter& parameter : function.parameters) {
    // An unnamed parameter still needs a variable of its own, in a scope that nothing can see.
    if (parameter.name.empty()) context.symbols.push();
    auto* variable = context.pool.make<TVariable>(TSymbol{parameter.name}, parameter.type);
    // A repeated name is reported, but its symbol is still appended, so the aggregate keeps one
    // operand per parameter in their order.
    if (!context.symbols.insert(*variable)) context.reportError(location, "redefinition", parameter.name);
    if (parameter.name.empty()) context.symbols.pop();
    context.tree.append(symbols, context.tree.addSymbol(*variable, location));
  }
  return symbols;
}

TIntermTyped* CheckReturn(ParseContext& context, TIntermTyped* value, Location location) {
  const TType& wanted = context.currentFunction->returnType;
  const bool isVoid = wanted.basic == BasicType::Void;
  // Set even if the value turns out wrong, so that FinishFunctionBody does not add an error about
  // a missing return.
  context.functionReturnsValue |= value != nullptr;
  if (!value) {
    if (!isVoid) context.reportError(location, "non-void function must return a value", "return");
  } else if (isVoid) {
    context.reportError(location, "void function cannot return a value", "return");
  } else if (value->type != wanted) {
    context.reportError(location, "function return is not matching type:", "return");
  } else {
    // Only the precision can still differ.
    return context.tree.addImplicitConversion(value, wanted);
  }
  // Reached after an error, or with null for a plain return in a void function.
  return value;
}

}  // namespace

TFunction* BeginFunction(ParseContext& context, const TType& returnType, std::string_view name, Location location) {
  // Relies on the enum order: Global and the qualifiers before it are accepted, all later ones are
  // refused.
  if (returnType.qualifier > Qualifier::Global) {
    context.reportError(location, "no qualifiers allowed for function return", QualifierText(returnType.qualifier));
  }
  CheckStructAndSamplerQualifier(context, returnType, location);
  CheckSized(context, returnType, location);
  return context.pool.make<TFunction>(context.pool, name, returnType.temporary());
}

// The two qualifiers come separately: declared is const or Temporary when none was written, and
// direction is in, out or inout. They are combined only at the end.
FunctionParameter* MakeParameter(ParseContext& context, Qualifier declared, Qualifier direction, const TType& type,
                                 const Declarator& declarator) {
  const Location location = declarator.location;
  auto* parameter = context.pool.make<FunctionParameter>(
      declarator.name, MakeArrayType(context, type.with(direction), declarator.arraySize, location));
  // An unnamed void is let through here, because it may be the one in f(void); AddParameter
  // decides that.
  if (!declarator.name.empty()) {
    CheckNonVoid(context, type, declarator);
    context.checkReservedIdentifier(location, declarator.name);
  }
  CheckSized(context, parameter->type, location);
  if (IsOutputParameter(direction) && IsSamplerType(type.basic)) {
    context.reportError(location, "samplers cannot be output parameters", BasicTypeText(type.basic));
  }

  if (declared == Qualifier::Const && direction == Qualifier::In) {
    // ConstIn behaves like const in the writable check, so the body cannot assign to the
    // parameter.
    parameter->type.qualifier = Qualifier::ConstIn;
  } else if (declared == Qualifier::Const) {
    context.reportError(location, "qualifier not allowed with ", "const", QualifierText(direction));
  } else if (declared != Qualifier::Temporary) {
    context.reportError(location, "qualifier not allowed on function parameter", QualifierText(declared));
  }
  return parameter;
}

// Void is never stored, so f(void) ends up with an empty list. In f(int, void) it is not first and
// is reported.
void AddParameter(ParseContext& context, TFunction& function, const FunctionParameter& parameter, bool first,
                  Location location) {
  if (parameter.type.basic != BasicType::Void) {
    function.parameters.push_back(parameter);
  } else if (!first) {
    context.reportError(location, "cannot be an argument type except for '(void)'", "void");
  }
}

TFunction& DeclareFunction(ParseContext& context, TFunction& function, Location location) {
  // The table may answer with an earlier declaration, so callers must go on with the returned
  // function, not with the one they passed in.
  TFunction& declared = context.symbols.insert(function);
  CheckAgreement(context, declared, function, location);
  // This lookup by plain name finds variables and types rather than functions, so overloads pass
  // and a clash with either of those is reported.
  if (context.symbols.find(function.name)) context.reportError(location, "re-declaration error", function.name);
  if (!context.symbols.isGlobalScope()) {
    context.reportError(location, "function declarations cannot occur inside of functions", function.name);
  }
  return declared;
}

TIntermAggregate* BeginFunctionBody(ParseContext& context, TFunction& function, Location location) {
  TFunction& declared = DeclareFunction(context, function, location);
  // Tests and marks in one step: a prototype leaves the flag alone, the first body sets it, and a
  // second body is reported but still processed.
  if (std::exchange(declared.defined, true))
    context.reportError(location, "function already has a body", function.name);
  if (function.name == "main") CheckMain(context, function, location);

  // Must follow DeclareFunction, which expects the global scope, and precede DeclareParameters, so
  // that the parameters live in the function's own scope.
  context.symbols.push();
  context.currentFunction = &declared;
  context.functionReturnsValue = false;
  TIntermAggregate* definition = context.tree.addAggregate(Operator::FunctionDefinition,
                                                           {DeclareParameters(context, function, location)}, location);
  definition->type = function.returnType;
  definition->function = &declared;
  return definition;
}

TIntermNode* FinishFunctionBody(ParseContext& context, TIntermAggregate* definition, TIntermNode* body) {
  // No control flow is followed: one return with a value anywhere in the body is enough.
  if (context.currentFunction->returnType.basic != BasicType::Void && !context.functionReturnsValue) {
    context.reportError(definition->location, "function does not return a value:", "", context.currentFunction->name);
  }
  context.symbols.pop();
  definition->optimize = context.directives.optimizePragma;
  definition->debug = context.directives.debugPragma;
  // The body comes after the parameter aggregate among the operands.
  return context.tree.append(definition, body);
}

TIntermTyped* DeclareCondition(ParseContext& context, const TType& type, const Declarator& declarator,
                               TIntermTyped* initializer) {
  CheckBoolean(context, declarator.location, type);
  DeclarationList list{type};
  DeclareVariable(context, list, declarator, initializer);
  // The assignment serves as the condition, so the variable is set each time the condition is
  // evaluated. Without an assignment node the initializer itself is used.
  return list.assignments ? list.assignments->operands[0] : initializer;
}

TIntermNode* MakeJump(ParseContext& context, Operator op, TIntermTyped* value, Location location) {
  if (op == Operator::Return) {
    value = CheckReturn(context, value, location);
  } else if (op == Operator::Discard) {
    context.requireLanguage(Language::Fragment, location, "discard");
  } else if (context.loopNestingLevel == 0) {
    // Return and discard are handled above, so what remains is break or continue, and both need an
    // enclosing loop.
    context.reportError(location,
                        Concat(op == Operator::Break ? "break" : "continue", " statement only allowed in loops"), "");
  }
  // The branch is added even after an error, with the value that CheckReturn may have converted.
  return context.tree.addBranch(op, value, location);
}

}  // namespace vek::glsl
