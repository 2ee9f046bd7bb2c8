/*
 * Turns raw tokens into what the scanner sees: lines that begin with # are run as directives,
 * macro uses are replaced and line breaks are dropped. Tokens reach this code from reader_ through
 * input_, which lays expansions over the source text. A directive has to consume its own line
 * break, because read() leaves atLineStart_ set while it runs and takes the next token as the
 * start of a line. groups_ holds the open conditionals, innermost last, and a branch that is not
 * taken is read and dropped before control returns to read().
 */
#include "glsl/preprocessor/preprocessor.h"

#include <algorithm>

#include "glsl/preprocessor/condition.h"

namespace vek::glsl {
namespace {

constexpr size_t kDeepestGroups = 64;

bool OpensGroup(const PpToken& name) { return name.is("if") || name.is("ifdef") || name.is("ifndef"); }
bool ContinuesGroup(const PpToken& name) { return name.is("else") || name.is("elif"); }

}  // namespace

Preprocessor::Preprocessor(std::span<const std::string_view> strings, Extensions supported,
                           ShaderDirectives& directives, PoolAllocator& pool, Diagnostics& diagnostics)
    : supported_(supported),
      directives_(directives),
      diagnostics_(diagnostics),
      reader_(strings, pool, diagnostics),
      input_(reader_, directives, pool, diagnostics) {
  directives_.enabled = supported;
  for (const KnownExtension& known : kKnownGlslExtensions) {
    if (supported.any(known.bit)) input_.define(known.name, {.body = {{PpKind::Int, "1", 1}}});
  }
}

PpToken Preprocessor::read() {
  for (;;) {
    PpToken token = input_.read();
    if (token.is("#")) {
      directive_ = token;
      // atLineStart_ is still true here after blanks or a comment, since neither yields a token. A
      // # further along the line gives the scanner an End token, the default kind, so its input
      // stops there.
      if (atLineStart_) {
        runDirective();
        continue;
      }
      syntaxError("preprocessor command must not be preceded by any other statement in that line");
      return {.location = token.location};
    }
    // The exchange empties groups_ as it tests it, so reading past the end again does not repeat
    // the error.
    if (token.kind == PpKind::End && !std::exchange(groups_, {}).empty()) {
      diagnostics_.reportError(token.location, "syntax error", "", "#endif missing!! Compilation stopped");
    }
    atLineStart_ = token.kind == PpKind::Newline;
    if (atLineStart_) continue;
    versionAllowed_ = false;
    // After an expansion the loop goes round again, so the first token of the expansion is itself
    // checked for a macro use.
    if (!input_.expand(token)) return token;
  }
}

/// Consumes the line break too. A backslash before one joins the lines.
std::vector<PpToken> Preprocessor::readLine() {
  std::vector<PpToken> line;
  for (PpToken token = input_.read(); token.kind != PpKind::End; token = input_.read()) {
    if (token.kind != PpKind::Newline) {
      line.push_back(token);
    } else if (directive_.is("define") && !line.empty() && line.back().is("\\")) {
      line.pop_back();
    } else {
      break;
    }
  }
  return line;
}

void Preprocessor::expectLineEnd(std::string_view after) {
  if (readLine().empty()) return;
  diagnostics_.warn(directive_.location,
                    Concat("unexpected tokens following ", after, " preprocessor directive - expected a newline"));
}

void Preprocessor::runDirective() {
  static constexpr std::pair<std::string_view, void (Preprocessor::*)(Line)> kLineDirectives[] = {
      {"define", &Preprocessor::define},       {"undef", &Preprocessor::undefine},
      {"line", &Preprocessor::setLine},        {"error", &Preprocessor::reportUserError},
      {"pragma", &Preprocessor::pragma},       {"version", &Preprocessor::setVersion},
      {"extension", &Preprocessor::extension},
  };
  directive_ = input_.read();
  if (!directive_.is("version")) versionAllowed_ = false;
  // A # alone on its line does nothing. Its line break has just been read, so calling readLine()
  // here would swallow the following line.
  if (directive_.endsLine()) return;
  if (OpensGroup(directive_)) return openGroup();
  if (ContinuesGroup(directive_)) return continueGroup();
  if (directive_.is("endif")) return closeGroup();

  const std::vector<PpToken> line = readLine();
  for (const auto& [name, run] : kLineDirectives) {
    if (directive_.is(name)) return (this->*run)(line);
  }
  if (directive_.kind == PpKind::Identifier) error(Concat("Invalid Directive ", directive_.text, " "));
}

/// A condition with an error counts as true, so that the errors inside its group are found too.
bool Preprocessor::readCondition() {
  const std::optional<int32_t> value = EvaluateCondition(input_);
  if (value) {
    expectLineEnd("the");
  } else {
    syntaxError("incorrect preprocessor directive");
    readLine();
  }
  // An empty optional compares unequal to 0, which is what turns a failed condition into true.
  return value != 0;
}

bool Preprocessor::readDefinedCondition() {
  const PpToken name = input_.read();
  if (name.kind != PpKind::Identifier) {
    syntaxError(directive_.text);
    // When the name is missing because the line ended, the break is already consumed and the next
    // line must stay unread.
    if (!name.endsLine()) readLine();
    return true;
  }
  expectLineEnd("#ifdef");
  // For #ifndef the right side is false, so an undefined name gives false == false and the branch
  // is taken.
  return input_.isDefined(name.text) == directive_.is("ifdef");
}

void Preprocessor::openGroup() {
  // The group is pushed even when it is one too many, so that its #endif still finds a partner.
  if (groups_.size() == kDeepestGroups) syntaxError("max #if nesting depth exceeded");
  groups_.push_back({.taken = directive_.is("if") ? readCondition() : readDefinedCondition()});
  if (!groups_.back().taken) skipToTakenBranch();
}

void Preprocessor::continueGroup() {
  if (groups_.empty()) {
    syntaxError(Concat("#", directive_.text, " mismatch"));
    readLine();
  } else if (!takesBranch()) {
    skipToTakenBranch();
  }
}

void Preprocessor::closeGroup() {
  groups_.empty() ? syntaxError("#endif mismatch") : groups_.pop_back();
  readLine();
}

/// Reads an #else or #elif of the innermost group. The #else that is taken does not count as seen, so one more may
/// follow.
bool Preprocessor::takesBranch() {
  Group& group = groups_.back();
  if (directive_.is("else")) {
    if (group.taken && std::exchange(group.elseSeen, true)) syntaxError("#else after a #else");
    expectLineEnd("#else");
    // Gives true only if no earlier branch was taken, and marks the group as taken in the same
    // step.
    return !std::exchange(group.taken, true);
  }
  if (!group.taken) return group.taken = readCondition();
  // Once a branch has been taken, the condition of a later #elif is dropped unevaluated, so errors
  // in it go unreported.
  readLine();
  return false;
}

void Preprocessor::skipToTakenBranch() {
  for (size_t nested = 0;;) {
    // Set again on each round, because it is switched off below while an #else or #elif of this
    // group is read with normal error reporting.
    reader_.setSkipping(true);
    PpToken token = input_.read();
    const bool isDirective = token.is("#");
    if (isDirective) token = input_.read();

    if (isDirective && nested == 0 && (ContinuesGroup(token) || token.is("endif"))) {
      reader_.setSkipping(false);
      directive_ = token;
      if (token.is("endif")) return closeGroup();
      if (takesBranch()) return;
      continue;
    }
    // Counts groups opened inside the skipped text, so that their #else and #endif are not
    // mistaken for ours. An #endif at nested == 0 was handled above, so the count cannot drop
    // below zero.
    if (isDirective) nested = nested + OpensGroup(token) - token.is("endif");
    while (!token.endsLine()) token = input_.read();
    // The group stays in groups_, which lets read() report the missing #endif when it meets the
    // end.
    if (token.kind == PpKind::End) return;
  }
}

}  // namespace vek::glsl
