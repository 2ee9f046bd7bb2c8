/*
 * Turns the parts of a declaration (specifier, precision, qualifier, array size, fields) into a
 * TType and reports what GLSL forbids along the way. The functions that change a type return a new
 * one, so each step works on the result of the step before. Ordinary errors are only reported, and
 * a usable type or size still comes back so that parsing can continue. Types that exceed the size
 * or nesting limits go to `context.abandon` instead.
 */
#include "glsl/checks/declaration_checks.h"

namespace vek::glsl {
namespace {

/// Far beyond what a GPU can hold; they keep size arithmetic and recursion over types safe.
constexpr size_t kMostComponents = size_t{1} << 18;
constexpr int kDeepestStructure = 32;

void CheckInterpolationKeywordsAllowed(ParseContext& context, TypeQualifier qualifier, Location location) {
  // An interpolation keyword already demands version 130, which covers the 120 that `invariant`
  // needs, so a qualifier with both gets one error at most.
  if (qualifier.interpolation == Interpolation::Flat || qualifier.interpolation == Interpolation::Smooth) {
    context.requireVersion(
        130, location, Concat("Keyword '", InterpolationText(qualifier.interpolation), "' is supported in GLSL 1.3"));
  } else if (qualifier.invariant) {
    context.requireVersion(120, location, "Keyword 'invariant' is supported in GLSL 1.2 above");
  }
}

std::string Spelling(TypeQualifier qualifier) {
  return Concat(qualifier.invariant ? "invariant " : "", InterpolationText(qualifier.interpolation),
                qualifier.interpolation == Interpolation::None ? "" : " ", QualifierText(qualifier.qualifier));
}

}  // namespace

TypeQualifier MakeQualifier(ParseContext& context, TypeQualifier qualifier, Location location) {
  if (qualifier.qualifier == Qualifier::Attribute) context.requireLanguage(Language::Vertex, location, "attribute");
  // `const` is the one qualifier that passes here inside a function.
  if (qualifier.qualifier != Qualifier::Const && !context.symbols.isGlobalScope()) {
    context.reportError(location, "only allowed at global scope", Spelling(qualifier));
  }
  CheckInterpolationKeywordsAllowed(context, qualifier, location);
  // A varying is an input in a fragment shader. The switch comes last so that the messages above
  // quote the qualifier as it was written.
  if (IsVarying(qualifier.qualifier) && context.language == Language::Fragment)
    qualifier.qualifier = Qualifier::VaryingIn;
  return qualifier;
}

TType UseTypeSpecifier(ParseContext& context, const TType& named, Location location) {
  if (named.basic == BasicType::Uint && !context.options.unsignedTypesEnabled)
    context.reportError(location, "Reserved word.", "unsigned");
  // `size` is the number of rows, so a matrix with 2 columns of 3 rows needs version 120, while a
  // 3 by 3 one does not.
  if (named.isMatrix() && named.size != named.columns) {
    context.requireVersion(120, location, "Non-square matrix is not supported in GLSL1.10");
  }
  // These types become uniform at once, whatever the scope. Other types start as global or
  // temporary, and WithQualifier replaces that when a qualifier was written.
  if (IsVertexSamplerType(named.basic)) {
    context.requireLanguage(Language::Vertex, location, Concat("__", BasicTypeText(named.basic), "QELX"));
    return named.with(Qualifier::Uniform);
  }
  return named.with(context.symbols.isGlobalScope() ? Qualifier::Global : Qualifier::Temporary);
}

// Each failure gives 1, so the caller gets a positive size even after an error. An expression that
// isn't constant is reported twice, once at its own location and once at that of the declaration.
int32_t CheckArraySizeExpression(ParseContext& context, const TIntermTyped& size, Location location) {
  const auto* constant = size.as<TIntermConstantUnion>();
  if (!constant) context.reportError(size.location, "constant expression required", "");
  // The type has to be settled before the value is read below, since the sign test and the
  // conversion to 32 bits only make sense for a single int.
  if (!constant || size.type != TType{BasicType::Int}) {
    context.reportError(location, "array size must be a constant integer expression", "");
  } else if (constant->values[0].value() <= 0) {
    context.reportError(location, "array size must be a positive integer", "");
  } else {
    return static_cast<int32_t>(constant->values[0].bits);
  }
  return 1;
}

TType MakeArrayType(ParseContext& context, const TType& element, int32_t size, Location location) {
  // A declarator without brackets arrives with this size, so callers can pass each declarator
  // through here without asking first.
  if (size == kNoArray) return element;
  if (element.array) {
    context.reportError(location, "cannot declare arrays of arrays", element.completeText());
    return element;
  }
  if (element.qualifier == Qualifier::Attribute) {
    context.reportError(location, "cannot declare arrays of this qualifier", element.completeText());
    return element;
  }
  // The limit itself is allowed: 65536 elements of four components make exactly 262144 and pass,
  // and one more element abandons the compile.
  if (element.componentCount() * size > kMostComponents) context.abandon(location, "array is too large");
  return element.arrayOf(size);
}

TType WithPrecision(const ParseContext& context, TType type, bool highp) {
  // Precision is dropped without an error for types other than float and when the option is off,
  // so later code can take `highp` to mean a double.
  type.highp = highp && context.options.highpFloatEnabled && type.basic == BasicType::Float;
  return type;
}

TType WithQualifier(ParseContext& context, TType type, TypeQualifier qualifier, Location location) {
  type.qualifier = qualifier.qualifier;
  type.interpolation = qualifier.interpolation;
  type.invariant = qualifier.invariant;
  // What the application, the vertex data and the interpolators give are floats.
  const bool isInterface =
      type.qualifier == Qualifier::Uniform || type.qualifier == Qualifier::Attribute || IsVarying(type.qualifier);
  if (isInterface) type.highp = false;
  // The array is built again from its element so that MakeArrayType judges it under the qualifier
  // just set. An attribute array is reported there and goes on as its bare element.
  if (type.array) type = MakeArrayType(context, type.element(), type.arraySize, location);

  const bool interpolatedOrFetched = type.qualifier == Qualifier::Attribute || IsVarying(type.qualifier);
  if (interpolatedOrFetched && (type.basic == BasicType::Bool || type.basic == BasicType::Int)) {
    context.reportError(location, "cannot be bool or int", QualifierText(type.qualifier));
  }
  return type;
}

void CheckSized(ParseContext& context, const TType& type, Location location) {
  if (type.isUnsizedArray()) context.reportError(location, "array size must be a positive integer", "");
}

void CheckStructAndSamplerQualifier(ParseContext& context, const TType& type, Location location) {
  if (type.structure && (type.qualifier == Qualifier::Attribute || IsVarying(type.qualifier))) {
    context.reportError(location, "cannot be used with a structure", QualifierText(type.qualifier));
  } else if (IsSamplerType(type.basic) && type.qualifier != Qualifier::Uniform) {
    context.reportError(location, "samplers must be uniform", BasicTypeText(type.basic));
  }
}

bool CheckNonVoid(ParseContext& context, const TType& type, const Declarator& declarator) {
  if (type.basic == BasicType::Void)
    context.reportError(declarator.location, "illegal use of type 'void'", declarator.name);
  return type.basic != BasicType::Void;
}

void AddField(ParseContext& context, FieldList& list, const Declarator& declarator) {
  constexpr size_t kMostFields = 4096;
  TType type = MakeArrayType(context, list.memberType.temporary(), declarator.arraySize, declarator.location);
  CheckNonVoid(context, type, declarator);
  CheckSized(context, type, declarator.location);
  // The missing size was reported just above; one element gives the field a definite size for
  // DeclareStructure to add up.
  if (type.isUnsizedArray()) type.arraySize = 1;
  // A duplicate is reported but still added, as is a void field.
  if (std::ranges::count(list.fields, declarator.name, &Field::name) != 0) {
    context.reportError(declarator.location, "duplicate field name in structure:", "struct", declarator.name);
  }
  if (list.fields.size() == kMostFields) context.abandon(declarator.location, "structure is too large");
  list.fields.push_back({declarator.name, type});
}

TType DeclareStructure(ParseContext& context, std::string_view name, const FieldList& list, Location location) {
  size_t components = 0;
  for (const Field& field : list.fields) {
    // The sum is tested after each field rather than at the end, so it is stopped soon after it
    // passes the limit and can't grow until it wraps.
    components += field.type.objectSize();
    // Testing for equality relies on nesting growing one level at a time: a structure at the limit
    // may exist, but can't become a field of a deeper one.
    const bool tooDeep = field.type.structure && field.type.structure->nesting == kDeepestStructure;
    if (components > kMostComponents || tooDeep) context.abandon(location, "structure is too large");
  }
  const TType type = MakeStructureType(context.pool, name, list.fields);
  // A structure without a name has nothing to enter in the symbol table. After a redefinition the
  // new type is still returned, so the declarators that follow use the fields just written.
  if (!name.empty() && !context.symbols.insert(*context.pool.make<TVariable>(TSymbol{name}, type, true))) {
    context.reportError(location, "redefinition", name, "struct");
  }
  return type;
}

}  // namespace vek::glsl
