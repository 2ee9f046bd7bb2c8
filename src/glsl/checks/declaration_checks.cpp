/*
 * Turns declarators into symbols and, where needed, into assignments. DeclareVariable works out
 * the complete type, enters the variable or gives a size to an array declared earlier, and then
 * deals with the initializer, whose assignment is appended to the list. Declarations of invariance
 * change an existing variable instead. Arrays used without a size are collected in the context,
 * and SettleImplicitArraySizes gives those uses their final types, which requires that all
 * declarations and uses have been read.
 */
#include "glsl/checks/declaration_checks.h"

#include "glsl/checks/expression_checks.h"

namespace vek::glsl {
namespace {

constexpr std::string_view kTexCoord = "gl_TexCoord";

/// What is wrong with giving `array` the size of `type`; empty when nothing is.
std::string_view CheckRedeclaration(const ParseContext& context, const TVariable& array, const TType& type) {
  // gl_TexCoord is exempt from the rule against resizing because DeclareBuiltInVariables already
  // gives it a length. Its new length is held to maxTextureCoords instead.
  const bool texCoord = array.name == kTexCoord;
  if (array.userType) return "variable expected";
  if (!array.type.array) return "redeclaring non-array as array";
  if (array.type.arraySize != 0 && !texCoord) return "redeclaration of array with size";
  if (!array.type.sameElements(type)) return "redeclaration of array with a different type";
  // With elementsUsed at 5, a size of 3 is refused and one of 5 accepted. A declaration that is
  // itself unsized has nothing to compare.
  if (type.arraySize != 0 && array.elementsUsed > type.arraySize)
    return "higher index value already used for the array";
  if (texCoord && type.arraySize > context.limits.maxTextureCoords) {
    return "gl_TexCoord can only have a max array size of up to gl_MaxTextureCoords";
  }
  return "";
}

/// The array that a declaration with brackets gives a size to, if there is one.
TVariable* FindRedeclaredArray(ParseContext& context, const Declarator& declarator) {
  // Without brackets the name is always treated as new, so repeating one in the same scope ends as
  // a redefinition in EnterVariable.
  if (declarator.arraySize == kNoArray) return nullptr;
  // Looked up separately because it was declared in the built-in level. Inside a function the name
  // gets no special treatment.
  if (declarator.name == kTexCoord && context.symbols.isGlobalScope())
    return context.symbols.findForChange(kTexCoord, context.pool);
  return context.symbols.findInCurrentScope(declarator.name);
}

/// Null after an error.
TVariable* EnterVariable(ParseContext& context, const TType& type, const Declarator& declarator) {
  if (TVariable* array = FindRedeclaredArray(context, declarator)) {
    if (const std::string_view error = CheckRedeclaration(context, *array, type); !error.empty()) {
      context.reportError(declarator.location, error, declarator.name);
      return nullptr;
    }
    // Repeating the declaration without a size keeps whatever size the array has.
    if (type.arraySize != 0) array->type.arraySize = type.arraySize;
    return array;
  }

  // The result is held back until the end: the variable is entered even under a reserved name, so
  // that later uses find it, but null is returned and its initializer is not processed.
  const bool nameAllowed = context.checkReservedIdentifier(declarator.location, declarator.name);
  auto* variable = context.pool.make<TVariable>(TSymbol{declarator.name}, type);
  // It becomes a constant only once it has a value.
  if (type.qualifier == Qualifier::Const) variable->type.qualifier = Qualifier::Temporary;
  if (!context.symbols.insert(*variable)) {
    context.reportError(declarator.location, "redefinition", declarator.name);
    return nullptr;
  }
  return CheckNonVoid(context, type, declarator) && nameAllowed ? variable : nullptr;
}

/// Constants and uniforms keep their value themselves.
void StoreInitialValue(ParseContext& context, TVariable& variable, Qualifier qualifier, TIntermTyped* initializer,
                       Location location) {
  // The qualifier is put back for the message, since a constant is still marked Temporary at this
  // point.
  const std::string quotedType = Concat("'", variable.type.with(qualifier).completeText(), "'");
  const std::string_view qualifierText = QualifierText(qualifier);
  // Has to precede the tests below, which judge the converted node: an int literal given to a
  // float is compared as a float.
  initializer = context.tree.addImplicitConversion(initializer, variable.type);
  const auto* constant = initializer->as<TIntermConstantUnion>();
  const auto* symbol = initializer->as<TIntermSymbol>();

  if (!constant && qualifier == Qualifier::Const) {
    context.reportError(location, " assigning non-constant to", "=", quotedType);
  } else if (initializer->type != variable.type) {
    context.reportError(location, Concat(" non-matching types for ", qualifierText, " initializer "), qualifierText);
  } else if (!constant && !symbol) {
    context.reportError(location, " cannot assign to", "=", quotedType);
  } else {
    // Constants have been narrowed to constant nodes by the first test, so the symbol's values are
    // reached only for a uniform.
    variable.values = constant ? constant->values : symbol->variable->values;
    // Reached only on success. A constant whose initializer was rejected stays Temporary and is
    // not taken for a constant later.
    variable.type.qualifier = qualifier;
  }
}

/// Gives the assignment, for a variable that needs one.
TIntermNode* Initialize(ParseContext& context, TVariable& variable, Qualifier qualifier, TIntermTyped* initializer,
                        Location location) {
  // Null is an ordinary result, since stored values need no assignment. Uniform samplers are
  // excluded here and go on to the test of the qualifier below.
  if (qualifier == Qualifier::Const || (qualifier == Qualifier::Uniform && !IsSamplerType(variable.type.basic))) {
    StoreInitialValue(context, variable, qualifier, initializer, location);
    return nullptr;
  }
  // Depends on the order of the Qualifier values: whatever comes after Global cannot be
  // initialized by assignment.
  if (qualifier > Qualifier::Global) {
    context.reportError(location, " cannot initialize this type of qualifier ", QualifierText(qualifier));
    return nullptr;
  }
  TIntermTyped* assignment =
      context.tree.addAssignment(Operator::Assign, context.tree.addSymbol(variable, location), initializer, location);
  if (!assignment) ReportAssignmentMismatch(context, location, "=", variable.type, initializer->type);
  return assignment;
}

void MakeInvariant(ParseContext& context, const Declarator& declarator) {
  TVariable* variable = context.symbols.findForChange(declarator.name, context.pool);
  if (!variable) return context.reportError(declarator.location, "undeclared identifier", declarator.name);
  const Qualifier qualifier = variable->type.qualifier;
  // gl_Position and gl_PointSize have qualifiers of their own rather than a varying one, so they
  // are named one by one.
  if (!IsVarying(qualifier) && qualifier != Qualifier::Position && qualifier != Qualifier::PointSize) {
    return context.reportError(declarator.location, "varying expected", declarator.name);
  }
  variable->type.invariant = true;
}

}  // namespace

void DeclareVariable(ParseContext& context, DeclarationList& list, const Declarator& declarator,
                     TIntermTyped* initializer) {
  const Location location = declarator.location;
  if (list.redeclaresInvariant) {
    // An initializer or brackets are reported, yet the variable named is still marked invariant if
    // it qualifies.
    if (initializer || declarator.arraySize != kNoArray)
      context.reportError(location, "varying expected", declarator.name);
    return MakeInvariant(context, declarator);
  }

  CheckStructAndSamplerQualifier(context, list.type, location);
  // The variable is entered all the same, as Temporary, so its later uses do not raise errors of
  // their own.
  if (!initializer && list.type.qualifier == Qualifier::Const) {
    context.reportError(location, "variables with qualifier 'const' must be initialized", declarator.name);
  }
  TType type = MakeArrayType(context, list.type, declarator.arraySize, location);
  // Done before the variable is entered, so that the checks see the final size: `float a[] =
  // float[](1.0, 2.0)` is declared with size 2.
  if (initializer && type.isUnsizedArray()) type.arraySize = initializer->type.arraySize;

  TVariable* variable = EnterVariable(context, type, declarator);
  if (!variable || !initializer) return;
  // The qualifier comes from the declared type, because EnterVariable has replaced Const on the
  // variable itself.
  list.assignments =
      context.tree.append(list.assignments, Initialize(context, *variable, type.qualifier, initializer, location));
}

void CheckArrayTypeSyntaxAllowed(ParseContext& context, const TType& type, const Declarator& declarator) {
  // Looks at the type ahead of the name, so `float[5] a` is checked while `float a[5]` is not, its
  // brackets being in the declarator.
  if (!type.array) return;
  context.requireVersion(120, declarator.location, "array type syntax such as 'float[5]' is not supported in GLSL1.10",
                         declarator.name);
}

DeclarationList* BeginInvariantList(ParseContext& context, Location location) {
  context.requireLanguage(Language::Vertex, location, "invariant");
  context.requireVersion(120, location, "Keyword 'invariant' is not supported in GLSL1.10");
  // The type is left empty because the names in such a list already have one. The flag sends
  // DeclareVariable to MakeInvariant.
  return context.pool.make<DeclarationList>(TType{}, true);
}

void SettleImplicitArraySizes(ParseContext& context) {
  for (TIntermSymbol* use : context.unsizedUses) {
    // The array may have been redeclared with a size after this use was recorded, so a built-in is
    // looked up again by name to reach the variable that now holds it.
    if (use->variable->builtIn) use->variable = context.symbols.findForChange(use->variable->name, context.pool);
    const TVariable& variable = *use->variable;
    // A size declared later wins. Otherwise the size is the number of elements used, 4 if
    // elementsUsed is 4, and at least 1 where no element was counted. Uses of the same array
    // therefore agree, even those read before the highest index.
    use->type = variable.type.isUnsizedArray()
                    ? MakeArrayType(context, variable.type.element(), std::max(variable.elementsUsed, 1), use->location)
                    : variable.type;
  }
}

}  // namespace vek::glsl
