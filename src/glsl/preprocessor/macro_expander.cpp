/*
 * Replaces macro names in a stream of tokens. Expansions in progress are frames on a stack: read()
 * takes from the top frame, and from the reader once the stack is empty. expand() puts its result
 * in a new frame, so a caller that gets true has to read again, and the replacement is itself
 * scanned for macros. The set of busy names keeps a macro from expanding inside its own result,
 * and one token budget covers all expansions together.
 */
#include "glsl/preprocessor/macro_expander.h"

#include <algorithm>

#include "base/scope.h"

namespace vek::glsl {
namespace {

// The total has to be limited, since macros that each name the previous one twice double the
// output at every step: twenty of them turn one token into 1048576.
constexpr size_t kMostExpandedTokens = size_t{1} << 20;
constexpr int kDeepestArgumentNesting = 200;

/// Applications rely on a loose comparison: names and floats may differ.
bool AreAlike(const PpToken& a, const PpToken& b) {
  if (a.kind != b.kind) return false;
  // 16 and 0x10 agree by value, and so do 1.0 and 2.0 because only their kind is compared.
  // Punctuation has to match exactly.
  return a.isInteger() ? a.value == b.value : a.kind != PpKind::Punctuation || a.text == b.text;
}

}  // namespace

bool MacroExpander::define(std::string_view name, PpMacro macro) {
  const auto earlier = macros_.find(name);
  const bool agrees = earlier == macros_.end() || (earlier->second.parameters == macro.parameters &&
                                                   std::ranges::equal(earlier->second.body, macro.body, AreAlike));
  macros_.insert_or_assign(name, std::move(macro));
  return agrees;
}

PpToken MacroExpander::read() {
  for (; !frames_.empty(); frames_.pop_back()) {
    Frame& frame = frames_.back();
    if (frame.next < frame.tokens.size()) return frame.tokens[frame.next++];
    // A closed frame is not popped here but gives an end token on every read, so an argument
    // cannot run on into the text behind it. expandArgument removes the frame.
    if (frame.closed) return {.location = reader_.location()};
    busy_.erase(frame.macro);
  }
  return reader_.read();
}

void MacroExpander::spend(size_t tokens) {
  tokensSpent_ += tokens;
  if (tokensSpent_ > kMostExpandedTokens) diagnostics_.abandon(reader_.location(), "macro expansion is too large");
}

bool MacroExpander::expandPredefined(const PpToken& token) {
  // Tested before the macro table, so a definition of one of these names has no effect on its
  // expansion.
  if (!token.is("__LINE__") && !token.is("__FILE__") && !token.is("__VERSION__")) return false;
  const int value = token.is("__LINE__")   ? token.location.line
                    : token.is("__FILE__") ? token.location.string
                                           : directives_.version;
  // The text is copied to the pool because the string from to_string dies with this statement.
  pushBack({PpKind::Int, pool_.copy(std::to_string(value)), static_cast<double>(value), token.location});
  return true;
}

/// After the opening parenthesis. Gives false when the input ends first.
bool MacroExpander::readArguments(const PpToken& name, size_t count, bool inDirective, std::vector<Tokens>& arguments) {
  const auto complain = [&](std::string_view what) {
    diagnostics_.reportError(reader_.location(), "", "", Concat(what, " ", name.text, " "));
  };
  int nesting = 0;
  for (PpToken token = read(); nesting > 0 || !token.is(")"); token = read()) {
    if (token.kind == PpKind::End || (inDirective && token.endsLine())) {
      complain("EOF in Macro ");
      pushBack(token);
      return false;
    }
    if (token.kind == PpKind::Newline) continue;
    spend(1);
    // The first argument begins with the first token, so "F()" has none, while "F(,)" has two
    // empty ones.
    if (arguments.empty()) arguments.emplace_back();
    nesting += token.is("(") - token.is(")");
    // Only commas outside inner parentheses separate: "F((a, b), c)" has two arguments.
    if (nesting == 0 && token.is(",")) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(token);
    }
  }
  if (arguments.size() != count)
    complain(arguments.size() < count ? "Too few args in Macro " : "Too many args in Macro ");
  // After a wrong count the expansion still goes on, with missing arguments empty and surplus ones
  // dropped. substitute() needs exactly one argument per parameter.
  arguments.resize(count);
  return true;
}

MacroExpander::Tokens MacroExpander::expandArgument(Tokens argument) {
  const ScopedValue nested(argumentNesting_, argumentNesting_ + 1);
  if (argumentNesting_ > kDeepestArgumentNesting)
    diagnostics_.abandon(reader_.location(), "macro calls are nested too deeply");

  const size_t outerFrames = frames_.size();
  frames_.push_back({.tokens = std::move(argument), .closed = true});
  Tokens expanded;
  for (PpToken token = read(); token.kind != PpKind::End; token = read()) {
    if (!expand(token)) expanded.push_back(token);
  }
  // An end that was pushed back may have left the frames of finished expansions.
  for (; frames_.size() > outerFrames; frames_.pop_back()) busy_.erase(frames_.back().macro);
  return expanded;
}

MacroExpander::Tokens MacroExpander::substitute(const PpMacro& macro, const std::vector<Tokens>& arguments,
                                                Location location) {
  Tokens tokens;
  for (const PpToken& token : macro.body) {
    // A token that is no parameter gets the index one past the last, which equals
    // arguments.size(), and so stands for itself. Without arguments that holds for every token.
    const size_t parameter = std::ranges::find(macro.parameters, token.text) - macro.parameters.begin();
    const std::span<const PpToken> replacement =
        parameter < arguments.size() ? arguments[parameter] : std::span(&token, 1);
    // Charged before the copy. The extra 1 makes body tokens cost something even when their
    // arguments are empty.
    spend(replacement.size() + 1);
    tokens.insert(tokens.end(), replacement.begin(), replacement.end());
  }
  // Tokens take the place of the call, so __LINE__ in a body gives the line where the macro is
  // used.
  for (PpToken& token : tokens) token.location = location;
  return tokens;
}

bool MacroExpander::expand(PpToken& token, bool inDirective) {
  if (token.kind != PpKind::Identifier || token.neverExpand) return false;
  if (expandPredefined(token)) return true;
  const auto found = macros_.find(token.text);
  if (found == macros_.end()) return false;
  // The mark stays on the token after the macro is no longer busy. With "#define A A + 1" the
  // inner A is marked, and a later scan will not expand it either.
  token.neverExpand = busy_.contains(token.text);
  if (token.neverExpand) return false;

  const PpMacro& macro = found->second;
  std::vector<Tokens> arguments;
  if (macro.functionLike) {
    if (const PpToken next = read(); !next.is("(")) {
      pushBack(next);
      return false;
    }
    // True with nothing put in place: the name and the arguments read so far are dropped, and the
    // caller goes on at the token that ended them.
    if (!readArguments(token, macro.parameters.size(), inDirective, arguments)) return true;
    // Arguments are expanded before the name becomes busy, so the inner call in "F(F(1))" is
    // expanded too.
    for (Tokens& argument : arguments) argument = expandArgument(std::move(argument));
  }
  frames_.push_back({.tokens = substitute(macro, arguments, token.location), .macro = token.text});
  busy_.insert(token.text);
  return true;
}

}  // namespace vek::glsl
