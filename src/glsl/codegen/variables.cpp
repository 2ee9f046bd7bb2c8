/*
 * Finds the register behind each variable. A name is looked up in the current frame first, then
 * among the globals, where `bindSymbol` declares a symbol at the first use and later uses share
 * it. The register numbers given out here stand for symbols, and the assembler replaces them with
 * real ones after linking. Transforming and fetching vertices build on the same path, so the
 * built-ins they need become ordinary symbols.
 */
#include "base/bits.h"
#include "base/text.h"
#include "glsl/codegen/generator.h"
#include "glsl/codegen/operations.h"

namespace vek::glsl {

using il::RegisterType;

Value CodeGenerator::variable(const TVariable& variable, const TType& type) {
  // Locals come first: parameters, temporaries and the index of a loop being unrolled are bound
  // there, the last to a constant that changes from copy to copy.
  if (const auto local = frame_->locals.find(&variable); local != frame_->locals.end()) return local->second;

  // These two need code wherever they are read, to take the target's form of their type.
  if (type.qualifier == Qualifier::FrontFacing) {
    const il::Source face = il::Register{RegisterType::Face}.swizzled("x");
    return {type, out_.compare(il::Relation::Greater, BasicType::Float, 1, face, il::kZero)};
  }
  if (type.qualifier == Qualifier::VertexIndex) {
    return {type, EmitConversion(out_, BasicType::Float, type.basic, type.size,
                                 il::Register{RegisterType::Index}.swizzled("xyz"))};
  }

  auto known = globals_.find(&variable);
  if (known == globals_.end()) known = globals_.emplace(&variable, bindSymbol(variable, type)).first;
  return known->second;
}

// Outputs share the temporaries with globals, so the shader can read them back and write them
// piece by piece. The assembler moves them to the real outputs at the end.
Value CodeGenerator::declare(std::string_view name, SymbolKind kind, const TType& type, Constants initialValues) {
  const RegisterType file = kind == SymbolKind::Uniform     ? RegisterType::ConstFloat
                            : kind == SymbolKind::Attribute ? RegisterType::Vertex
                            : kind == SymbolKind::Varying   ? RegisterType::Interp
                                                            : RegisterType::Temp;
  return Value::at(type, SymbolRegister(file, out_.declare({std::string(name), kind, type, initialValues})));
}

Value CodeGenerator::bindSymbol(const TVariable& variable, const TType& type) {
  const std::string_view name = variable.name;
  // Asked of the shader that the current function comes from, as a stage can hold several. One
  // that names a tessellator built-in marks the whole stage.
  const bool tessellated = frame_->shader->vendorNameSeen;
  out_.code().tessellated |= tessellated;
  if (type.interpolation == Interpolation::Flat && (name == "gl_TexCoord" || name == "gl_FogFragCoord")) {
    out_.reportError("gl_TexCoord[x] and gl_FogFragCoord can not be flat!\n");
  }

  switch (type.qualifier) {
    case Qualifier::Uniform: {
      // A sampler gets its symbol from the lookups that use it.
      Value value = IsSamplerType(type.basic) ? Value{type} : declare(name, SymbolKind::Uniform, type, variable.values);
      if (type.holdsSamplers()) value.sampler.name = name;
      return value;
    }
    // Behind the tessellator, vertex data comes only through vertexFetchQELX.
    case Qualifier::Attribute: return declare(name, tessellated ? SymbolKind::Global : SymbolKind::Attribute, type);
    case Qualifier::VertexId:
    case Qualifier::BarycentricCoord: return declare(name, SymbolKind::Attribute, type);
    case Qualifier::VaryingIn: return declare(name, SymbolKind::Varying, type);
    // This and the primitive number are read in place and get no symbol; the assembler declares
    // them when it meets the register.
    case Qualifier::FragCoord: return Value::at(type, {RegisterType::WinCoord});
    case Qualifier::PrimitiveId: return Value::at(type, {RegisterType::Input});
    case Qualifier::VaryingOut:
    case Qualifier::Position:
    case Qualifier::PointSize:
    case Qualifier::ClipVertex:
    case Qualifier::FragColor:
    case Qualifier::FragDepth:
    case Qualifier::FragData: {
      TType declared = type;
      // The symbol is declared only once, so invariance is taken from the variable as well as from
      // the type of this use. It decides which move the assembler writes.
      declared.invariant |= variable.type.invariant;
      return declare(name, SymbolKind::Output, declared);
    }
    default: return declare(name, SymbolKind::Global, type);
  }
}

Value CodeGenerator::transformVertex(const TType& type) {
  const auto builtIn = [this](std::string_view name) {
    const TVariable& found = *frontEnd_.findBuiltIn(Language::Vertex, name);
    return variable(found, found.type);
  };
  // Both forms give the same product, since a vector times the transposed matrix equals the matrix
  // times the vector. Only the matrix uniform that is used gets declared.
  const Value vertex = builtIn("gl_Vertex");
  if (out_.options().transformByColumns) {
    return EmitBinary(out_, Operator::MatrixTimesVector, type, builtIn("gl_ModelViewProjectionMatrix"), vertex);
  }
  return EmitBinary(out_, Operator::VectorTimesMatrix, type, vertex, builtIn("gl_ModelViewProjectionMatrixTranspose"));
}

namespace {

/// The corner that an index of a vertex fetch names. Only a component of gl_VertexIndex names one: the fetch
/// hardware has no other vertex to give.
std::optional<uint32_t> CornerOf(const TIntermTyped& index) {
  const auto* component = index.as<TIntermBinary>();
  if (!component || component->op != Operator::IndexDirect) return std::nullopt;
  const auto* vector = component->left->as<TIntermSymbol>();
  const auto* number = component->right->as<TIntermConstantUnion>();
  if (!vector || !number || vector->variable->type.qualifier != Qualifier::VertexIndex) return std::nullopt;
  // Not checked against the number of corners; `fetchVertex` does that.
  return number->values[0].bits;
}

}  // namespace

/// The fetch hardware has already put the three corners of each vertex sampler into attributes. Which one is meant
/// shows in the component of gl_VertexIndex that the index is.
Value CodeGenerator::fetchVertex(const TType& type, const Value& sampler, const TIntermTyped& index) {
  constexpr int kCorners = 3;
  const size_t symbol = out_.declare({sampler.sampler.name, SymbolKind::VertexSampler, sampler.type});
  // The slot is the number of vertex samplers declared before this one, so samplers added later do
  // not change it.
  const auto earlier = std::span(out_.code().symbols).first(symbol);
  const int slot = static_cast<int>(std::ranges::count(earlier, SymbolKind::VertexSampler, &VEKSymbol::kind));
  out_.code().tessellated = true;

  std::array<Value, kCorners> corners;
  for (int k = 0; k < kCorners; ++k) {
    // Slot 1 gives gl_VertexIndex_sampler1_4, _5 and _6: the last number runs on across slots. All
    // three are declared even though one is read.
    corners[k] =
        declare(Format("gl_VertexIndex_sampler%d_%d", slot, kCorners * slot + k + 1), SymbolKind::Attribute, type);
  }
  const std::optional<uint32_t> corner = CornerOf(index);
  if (!corner || *corner >= kCorners) {
    out_.reportError("vertexFetchQELX reads a vertex only by a component of gl_VertexIndex.");
    // A substitute of the right type, so that generation goes on and can find further errors.
    return corners[0];
  }
  return corners[*corner];
}

}  // namespace vek::glsl
