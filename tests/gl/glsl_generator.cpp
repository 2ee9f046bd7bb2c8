/*
 * Writes random GLSL 1.10 and 1.20 programs from a seed and, beside the text, builds closures that
 * compute on the CPU what the program should return. Each expression and statement is a pair of
 * source text and closure, and the closures work on one flat array of floats in which every
 * variable owns fixed cells. Definitions are generated in the order of the text, so code refers
 * just to variables and functions already in scope. Values are kept to small whole numbers, which
 * floats hold exactly, so the two results can be compared. The generator holds the scope, the
 * cells and the text so far, and serves for one program.
 */
#include "glsl_generator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <span>
#include <tuple>

namespace vek::test {
namespace {

using std::string, std::to_string, std::vector;
using Type = GlslType;
using Values = vector<float>;
/// Every variable has a place of its own in it, since nothing is recursive.
using Memory = vector<float>;

// The fields of a type are its base, rows, columns and array length, in that order. A vector is
// one column of several rows, and a length of zero means no array.
constexpr Type kFloat = {Type::kFloat}, kInt = {Type::kInt}, kBool = {Type::kBool}, kVec4 = {Type::kFloat, 4};
using Member = std::pair<const char*, Type>;
// The cells of a structure follow this order: v takes 3, n 1, m 4, w 2 and b 1, which makes 11
// with or without the array.
constexpr Member kMembers[] = {
    {"v", {Type::kFloat, 3}}, {"n", kInt}, {"m", {Type::kFloat, 2, 2}}, {"w", {Type::kFloat, 1, 1, 2}}, {"b", kBool}};
/// GLSL 1.10 can neither construct nor assign an array, so its structure holds none.
constexpr Member kMembersWithoutArrays[] = {
    {"v", {Type::kFloat, 3}}, {"n", kInt}, {"m", {Type::kFloat, 2, 2}}, {"w", {Type::kFloat, 2}}, {"b", kBool}};
/// A structure's `rows` says which members it has.
constexpr Type kStruct = {Type::kStruct}, kStructWithoutArrays = {Type::kStruct, 2};

// Compares the whole type, so an array of structures must be stripped of its length first, or it
// would fall through to the members with arrays.
std::span<const Member> MembersOf(Type type) {
  if (type == kStructWithoutArrays) return kMembersWithoutArrays;
  return kMembers;
}

/// No variable holds a greater magnitude, and no operand one above the second.
constexpr float kStoredLimit = 16, kOperandLimit = 300;

// Keeps `rows`, which for a structure tells its two kinds apart.
Type ElementOf(Type type) { return {type.base, type.rows, type.columns}; }
// Drops the columns as well as the length, so with a matrix's own base it gives the type of one
// column.
Type As(Type::Base base, Type type) { return {base, type.rows}; }
bool IsAggregate(Type type) { return type.length != 0 || type.base == Type::kStruct; }

// Counts the floats that a value takes in memory, where integers and booleans take one each too.
// An array of two structures takes 2 * 11 = 22.
int SizeOf(Type type) {
  int size = type.base == Type::kStruct ? 0 : type.rows * type.columns;
  if (type.base == Type::kStruct)
    for (const auto& member : MembersOf(ElementOf(type))) size += SizeOf(member.second);
  return size * std::max(type.length, 1);
}

// The name also serves as the constructor, for instance `float[2](...)`.
string NameOf(Type type) {
  if (type.length != 0) return NameOf(ElementOf(type)) + "[" + to_string(type.length) + "]";
  if (type.base == Type::kStruct) return "S";
  // GLSL names the columns first while the type holds the rows first: 3 rows and 2 columns make
  // `mat2x3`.
  if (type.columns > 1) return "mat" + to_string(type.columns) + "x" + to_string(type.rows);
  // The base is used as an index, so the enumerators for float, int and bool must stay 0, 1 and 2.
  if (type.rows > 1) return std::array{"vec", "ivec", "bvec"}[type.base] + to_string(type.rows);
  return std::array{"float", "int", "bool"}[type.base];
}

/// 1.10 knows "mat3" but not "mat3x3".
void SpellSquareMatricesShort(string& text) {
  for (const char* size : {"2", "3", "4"}) {
    const string name = string("mat") + size + "x" + size;
    // Erasing two characters from the fifth on turns `mat3x3` into `mat3`. The search can go on
    // from the same position, as the shortened name no longer matches.
    for (size_t at = text.find(name); at != string::npos; at = text.find(name, at)) text.erase(at + 4, 2);
  }
}

/// The elements of an array or the members of a structure, each with the text that selects it.
vector<std::pair<string, Type>> PartsOf(Type type) {
  // The order is that of the cells in memory, and `Generator::partsOf` adds up the sizes on the
  // strength of it.
  vector<std::pair<string, Type>> parts;
  for (int i = 0; i < type.length; ++i) parts.push_back({"[" + to_string(i) + "]", ElementOf(type)});
  if (type.length == 0)
    for (const auto& [name, member] : MembersOf(type)) parts.push_back({string(".") + name, member});
  return parts;
}

// A value as the shader spells it and as the CPU computes it; the two must agree whenever either
// is changed. Components come column by column, and booleans are 0 or 1.
struct Expression {
  Type type;
  string text;
  /// Of the magnitude of each component.
  float limit;
  // Memory is not constant here because a function call inside the expression writes to the cells
  // of its parameters and locals.
  std::function<Values(Memory&)> evaluate;
};
using Operands = vector<Expression>;

/// A variable or a part of one.
struct Place {
  Type type;
  string text;
  // Gives the indices of the cells, one per component in order. It needs the memory because an
  // index in the text may depend on variables.
  std::function<vector<int>(Memory&)> locate;

