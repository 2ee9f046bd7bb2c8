#pragma once

#include "glsl/checks/parse_context.h"

/// The actions for types and for declarations of variables.
namespace vek::glsl {

/// What stands before a type. Trivial, since the parser's stack holds it.
struct TypeQualifier {
  Qualifier qualifier;
  Interpolation interpolation;
  bool invariant;
};

/// Where an array size is passed: no brackets at all, and empty ones.
constexpr int32_t kNoArray = -1;
constexpr int32_t kUnsized = 0;

struct Declarator {
  std::string_view name;
  Location location;
  int32_t arraySize = kNoArray;
};

struct DeclarationList {
  TType type;
  /// The list makes existing variables invariant and declares none.
  bool redeclaresInvariant = false;
  /// The assignments of its initialisers.
  TIntermAggregate* assignments = nullptr;
};

/// Checks that this stage and scope allow the qualifier. Any varying is passed as `VaryingOut`.
TypeQualifier MakeQualifier(ParseContext& context, TypeQualifier qualifier, Location location);
TType UseTypeSpecifier(ParseContext& context, const TType& named, Location location);
/// Gives 1 after an error.
int32_t CheckArraySizeExpression(ParseContext& context, const TIntermTyped& size, Location location);
TType MakeArrayType(ParseContext& context, const TType& element, int32_t size, Location location);
TType WithPrecision(const ParseContext& context, TType type, bool highp);
TType WithQualifier(ParseContext& context, TType type, TypeQualifier qualifier, Location location);

/// Reports what only a variable's own declaration may leave open: an array without a size.
void CheckSized(ParseContext& context, const TType& type, Location location);
void CheckStructAndSamplerQualifier(ParseContext& context, const TType& type, Location location);
/// Gives whether the type is not void.
bool CheckNonVoid(ParseContext& context, const TType& type, const Declarator& declarator);

/// The members read so far, and the type of the declaration being read.
struct FieldList {
  PoolVector<Field> fields;
  TType memberType;
};

void AddField(ParseContext& context, FieldList& list, const Declarator& declarator);
/// `name` may be empty.
TType DeclareStructure(ParseContext& context, std::string_view name, const FieldList& list, Location location);

/// `initializer` may be null.
void DeclareVariable(ParseContext& context, DeclarationList& list, const Declarator& declarator,
                     TIntermTyped* initializer);
/// Checks the declaration's first name against the shader's version.
void CheckArrayTypeSyntaxAllowed(ParseContext& context, const TType& type, const Declarator& declarator);
DeclarationList* BeginInvariantList(ParseContext& context, Location location);

/// Gives every use of an array that never got a size the one that its constant indices need.
void SettleImplicitArraySizes(ParseContext& context);

}  // namespace vek::glsl
