/*
 * Builds the tree for calls and constructors while the parser reads them. A call starts with one
 * of the Begin functions, takes its arguments through AddArgument in source order and is completed
 * by FinishCall or FinishMethodCall; an empty name marks a constructor throughout. Functions are
 * resolved by the types of the arguments, whereas constructors check the number and kind of their
 * arguments against the type. Errors are reported to the context, and the finishing functions
 * still return a node, so that parsing can continue.
 */
#include "glsl/checks/calls.h"

#include "glsl/checks/declaration_checks.h"
#include "glsl/checks/expression_checks.h"

namespace vek::glsl {
namespace {

// Gives null after reporting why: no match, an ambiguous match, a conversion the version does not
// allow, or an extension that is not enabled.
const TFunction* ResolveFunctionCall(ParseContext& context, const Call& call, Location location) {
  std::vector<TType> types;
  for (const TIntermTyped* argument : call.arguments) types.push_back(argument->type);
  const FunctionMatch match = context.symbols.findFunction(call.name, types);

  if (!match.function) {
    context.reportError(location,
                        match.ambiguous ? "more than one matching overloaded function are found"
                                        : "no matching overloaded function found",
                        call.name);
    return nullptr;
  }
  // Only user functions are held to the version here, so a built-in may be matched through
  // conversions in any version.
  if (match.converted && !match.function->builtIn &&
      !context.requireVersion(
          120, location, "signature matching could not take type conversions into account in GLSL1.10", call.name)) {
    return nullptr;
  }
  // Comes last because the requirement belongs to the overload chosen, not to the name.
  return context.checkExtensionEnabled(location, *match.function) ? match.function : nullptr;
}

TIntermTyped* BuildFunctionCall(ParseContext& context, Call& call, Location location) {
  const TFunction* function = ResolveFunctionCall(context, call, location);
  // A float zero takes the place of the failed call, which gives the surrounding expression a
  // typed operand.
  if (!function) return context.tree.addScalar(BasicType::Float, 0, location);
  // Tested by operator because the plain and the highp overloads of transpose share it. The call
  // is built even when the version is too low.
  if (function->op == Operator::Transpose) {
    context.requireVersion(120, location, "Built-in funtion 'Transpose' is not supported in GLSL1.10");
  }

  for (size_t i = 0; i < call.arguments.size(); ++i) {
    // Indexing by argument relies on the match having a parameter for each of them.
    const TType& parameter = function->parameters[i].type;
    // A reference to the slot in the list, so a converted argument replaces the original in the
    // call that is built below.
    TIntermTyped*& argument = call.arguments[i];
    // Parameters that write back get no conversion: their argument must itself be something that
    // can be assigned to.
    if (!IsOutputParameter(parameter.qualifier)) {
      if (IsValueType(parameter.basic) && !parameter.array)
        argument = context.tree.addConversion(argument, parameter.basic, parameter.highp);
    } else if (!CheckWritable(context, argument->location, "assign", *argument)) {
      context.reportError(argument->location, "Constant value cannot be passed for 'out' or 'inout' parameters.",
                          "Error");
    }
  }
  return context.tree.addCall(*function, call.arguments, location);
}

/// What is wrong with the arguments of a scalar, vector or matrix constructor; empty when nothing is.
std::string_view CheckComponentArguments(const TType& type, std::span<TIntermTyped* const> arguments) {
  size_t components = 0;
  bool fromMatrix = false;
  bool tooMany = false;
  for (const TIntermTyped* argument : arguments) {
    const TType& given = argument->type;
    if (given.array) return "constructing from a non-dereferenced array";
    if (IsSamplerType(given.basic)) return "cannot convert a sampler";
    if (given.basic == BasicType::Void) return "cannot convert a void";
    if (given.structure) return "can't convert";
    // Compares before adding, so an argument may overshoot but not start past the end. vec3(vec2,
    // vec2) passes, with the second starting at 2 of 3; in vec2(vec2, float) the float starts at 2
    // of 2 and is too many.
    tooMany |= components >= type.componentCount();
    fromMatrix |= type.isMatrix() && given.isMatrix();
    components += given.componentCount();
  }
  // Decided ahead of the counts, which do not apply between matrices: mat3(mat2) supplies 4 of 9
  // components and is still accepted.
  if (fromMatrix) return arguments.size() == 1 ? "" : "constructing matrix from matrix takes only one matrix argument";
  if (tooMany) return "too many arguments";
  // A total of one is a scalar that fills the whole type, as in vec4(1.0). An empty list totals
  // zero and fails, so ConstructFromComponents can rely on a first argument.
  return components == 1 || components >= type.componentCount() ? "" : "not enough data provided for construction";
}

TIntermTyped* ConstructFromComponents(ParseContext& context, Call& call, Location location) {
  TType& type = call.constructedType;
  if (const std::string_view error = CheckComponentArguments(type, call.arguments); !error.empty()) {
    context.reportError(location, error, "constructor");
    return nullptr;
  }
  const TIntermTyped* first = call.arguments[0];
  for (TIntermTyped*& argument : call.arguments) {
    // Only float matrices exist; no other type needs more than four of their components.
    if (argument->type.isMatrix() && type.basic != BasicType::Float) {
      // For ivec4(mat2) this makes a vec4 from the matrix, which the conversion below then turns
      // into integers.
      argument = context.tree.addConstructor(argument->type.withShape(4), {&argument, 1}, location);
    }
    argument = context.tree.addConversion(argument, type.basic, false);
  }
  // For int(x) with a float x, the converted node is already the result. When the conversion
  // leaves the node as it was, a constructor is still built; otherwise float(x) would give back
  // the node of x itself.
  const bool conversionSuffices =
      call.arguments.size() == 1 && call.arguments[0] != first && call.arguments[0]->type == type;
  return conversionSuffices ? call.arguments[0] : context.tree.addConstructor(type, call.arguments, location);
}

/// An array or a structure: one argument for each member.
TIntermTyped* ConstructFromMembers(ParseContext& context, Call& call, Location location) {
  TType& type = call.constructedType;
  if (type.isUnsizedArray() && !call.arguments.empty()) {
    context.requireVersion(120, location, "Unsized array constructors is not allowed in GLSL1.10");
    // Written through the reference into the call, so `float[](1.0, 2.0, 3.0)` becomes an array of
    // 3 there, and FinishCall sees the size too if construction fails.
    type = MakeArrayType(context, type.element(), static_cast<int32_t>(call.arguments.size()), location);
  }
  // The array test comes first so that an array of structures is counted by its elements and not
  // by its fields.
  const size_t members = type.array ? type.arraySize : type.structure->fields.size();
  if (call.arguments.size() != members || members == 0) {
    context.reportError(location,
                        type.array ? "array constructor needs one argument per array element"
                                   : "Number of constructor parameters does not match the number of structure fields",
                        "constructor");
    return nullptr;
  }

  bool fits = true;
  for (size_t i = 0; i < members; ++i) {
    const TType member = type.array ? type.element() : type.structure->fields[i].type;
    TIntermTyped*& argument = call.arguments[i];
    argument = context.tree.addImplicitConversion(argument, member);
    // A sampler is refused even when its type matches. The loop carries on after a mismatch, so
    // each unsuitable argument gets its own message.
    if (argument->type == member && !IsSamplerType(member.basic)) continue;
    context.reportError(location, "", "constructor",
                        Concat("cannot convert parameter ", std::to_string(i + 1), " from '",
                               BasicTypeText(argument->type.basic), "' to '", BasicTypeText(member.basic), "'"));
    fits = false;
  }
  return fits ? context.tree.addConstructor(type, call.arguments, location) : nullptr;
}

}  // namespace

// The name must not be empty, as that would make the call a constructor. The call keeps only a
// view of it, so its characters have to last until the call is finished.
Call* BeginFunctionCall(ParseContext& context, std::string_view name, Location location) {
  context.checkReservedIdentifier(location, name);
  return context.pool.make<Call>(PoolVector<TIntermTyped*>(&context.pool), name);
}

// After the error the type is turned into a float type, which the later steps are able to
// construct.
Call* BeginConstructor(ParseContext& context, TType type, Location location) {
  if (!IsValueType(type.basic) && !type.structure) {
    context.reportError(location, "cannot construct this type", BasicTypeText(type.basic));
    type.basic = BasicType::Float;
  }
  return context.pool.make<Call>(PoolVector<TIntermTyped*>(&context.pool), "", type.temporary());
}

Call* AddArgument(ParseContext& context, Call* call, TIntermTyped* argument) {
  if (argument->type.isUnsizedArray()) {
    context.reportError(argument->location, "arrays used as function arguments must be declared with a size", "Error");
  }
  const TType& constructed = call->constructedType;
  // Has to run before the argument is added, since the empty list is what identifies the first
  // one.
  if (call->arguments.empty() && constructed.isMatrix() && !constructed.array && argument->type.isMatrix()) {
    context.requireVersion(120, argument->location, "Matrix construction from matrix is not allowed in GLSL1.10");
  }
  call->arguments.push_back(argument);
  return call;
}

// When construction fails, a constructor of the wanted type without arguments is returned, so the
// expression keeps the type that was written.
TIntermTyped* FinishCall(ParseContext& context, Call& call, Location location) {
  if (!call.name.empty()) return BuildFunctionCall(context, call, location);
  const TType& type = call.constructedType;
  TIntermTyped* result = type.array || type.structure ? ConstructFromMembers(context, call, location)
                                                      : ConstructFromComponents(context, call, location);
  return result ? result : context.tree.addConstructor(type, {}, location);
}

TIntermTyped* FinishMethodCall(ParseContext& context, TIntermTyped* object, Call& call, Location location) {
  if (!object->type.array || call.name != "length" || !call.arguments.empty()) {
    context.reportError(location, "methods are not supported", "");
    // Anything but `length` without arguments is finished as an ordinary call, without the object.
    return FinishCall(context, call, location);
  }
  if (object->type.isUnsizedArray())
    context.reportError(location, "", call.name, "array must be declared with a size before using this method");
  // The length is a literal taken from the type: for `float a[5]`, `a.length()` becomes the
  // integer 5.
  return context.tree.addScalar(BasicType::Int, object->type.arraySize, location);
}

}  // namespace vek::glsl
