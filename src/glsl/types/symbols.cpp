/*
 * Stores the variables and functions of each scope and resolves names and calls. Variables are
 * looked up from the innermost scope outwards and then among the built-ins, while functions live
 * only in the global scope and the built-in level. The built-in level is shared and only read
 * here, so a built-in that has to change is copied into the global scope first. Calls prefer an
 * exact match to one that needs conversions.
 */
#include "glsl/types/symbols.h"

#include <algorithm>

namespace vek::glsl {
namespace {

// Precision is compared separately because `==` leaves it out, and overloads may differ in nothing
// else.
bool IsSameType(const TType& a, const TType& b) { return a == b && a.highp == b.highp; }

/// Bool widens to int, and both to float.
bool Widens(BasicType from, BasicType to) {
  return (from == BasicType::Bool && to == BasicType::Int) ||
         ((from == BasicType::Bool || from == BasicType::Int) && to == BasicType::Float);
}

bool Accepts(const TType& parameter, const TType& argument) {
  if (parameter == argument) return true;
  if (parameter.array || argument.array || parameter.isMatrix() || argument.isMatrix()) return false;
  // An `InOut` value travels both ways, and no widening works in both directions.
  if (parameter.size != argument.size || parameter.qualifier == Qualifier::InOut) return false;
  // An `Out` value flows from the parameter to the argument, so the test is turned round: an `out
  // int` parameter accepts a float variable, but an `out float` does not accept an int one.
  return parameter.qualifier == Qualifier::Out ? Widens(parameter.basic, argument.basic)
                                               : Widens(argument.basic, parameter.basic);
}

bool Matches(const TFunction& function, std::span<const TType> arguments, bool (*test)(const TType&, const TType&)) {
  // Ranges of different lengths are unequal, so a wrong number of arguments never matches.
  return std::ranges::equal(function.parameters, arguments, test, &FunctionParameter::type);
}

}  // namespace

std::string TFunction::mangledName() const {
  std::string mangled = Concat(name, "(");
  for (const FunctionParameter& parameter : parameters) mangled += parameter.type.mangledCode() + ";";
  return mangled;
}

bool TSymbolTableLevel::insert(TVariable& variable) {
  // The key is a view of the name, whose characters must outlive the level.
  return !functions_.contains(variable.name) && variables_.emplace(variable.name, &variable).second;
}

TFunction& TSymbolTableLevel::insert(TFunction& function) {
  std::vector<TFunction*>& overloads = functions_[function.name];
  for (TFunction* earlier : overloads) {
    constexpr auto kType = &FunctionParameter::type;
    // The return type is not compared. A caller that gets back another function than it passed in
    // has redeclared that one, and its own was not added.
    if (std::ranges::equal(earlier->parameters, function.parameters, IsSameType, kType, kType)) return *earlier;
  }
  return *overloads.emplace_back(&function);
}

TVariable* TSymbolTableLevel::findVariable(std::string_view name) const {
  const auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : found->second;
}

std::vector<const TVariable*> TSymbolTableLevel::variables() const {
  std::vector<const TVariable*> found;
  for (const auto& [name, variable] : variables_) found.push_back(variable);
  // The map has no fixed order, so sorting keeps the result the same from run to run.
  std::ranges::sort(found, {}, &TVariable::name);
  return found;
}

FunctionMatch TSymbolTableLevel::findFunction(std::string_view name, std::span<const TType> arguments) const {
  const auto overloads = functions_.find(name);
  if (overloads == functions_.end()) return {};

  FunctionMatch match;
  for (const TFunction* function : overloads->second) {
    // An exact match wins at once, even after several converted ones were found.
    if (Matches(*function, arguments, IsSameType)) return {function};
    // A built-in's double-precision twin would make every converted call ambiguous.
    if ((function->builtIn && function->returnType.highp) || !Matches(*function, arguments, Accepts)) continue;
    // `match.converted` is read before `match` is replaced, so the second converted match sets
    // `ambiguous`, and further ones keep it set.
    match = {.function = function, .converted = true, .ambiguous = match.converted};
  }
  // `converted` stays true, which tells an ambiguous call from one that matched nothing.
  if (match.ambiguous) match.function = nullptr;
  return match;
}

bool SymbolTable::insert(TVariable& variable) {
  // The number is used up even if the insertion fails.
  variable.uniqueId = ++lastId_;
  return levels_.back().insert(variable);
}

TFunction& SymbolTable::insert(TFunction& function) {
  function.uniqueId = ++lastId_;
  // Functions go into the global scope, whatever scope is open.
  return levels_.front().insert(function);
}

TVariable* SymbolTable::findDeclared(std::string_view name) const {
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    if (TVariable* variable = level->findVariable(name)) return variable;
  }
  return nullptr;
}

const TVariable* SymbolTable::find(std::string_view name) const {
  const TVariable* declared = findDeclared(name);
  return declared ? declared : builtIns_.symbols.findVariable(name);
}

TVariable* SymbolTable::findForChange(std::string_view name, PoolAllocator& pool) {
  if (TVariable* declared = findDeclared(name)) return declared;
  const TVariable* builtIn = builtIns_.symbols.findVariable(name);
  if (!builtIn) return nullptr;
  // The copy keeps the built-in's `uniqueId`, and later lookups find it before the original.
  TVariable* copy = pool.make<TVariable>(*builtIn);
  levels_.front().insert(*copy);
  return copy;
}

FunctionMatch SymbolTable::findFunction(std::string_view name, std::span<const TType> arguments) const {
  const FunctionMatch declared = levels_.front().findFunction(name, arguments);
  if (declared.function && !declared.converted) return declared;
  const FunctionMatch builtIn = builtIns_.symbols.findFunction(name, arguments);
  const bool exactBuiltIn = builtIn.function && !builtIn.converted;
  // An exact built-in beats a converted match among the shader's functions. Otherwise those
  // functions come first, even when they are ambiguous, and the built-in result is given only when
  // none of them fits.
  return declared.converted && !exactBuiltIn ? declared : builtIn;
}

}  // namespace vek::glsl
