#pragma once

#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "glsl/common/pool.h"
#include "glsl/resources.h"
#include "glsl/types/constant.h"
#include "glsl/types/operator.h"

namespace vek::glsl {

struct TSymbol {
  std::string_view name;
  /// Unique among the symbols that one compile sees. A built-in has the same in every compile of its language.
  int32_t uniqueId = 0;
  bool builtIn = false;
  /// The extensions of which one must be enabled; none for the core language.
  Extensions extensions;
};

struct TVariable : TSymbol {
  TType type;
  /// The name is that of a structure type.
  bool userType = false;
  /// The value of a constant, or the initial value of a uniform.
  Constants values;
  /// For an array: the highest constant index used so far, plus one.
  int32_t elementsUsed = 0;
};

struct FunctionParameter {
  std::string_view name;
  TType type;
};

struct TFunction : TSymbol {
  TFunction(PoolAllocator& pool, std::string_view name, const TType& returnType)
      : TSymbol{name}, returnType(returnType), parameters(&pool) {}

  /// The name, "(" and the code of each parameter followed by ";".
  std::string mangledName() const;

  TType returnType;
  PoolVector<FunctionParameter> parameters;
  /// `None` for the shader's own functions, and for built-ins that this GPU cannot compute.
  Operator op = Operator::None;
  TextureLookup lookup;
  bool defined = false;
};

struct FunctionMatch {
  const TFunction* function = nullptr;
  bool converted = false;
  bool ambiguous = false;
};

/// One scope. Variables and functions have separate names.
class TSymbolTableLevel {
 public:
  /// Fails when the level has a variable or a function of that name.
  bool insert(TVariable& variable);
  /// Gives the function of that signature that the level holds afterwards: this one or an earlier one.
  TFunction& insert(TFunction& function);

  TVariable* findVariable(std::string_view name) const;
  /// In the order of their names.
  std::vector<const TVariable*> variables() const;
  /// The function that takes exactly these types, or else the only one that takes them after conversions.
  FunctionMatch findFunction(std::string_view name, std::span<const TType> arguments) const;

 private:
  std::unordered_map<std::string_view, TVariable*> variables_;
  std::unordered_map<std::string_view, std::vector<TFunction*>> functions_;
};

/// The symbols that every shader of a language starts with. Never changed once it is built.
struct BuiltInLevel {
  PoolAllocator pool;
  TSymbolTableLevel symbols;
  int32_t lastId = 0;
};

/// The scopes of one compile, over the built-in level.
class SymbolTable {
 public:
  explicit SymbolTable(const BuiltInLevel& builtIns) : builtIns_(builtIns), lastId_(builtIns.lastId) { push(); }

  void push() { levels_.emplace_back(); }
  void pop() { levels_.pop_back(); }
  bool isGlobalScope() const { return levels_.size() == 1; }
  /// The global scope's variables, with the built-ins that were copied there to be changed.
  std::vector<const TVariable*> globals() const { return levels_.front().variables(); }

  bool insert(TVariable& variable);
  TFunction& insert(TFunction& function);

  const TVariable* find(std::string_view name) const;
  TVariable* findInCurrentScope(std::string_view name) const { return levels_.back().findVariable(name); }
  /// A built-in is first copied into the global scope, so that changing it does not reach other compiles.
  TVariable* findForChange(std::string_view name, PoolAllocator& pool);
  FunctionMatch findFunction(std::string_view name, std::span<const TType> arguments) const;

 private:
  TVariable* findDeclared(std::string_view name) const;

  const BuiltInLevel& builtIns_;
  std::deque<TSymbolTableLevel> levels_;
  int32_t lastId_;
};

}  // namespace vek::glsl
