/*
 * Turns the text of a binding into a symbol, an IL register or a list of constant records. The
 * public parse methods read from a scanner shared with the caller and, on success, leave it on the
 * first token they did not take; a mismatch throws a Diagnostic. Attributes and results branch by
 * stage, parameters by their first word. Literal constants are collected across calls, so one
 * parser has to serve a whole program for equal ones to share an index.
 */
#include "shader/arb/bindings.h"

#include <algorithm>

#include "base/text.h"
#include "shader/tracked_state_layout.h"

namespace vek::shader::arb {
namespace {

using il::RegisterType;

constexpr int kStuffedCoordSet = 7;

// Makes one record per entry: first 4 and count 3 give 4, 5 and 6.
std::vector<ConstantRecord> Consecutive(ParameterKind kind, uint32_t first, int count) {
  std::vector<ConstantRecord> bindings;
  for (int i = 0; i < count; ++i) bindings.push_back({kind, first + i});
  return bindings;
}

RegisterType ColorRegister(std::optional<int> secondary) {
  return secondary.value_or(0) ? RegisterType::SecColor : RegisterType::PriColor;
}

}  // namespace

int BindingParser::texCoordSet() { return in_.optionalIndex(kProgramTexCoordSets, "invalid texture coordinate"); }

std::optional<int> BindingParser::optionalSuffix(std::initializer_list<std::string_view> words,
                                                 std::string_view error) {
  // Reads ahead on a copy, which replaces in_ only on a match. In fragment.color.xyz the word xyz
  // is no match, so in_ still stands on the dot.
  Scanner ahead = in_;
  if (!ahead.accept(".")) return std::nullopt;
  ahead.require(ahead.kind() == TokenKind::Word, error);
  const auto choice = ahead.acceptOneOf(words);
  if (choice) in_ = ahead;
  return choice;
}

Variable BindingParser::attribute() {
  in_.expect(attributeWord(),
             in_.inVertexProgram() ? "invalid vertex attribute binding" : "invalid fragment attribute binding");
  in_.expect(".");
  if (in_.inVertexProgram()) return {.kind = Variable::Kind::Attribute, .vertexAttribute = vertexAttribute()};
  return {Variable::Kind::Attribute, fragmentAttribute()};
}

SymbolKind BindingParser::vertexAttribute() {
  if (in_.accept("position")) return SymbolKind::Position;
  if (in_.accept("normal")) return SymbolKind::Normal;
  if (in_.accept("fogcoord")) return SymbolKind::FogCoord;
  // The addition counts on the enumerators of the sets being consecutive: texcoord[2] gives
  // TexCoord0 + 2.
  if (in_.accept("texcoord")) return SymbolKind::TexCoord0 + texCoordSet();
  if (in_.accept("color")) {
    return SymbolKind::Color + optionalSuffix({"primary", "secondary"}, "invalid color type").value_or(0);
  }
  in_.expect("attrib", "invalid vertex attribute binding item");
  in_.expect("[");
  const int limit = internalBindings_ ? 32 : 16;
  // The number goes into the message as the application wrote it: one past the range of an int would
  // otherwise come out as a negative index.
  std::string asked = "0";
  if (in_.isNumber() && in_.text().find_first_not_of("0123456789") == std::string_view::npos) {
    const std::string_view digits = in_.text();
    // Leading zeros are dropped, but the last digit stays: 0040 becomes 40 and 000 becomes 0.
    asked = std::string(digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1)));
  }
  const int number = in_.integerBelow(
      limit, Format("invalid vertex attrib number %s.  Must be in the range 0 to %d\n", asked.c_str(), limit - 1));
  in_.expect("]");
  return SymbolKind::Generic0 + number;
}

il::Register BindingParser::fragmentAttribute() {
  if (in_.accept("color")) return {ColorRegister(optionalSuffix({"primary", "secondary"}, "invalid color type"))};
  if (in_.accept("texcoord")) return {RegisterType::TexCoord, texCoordSet()};
  if (in_.accept("stuffedcoord")) return {RegisterType::TexCoord, kStuffedCoordSet};
  // In the order of the words below, since the index of the matched word picks the type.
  constexpr RegisterType kTypes[] = {RegisterType::Fog, RegisterType::WinCoord, RegisterType::SpriteCoord,
                                     RegisterType::PrimCoord};
  return {kTypes[in_.expectOneOf({"fogcoord", "position", "pointcoord", "primcoord"},
                                 "invalid fragment attribute binding item")]};
}

Variable BindingParser::result() {
  in_.expect("result", "invalid result binding");
  in_.expect(".");
  return {Variable::Kind::Result, in_.inVertexProgram() ? vertexResult() : fragmentResult()};
}

