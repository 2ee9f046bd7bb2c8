/*
 * Checks each expression as it is parsed and builds its tree node through context.tree. The Make
 * functions take operands that are already nodes, so one call's result feeds the next. Where the
 * tree gives null for an operand mismatch, they report it and hand back a substitute node, so
 * parsing goes on. Array sizes are shared state: constant indexing raises a variable's
 * elementsUsed, an assignment from a sized array may fix its size, and UseVariable lists the
 * symbols whose size may be settled later.
 */
#include "glsl/checks/expression_checks.h"

#include "base/text.h"

namespace vek::glsl {
namespace {

/// Integers are only promised 16 bits, and larger literals are refused.
constexpr double kIntLiteralLimit = 65536;
// Stands in for the size of an unsized array, so its highest constant index is 65535 and
// elementsUsed cannot pass 65536.
constexpr int32_t kMostImplicitElements = 65536;

// The operator must be in the table, because the search result is dereferenced without a test.
// Callers sort out the others first, as MakeUnary does with None.
std::string_view Spelling(Operator op) {
  using enum Operator;
  constexpr std::pair<Operator, std::string_view> kSpellings[] = {
      {Negate, "-"},         {LogicalNot, "!"},
      {BitwiseNot, "~"},     {PostIncrement, "++"},
      {PreIncrement, "++"},  {PostDecrement, "--"},
      {PreDecrement, "--"},  {Add, "+"},
      {Subtract, "-"},       {Multiply, "*"},
      {Divide, "/"},         {Remainder, "%"},
      {ShiftLeft, "<<"},     {ShiftRight, ">>"},
      {BitwiseAnd, "&"},     {BitwiseOr, "|"},
      {BitwiseXor, "^"},     {Equal, "=="},
      {NotEqual, "!="},      {LessThan, "<"},
      {GreaterThan, ">"},    {GreaterThanEqual, ">="},
      {LessThanEqual, "<="}, {LogicalOr, "||"},
      {LogicalXor, "^^"},    {LogicalAnd, "&&"},
  };
  return std::ranges::find(kSpellings, op, &std::pair<Operator, std::string_view>::first)->second;
}

// The operand types are named left then right. MakeConditional also uses this, with ":" as the
// operator and its two branches as the operands.
void ReportBinaryOperandMismatch(ParseContext& context, Location location, std::string_view op, const TType& left,
                                 const TType& right) {
  context.reportError(
      location, " wrong operand types ", op,
      Concat("no operation '", op, "' exists that takes a left-hand operand of type '", left.completeText(),
             "' and a right operand of type '", right.completeText(), "' (or there is no acceptable conversion)"));
}

/// Why a value of this type cannot be modified; empty when it can.
std::string_view ReadOnlyReason(const ParseContext& context, const TType& type) {
  // The qualifier is judged before the basic type, so a uniform sampler is reported as a uniform.
  // Qualifiers not listed fall through to the tests on the basic type.
  switch (type.qualifier) {
    case Qualifier::Const:
    case Qualifier::ConstIn: return "can't modify a const";
    case Qualifier::Attribute:
      // Attributes count as writable while the tessellator extension is enabled, and the basic
      // type is then not looked at.
      return context.directives.enabled.any(Extension::Tessellator) ? "" : "can't modify an attribute";
    case Qualifier::VaryingIn: return "can't modify a varying";
    case Qualifier::Uniform: return "can't modify a uniform";
    case Qualifier::FrontFacing: return "can't modify gl_FrontFace";
    case Qualifier::FragCoord: return "can't modify gl_FragCoord";
    case Qualifier::VertexId:
    case Qualifier::VertexIndex:
    case Qualifier::BarycentricCoord:
    case Qualifier::PrimitiveId: return "can't modify an input";
    default: break;
  }
  if (type.basic == BasicType::Void) return "can't modify void";
  if (type.basic == BasicType::Buffer) return "can't modify a buffer";
  return IsSamplerType(type.basic) ? "can't modify a sampler" : "";
}

// The right operand must be a constant node, so CheckWritable tests for a swizzle before calling
// this. For v.xyx the components are 0, 1, 0, and 0 is counted twice, which gives true.
bool RepeatsComponent(const TIntermBinary& swizzle) {
  const Constants components = swizzle.right->as<TIntermConstantUnion>()->values;
  return std::ranges::any_of(components, [&](const ConstUnion& c) { return std::ranges::count(components, c) > 1; });
}

/// The variable that `node` names, ready to be changed; null when it names none.
TVariable* VariableOf(ParseContext& context, const TIntermTyped& node) {
  // Only a bare symbol qualifies, so an element or a member leaves no trace on a variable.
  // Built-ins are refused too, except gl_TexCoord, whose used elements are counted like those of a
  // user's array.
  const auto* symbol = node.as<TIntermSymbol>();
  if (!symbol || (symbol->variable->builtIn && symbol->variable->name != "gl_TexCoord")) return nullptr;
  return context.symbols.findForChange(symbol->variable->name, context.pool);
}

// The wording depends on the base: a constant base is named by its shape, an array gives just the
// index, and any other base adds its dimensions. isMatrix() prints as 0 or 1.
void ReportIndexOutOfRange(ParseContext& context, Location location, const TIntermTyped& base, int index) {
  const TType& type = base.type;
  std::string message;
  if (base.kind == NodeKind::Constant) {
    message = Format("%s field selection out of range '%d'",
                     type.array        ? "array"
                     : type.isMatrix() ? "matrix"
                                       : "vector",
                     index);
  } else if (type.array) {
    message = Format("array index out of range '%d'", index);
  } else {
    message = Format("field selection out of range '%d' matrix '%d' row_size(cc) '%d' nominal size '%d', string '%s'",
                     index, type.isMatrix(), type.columns, type.size, type.completeText().c_str());
  }
  context.reportError(location, "", "[", message);
}

TIntermTyped* MakeConstantIndex(ParseContext& context, TIntermTyped* base, int32_t index, Location location) {
  const TType& type = base->type;
  // The unsized case must come first, since such an array also passes the array test and its size
  // is no usable limit. A matrix is indexed by column, so its columns are the limit; a vec3 has
  // size 3 and allows 0 to 2.
  const int32_t count = type.isUnsizedArray() ? kMostImplicitElements
                        : type.array          ? type.arraySize
                        : type.isMatrix()     ? type.columns
                                              : type.size;
  // After the report, index 0 is used, so that the node stays valid and a wild index cannot
  // inflate elementsUsed below.
  if (index < 0 || index >= count) {
    ReportIndexOutOfRange(context, location, *base, index);
    index = 0;
  }
  // Keeps the largest count seen: a[5] sets 6, and a later a[2] leaves it at 6. MakeAssignment
  // compares this count with the size it would give the array.
  if (TVariable* array = type.array ? VariableOf(context, *base) : nullptr)
    array->elementsUsed = std::max(array->elementsUsed, index + 1);
  return context.tree.addIndex(base, index, location);
}

/// The component numbers that `field` names, or an error message.
std::string_view ParseSwizzle(std::string_view field, int size, std::vector<int>& components) {
  // The letters stand in three sets of four, so position / 4 is the set and position % 4 the
  // component. For 'g' at position 5 that gives set 1, component 1.
  constexpr std::string_view kLetters = "xyzwrgbastpq";
  constexpr std::string_view kIllegal = "illegal vector field selection";
  // Checking the letters here means that each find below succeeds. The field must not be empty,
  // because the maximum at the end needs at least one component.
  if (field.size() > 4 || field.find_first_not_of(kLetters) != std::string_view::npos) return kIllegal;
  for (const char letter : field) {
    // Each letter is compared with the first one: in "xg" the sets are 0 and 1, so the selection
    // is refused. The components read before that stay in the vector, and the caller must discard
    // them.
    if (kLetters.find(letter) / 4 != kLetters.find(field[0]) / 4)
      return "illegal - vector component fields not from the same set";
    components.push_back(static_cast<int>(kLetters.find(letter) % 4));
  }
  // The largest component decides: "xyz" gives 2, which a vector of size 2 does not have.
  return std::ranges::max(components) < size ? "" : "vector field selection out of range";
}

TIntermTyped* MakeSwizzle(ParseContext& context, TIntermTyped* base, std::string_view field, Location location) {
  std::vector<int> components;
  if (const std::string_view error = ParseSwizzle(field, base->type.size, components); !error.empty()) {
    context.reportError(location, error, field);
    // Replaces whatever was parsed before the error, so the node selects just the first component,
    // which every vector has.
    components = {0};
  }
  return context.tree.addSwizzle(base, components, location);
}

/// A field name cannot start with a digit, so the only selection that can be spelt is a row, "_r", which is refused.
TIntermTyped* RefuseMatrixSelection(ParseContext& context, TIntermTyped* base, std::string_view field,
                                    Location location) {
  if (field.size() != 2) {
    context.reportError(location, "illegal length of matrix field selection", field);
  } else if (field[0] != '_' || field[1] < '0' || field[1] > '3') {
    // Only "_0" to "_3" pass this test; whether the matrix has that row is decided next, where
    // "_2" on a matrix of size 2 is out of range.
    context.reportError(location, "illegal matrix field selection", field);
  } else if (field[1] - '0' >= base->type.size) {
    context.reportError(location, "matrix field selection out of range", field);
  } else {
    context.reportWarning(location, "matrix field selected is", field);
    context.reportError(location, " non-scalar fields not implemented yet", ".");
  }
  // Each path above has reported an error, so this float zero only keeps the enclosing expression
  // going.
  return context.tree.addScalar(BasicType::Float, 0, location);
}

}  // namespace

TIntermTyped* UseVariable(ParseContext& context, std::string_view name, Location location) {
  const TVariable* variable = context.symbols.find(name);
  // A name that belongs to a type is found as well, but cannot be used as a value. It gets a float
  // substitute just as an unknown name does.
  if (!variable || variable->userType) {
    context.reportError(location, variable ? "variable expected" : "undeclared identifier", name);
    // Declared now, so that its later uses pass in silence.
    auto* substitute = context.pool.make<TVariable>(TSymbol{name}, TType{BasicType::Float});
    context.symbols.insert(*substitute);
    variable = substitute;
  }
  context.checkExtensionEnabled(location, *variable);
  // A const variable becomes its value here. With const int N = 2, the index in a[N] is therefore
  // a constant to MakeIndex and is checked against the range.
  if (variable->type.qualifier == Qualifier::Const)
    return context.tree.addConstant(variable->values, variable->type, location);

  TIntermSymbol* symbol = context.tree.addSymbol(*variable, location);
  // The node holds a type of its own, which a size found later does not reach by itself.
  // SettleImplicitArraySizes needs the node for that. gl_TexCoord is listed whatever its type
  // says.
  if (symbol->type.isUnsizedArray() || name == "gl_TexCoord") context.unsizedUses.push_back(symbol);
  return symbol;
}

TIntermTyped* MakeLiteral(ParseContext& context, BasicType type, double value, Location location) {
  // The value is still a double here, so it is compared before any narrowing: 65535 passes and
  // 65536 is reported. The node is built in both cases.
  if (type == BasicType::Int && value >= kIntLiteralLimit)
    context.reportError(location, " integer constant overflow", "");
  return context.tree.addScalar(type, value, location);
}

TIntermTyped* MakeIndex(ParseContext& context, TIntermTyped* base, TIntermTyped* index, Location location) {
  // A float or vector index is replaced by 0, so the base is still checked and the result has the
  // element's type.
  if (!index->type.isScalar() || !IsIntegerType(index->type.basic)) {
    context.reportError(index->location, "integer expression required", "[]");
    index = context.tree.addScalar(BasicType::Int, 0, location);
  }
  // Size 1 without an array leaves nothing to index. The base itself is returned, so its type is
  // unchanged for the expression around it.
  if (!base->type.array && base->type.size == 1) {
    const auto* symbol = base->as<TIntermSymbol>();
    context.reportError(location, " left of '[' is not of type array, matrix, or vector ",
                        symbol ? symbol->variable->name : "expression");
    return base;
  }
  // Only constant indices can be checked against the range and counted in elementsUsed.
  if (const auto* constant = index->as<TIntermConstantUnion>()) {
    return MakeConstantIndex(context, base, static_cast<int32_t>(constant->values[0].bits), location);
  }
  // An index known only at run time cannot tell how many elements are needed, so the array must
  // already have a size.
  if (base->type.isUnsizedArray()) {
    context.reportError(location, "", "[", "array must be redeclared with a size before being indexed with a variable");
  }
  return context.tree.addIndirectIndex(base, index, location);
}

TIntermTyped* MakeFieldSelection(ParseContext& context, TIntermTyped* base, std::string_view field, Location location) {
  // The selection continues on element 0, so the field is still checked against the element type
  // and a wrong name gives its own error.
  if (base->type.array) {
    context.reportError(location, "cannot apply dot operator to an array", ".");
    base = context.tree.addIndex(base, 0, location);
  }
  if (base->type.isVector()) return MakeSwizzle(context, base, field, location);
  if (base->type.isMatrix()) return RefuseMatrixSelection(context, base, field, location);
  if (!base->type.structure) {
    context.reportError(location, " field selection requires structure, vector, or matrix on left hand side", field);
    return base;
  }
  const std::span<const Field> fields = base->type.structure->fields;
  // The position in the list is the field's number; a name that is not found gives fields.size(),
  // which the next test rejects.
  const size_t number = std::ranges::find(fields, field, &Field::name) - fields.begin();
  if (number < fields.size()) return context.tree.addField(base, number, location);
  context.reportError(location, " no such field in structure", field);
  return base;
}

TIntermTyped* MakeUnary(ParseContext& context, Operator op, TIntermTyped* operand, Location location) {
  if (op == Operator::None) return operand;
  const std::string_view spelling = Spelling(op);
  // Relies on the four increment and decrement operators being adjacent in the enum. Only these
  // change their operand. A failed check does not stop the node from being built.
  if (op >= Operator::PostIncrement && op <= Operator::PreDecrement)
    CheckWritable(context, location, spelling, *operand);
  if (TIntermTyped* result = context.tree.addUnaryMath(op, operand, location)) return result;
  context.reportError(location, " wrong operand type", spelling,
                      Concat("no operation '", spelling, "' exists that takes an operand of type ",
                             operand->type.completeText(), " (or there is no acceptable conversion)"));
  return operand;
}

TIntermTyped* MakeBinary(ParseContext& context, Operator op, TIntermTyped* left, TIntermTyped* right,
                         Location location) {
  if (TIntermTyped* result = context.tree.addBinaryMath(op, left, right, location)) return result;
  ReportBinaryOperandMismatch(context, location, Spelling(op), left->type, right->type);
  // Relies on the enum keeping the comparisons and logical operators between Equal and LogicalAnd.
  // A failed a < b then gives false, so an enclosing condition does not report a second error;
  // failed arithmetic gives the left operand.
  const bool givesBool = op >= Operator::Equal && op <= Operator::LogicalAnd;
  return givesBool ? context.tree.addScalar(BasicType::Bool, false, location) : left;
}

// A condition that is not boolean is reported, but the branches are still checked against each
// other. If they disagree, the false branch becomes the result.
TIntermTyped* MakeConditional(ParseContext& context, TIntermTyped* condition, TIntermTyped* ifTrue,
                              TIntermTyped* ifFalse, Location location) {
  CheckBoolean(context, location, condition->type);
  if (TIntermTyped* result = context.tree.addConditionalSelection(condition, ifTrue, ifFalse, location)) return result;
  ReportBinaryOperandMismatch(context, location, ":", ifTrue->type, ifFalse->type);
  return ifFalse;
}

TIntermTyped* MakeAssignment(ParseContext& context, Operator op, TIntermTyped* left, TIntermTyped* right,
                             Location location) {
  CheckWritable(context, location, "assign", *left);
  // The size must be adopted before the assignment is built, so that the tree compares two arrays
  // of the same size.
  TVariable* unsized = left->type.isUnsizedArray() && right->type.array ? VariableOf(context, *left) : nullptr;
  // The new size must cover every element already used by a constant index. After a[3] the count
  // is 4, so an array of 4 is adopted and one of 3 leaves the left side unsized.
  if (unsized && unsized->elementsUsed <= right->type.arraySize) {
    context.requireVersion(120, location, "Unsized array declaration through initializer is not allowed in GLSL1.10");
    // Both are set, because the variable serves later uses while this node carries its own type.
    unsized->type.arraySize = left->type.arraySize = right->type.arraySize;
  }
  if (TIntermTyped* result = context.tree.addAssignment(op, left, right, location)) return result;
  ReportAssignmentMismatch(context, location, "assign", left->type, right->type);
  return left;
}

// Walks down through indices, fields and swizzles to the expression at the root, which must be a
// modifiable symbol. Thus a[1].xy is writable if a is. An error is reported once, at the innermost
// level that fails.
bool CheckWritable(ParseContext& context, Location location, std::string_view op, const TIntermTyped& node) {
  const auto* selection = node.as<TIntermBinary>();
  // Relies on the selection operators lying between IndexDirect and Swizzle in the enum.
  if (selection && selection->op >= Operator::IndexDirect && selection->op <= Operator::Swizzle) {
    if (!CheckWritable(context, location, op, *selection->left)) return false;
    // v.xy = ... is accepted, while v.xx = ... would store two values in one component.
    if (selection->op != Operator::Swizzle || !RepeatsComponent(*selection)) return true;
    context.reportError(location, " l-value of swizzle cannot have duplicate components", op);
    return false;
  }

  const auto* symbol = node.as<TIntermSymbol>();
  const std::string_view reason = ReadOnlyReason(context, node.type);
  // Anything but a symbol is refused even without a reason, such as the result of a sum. A const
  // variable arrives as a constant node from UseVariable, so its message carries no name.
  if (symbol && reason.empty()) return true;
  const std::string name = symbol ? Concat("\"", symbol->variable->name, "\" ") : "";
  context.reportError(location, " l-value required", op, reason.empty() ? "" : Concat(name, "(", reason, ")"));
  return false;
}

void CheckBoolean(ParseContext& context, Location location, const TType& type) {
  // The whole type is compared, not just its basic type.
  if (type != TType{BasicType::Bool}) context.reportError(location, "boolean expression expected", "");
}

// Here left is the target and right the value, but the message names the value first: "cannot
// convert from" right "to" left.
void ReportAssignmentMismatch(ParseContext& context, Location location, std::string_view op, const TType& left,
                              const TType& right) {
  context.reportError(location, "", op,
                      Concat("cannot convert from '", right.completeText(), "' to '", left.completeText(), "'"));
}

}  // namespace vek::glsl
