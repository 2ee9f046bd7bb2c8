/*
 * Parses the text of an assembly program and hands the outcome to the post-pass. The parser takes
 * the options, then each statement up to END, and keeps variables and instructions in a syntax
 * record whose operands point to variables rather than registers. Only after END does
 * FinishArbProgram place the variables, check the limits and fill the result, because a later
 * statement can still change how an earlier variable has to be placed. Errors travel as exceptions
 * to ParseArbProgram, which turns them into a position and a message.
 */
#include "shader/arb/parse.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "shader/arb/bindings.h"

namespace vek::shader {
namespace arb {
namespace {

using Kind = Variable::Kind;

/// A component letter. The letters of one mask or swizzle must all be of one set.
struct Letter {
  il::Select select;
  bool isColorLetter;
};

class Parser {
 public:
  Parser(il::Stage stage, std::string_view text, const ProgramLimitsRecord& limits, bool internalBindings)
      : in_(stage, text), limits_(limits), bindings_(in_, syntax_.options, limits, internalBindings) {
    // Each statement ends at a semicolon, so their count bounds the statements of a long program.
    syntax_.statements.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), ';')));
  }

  /// Gives the first warning.
  std::optional<Diagnostic> run(ArbParseResult& result) {
    while (in_.accept("OPTION")) option();
    // Options are taken only ahead of the first other statement; a later OPTION reaches
    // statement() and fails there as an invalid statement.
    while (!in_.accept("END")) {
      in_.require(in_.kind() != TokenKind::End, "unexpected token");
      statement();
      in_.expect(";");
    }
    in_.require(in_.kind() == TokenKind::End, "unexpected token");
    FinishArbProgram(syntax_, in_, limits_, result);
    return bindings_.warning();
  }

 private:
  void option() {
    const auto option = FindOption(in_.stage(), in_.text());
    in_.require(option.has_value(), "invalid option name");
    syntax_.options.set(*option);
    in_.next();
    in_.expect(";");
  }

  void statement() {
    if (in_.accept("TEMP")) return declareList(Kind::Temporary);
    if (in_.inVertexProgram() && in_.accept("ADDRESS")) return declareList(Kind::Address);
    if (in_.accept("PARAM")) return declareParameter();
    if (in_.accept("ALIAS")) return declareAlias();
    // The index of the accepted word tells the two apart: 0 for ATTRIB, 1 for OUTPUT. The binding
    // replaces the whole variable, but at the same address, so the pointer that declare() put into
    // symbols_ still holds.
    if (const auto output = in_.acceptOneOf({"ATTRIB", "OUTPUT"})) {
      Variable& variable = declare();
      in_.expect("=");
      variable = *output ? bindings_.result() : bindings_.attribute();
      return;
    }
    const auto operation = FindMnemonic(in_.stage(), in_.text());
    in_.require(operation.has_value(), "invalid statement");
    in_.next();
    syntax_.statements.push_back(instruction(*operation));
  }

  // Declarations.

  std::string_view newName() {
    const std::string_view name = in_.text();
    in_.require(!symbols_.contains(name), "redeclared variable name");
    in_.next();
    return name;
  }

  Variable& declare() {
    in_.require(in_.kind() == TokenKind::Word, "internal error");
    // The words that open a binding cannot be names, or an operand could be read both ways. In a
    // vertex program, texture is free for use as a name.
    const bool reserved = in_.is(bindings_.attributeWord()) || in_.is("program") || in_.is("result") ||
                          in_.is("state") || (!in_.inVertexProgram() && in_.is("texture"));
    in_.require(!reserved, "reserved variable name");
    Variable& variable = syntax_.named.emplace_back();
    symbols_[newName()] = &variable;
    return variable;
  }

  /// The variable that the current token names; does not move on.
  Variable& lookUp(std::string_view error = "undefined variable") const {
    in_.require(in_.kind() == TokenKind::Word, "invalid variable name");
    const auto found = symbols_.find(in_.text());
    in_.require(found != symbols_.end(), error);
    return *found->second;
  }

  void declareList(Kind kind) {
    do {
      declare().kind = kind;
    } while (in_.accept(","));
  }

  void declareAlias() {
    in_.require(in_.kind() == TokenKind::Word, "invalid variable name");
    // The new name enters symbols_ only after the target is found, so ALIAS a = a finds no target
    // when a is new. An alias adds no entry to syntax_.named and so costs no register.
    const std::string_view name = newName();
    in_.expect("=");
    Variable& target = lookUp("undefined variable binding in alias");
    symbols_[name] = &target;
    in_.next();
  }

  void declareParameter() {
    Variable& variable = declare();
    variable.kind = Kind::Parameter;
    variable.isArray = in_.accept("[");
    if (variable.isArray) {
      variable.bindings = parameterArray();
    } else {
      in_.expect("=");
      variable.bindings = bindings_.parameterItem(false);
    }
  }

  std::vector<ConstantRecord> parameterArray() {
    // An open array may go one beyond the limit, which the post-pass then reports.
    const int openSize = limits_.parameters.accepted + 1;
    std::optional<int> size;
    if (in_.kind() == TokenKind::Integer) {
      in_.require(in_.number() >= 1, "invalid parameter array size");
      size = in_.integerBelow(openSize, "invalid parameter array size");
    }
    for (std::string_view token : {"]", "=", "{"}) in_.expect(token);

    std::vector<ConstantRecord> elements;
    do {
      const auto item = bindings_.parameterItem(true);
      elements.insert(elements.end(), item.begin(), item.end());
      in_.require(std::ssize(elements) <= size.value_or(openSize), "too many array initializers");
    } while (in_.accept(","));
    in_.expect("}");
    // Too many elements have already stopped the loop; this catches too few, such as two for a[3].
    in_.require(!size || size == std::ssize(elements), "array size and binding count mismatch");
    return elements;
  }

  // Instructions.

  Statement instruction(MnemonicMatch operation) {
    Statement statement{operation};
    const Shape shape = operation.mnemonic->shape;
    if (shape != Shape::Kill) {
      shape == Shape::AddressLoad ? addressDestination(statement) : destination(statement);
      in_.expect(",");
    }
    if (shape == Shape::Swizzle) {
      statement.sources = {extendedSwizzle(sourceRegister())};
    } else if (operation.mnemonic->isTextureGroup()) {
      statement.sources = {source(false)};
      if (shape != Shape::Kill) resourceOperands(statement);
    } else {
      // The opcode's source count drives the loop, so the mnemonic table needs no count of its
      // own. Scalar and address-load sources must have a one-letter suffix.
      for (int i = 0; i < Info(operation.mnemonic->operation.opcode).sourceCount; ++i) {
        if (i > 0) in_.expect(",");
        statement.sources.push_back(source(shape != Shape::Vector));
      }
    }
    return statement;
  }

  void resourceOperands(Statement& statement) {
    const Shape shape = statement.operation.mnemonic->shape;
    in_.expect(",");
    if (shape == Shape::Buffer) {
      in_.expect("buffer", "invalid buffer unit");
      statement.unit = in_.optionalIndex(kProgramTextureUnits, "invalid buffer unit number");
      return;
    }
    in_.expect("texture", "invalid texture image unit");
    statement.unit = in_.optionalIndex(kProgramTextureUnits, "invalid texture image unit number");
    in_.expect(",");
    if (shape == Shape::Multisample) {
      // This shape has no target word in the text. The multisample flag makes the target unequal
      // to a plain 2D one, so the post-pass refuses TMS and a 2D TEX on the same unit.
      statement.target = {.texture = TextureTarget::Texture2D, .multisample = true};
      statement.sources.push_back(sourceRegister());
      statement.sources.back().swizzle = swizzleSuffix();
      return;
    }
    const auto target = FindTarget(in_.stage(), in_.text());
    // A shadow target needs the shadow option, which is already known here because the options
    // come first.
    in_.require(target && (!target->shadow || syntax_.options.any(Option::Shadow)), "invalid texture target");
    statement.target = *target;
    in_.next();
  }

  // Wraps a binding written inside an instruction as an unnamed variable, so that the post-pass
  // places it like a declared one. Repeated uses of the same state make several variables but
  // share a register there.
  const Variable* keep(Variable variable) { return &syntax_.anonymous.emplace_back(std::move(variable)); }

  void destination(Statement& statement) {
    in_.require(in_.kind() == TokenKind::Word, "invalid destination register");
    if (in_.is("result")) {
      statement.dest = keep(bindings_.result());
    } else {
      statement.dest = &lookUp();
      in_.require(statement.dest->kind == Kind::Temporary || statement.dest->kind == Kind::Result,
                  "invalid destination register type");
      in_.next();
    }
    statement.writeMask = writeMask();
  }

  void addressDestination(Statement& statement) {
    in_.require(in_.kind() == TokenKind::Word, "invalid destination register");
    statement.dest = &lookUp();
    in_.require(statement.dest->kind == Kind::Address,
                "invalid destination register type.  Expected address register.");
    in_.next();
    in_.expect(".");
    in_.require(in_.kind() == TokenKind::Word, "invalid destination write mask");
    in_.expect("x", "invalid destination write mask.  'x' is the only allowable address register mask");
    statement.writeMask = il::kMaskX;
  }

  Operand source(bool scalar) {
    // The value is the index in the list: 0 for plus, 1 for minus. A minus sets the negate bits of
    // all four components, whatever the swizzle.
    const auto sign = in_.acceptOneOf({"+", "-"});
    in_.require(!sign || (!in_.is("+") && !in_.is("-")), "consecutive sign operators");
    Operand operand = sourceRegister();
    operand.swizzle = scalar ? scalarSuffix() : swizzleSuffix();
    operand.negate = sign == 1 ? il::kMaskXYZW : 0;
    return operand;
  }

  Operand sourceRegister() {
    if (in_.is(bindings_.attributeWord())) return {keep(bindings_.attribute())};
    if (bindings_.atParameter()) return {keep({.kind = Kind::Parameter, .bindings = bindings_.parameterItem(false)})};

    in_.require(in_.kind() == TokenKind::Word, "invalid source register");
    Variable& variable = lookUp();
    in_.require(variable.kind != Kind::Result && variable.kind != Kind::Address, "invalid source register type");
    in_.next();
    if (!variable.isArray) return {&variable};

    in_.expect("[");
    // Only a vertex program can index by an address register; in a fragment program a word in the
    // brackets goes to absoluteElement(), which wants an integer and fails.
    const bool relative = in_.inVertexProgram() && in_.kind() == TokenKind::Word;
    const Operand operand = relative ? relativeElement(variable) : absoluteElement(variable);
    in_.expect("]");
    return operand;
  }

  Operand absoluteElement(const Variable& array) {
    in_.require(in_.kind() == TokenKind::Integer, "invalid array addressing");
    return {&array, in_.integerBelow(static_cast<int>(array.bindings.size()), "invalid array index")};
  }

  // Reads forms such as a[A.x - 2], which gives the element -2. Here the element is a signed
  // distance from the address register's value, not an index, so it is bounded by the parameter
  // limit and not by the size of the array.
  Operand relativeElement(Variable& array) {
    Operand operand{.variable = &array, .address = &lookUp()};
    in_.require(operand.address->kind == Kind::Address, "invalid array addressing");
    in_.next();
    in_.expect(".");
    in_.require(in_.text().starts_with('x'), "invalid address component");
    in_.next();
    if (const auto sign = in_.acceptOneOf({"+", "-"})) {
      const int distance = in_.integerBelow(limits_.parameters.accepted + 1, "invalid relative offset");
      operand.element = *sign ? -distance : distance;
    }
    // Marks the whole array, so that the post-pass gives it consecutive registers even if earlier
    // instructions used only fixed indices.
    array.addressedRelatively = true;
    return operand;
  }

  // Masks and swizzles.

  Letter letter(char c, std::string_view error = "invalid component") const {
    // The place modulo 4 is the component, and the upper half holds the color letters: g is at 5,
    // so it selects component 1. Vertex programs have no color letters.
    const size_t place = std::string_view(in_.inVertexProgram() ? "xyzw" : "xyzwrgba").find(c);
    in_.require(place != std::string_view::npos, error);
    return {static_cast<il::Select>(place % 4), place >= 4};
  }

  /// The current word's letters; does not move on.
  std::vector<il::Select> letters(std::string_view mixedSetsError) const {
    std::vector<il::Select> selects;
    for (char c : in_.text()) {
      in_.require(letter(c).isColorLetter == letter(in_.text()[0]).isColorLetter, mixedSetsError);
      selects.push_back(letter(c).select);
    }
    return selects;
  }

  // Zero for any token but a word, so a length check also rejects numbers and punctuation.
  size_t wordLength() const { return in_.kind() == TokenKind::Word ? in_.text().size() : 0; }

  unsigned writeMask() {
    if (!in_.accept(".")) return il::kMaskXYZW;
    in_.require(wordLength() >= 1 && wordLength() <= 4, "invalid writemask");
    unsigned mask = 0;
    for (il::Select select : letters("invalid writemask components")) {
      const unsigned bit = 1u << static_cast<unsigned>(select);
      // Holds only if the letters ascend without repeats. After x and z the mask is 5, so a
      // following y, bit 2, is refused, and so is a second z, bit 4.
      in_.require(bit > mask, "invalid writemask order");
      mask |= bit;
    }
    in_.next();
    return mask;
  }

  il::Swizzle takeSwizzle() {
    const auto selects = letters("invalid swizzle suffix");
    in_.next();
    il::Swizzle swizzle;
    // One letter fills all four components, y giving yyyy; four letters are copied as they are.
    // The callers admit no other length.
    for (size_t c = 0; c < 4; ++c) swizzle[c] = selects[c % selects.size()];
    return swizzle;
  }

  il::Swizzle swizzleSuffix() {
    if (!in_.accept(".")) return il::kIdentitySwizzle;
    in_.require(wordLength() == 1 || wordLength() == 4, "invalid swizzle suffix");
    return takeSwizzle();
  }

  il::Swizzle scalarSuffix() {
    in_.expect(".");
    in_.require(wordLength() == 1, "invalid component");
    return takeSwizzle();
  }

  // Applies the four selectors of SWZ, each with its own sign. The selectors x, -y, 0, -1 give the
  // swizzle X, Y, Zero, One and the negate bits 0b1010.
  Operand extendedSwizzle(Operand operand) {
    constexpr std::string_view kError = "invalid extended swizzle selector";
    std::optional<bool> colorLetters;
    for (unsigned c = 0; c < 4; ++c) {
      in_.expect(",");
      const bool negative = in_.acceptOneOf({"+", "-"}) == 1;
      if (wordLength() == 1) {
        const Letter picked = letter(in_.text()[0], kError);
        // The first letter picks the set for the rest, and value_or lets it pass; the selectors 0
        // and 1 belong to neither set.
        in_.require(colorLetters.value_or(picked.isColorLetter) == picked.isColorLetter, kError);
        colorLetters = picked.isColorLetter;
        operand.swizzle[c] = picked.select;
        in_.next();
      } else {
        operand.swizzle[c] = in_.integerBelow(2, kError) ? il::Select::One : il::Select::Zero;
      }
      // A minus before 0 leaves the bit clear.
      if (negative && operand.swizzle[c] != il::Select::Zero) operand.negate |= static_cast<uint8_t>(1 << c);
    }
    return operand;
  }

  Scanner in_;
  const ProgramLimitsRecord& limits_;
  Syntax syntax_;
  // Members are initialized in the order of their declaration, so in_ and syntax_ have to stay
  // ahead of this one, which is built from both.
  BindingParser bindings_;
  // The keys are views, so the text behind them must outlive the parser. The values point into
  // syntax_.named, which therefore must not move its elements as it grows; after an ALIAS two keys
  // share one variable.
  std::unordered_map<std::string_view, Variable*> symbols_;
};