il::Register BindingParser::vertexResult() {
  // Tested before the word is taken, so that the error points at it.
  in_.require(!in_.is("position") || !options_.any(Option::PositionInvariant),
              "result.position bound when ARB_position_invariant is specified");
  if (in_.accept("position")) return {RegisterType::Pos};
  if (in_.accept("fogcoord")) return {RegisterType::Fog};
  if (in_.accept("pointsize")) return {RegisterType::Sprite};
  if (in_.accept("texcoord")) return {RegisterType::TexCoord, texCoordSet()};
  in_.expect("color", "invalid result binding");
  // The face is written before the color type, so it has to be read first: color.back.secondary
  // gives SecColor with index 1, while color.secondary has no face and gives index 0.
  const auto face = optionalSuffix({"front", "back"}, "bad result color binding.");
  return {ColorRegister(optionalSuffix({"primary", "secondary"}, "invalid result color type")), face.value_or(0)};
}

il::Register BindingParser::fragmentResult() {
  if (in_.accept("depth")) return {RegisterType::Depth};
  if (internalBindings_ && in_.accept("tesk_stencil")) return {RegisterType::Stencil};
  in_.expect("color", "invalid result binding");
  // Without the option a bracket is left in the scanner for the caller.
  const bool indexed = options_.any(Option::DrawBuffers);
  return {RegisterType::PColor, indexed ? in_.optionalIndex(kProgramColorOutputs, "invalid output color") : 0};
}

std::vector<ConstantRecord> BindingParser::parameterItem(bool inArray) {
  in_.require(atParameter() || in_.is("+") || in_.is("-"), "invalid parameter binding");
  if (in_.accept("program")) return programParameters(inArray);
  if (!in_.accept("state")) return {constant()};
  in_.expect(".");
  const StateRange range = ParseStateBinding(in_, inArray, internalBindings_);
  // Environment parameters use the same kind with their plain number, so tracked state is shifted
  // by the first tracked code.
  return Consecutive(ParameterKind::State, kFirstTrackedBindingCode + range.first, range.count);
}

std::vector<ConstantRecord> BindingParser::programParameters(bool inArray) {
  in_.expect(".");
  const bool local = in_.expectOneOf({"env", "local"}, "invalid program parameter type");
  const int limit = local ? limits_.localParameters : limits_.environmentParameters;
  const char* error = local ? "invalid program local parameter number" : "invalid program environment parameter number";
  in_.expect("[");
  const int first = in_.integerBelow(limit, error);
  int last = first;
  if (inArray && in_.accept("..")) {
    // Compares the order only for an integer; anything else falls through to integerBelow() and
    // its error. env[2..5] gives first 2, last 5 and thus four records.
    in_.require(in_.kind() != TokenKind::Integer || in_.number() >= first, "invalid program parameter range");
    last = in_.integerBelow(limit, error);
  }
  in_.expect("]");
  return Consecutive(local ? ParameterKind::Local : ParameterKind::State, first, last - first + 1);
}

float BindingParser::signedNumber() {
  // An absent sign gives an empty optional, which is not equal to 1, so the number keeps its
  // value.
  const bool negative = in_.acceptOneOf({"+", "-"}) == 1;
  in_.require(in_.isNumber(), "invalid constant");
  const auto value = static_cast<float>(in_.number());
  in_.next();
  return negative ? -value : value;
}

ConstantRecord BindingParser::constant() {
  Vec4 value{0, 0, 0, 1};
  if (in_.accept("{")) {
    size_t count = 0;
    // Stops after four components without taking another comma, so a fifth one fails at the
    // closing brace. {2} gives (2, 0, 0, 1), whereas a bare 2 fills all four.
    do {
      value[count++] = signedNumber();
    } while (count < value.size() && in_.accept(","));
    if (count < value.size() && !warning_) {
      warning_ =
          in_.diagnostic("warning: <paramConstVector> rule match where parser is supplying some default component(s)");
    }
    in_.expect("}");
  } else {
    value.fill(signedNumber());
  }

  // Equal constants get one index, by which the post-pass gives them one register.
  const auto index = static_cast<uint32_t>(std::find(constants_.begin(), constants_.end(), value) - constants_.begin());
  if (index == constants_.size()) {
    // Only a new value is held against the limit; a repeated one passes even when the list is
    // full.
    in_.require(std::ssize(constants_) < limits_.parameters.accepted, "too many constants");
    constants_.push_back(value);
  }
  return {ParameterKind::Literal, index, 0, value};
}

}  // namespace vek::shader::arb