  Expression read() const {
    // The closure takes a copy of `locate`, so the expression can outlive this place. The limit
    // holds because whatever is stored has been bounded beforehand.
    return {type, text, kStoredLimit, [locate = locate](Memory& memory) {
              Values values;
              for (int at : locate(memory)) values.push_back(memory[at]);
              return values;
            }};
  }
  // There must be at least as many values as cells, since nothing here checks it.
  void store(Memory& memory, const Values& values) const {
    const float* next = values.data();
    for (int at : locate(memory)) memory[at] = *next++;
  }
  /// The `SizeOf(partType)` components from `index` times `stride` on.
  Place part(Type partType, const string& selector, const Expression& index, int stride) const {
    // For column 1 of a matrix with 3 rows, the index is 1 and the stride 3, which selects cells 3
    // to 5 of the whole. The index is evaluated anew at each access and must lie in range.
    return {partType, text + selector, [=, whole = locate](Memory& memory) {
              const vector<int> all = whole(memory);
              const auto first = all.begin() + stride * static_cast<int>(index.evaluate(memory)[0]);
              return vector<int>(first, first + SizeOf(partType));
            }};
  }
};

// The order matters: a loop handles `Break` and `Continue` itself and passes on whatever compares
// as `Return` or above.
enum class Flow { Next, Break, Continue, Return, Discard };

// By default it has no text and does nothing, which stands for a missing `else` or a jump that was
// not drawn.
struct Statement {
  string text;
  std::function<Flow(Memory&)> execute = [](Memory&) { return Flow::Next; };
};

// Stops at the first statement that does not simply go on, and hands its flow to the enclosing
// construct.
Statement Sequence(const vector<Statement>& statements) {
  string text;
  for (const Statement& statement : statements) text += statement.text;
  return {text, [statements](Memory& memory) {
            for (const Statement& statement : statements)
              if (const Flow flow = statement.execute(memory); flow != Flow::Next) return flow;
            return Flow::Next;
          }};
}

// The text comes separately because a declaration or a compound assignment stores a value in the
// same way but is spelled differently.
Statement Assignment(const Place& place, const Expression& value, const string& text) {
  return {text + ";\n", [=](Memory& memory) {
            place.store(memory, value.evaluate(memory));
            return Flow::Next;
          }};
}
Statement Assign(const Place& place, const Expression& value) {
  return Assignment(place, value, place.text + " = " + value.text);
}

Expression Literal(Type type, int value) {
  // Version 1.10 does not convert integers to floats implicitly, so a float needs its `.0`.
  const string digits = to_string(value) + (type == kFloat ? ".0" : "");
  // A negative number is bracketed to stay one operand beside any operator: -3 as a float becomes
  // `(-3.0)`, with a limit of 3.
  const string text = type == kBool ? (value ? "true" : "false") : value < 0 ? "(" + digits + ")" : digits;
  return {type, text, std::fabs(static_cast<float>(value)),
          [value](Memory&) { return Values{static_cast<float>(value)}; }};
}

string Join(const Operands& operands, const string& between) {
  string text;
  for (const Expression& operand : operands) text += (text.empty() ? "" : between) + operand.text;
  return text;
}

/// `name` is a function's, or an operator with spaces around it.
Expression Apply(Type type, const string& name, const Operands& operands, float limit,
                 std::function<Values(const vector<Values>&)> compute) {
  // The leading space tells an operator from a function. The brackets around an operation keep its
  // grouping when it becomes an operand itself. Unary `-` and `!` have no space and are written
  // like functions, as in `-(x)`.
  const string text = name[0] == ' ' ? "(" + Join(operands, name) + ")" : name + "(" + Join(operands, ", ") + ")";
  return {type, text, limit, [operands, compute](Memory& memory) {
            vector<Values> values;
            // All operands are evaluated, even where GLSL would skip some, as with `&&` or `?:`.
            // That makes no difference, because functions called within expressions write to no
            // variable that the caller can see.
            for (const Expression& operand : operands) values.push_back(operand.evaluate(memory));
            return compute(values);
          }};
}

/// Component by component, with a scalar standing for all.
Expression Each(Type type, const string& name, const Operands& operands, float limit, float (*compute)(float, float)) {
  return Apply(type, name, operands, limit, [=](const vector<Values>& in) {
    Values out(SizeOf(type));
    // The remainder maps every index to 0 for a scalar. With one operand, first and last are the
    // same; with three, the middle one is not passed on, so `compute` must know it.
    for (size_t i = 0; i < out.size(); ++i) out[i] = compute(in[0][i % in[0].size()], in.back()[i % in.back().size()]);
    return out;
  });
}

// The list must not be empty.
float LimitOf(const Operands& operands) { return std::ranges::max(operands, {}, &Expression::limit).limit; }

// Covers conversions, vectors, matrices, structures and arrays, as all of them are written as a
// constructor call. A bool becomes whether the value differs from 0; a float turned into an
// integer needs no truncation, being whole already.
Expression Construct(Type type, const Operands& operands) {
  return Apply(type, NameOf(type), operands, type.base == Type::kBool ? 1 : LimitOf(operands),
               [type](const vector<Values>& in) {
                 Values out;
                 for (const Values& values : in)
                   for (float value : values) out.push_back(type.base == Type::kBool ? value != 0 : value);
                 // A lone scalar fills a vector, and a longer vector is cut off. A matrix must
                 // come with all its components, since GLSL would put a lone scalar on the
                 // diagonal only.
                 out.resize(SizeOf(type), out[0]);
                 return out;
               });
}

/// `a` times `b`, where a vector on the left is a row.
Expression Product(Type type, const string& name, const Expression& a, const Expression& b, int terms) {
  // `terms` is the size that both operands share. Six components times two with 2 terms is a 3 by
  // 2 matrix times a vector and gives 3 rows and 1 column. With 1 term it is an outer product, and
  // two vectors of `terms` components give their dot product.
  return Apply(type, name, {a, b}, a.limit * b.limit * static_cast<float>(terms), [terms](const vector<Values>& in) {
    const size_t rows = in[0].size() / terms, columns = in[1].size() / terms;
    Values out(rows * columns);
    // The result is filled column by column: with 3 rows, component 4 is row 1 of column 1. Each
    // component adds up at most `terms` products, hence the limit above.
    for (size_t i = 0; i < out.size(); ++i)
      for (int k = 0; k < terms; ++k) out[i] += in[0][k * rows + i % rows] * in[1][i / rows * terms + k];
    return out;
  });
}

// Follows GLSL's `mod`, which takes the sign of the divisor: -3 modulo 16 is 13, where `std::fmod`
// would give -3.
float Modulo(float a, float b) { return a - b * std::floor(a / b); }

/// Brings the value within the limit, if it may exceed it.
Expression Bounded(const Expression& value, float limit = kStoredLimit) {
  const Type type = value.type;
  // Aggregates pass through here, because `composed` has bounded each of their parts and their
  // limit is low already.
  if (value.limit <= limit) return value;
  // These versions have no `%` for integers, so the value goes through a float vector of the same
  // size and back, for instance `int(mod(float(x), 16.0))`.
  if (type.base == Type::kInt) return Construct(type, {Bounded(Construct(As(Type::kFloat, type), {value}))});
  if (type.columns == 1) return Each(type, "mod", {value, Literal(kFloat, 16)}, kStoredLimit, Modulo);
  // `mod` accepts no matrix, so this calls the overload that `defineWrap` has written for the
  // type.
  return Each(type, "wrap", {value}, kStoredLimit, [](float a, float) { return Modulo(a, 16); });
}

// A name with spaces around it is an operator, as `Apply` expects.
struct Operation {
  const char* name;
  float (*compute)(float, float);
};
// Used by position: index 2 must remain the multiplication, and the second character of each name
// is what a compound assignment puts before its `=`.
constexpr Operation kArithmetic[] = {{" + ", [](float a, float b) { return a + b; }},
                                     {" - ", [](float a, float b) { return a - b; }},
                                     {" * ", [](float a, float b) { return a * b; }}};
// The results for `floor`, `ceil` and `fract` hold for whole numbers only. Every operation here
// therefore has to yield whole numbers, and the coordinates given to `run` must be whole too.
constexpr Operation kUnary[] = {{"abs", [](float a, float) { return std::fabs(a); }},
                                {"sign", [](float a, float) -> float { return (a > 0) - (a < 0); }},
                                {"floor", [](float a, float) { return a; }},
                                {"ceil", [](float a, float) { return a; }},
                                {"fract", [](float, float) { return 0.0f; }},
                                {"-", [](float a, float) { return -a; }}};
// Also used by position: `min` must stay first and `step` third. The first operand of `step` is
// the edge.
constexpr Operation kBinary[] = {{"min", [](float a, float b) { return std::min(a, b); }},
                                 {"max", [](float a, float b) { return std::max(a, b); }},
                                 {"step", [](float a, float b) -> float { return b >= a; }}};
constexpr Operation kLogic[] = {{" && ", [](float a, float b) -> float { return a != 0 && b != 0; }},
                                {" || ", [](float a, float b) -> float { return a != 0 || b != 0; }},
                                {" ^^ ", [](float a, float b) -> float { return a != b; }}};
/// For scalars, and then for vectors.
constexpr std::pair<const char*, Operation> kRelations[] = {
    {" < ", {"lessThan", [](float a, float b) -> float { return a < b; }}},
    {" <= ", {"lessThanEqual", [](float a, float b) -> float { return a <= b; }}},
    {" > ", {"greaterThan", [](float a, float b) -> float { return a > b; }}},
    {" >= ", {"greaterThanEqual", [](float a, float b) -> float { return a >= b; }}},
    {" == ", {"equal", [](float a, float b) -> float { return a == b; }}},
    {" != ", {"notEqual", [](float a, float b) -> float { return a != b; }}}};

// Draws random numbers while it writes, so the order of the draws decides the program. Where
// several draws feed one call, they stand in braces or in separate statements, since C++ leaves
// the order of plain function arguments open.
class Generator {
 public:
  Generator(uint32_t seed, bool mayDiscard, int version)
      : random_(seed), splits_(seed ^ 0x9E3779B9u), mayDiscard_(mayDiscard), modern_(version >= 120) {}

