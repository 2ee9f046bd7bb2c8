#include <algorithm>

#include "glsl/preprocessor/preprocessor.h"

namespace vek::glsl {
namespace {

using Line = std::span<const PpToken>;

constexpr size_t kMostMacroParameters = 64;

/// Past the end of the line there is an end token.
PpToken At(Line line, size_t index) { return index < line.size() ? line[index] : PpToken{}; }

/// Takes "(a, b)" from the front of `line`.
bool TakeParameters(Line& line, PpMacro& macro) {
  // Index 0 is the opening parenthesis. For "(a, b)" the names are at 1 and 3 and the loop ends at
  // 4, while "(a,)" fails because a name has to follow the comma.
  size_t at = 1;
  for (bool more = !At(line, at).is(")"); more; at += more) {
    if (At(line, at).kind != PpKind::Identifier || macro.parameters.size() == kMostMacroParameters) return false;
    macro.parameters.push_back(line[at++].text);
    more = At(line, at).is(",");
  }
  if (!At(line, at).is(")")) return false;
  // The caller's line moves on only after success, and then starts at the macro's body.
  line = line.subspan(at + 1);
  return true;
}

int32_t ToLocationNumber(const PpToken& token) {
  // The limit is applied to the double, before the cast, and is one below INT32_MAX so that
  // setLine can add 1: 4294967295 becomes 2147483646.
  return static_cast<int32_t>(std::min<double>(token.value, INT32_MAX - 1));
}

}  // namespace

void Preprocessor::define(Line line) {
  if (At(line, 0).kind != PpKind::Identifier) return syntaxError("#define");
  const std::string_view name = line[0].text;
  line = line.subspan(1);

  // A parenthesis after a space belongs to the body: "#define F (x)" takes no arguments and stands
  // for "(x)".
  PpMacro macro{.functionLike = At(line, 0).is("(") && !line[0].afterSpace};
  if (macro.functionLike && !TakeParameters(line, macro)) return syntaxError("#define");
  macro.body.assign(line.begin(), line.end());
  // The new definition replaces the old one even when the two disagree and an error is reported.
  if (!input_.define(name, std::move(macro))) error(Concat("Macro Redefined ", name, " "));
}

void Preprocessor::undefine(Line line) {
  const bool named = At(line, 0).kind == PpKind::Identifier;
  // The name is removed even if more tokens follow it; those are reported afterwards.
  if (named) input_.undefine(line[0].text);
  if (!named || line.size() > 1) syntaxError("#undef");
}

void Preprocessor::setLine(Line line) {
  if (line.empty() || line.size() > 2 || !std::ranges::all_of(line, &PpToken::isInteger)) return syntaxError("#line");
  reader_.setLocation(
      {line.size() == 2 ? ToLocationNumber(line[1]) : reader_.location().string, ToLocationNumber(line[0]) + 1});
}

void Preprocessor::reportUserError(Line line) {
  std::string message;
  for (const PpToken& token : line) message += Concat(token.text, " ");
  error(message);
}

void Preprocessor::pragma(Line line) {
  if (line.empty()) return syntaxError("#pragma");
  const std::string_view name = line[0].text;
  if (name != "optimize" && name != "debug") return;

  if (line.size() != 4) return error(Concat(name, " pragma syntax is incorrect"));
  if (!line[1].is("(")) return error(Concat("\"(\" expected after '", name, "' keyword"));
  if (!line[2].is("on") && !line[2].is("off"))
    return error(Concat("\"on\" or \"off\" expected after '(' for '", name, "' pragma"));
  (name == "optimize" ? directives_.optimizePragma : directives_.debugPragma) = line[2].is("on");
  if (!line[3].is(")")) error(Concat("\")\" expected to end '", name, "' pragma"));
}

void Preprocessor::setVersion(Line line) {
  // A late #version is reported, but its number is still read and stored.
  if (!versionAllowed_) error("#version must occur before any other statement in the program");
  if (!At(line, 0).isInteger()) return syntaxError("#version");
  // The spelling is compared, not the value, so 0x6E is refused although it equals 110.
  if (line[0].is("110") || line[0].is("120") || line[0].is("130")) {
    directives_.version = static_cast<int>(line[0].value);
  } else {
    error("Version number not supported by GL2");
  }
  if (line.size() > 1) syntaxError("#version");
}

void Preprocessor::extension(Line line) {
  if (line.empty()) return error("extension name not specified");
  if (line[0].kind != PpKind::Identifier) return syntaxError("#extension");
  if (!At(line, 1).is(":")) return error("':' missing after extension name");
  if (At(line, 2).kind != PpKind::Identifier) return error("behavior for extension not specified");
  setExtensionBehavior(line[0].text, line[2].text);
  if (line.size() > 3) syntaxError("#extension");
}

void Preprocessor::setExtensionBehavior(std::string_view name, std::string_view behavior) {
  const bool warn = behavior == "warn";
  const bool enable = behavior == "require" || behavior == "enable";
  // After the report an unknown behavior goes on like "disable", since `warn` and `enable` are
  // both false.
  if (!warn && !enable && behavior != "disable") error(Concat("behavior '", behavior, "' is not supported"));

  if (name == "all") {
    if (enable) return error("extension 'all' cannot have 'require' or 'enable' behavior");
    // Under "all", "warn" marks every supported extension and leaves the enabled set as it is,
    // while "disable" empties both.
    directives_.warned.set(supported_, warn);
    if (!warn) directives_.enabled.clear();
    return;
  }
  const KnownExtension* known = std::ranges::find(kKnownGlslExtensions, name, &KnownExtension::name);
  // An extension in the table that supported_ lacks is handled like an unknown name. Only
  // "require" makes that an error; otherwise it is a warning.
  if (known == std::end(kKnownGlslExtensions) || !supported_.any(known->bit)) {
    const std::string message = Concat("extension '", name, "' is not supported");
    return behavior == "require" ? error(message) : diagnostics_.warn(directive_.location, message);
  }
  // For a single extension "warn" also enables it.
  directives_.enabled.set(known->bit, enable || warn);
  directives_.warned.set(known->bit, warn);
}

}  // namespace vek::glsl