std::string WithLine(const Diagnostic& diagnostic) {
  constexpr int kLastNumberedLine = 9999;
  if (diagnostic.line > kLastNumberedLine) return diagnostic.message;
  return Format("line %d: %s", diagnostic.line, diagnostic.message.c_str());
}

}  // namespace
}  // namespace arb

// The post-pass refuses more than one fog option, so for a program that parsed the order of the
// tests does not matter.
std::optional<FogMode> ArbParseResult::fogMode() const {
  if (options.any(arb::Option::FogExp)) return FogMode::Exp;
  if (options.any(arb::Option::FogExp2)) return FogMode::Exp2;
  if (options.any(arb::Option::FogLinear)) return FogMode::Linear;
  return std::nullopt;
}

ArbParseResult ParseArbProgram(il::Stage stage, std::string_view text, const ProgramLimitsRecord& limits,
                               bool internalBindings) {
  ArbParseResult result;
  result.stage = stage;
  try {
    if (const auto warning = arb::Parser(stage, text, limits, internalBindings).run(result)) {
      result.message = arb::WithLine(*warning);
    }
  } catch (const arb::Diagnostic& error) {
    // The result may be partly filled by now, since the post-pass writes into it directly, so
    // callers have to ask ok() before they use its tables.
    result.errorPosition = error.position;
    result.message = arb::WithLine(error);
  }
  return result;
}

}  // namespace vek::shader