  // Writes the globals first, then the functions, then `run`. It may be called once per object,
  // because the text, the cells and the scope only accumulate.
  GeneratedGlsl generate() {
    // Authors of 1.10 shaders often leave the version out.
    out_.text = modern_ ? "#version 120\n" : below(2) ? "#version 110\n" : "";
    out_.text += "struct S {";
    for (const auto& [name, type] : MembersOf(structType())) out_.text += " " + NameOf(type) + " " + name + ";";
    out_.text += " };\n";
    // Further shaders of the program repeat the version and the structure, as they may declare
    // uniforms of that type.
    const string head = out_.text;
    // The nine types have 2 to 4 rows and columns. In 1.10 the condition leaves i = 0, 4 and 8,
    // which are the square ones.
    for (int i = 0; i < 9; ++i)
      if (modern_ || i % 3 == i / 3) defineWrap({Type::kFloat, 2 + i % 3, 2 + i / 3});
    for (int i = 0; i < 3; ++i) defineUniform();
    for (int i = below(3); i > 0; --i) useState();
    for (int i = below(3); i > 0; --i) defineIndex();
    for (int i = below(3); i > 0; --i) defineFunction();

    // The parameter is in scope and writable, so there is at least one variable that `target` can
    // find in `run`.
    const Place place = declare({Type::kFloat, 2});
    // Not declared in the scope, so no random statement can read or change the sum.
    const Place sum = newPlace(kVec4);
    // The last function has left its result here; without the reset, a jump in `run` would be
    // written as a return of that type.
    result_.reset();
    const Statement start = Assignment(sum, Construct(kVec4, {Literal(kFloat, 0)}), "vec4 " + sum.text + " = vec4(0)");
    const Statement variables = Sequence({declaration(), declaration()});
    // The elements in braces are generated from left to right, so `addUp` comes last and sees the
    // variables that the statements have declared.
    const Statement body = Sequence({start, variables, statements(4 + below(5), 2), addUp(sum)});
    out_.text += "vec4 run(vec2 " + place.text + ") {\n" + body.text + "return mod(" + sum.text + ", 256.0);\n}\n";
    // Each run starts from a copy of the memory as it is now, with the values of constants,
    // uniforms and built-in state, so runs do not influence each other. The coordinates must not
    // exceed the limit for stored values.
    out_.run = [=, initial = memory_](float x, float y) -> std::optional<std::array<float, 4>> {
      Memory memory = initial;
      place.store(memory, {x, y});
      if (body.execute(memory) == Flow::Discard) return std::nullopt;
      const Values total = sum.read().evaluate(memory);
      // Repeats the `mod` at the end of the text, since the sum itself is not bounded. The
      // components lie from 0 up to, but not including, 256.
      return std::array{Modulo(total[0], 256), Modulo(total[1], 256), Modulo(total[2], 256), Modulo(total[3], 256)};
    };
    for (auto [shaders, declarations] : {std::pair{&out_.sameStage, sameStage_}, {&out_.otherStage, otherStage_}}) {
      if (!declarations.empty()) shaders->push_back(head + declarations);
    }
    if (!modern_) {
      SpellSquareMatricesShort(out_.text);
      // The other stage needs no such treatment: it receives only uniforms with initial values,
      // which 1.10 does not have.
      for (string& text : out_.sameStage) SpellSquareMatricesShort(text);
    }
    return out_;
  }

 private:
  // Constants, uniforms, built-in state and loop counters are not writable. They can be read, but
  // are neither assigned nor added to the sum.
  struct Variable : Place {
    bool writable;
  };
  /// It changes nothing but its parameters, of which the last may be `inout` or `out`.
  struct Function {
    string name;
    vector<Place> parameters;
    bool writesBack;
    // The cells that a return statement fills and `call` reads. They belong to no name in the
    // scope.
    Place result;
    Statement body;
  };

  // A plain remainder gives the same program for a seed with every standard library, while the
  // results of `std::uniform_int_distribution` may differ between them. `count` must not be zero.
  int below(size_t count) { return static_cast<int>(random_() % count); }
  template <class List>
  auto oneOf(const List& list) {
    // Returns a copy, so the caller may go on adding variables or functions to the list it came
    // from.
    return list[below(std::size(list))];
  }

  Type structType() const { return modern_ ? kStruct : kStructWithoutArrays; }

  Type plainType() {
    if (below(7) == 0) {
      const int rows = 2 + below(3), columns = 2 + below(3);
      // Both numbers are drawn in either version, but 1.10 has square matrices only and ignores
      // the rows.
      return {Type::kFloat, modern_ ? rows : columns, columns};
    }
    return {oneOf(std::array{Type::kFloat, Type::kFloat, Type::kFloat, Type::kInt, Type::kInt, Type::kBool}),
            1 + below(4)};
  }
  Type anyType() {
    Type type = below(8) == 0 ? structType() : plainType();
    // Types of more than 4 components get 2 elements, smaller ones 1 to 4. The largest variable is
    // thus an array of two 4 by 4 matrices with 32 cells.
    if (below(4) == 0) type.length = SizeOf(type) > 4 ? 2 : 1 + below(4);
    return type;
  }
  /// What a parameter or a result may be: 1.10 passes no arrays.
  Type valueType() {
    Type type = anyType();
    if (!modern_) type.length = 0;
    return type;
  }

  // Places.

  Place newPlace(Type type) {
    // The new cells follow all earlier ones and are never given back, even when a scope ends. The
    // first one gives the variable its name, which is therefore unique: after a vec3 called `v0`
    // comes `v3`.
    vector<int> cells(SizeOf(type));
    std::iota(cells.begin(), cells.end(), static_cast<int>(memory_.size()));
    memory_.resize(memory_.size() + cells.size());
    return {type, "v" + to_string(cells[0]), [cells](Memory&) { return cells; }};
  }
  Place declare(Type type, bool writable = true) {
    scope_.push_back({newPlace(type), writable});
    return scope_.back();
  }

  // Splits arrays and structures down to scalars, vectors and matrices, in the order of the cells.
  static vector<Place> leavesOf(const Place& place) {
    if (!IsAggregate(place.type)) return {place};
    vector<Place> leaves;
    for (const Place& part : partsOf(place))
      for (const Place& leaf : leavesOf(part)) leaves.push_back(leaf);
    return leaves;
  }
  static vector<Place> partsOf(const Place& place) {
    vector<Place> parts;
    int offset = 0;
    for (const auto& [selector, type] : PartsOf(place.type)) {
      // The offset counts single components, so the stride is 1 here.
      parts.push_back(place.part(type, selector, Literal(kInt, offset), 1));
      offset += SizeOf(type);
    }
    return parts;
  }

