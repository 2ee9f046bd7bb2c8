// What the shaders of a program must declare alike, and what the code of a stage cannot show: the constants, which
// the front end has folded away, and the initialisers of globals and uniforms that the stage never reads.

#include <optional>

#include "glsl/codegen/emitter.h"
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {
namespace {

/// The value that a global starts with. Nothing when it is not a constant, and then it cannot be compared.
using StartValue = std::optional<Constants>;

bool SameStart(const StartValue& a, const StartValue& b) { return a && b && std::ranges::equal(*a, *b); }

/// The globals that the top of a shader's tree assigns, with what it assigns them.
std::map<const TVariable*, StartValue> AssignedGlobals(const ParsedShader& shader) {
  std::map<const TVariable*, StartValue> assigned;
  if (!shader.root) return assigned;
  for (const TIntermNode* node : shader.root->operands) {
    Traverse(*node, [&assigned](const TIntermNode& visited) {
      const auto* aggregate = visited.as<TIntermAggregate>();
      if (aggregate && aggregate->op == Operator::FunctionDefinition) return false;
      const auto* assignment = visited.as<TIntermBinary>();
      const auto* target =
          assignment && assignment->op == Operator::Assign ? assignment->left->as<TIntermSymbol>() : nullptr;
      if (!target || target->variable->type.qualifier != Qualifier::Global) return true;
      const auto* constant = assignment->right->as<TIntermConstantUnion>();
      assigned[target->variable] = constant ? StartValue(constant->values) : std::nullopt;
      return false;
    });
  }
  return assigned;
}

/// One name of a stage's global scope, over all the stage's shaders.
struct SharedGlobal {
  /// 0 while no shader gave the array a size.
  int32_t arraySize = 0;
  int32_t elementsUsed = 0;
  bool started = false;
  StartValue start;
};

/// A uniform's initialiser, and the stage of the shader that gave it.
struct UniformStart {
  Language stage;
  const TVariable* variable;
};

bool FailOnTypes(PreLinkData& link, std::string_view name, bool sameStage) {
  return sameStage ? link.fail("VEKSymbol ", name, " is defined with at least 2 different types.")
                   : link.failOnTypes(name);
}

bool FailOnInitialisers(PreLinkData& link, std::string_view name) {
  return link.fail("Symbol ", name, " is defined with different initializers.");
}

}  // namespace

bool CheckSharedGlobals(PreLinkData& link, std::span<const ParsedShader> shaders) {
  std::map<std::string_view, SharedGlobal> globals;
  bool agree = true;
  for (const ParsedShader& shader : shaders) {
    const auto assigned = AssignedGlobals(shader);
    for (const TVariable* variable : shader.globals) {
      if (variable->userType) continue;
      SharedGlobal& global = globals[variable->name];
      const TType& type = variable->type;
      // An array that one shader leaves unsized takes the size that another gives it.
      if (type.array && !type.isUnsizedArray()) {
        if (global.arraySize != 0 && global.arraySize != type.arraySize) {
          agree &= FailOnTypes(link, variable->name, true);
          continue;
        }
        global.arraySize = type.arraySize;
      }
      global.elementsUsed = std::max(global.elementsUsed, variable->elementsUsed);

      const auto assignment = assigned.find(variable);
      if (type.qualifier != Qualifier::Const && assignment == assigned.end()) continue;
      const StartValue start = type.qualifier == Qualifier::Const ? StartValue(variable->values) : assignment->second;
      if (global.started && !SameStart(global.start, start)) agree &= FailOnInitialisers(link, variable->name);
      global.started = true;
      global.start = start;
    }
  }
  for (const auto& [name, global] : globals) {
    if (global.arraySize != 0 && global.elementsUsed > global.arraySize) {
      agree &= link.fail("Link error: '", name, "' : array index out of range '",
                         std::to_string(global.elementsUsed - 1), "'");
    }
  }
  return agree;
}

bool ShareUniformInitialisers(PreLinkData& link, const PerStage<std::span<const ParsedShader>>& shaders) {
  std::map<std::string_view, UniformStart> starts;
  bool agree = true;
  for (const Language stage : kStages) {
    for (const ParsedShader& shader : shaders[stage]) {
      for (const TVariable* variable : shader.globals) {
        if (variable->type.qualifier != Qualifier::Uniform || variable->values.empty()) continue;
        const auto [known, isNew] = starts.try_emplace(variable->name, UniformStart{stage, variable});
        if (isNew) continue;
        const TVariable& earlier = *known->second.variable;
        if (!SameDeclaredType(earlier.type, variable->type)) {
          agree &= FailOnTypes(link, variable->name, known->second.stage == stage);
        } else if (!std::ranges::equal(earlier.values, variable->values)) {
          agree &= FailOnInitialisers(link, variable->name);
        }
      }
    }
  }

  // A stage that reads a uniform starts it with the value that any shader of the program gives it.
  for (const Language stage : kStages) {
    for (VEKSymbol* uniform : link.symbolsOf(stage, SymbolKind::Uniform)) {
      const auto start = starts.find(uniform->name);
      if (start == starts.end()) continue;
      const TVariable& declared = *start->second.variable;
      if (!SameDeclaredType(uniform->type, declared.type)) {
        agree &= FailOnTypes(link, uniform->name, start->second.stage == stage);
      } else if (uniform->initialValues.empty()) {
        uniform->initialValues = declared.values;
      }
    }
  }
  return agree;
}

}  // namespace vek::glsl