  // Selects one of `count` elements by a literal, an expression clamped to the range, or an
  // integer uniform whose value is known to fit. All three stay within 0 to `count` - 1.
  Place indexed(const Place& place, Type element, int count, int depth) {
    Expression index = Literal(kInt, below(count));
    if (depth > 0 && below(2) == 0) {
      // With 3 elements this becomes `int(clamp(x, 0.0, 2.0))`. `Each` hands over just the first
      // and the last operand, so the lambda has the lower bound built in. No `count` exceeds 4,
      // which makes 4 a valid limit.
      const Operands operands = {expression(kFloat, depth - 1), Literal(kFloat, 0), Literal(kFloat, count - 1)};
      index = Construct(kInt,
                        {Each(kFloat, "clamp", operands, 4, [](float a, float b) { return std::clamp(a, 0.0f, b); })});
    } else if (const std::optional<Expression> counted = indexBelow(count); counted && below(2) == 0) {
      index = *counted;
    }
    return place.part(element, "[" + index.text + "]", index, SizeOf(element));
  }

  // The picks may repeat only if the place is read, and each must be below the number of rows.
  Place swizzled(const Place& place, const vector<int>& picks) {
    // GLSL does not allow letters of different sets in one selection, so the set is drawn once for
    // all.
    const char* letters = oneOf(std::array{"xyzw", "rgba", "stpq"});
    string text = place.text + ".";
    for (int pick : picks) text += letters[pick];
    return {{place.type.base, static_cast<int>(picks.size())}, text, [picks, whole = place.locate](Memory& memory) {
              const vector<int> all = whole(memory);
              vector<int> cells;
              for (int pick : picks) cells.push_back(all[pick]);
              return cells;
            }};
  }

  /// One step into an array, a structure, a matrix or a vector.
  Place descend(const Place& place, int depth) {
    const Type type = place.type;
    if (type.length != 0) return indexed(place, ElementOf(type), type.length, depth);
    if (type.base == Type::kStruct) return oneOf(partsOf(place));
    if (type.columns > 1) return indexed(place, As(type.base, type), type.columns, depth);
    // A scalar cannot be divided further and is returned as it is.
    if (type.rows == 1) return place;
    if (below(3) == 0) return indexed(place, {type.base}, type.rows, depth);
    vector<int> picks(type.rows);
    std::iota(picks.begin(), picks.end(), 0);
    // Shuffles the indices so that none occurs twice, since GLSL forbids a repeated component in
    // something that is assigned to. The resize then keeps 1 to all of them.
    for (int i = 1; i < type.rows; ++i) std::swap(picks[i], picks[below(i + 1)]);
    picks.resize(1 + below(type.rows));
    return swizzled(place, picks);
  }

  // Ends because a writable variable is in scope wherever statements are written: the parameter of
  // `run`, or those of a function.
  Place target() {
    Variable variable = oneOf(scope_);
    while (!variable.writable) variable = oneOf(scope_);
    Place place = variable;
    // Up to two steps lead into a part of the variable. In 1.10 the loop after it goes on until no
    // array is left, because arrays cannot be assigned there.
    for (int steps = below(3); steps > 0; --steps) place = descend(place, 2);
    while (!modern_ && place.type.length != 0) place = descend(place, 2);
    return place;
  }

  // Expressions.

  Expression literal(Type type) {
    // Numbers range from -3 to 8. Anything larger than a scalar is put together from literals of
    // its parts.
    if (SizeOf(type) == 1 && !IsAggregate(type)) return Literal(type, type == kBool ? below(2) : below(12) - 3);
    return composed(type, [&](Type part) { return literal(part); });
  }

  // Builds a value from parts that `make` supplies: members or elements, the columns of a matrix,
  // or pieces of a vector.
  template <class Make>
  Expression composed(Type type, Make make) {
    Operands parts;
    if (IsAggregate(type)) {
      // `Bounded` has no way to wrap a whole structure or array, so the limit for stored values is
      // applied to each part here.
      for (const auto& part : PartsOf(type)) parts.push_back(Bounded(make(part.second)));
    } else if (type.columns > 1) {
      for (int column = 0; column < type.columns; ++column) parts.push_back(make(As(type.base, type)));
    } else {
      // The first piece of a vector is smaller than the vector itself, otherwise `literal` could
      // recurse without end. For 4 rows it has 1 to 3; if it has 2, the next may have 1 or 2.
      for (int left = type.rows; left > 0; left -= parts.back().type.rows)
        parts.push_back(make(Type{type.base, 1 + below(std::max(1, left - (left == type.rows)))}));
    }
    return Construct(type, parts);
  }

  // Takes a random variable and adapts it to the type: it descends into parts, selects components
  // and converts as needed. The result has the requested type whatever the variable was.
  Expression variable(Type type, int depth) {
    Place place = oneOf(scope_);
    while (place.type != type && (IsAggregate(place.type) || (place.type.columns > 1 && type.columns == 1)))
      place = descend(place, depth);
    if (place.type == type) return place.read();
    // Only 1.20 can construct a matrix from another one. The wanted type is a matrix here, since
    // for a vector the loop would have gone on to a column.
    if (modern_ && place.type.columns > 1 && !IsAggregate(type)) return resized(place.read(), type);
    // The variable cannot provide this shape, so the value is composed from parts of depth 0,
    // which are literals or variables again.
    if (IsAggregate(type) || type.columns > 1) return composed(type, [&](Type part) { return expression(part, 0); });
    if (below(3) == 0) place = descend(place, depth);
    if (place.type.rows > 1) {
      vector<int> picks(type.rows);
      // Picks may repeat here, as the place is only read. An ivec3 from a vec2 `v5` with picks 1,
      // 0, 1 becomes `ivec3(v5.yxy)`.
      for (int& pick : picks) pick = below(place.type.rows);
      place = swizzled(place, picks);
    }
    return place.type == type ? place.read() : Construct(type, {place.read()});
  }

  static Expression resized(const Expression& matrix, Type to) {
    return Apply(to, NameOf(to), {matrix}, matrix.limit, [to, from = matrix.type](const vector<Values>& in) {
      Values out;
      // Components that the source lacks come from the identity matrix: a 2 by 2 matrix made 3 by
      // 3 gets a 1 in the new corner and 0 beside it.
      for (int column = 0; column < to.columns; ++column)
        for (int row = 0; row < to.rows; ++row)
          out.push_back(column < from.columns && row < from.rows ? in[0][column * from.rows + row] : column == row);
      return out;
    });
  }

  // Each level passes `depth` - 1 to its operands, and at 0 there are just literals and variables,
  // so the recursion ends. No result has a limit above `kOperandLimit`, which the limits of all
  // operations build on.
  Expression expression(Type type, int depth) {
    if (depth == 0 || below(6) == 0) return below(6) == 0 ? literal(type) : variable(type, depth);
    const auto operand = [&](Type of) { return expression(of, depth - 1); };
    const int choice = below(8);
    // Arrays are kept out of the conditional operator; structures may take part.
    if (choice == 0 && type.length == 0) {
      const Operands parts = {operand(kBool), operand(type), operand(type)};
      Expression chosen = Apply(type, "?", parts, LimitOf(parts), [](auto& in) { return in[in[0][0] != 0 ? 1 : 2]; });
      // The text made by `Apply` is replaced, since this operator is neither a function nor
      // written between two operands.
      chosen.text = "(" + parts[0].text + " ? " + parts[1].text + " : " + parts[2].text + ")";
      return chosen;
    }
    // Takes the first function with a fitting result. Those that write back are left to
    // `statement`, which supplies a variable for them.
    for (const Function& function : functions_)
      if (choice <= 3 && function.result.type == type && !function.writesBack) return call(function, depth - 1, {});
    // Structures and arrays have no arithmetic, so this is their last resort whatever was drawn.
    if (choice == 1 || IsAggregate(type)) return composed(type, operand);
    if (type.base == Type::kBool) return truth(type, operand);
    return Bounded(type.columns > 1 ? matrix(type, operand) : number(type, operand), kOperandLimit);
  }

  template <class Operand>
  Expression truth(Type type, Operand operand) {
    const int choice = below(7);
    if (choice == 0)
      return Each(type, type == kBool ? "!" : "not", {operand(type)}, 1, [](float a, float) { return 1 - a; });
    // `!` works on a single bool, and vectors need the function `not`.
    if (type == kBool && choice == 1) {
      const Operation logic = oneOf(kLogic);
      return Each(type, logic.name, {operand(type), operand(type)}, 1, logic.compute);
    }
    if (type == kBool && choice == 2) {
      const bool all = below(2);
      return Apply(type, all ? "all" : "any", {operand({Type::kBool, 2 + below(3)})}, 1,
                   [all](auto& in) { return Values{all ? std::ranges::min(in[0]) : std::ranges::max(in[0])}; });
    }
    if (type == kBool && choice == 3) {
      // Compares two values of the type of some variable in scope, as a whole. In 1.10 arrays
      // cannot be compared, so an element's type stands in.
      const Type whole = oneOf(scope_).type, compared = modern_ ? whole : ElementOf(whole);
      const bool equal = below(2);
      return Apply(type, equal ? " == " : " != ", {variable(compared, 0), variable(compared, 0)}, 1,
                   [equal](auto& in) { return Values{static_cast<float>((in[0] == in[1]) == equal)}; });
    }
    // Everything not handled above ends up here. Scalars use the operators, while vectors need the
    // named functions, which compare component by component.
    const auto relation = oneOf(kRelations);
    const Type compared = As(below(2) ? Type::kFloat : Type::kInt, type);
    return Each(type, type == kBool ? relation.first : relation.second.name, {operand(compared), operand(compared)}, 1,
                relation.second.compute);
  }

  // One operand may be a scalar, and the result takes the type of the other. Multiplication must
  // not get two matrices, because `*` between them is the algebraic product and not this one.
  static Expression arithmetic(int which, const Expression& a, const Expression& b) {
    const float limit = which == 2 ? a.limit * b.limit : a.limit + b.limit;
    return Each(SizeOf(a.type) > 1 ? a.type : b.type, kArithmetic[which].name, {a, b}, limit,
                kArithmetic[which].compute);
  }

  /// Built-ins of three operands, and those that do not work component by component.
  template <class Operand>
  Expression geometric(Type type, Operand operand) {
    // Three values multiplied together need smaller operands than two, so these are brought down
    // to 16.
    const auto small = [&](Type of) { return Bounded(operand(of)); };
    const auto scalarOr = [&](Type of) { return below(2) ? kFloat : of; };
    // Only vectors of three components have a cross product.
    const int choice = below(type.rows == 3 ? 5 : 4);
    if (choice == 0) {
      // The lower bound is -3 to 1 and the upper one 1 to 5, so they never cross, which would be
      // undefined for both GLSL and `std::clamp`.
      const Expression low = Construct(scalarOr(type), {Literal(kFloat, below(5) - 3)});
      const Expression high = Construct(low.type, {Literal(kFloat, 1 + below(5))});
      const Operands operands = {operand(type), low, high};
      return Apply(type, "clamp", operands, LimitOf(operands), [](const vector<Values>& in) {
        Values out = in[0];
        for (size_t i = 0; i < out.size(); ++i)
          out[i] = std::clamp(out[i], in[1][i % in[1].size()], in[2][i % in[2].size()]);
        return out;
      });
    }
    if (choice == 1) {
      // Whole weights from -1 to 4 keep the result whole. With operands up to 16, a + (b - a) * 4
      // is at most 16 + 32 * 4 = 144, within the limit of 208 given below.
      const Expression weight = Construct(scalarOr(type), {Literal(kFloat, below(6) - 1)});
      const Operands operands = {small(type), small(type), weight};
      return Apply(type, "mix", operands, kStoredLimit * 13, [](const vector<Values>& in) {
        Values out = in[0];
        for (size_t i = 0; i < out.size(); ++i) out[i] += (in[1][i] - in[0][i]) * in[2][i % in[2].size()];
        return out;
      });
    }
    const auto dot = [](const Values& a, const Values& b) {
      return std::inner_product(a.begin(), a.end(), b.begin(), 0.0f);
    };
    // A dot product of two bounded vectors adds up to four products of 256 each.
    const float products = kStoredLimit * kStoredLimit * static_cast<float>(type.rows);
    if (choice == 2) {
      const Operands operands = {small(type), small(type)};
      // For a vec4 this comes to 16 + 2 * 1024 * 16 = 32784, far below 2^24, up to which floats
      // hold every whole number.
      return Apply(type, "reflect", operands, kStoredLimit + 2 * products * kStoredLimit,
                   [=](const vector<Values>& in) {
                     Values out = in[0];
                     const float twice = 2 * dot(in[1], in[0]);
                     for (size_t i = 0; i < out.size(); ++i) out[i] -= twice * in[1][i];
                     return out;
                   });
    }
    if (choice == 3) {
      // The first operand is only kept or negated and may be large; the other two are multiplied
      // and so are bounded.
      const Operands operands = {operand(type), small(type), small(type)};
      return Apply(type, "faceforward", operands, operands[0].limit, [=](const vector<Values>& in) {
        Values out = in[0];
        if (dot(in[2], in[1]) >= 0)
          for (float& value : out) value = -value;
        return out;
      });
    }
    const Operands operands = {small(type), small(type)};
    // Each component is the difference of two products of at most 256.
    return Apply(type, "cross", operands, 2 * kStoredLimit * kStoredLimit, [](const vector<Values>& in) {
      const Values& a = in[0];
      const Values& b = in[1];
      return Values{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    });
  }

  template <class Operand>
  Expression number(Type type, Operand operand) {
    const int choice = below(8);
    const Type real = As(Type::kFloat, type);
    if (type.base == Type::kInt && choice == 0) {
      // The dividend is made non-negative so that rounding down, as the closure does, is the same
      // as dropping the fraction. The divisor is 1 to 7 and hence not zero.
      const Expression dividend =
          Construct(type, {Each(real, "abs", {operand(real)}, kOperandLimit, kUnary[0].compute)});
      return Each(type, " / ", {dividend, Literal(kInt, 1 + below(7))}, kOperandLimit,
                  [](float a, float b) { return std::floor(a / b); });
    }
    if (type.base == Type::kInt && choice <= 2) return Construct(type, {operand(real)});
    if (type == real && choice <= 1) {
      const Operation function = choice == 0 ? oneOf(kUnary) : oneOf(kBinary);
      Operands operands = {operand(type)};
      if (choice == 1) {
        // min and max may take a scalar second, and step a scalar first.
        operands.push_back(operand(below(3) == 0 ? kFloat : type));
        // The operand that may be a scalar comes second, but `step` wants it first as the edge.
        if (function.name == kBinary[2].name) std::swap(operands[0], operands[1]);
      }
      // `sign` and `step` can return 1 even if all operands are 0, so the limit is at least 1.
      return Each(type, function.name, operands, std::max(LimitOf(operands), 1.0f), function.compute);
    }
    if (type == real && choice == 4) return geometric(type, operand);
    if (type == real && choice <= 3) {
      int terms = 2 + below(3);
      // The matrix has `terms` as one dimension and the vector's rows as the other, and 1.10 has
      // square ones only.
      if (!modern_ && type != kFloat) terms = type.rows;
      const Expression vec = operand({Type::kFloat, terms});
      if (type == kFloat) return Product(type, "dot", vec, operand(vec.type), terms);
      return choice == 2 ? Product(type, " * ", operand({Type::kFloat, type.rows, terms}), vec, terms)
                         : Product(type, " * ", vec, operand({Type::kFloat, terms, type.rows}), terms);
    }
    // Any choice not used above comes here, for integers and floats alike. A scalar may stand on
    // either side of a vector.
    Operands operands = {operand(type), operand(below(3) == 0 ? Type{type.base} : type)};
    if (below(2)) std::swap(operands[0], operands[1]);
    return arithmetic(below(3), operands[0], operands[1]);
  }

  template <class Operand>
  Expression matrix(Type type, Operand operand) {
    int choice = below(4), terms = choice == 0 ? 1 : 2 + below(3);
    // 1.10 has neither outerProduct nor transpose, nor matrices that are not square.
    if (!modern_) choice = choice % 2 ? 3 : 1, terms = type.rows;
    // With 1 term the operands are two vectors, one for the rows and one for the columns, and the
    // product is their `outerProduct`. Otherwise both are matrices that share `terms`.
    if (choice <= 1) {
      const Expression left = operand({Type::kFloat, type.rows, terms});
      const Expression right =
          operand(terms == 1 ? Type{Type::kFloat, type.columns} : Type{Type::kFloat, terms, type.columns});
      return Product(type, terms == 1 ? "outerProduct" : " * ", left, right, terms);
    }
    if (choice == 2) {
      const Expression other = operand({Type::kFloat, type.columns, type.rows});
      return Apply(type, "transpose", {other}, other.limit, [type](const vector<Values>& in) {
        Values out(in[0].size());
        // The source has rows and columns exchanged. For a result with 3 rows and 2 columns,
        // component 4 is row 1 of column 1 and comes from 1 * 2 + 1 = 3.
        for (size_t i = 0; i < out.size(); ++i) out[i] = in[0][i % type.rows * type.columns + i / type.rows];
        return out;
      });
    }
    const int which = below(4);
    const Expression left = operand(type);
    if (which == 3) {
      const Expression right = operand(type);
      return Each(type, "matrixCompMult", {left, right}, left.limit * right.limit, kArithmetic[2].compute);
    }
    // A matrix is multiplied by a scalar here, as `*` with another matrix would not work component
    // by component.
    return arithmetic(which, left, operand(which == 2 ? kFloat : type));
  }

  // `written` is given exactly when the function writes back, and must have the type of its last
  // parameter.
  Expression call(const Function& function, int depth, const std::optional<Place>& written) {
    Operands arguments;
    // Parameters are variables and are subject to the limit for stored values.
    for (const Place& parameter : function.parameters) arguments.push_back(Bounded(expression(parameter.type, depth)));
    if (written) arguments.back() = written->read();
    return {function.result.type, function.name + "(" + Join(arguments, ", ") + ")", kStoredLimit, [=](Memory& memory) {
              vector<Values> values;
              // All arguments are evaluated before any is stored, because an argument may call the
              // same function. In `f0(1, f0(2, 3))` the inner call would otherwise replace the 1
              // by 2 in the cells they share.
              for (const Expression& argument : arguments) values.push_back(argument.evaluate(memory));
              for (size_t i = 0; i < values.size(); ++i) function.parameters[i].store(memory, values[i]);
              function.body.execute(memory);
              // Copies the last parameter back once the body is done, as GLSL does for `out` and
              // `inout`.
              if (written) written->store(memory, function.parameters.back().read().evaluate(memory));
              return function.result.read().evaluate(memory);
            }};
  }

  // Statements.

  Statement declaration(const Expression& value) {
    // The value has been generated before the variable enters the scope, so it cannot refer to the
    // variable itself. It must be bounded already.
    const Place place = declare(value.type);
    return Assignment(place, value, NameOf(place.type) + " " + place.text + " = " + value.text);
  }
  Statement declaration() {
    const Type type = anyType();
    // Larger types get shallower expressions, as each of their parts brings one of its own.
    const int depth = SizeOf(type) > 4 ? 1 : 2;
    if (modern_ || type.length == 0) return declaration(Bounded(expression(type, depth)));
    // An array of 1.10 is given its elements one by one.
    vector<Expression> elements;
    // All elements are generated before the array is declared; otherwise one of them might read
    // elements that have no value yet.
    for (const auto& part : PartsOf(type)) elements.push_back(Bounded(expression(part.second, depth)));
    const Place place = declare(type);
    vector<Statement> list = {{NameOf(ElementOf(type)) + " " + place.text + "[" + to_string(type.length) + "];\n"}};
    for (size_t i = 0; i < elements.size(); ++i) list.push_back(Assign(partsOf(place)[i], elements[i]));
    return Sequence(list);
  }

  Statement statements(int count, int nesting) {
    vector<Statement> list;
    while (count-- > 0) list.push_back(statement(nesting));
    return Sequence(list);
  }

  /// Perhaps with a jump at its end.
  Statement block(int nesting, bool mayJump) {
    // Variables of the block leave the scope at its end, but keep their cells.
    const size_t outer = scope_.size();
    Statement inner = statements(1 + below(3), nesting);
    // The jump comes last, so no statement of the block follows it.
    if (mayJump && below(2) == 0) inner = Sequence({inner, jump()});
    scope_.resize(outer);
    return {"{\n" + inner.text + "}\n", inner.execute};
  }

  static Statement leave(const string& text, Flow flow) {
    return {text + ";\n", [flow](Memory&) { return flow; }};
  }
  Statement giveResult() {
    const Expression value = Bounded(expression(result_->type, 1));
    // Only the closure of the assignment is used: the shader writes `return`, while on the CPU the
    // value has to be put where `call` reads it.
    return Sequence({{"", Assign(*result_, value).execute}, leave("return " + value.text, Flow::Return)});
  }
  Statement jump() {
    // Within a loop, three draws of four leave or continue it; the rest go on to the cases below.
    if (loops_ > 0 && below(4) != 0) return below(2) ? leave("break", Flow::Break) : leave("continue", Flow::Continue);
    if (result_) return giveResult();
    // Reached only while `run` is written. This matters because `call` ignores the flow of a
    // function's body, so a discard there would be lost.
    return mayDiscard_ && below(5) == 0 ? leave("discard", Flow::Discard) : Statement();
  }

  Statement branch(int nesting) {
    const Expression test = expression(kBool, 2);
    const Statement first = block(nesting, true), second = below(2) ? block(nesting, true) : Statement();
    // Exactly one branch is executed, and its flow is passed on, so a jump in it reaches the loop
    // or function around it.
    return {"if (" + test.text + ") " + first.text + (second.text.empty() ? "" : "else " + second.text),
            [=](Memory& memory) { return (test.evaluate(memory)[0] != 0 ? first : second).execute(memory); }};
  }

  Statement loop(int nesting) {
    enum Form { kFor, kWhile, kDo };
    const Form form = oneOf(std::array{kFor, kFor, kWhile, kDo});
    const Type type = below(4) ? kInt : kFloat;
    // The end is at most 4, which limits the passes even when it depends on variables. A negative
    // end gives no pass, except for `do`, which has one.
    const Operands least = {expression(kFloat, 1), Literal(kFloat, 4)};
    Expression end = below(2) ? Literal(type, below(5))
                              : Construct(type, {Each(kFloat, "min", least, kOperandLimit, kBinary[0].compute)});
    // Asks for values below 5, which all index uniforms have; it yields nothing only if there are
    // none.
    if (const std::optional<Expression> counted = indexBelow(5); type == kInt && counted && below(3) == 0)
      end = *counted;
    // Declared after the end has been generated, so the end cannot mention the counter. Not being
    // writable, it cannot be changed by the body either.
    const Place counter = declare(type, false);
    ++loops_;
    const Statement body = block(nesting, below(4) == 0);
    --loops_;
    // `block` has removed its own variables, so the counter is the last one again.
    scope_.pop_back();

    const string& n = counter.text;
    const string start = NameOf(type) + " " + n + " = " + Literal(type, 0).text + "; ";
    const string text = form == kFor     ? "for (" + start + n + " < " + end.text + "; " + n + "++) " + body.text
                        : form == kWhile ? start + "while (" + n + "++ < " + end.text + ") " + body.text
                                         : start + "do " + body.text + "while (++" + n + " < " + end.text + ");\n";
    return {text, [=](Memory& memory) {
              // The end is evaluated before each pass, as in the shader, because the body may
              // change what it depends on. Only the first pass of `do` goes without the test.
              for (float pass = 0; (form == kDo && pass == 0) || pass < end.evaluate(memory)[0]; ++pass) {
                // The `while` form increments in its condition, so its body sees 1, 2, 3 for an
                // end of 3 where the other two see 0, 1, 2.
                counter.store(memory, {form == kWhile ? pass + 1 : pass});
                const Flow flow = body.execute(memory);
                if (flow == Flow::Break) break;
                // `Continue` needs no case of its own: the pass is over and the next one begins.
                if (flow >= Flow::Return) return flow;
              }
              return Flow::Next;
            }};
  }

  Statement statement(int nesting) {
    const int choice = below(10);
    // Each nested statement gets one level less, and at 0 neither branches nor loops are drawn.
    if (nesting > 0 && choice <= 3) return choice <= 1 ? branch(nesting - 1) : loop(nesting - 1);
    if (choice == 4) return declaration();
    if (choice == 5 && !functions_.empty()) {
      const Function function = oneOf(functions_);
      if (!function.writesBack) return declaration(call(function, 1, {}));
      // The function writes to a new variable made for it, which is the last in the scope when the
      // call is built. The result then goes into another one.
      const Statement argument = declaration(Bounded(expression(function.parameters.back().type, 1)));
      return Sequence({argument, declaration(call(function, 1, Place(scope_.back())))});
    }
    const Variable whole = oneOf(scope_);
    if (choice == 6 && whole.writable && whole.type.base <= Type::kInt && whole.type.length == 0) {
      // For matrices `*=` is left out, since it would be the algebraic product.
      const int which = below(whole.type.columns > 1 ? 2 : 3);
      const Expression operand = expression(whole.type, 2), combined = arithmetic(which, whole.read(), operand);
      Expression grown = whole.read();
      // The stored value can exceed the usual limit, up to 16 * 300 = 4800 for a product. The read
      // is given that true limit, so that `Bounded` adds the `mod` that brings the variable back
      // in the next statement.
      grown.limit = combined.limit;
      return Sequence({Assignment(whole, combined, whole.text + " " + kArithmetic[which].name[1] + "= " + operand.text),
                       Assign(whole, Bounded(grown))});
    }
    const Place place = target();
    return Assign(place, Bounded(expression(place.type, SizeOf(place.type) > 4 ? 1 : 2)));
  }

  /// Lets every variable that is left show in the sum.
  Statement addUp(const Place& sum) {
    vector<Statement> list;
    for (const Variable& variable : scope_) {
      for (const Place& leaf : variable.writable ? leavesOf(variable) : vector<Place>()) {
        // There is no matrix of one column, so a scalar is repeated to make a vec2. In 1.10 the
        // matrix is a `mat4`, and shorter values are filled up with ones below, a vec3 as `vec4(v,
        // 1.0)`.
        const Expression weights = literal({Type::kFloat, 4, modern_ ? std::max(leaf.type.rows, 2) : 4});
        Expression value = Construct({Type::kFloat, std::max(leaf.type.rows, 2)}, {leaf.read()});
        // A matrix is first reduced to a vector with one component per row. The value constructed
        // above serves only for its type then.
        if (leaf.type.columns > 1)
          value =
              Product(value.type, " * ", leaf.read(), literal({Type::kFloat, leaf.type.columns}), leaf.type.columns);
        if (value.type.rows < weights.type.columns) {
          Operands padded = {value};
          for (int row = value.type.rows; row < 4; ++row) padded.push_back(Literal(kFloat, 1));
          value = Construct(kVec4, padded);
        }
        list.push_back(Assign(sum, arithmetic(0, sum.read(), Product(kVec4, " * ", weights, value, value.type.rows))));
      }
    }
    return Sequence(list);
  }

  // Definitions.

  void defineWrap(Type type) {
    // For 2 by 2 this gives `return mat2x2(mod(m[0], 16.0), mod(m[1], 16.0));`. All types share
    // the name `wrap` and are told apart by their parameter.
    string columns;
    for (int i = 0; i < type.columns; ++i) columns += (i ? ", mod(m[" : "mod(m[") + to_string(i) + "], 16.0)";
    out_.text += NameOf(type) + " wrap(" + NameOf(type) + " m) { return " + NameOf(type) + "(" + columns + "); }\n";
  }

  /// An integer uniform that indexes arrays, matrices and vectors as it stands, and counts loops.
  void defineIndex() {
    const Place place = declare(kInt, false);
    // The value is 0 to 3 and is known while the program is written, so `indexBelow` can choose
    // uniforms that fit without a clamp in the text.
    const float value = static_cast<float>(below(4));
    place.store(memory_, {value});
    out_.text += "uniform int " + place.text + ";\n";
    out_.uniforms.push_back({place.text, kInt, {value}});
    indices_.push_back({place, value});
  }
  /// One of those uniforms whose value is below `count`, if there is one.
  std::optional<Expression> indexBelow(int count) {
    vector<Expression> fitting;
    for (const auto& [place, value] : indices_)
      if (value < static_cast<float>(count)) fitting.push_back(place.read());
    if (fitting.empty()) return std::nullopt;
    return fitting[below(fitting.size())];
  }

  /// A built-in uniform, which holds GL's state as `GeneratedGlsl` describes it.
  void useState() {
    const auto identity = [](int size) {
      Values values(size * size);
      // The diagonal of a square matrix lies `size` + 1 components apart.
      for (int i = 0; i < size; ++i) values[i * (size + 1)] = 1;
      return values;
    };
    const auto moved = [&](float x, float y, float z) {
      Values values = identity(4);
      // Matrices are stored by columns, so the translation is in components 12 to 14, the top of
      // the last column.
      std::ranges::copy(std::array{x, y, z}, values.begin() + 12);
      return values;
    };
    Values transposed = moved(1, 2, 3);
    // Exchanges components 12, 13 and 14 with 3, 7 and 11, which transposes the matrix, as the
    // rest is symmetric.
    for (int i = 0; i < 3; ++i) std::swap(transposed[12 + i], transposed[i * 4 + 3]);
    const Type mat4 = {Type::kFloat, 4, 4};
    const std::tuple<const char*, Type, Values> kStates[] = {
        {"gl_ModelViewMatrix", mat4, moved(1, 2, 3)},
        {"gl_ModelViewMatrixInverse", mat4, moved(-1, -2, -3)},
        {"gl_ModelViewMatrixTranspose", mat4, transposed},
        {"gl_ModelViewProjectionMatrix", mat4, moved(1, 2, 3)},
        {"gl_ProjectionMatrixInverse", mat4, identity(4)},
        {"gl_TextureMatrix[1]", mat4, moved(4, 5, 6)},
        {"gl_NormalMatrix", {Type::kFloat, 3, 3}, identity(3)},
        {"gl_DepthRange.far", kFloat, {1}},
        {"gl_DepthRange.diff", kFloat, {1}},
        {"gl_Point.size", kFloat, {1}},
        {"gl_Fog.end", kFloat, {5}},
        {"gl_LightSource[0].diffuse", kVec4, {2, 3, 4, 5}},
        {"gl_LightSource[2].position", kVec4, {0, 0, 1, 0}},
        {"gl_LightSource[1].linearAttenuation", kFloat, {0}},
        {"gl_BackMaterial.emission", kVec4, {0, 0, 0, 1}},
        {"gl_EyePlaneT[0]", kVec4, {0, 1, 0, 0}},
        {"gl_ClipPlane[1]", kVec4, {0, 0, 0, 0}},
    };
    const auto& [name, type, values] = kStates[below(std::size(kStates))];
    declare(type, false).store(memory_, values);
    // Replaces the generated name with the built-in one. Nothing is declared in the text, and the
    // cells hold the value that the state must have when the shader runs.
    scope_.back().text = name;
  }

  void defineUniform() {
    const Expression value = literal(anyType());
    const Place place = declare(value.type, false);
    place.store(memory_, value.evaluate(memory_));
    // Form 0 is a constant, 1 a uniform with an initial value, and the others are uniforms that
    // the application sets.
    int form = below(5);
    // 1.10 gives uniforms no initial values, and an array no constant one.
    if (!modern_ && (form == 1 || (form == 0 && place.type.length != 0))) form = 2;
    // An array in 1.10 has its length after the name, as in `float v4[2]`.
    const string declarator = modern_ || place.type.length == 0 ? NameOf(place.type) + " " + place.text
                                                                : NameOf(ElementOf(place.type)) + " " + place.text +
                                                                      "[" + to_string(place.type.length) + "]";
    declareShared(place, form, declarator, form <= 1 ? " = " + value.text : "");
    // The shader contains the value itself in these forms, so there is nothing for the application
    // to set.
    if (form <= 1) return;
    // Applications set an array of numbers in one call as often as element by element.
    if (place.type.length != 0 && place.type.base != Type::kStruct && below(2) == 0)
      return out_.uniforms.push_back({place.text, place.type, place.read().evaluate(memory_)});
    for (const Place& leaf : leavesOf(place))
      out_.uniforms.push_back({leaf.text, leaf.type, leaf.read().evaluate(memory_)});
  }

  /// Writes the declaration of a constant (form 0) or a uniform, often spread over the shaders of the program as they
  /// may share it: another shader of the stage may give a global its value or an array its size, and either stage may
  /// give a uniform its initial value.
  void declareShared(const Place& place, int form, const string& declarator, const string& initialiser) {
    // Drawn for every declaration, even where it goes unused, so `splits_` advances by one each
    // time.
    const int split = static_cast<int>(splits_() % 4);
    const auto declare = [](string& text, const string& qualifier, const string& rest) {
      text += qualifier + rest + ";\n";
    };
    if (form == 0) {
      // Equal constants, or a global that another shader may start with the value.
      const string qualifier = split <= 1 ? "const " : "";
      // Split 0 puts a constant here only and 1 the same constant in both shaders. With 2, a plain
      // global gets its value from the other shader, and with 3 both give it.
      declare(out_.text, qualifier, declarator + (split == 2 ? "" : initialiser));
      if (split != 0) declare(sameStage_, qualifier, declarator + initialiser);
      return;
    }
    if (modern_ && place.type.length != 0 && split == 1) {
      // Unsized here, and so read only at constant indices.
      declare(out_.text, "uniform ", NameOf(ElementOf(place.type)) + " " + place.text + "[]");
      declare(sameStage_, "uniform ", declarator + initialiser);
      // The array is the last variable declared, and its elements take its place in the scope.
      // `place` is the caller's own copy, so removing the entry does not affect it.
      scope_.pop_back();
      for (const Place& element : partsOf(place)) scope_.push_back({element, false});
      return;
    }
    if (initialiser.empty() || split == 0) return declare(out_.text, "uniform ", declarator + initialiser);
    // The initial value stands in another shader of this stage for split 1, in the other stage for
    // 2, and both here and in the other stage for 3.
    declare(out_.text, "uniform ", declarator + (split == 3 ? initialiser : ""));
    declare(split == 1 ? sameStage_ : otherStage_, "uniform ", declarator + initialiser);
  }

  void defineFunction() {
    const size_t outer = scope_.size();
    // The place for the result is allocated but not declared, so statements cannot refer to it.
    Function function = {"f" + to_string(functions_.size()),
                         {},
                         below(3) == 0,
                         newPlace(below(2) ? oneOf(std::array{kFloat, kBool, kInt}) : valueType())};
    string parameters;
    Statement start;
    for (int left = 1 + below(2); left > 0; --left) {
      const Type type = valueType();
      // An out parameter is given its value first, from what the function sees before it.
      const bool out = left == 1 && function.writesBack && below(2) == 0;
      // Generated before the parameter is declared, so it may use an earlier parameter but not
      // this one. The assignment runs at the start of the body, after `call` has stored the
      // arguments.
      const std::optional<Expression> initial =
          out ? std::optional(Bounded(expression(type, SizeOf(type) > 4 ? 1 : 2))) : std::nullopt;
      const Place parameter = function.parameters.emplace_back(declare(type));
      if (initial) start = Assign(parameter, *initial);
      const string qualifier = left == 1 && function.writesBack ? out ? "out " : "inout " : "";
      parameters += qualifier + NameOf(parameter.type) + " " + parameter.text + (left == 1 ? "" : ", ");
    }
    // Must be set before the statements are generated, since a jump among them may return early.
    result_ = function.result;
    const Statement work = statements(1 + below(3), 2);
    // Closes with a return, so the result is set on each path through the body.
    function.body = Sequence({start, work, giveResult()});
    scope_.resize(outer);
    out_.text += NameOf(result_->type) + " " + function.name + "(" + parameters + ") {\n" + function.body.text + "}\n";
    // Added last, so a function can call only earlier ones. Recursion would break the closures,
    // because each variable has a single set of cells.
    functions_.push_back(function);
  }

  std::mt19937 random_;
  /// How declarations are spread over shaders. Apart from `random_`, so that the programs stay as they were.
  std::mt19937 splits_;
  bool mayDiscard_;
  /// Version 1.20 rather than 1.10.
  bool modern_;
  GeneratedGlsl out_;
  // Holds the values of globals while the program is written, and then becomes the state in which
  // every run starts.
  Memory memory_;
  // Ordered from the outermost to the innermost, so a scope ends by cutting the list back to its
  // former size.
  vector<Variable> scope_;
  vector<Function> functions_;
  /// Of the function that is being written; nothing in `run`.
  std::optional<Place> result_;
  vector<std::pair<Place, float>> indices_;
  // How many loops surround the statement being written; `break` and `continue` are allowed only
  // above 0.
  int loops_ = 0;
  /// What the further shaders declare.
  string sameStage_, otherStage_;
};

}  // namespace

// The same arguments give the same program. Versions below 120 are treated as 1.10, and without
// `mayDiscard` no `discard` is written.
GeneratedGlsl GenerateGlsl(uint32_t seed, bool mayDiscard, int version) {
  return Generator(seed, mayDiscard, version).generate();
}

}  // namespace vek::test
