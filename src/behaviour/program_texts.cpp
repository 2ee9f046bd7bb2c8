/*
 * Turns the scrambled texts of a behaviour into readable ones, registers them in pairs with a
 * compile manager, and cuts programs out of templates. `TextTable::plain` is where texts become
 * readable, so registration fetches both halves of a pair through it. `RegisteredPairs` keeps the
 * ids together with the compile state they came from, to take them back later. The template path
 * works line by line, and a `ConditionStack` decides whether a line is copied.
 */
#include "behaviour/program_texts.h"

#include <algorithm>
#include <utility>

#include "shader/compile.h"
#include "shader/compiler_manager.h"

namespace vek::behaviour {
namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The conditions of the open blocks, the outermost first.
class ConditionStack {
 public:
  bool active() const { return levels_[depth_]; }
  bool enclosingActive() const { return depth_ == 0 || levels_[depth_ - 1]; }
  size_t depth() const { return depth_; }

  // A new level starts with its parent's state, so a block inside a skipped one is skipped too.
  // With 50 levels, 49 blocks can be open at once.
  bool push() {
    if (depth_ + 1 == kTemplateLevels) return false;
    levels_[depth_ + 1] = levels_[depth_];
    ++depth_;
    return true;
  }
  bool pop() {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }
  void set(bool active) { levels_[depth_] = active; }

 private:
  std::array<bool, kTemplateLevels> levels_ = {true};
  size_t depth_ = 0;
};

enum class Directive { None, IfDefined, IfNotDefined, ElseIfDefined, Else, EndIf };

/// Tested in this order, so that a name glued to its directive still counts as the name.
constexpr std::pair<std::string_view, Directive> kDirectives[] = {
    {"#ifdef", Directive::IfDefined}, {"#ifndef", Directive::IfNotDefined}, {"#elifdef", Directive::ElseIfDefined},
    {"#else", Directive::Else},       {"#endif", Directive::EndIf},
};

std::pair<Directive, std::string_view> ParseDirective(std::string_view line) {
  for (const auto& [word, directive] : kDirectives)
    if (line.starts_with(word)) return {directive, line.substr(word.size())};
  return {Directive::None, {}};
}

/// The first word after the directive, or nothing when the line has none.
std::string_view ReadName(std::string_view rest) {
  constexpr std::string_view kBlanks = " \t\n\r";
  const size_t start = rest.find_first_not_of(kBlanks);
  if (start == rest.npos) return {};
  rest.remove_prefix(start);
  return rest.substr(0, rest.find_first_of(kBlanks));
}

/// Applies a directive that needs a symbol to the current level; false when the name is missing or too long.
bool ApplyCondition(ConditionStack& conditions, std::string_view rest, TemplateSymbols symbols, uint32_t mask,
                    bool wantsDefined) {
  const std::string_view name = ReadName(rest);
  if (name.empty() || name.size() > kMaxTemplateName) return false;
  if (IsTemplateSymbolDefined(symbols, name, mask) != wantsDefined) conditions.set(false);
  return true;
}

}  // namespace

void DescrambleTextTable(std::span<const std::span<char>> texts) {
  // The key starts afresh with each text, as in the `ScrambledText` constructor: byte 21 of a text
  // meets key byte 0 again.
  for (const std::span<char> text : texts)
    for (size_t i = 0; i < text.size(); ++i) text[i] ^= kProgramTextKey[i % kProgramTextKey.size()];
}

std::string_view TextTable::plain(size_t index) {
  // A second XOR would scramble the texts again, so the flag admits one pass and other threads
  // wait for it. The flag belongs to the table, so two tables must not share texts.
  std::call_once(descrambled_, [&] { DescrambleTextTable(texts_); });
  return {texts_[index].data(), texts_[index].size()};
}

// The owner stays set, and the destructor reads it again even after an explicit `clear`, so the
// compile state must outlive this object.
void RegisteredPairs::clear() {
  if (owner_ && owner_->manager)
    for (const uint32_t id : ids_) owner_->manager->replacements.remove(id);
  ids_.clear();
}

void RegisterReplacementPairs(TextTable& texts, std::span<const ReplacementPair> pairs,
                              const shader::ShaderCompileState& compile, RegisteredPairs& registered,
                              bool hasPriority) {
  if (!compile.manager) return;
  // One owner is kept for all ids, so clear `registered` before using it with another compile
  // state.
  registered.owner_ = &compile;
  for (const ReplacementPair& pair : pairs) {
    const uint32_t id = compile.manager->replacements.add(texts.plain(pair.recognised),
                                                          std::string(texts.plain(pair.replacement)), hasPriority);
    registered.ids_.push_back(id);
  }
}

bool IsTemplateSymbolDefined(TemplateSymbols symbols, std::string_view name, uint32_t mask) {
  // The bound keeps the shift below the mask's 32 bits. With mask 5, names 0 and 2 are defined; a
  // name not in the list counts as undefined.
  const size_t count = std::min(symbols.size(), kMaxTemplateSymbols);
  for (size_t i = 0; i < count; ++i)
    if (symbols[i] == name) return (mask >> i) & 1;
  return false;
}

bool PreprocessProgramTemplate(std::string_view text, std::string& output, uint32_t mask, TemplateSymbols symbols) {
  output.clear();
  ConditionStack conditions;
  while (!text.empty()) {
    // The newline belongs to its line and counts towards the limit. A last line without one is
    // taken whole: for "b", `find` gives npos, the minimum is 0 and `end` is 1.
    const size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    if (line.size() > kMaxTemplateLine) return false;

    const auto [directive, rest] = ParseDirective(line);
    switch (directive) {
      case Directive::IfDefined:
      case Directive::IfNotDefined:
        if (!conditions.push()) return false;
        // In a skipped block the name is not even read, so a missing one does not fail there; the
        // level is still pushed so that its "#endif" has something to close.
        if (conditions.active() && !ApplyCondition(conditions, rest, symbols, mask, directive == Directive::IfDefined))
          return false;
        break;
      case Directive::ElseIfDefined:
        if (conditions.enclosingActive() && !ApplyCondition(conditions, rest, symbols, mask, true)) return false;
        break;
      case Directive::Else:
        // Without this test, an "#else" nested in a skipped block would switch its text on.
        if (conditions.enclosingActive()) conditions.set(!conditions.active());
        break;
      case Directive::EndIf:
        if (!conditions.pop()) return false;
        break;
      case Directive::None:
        if (conditions.active()) output.append(line);
        break;
    }
  }
  return conditions.depth() == 0;
}

size_t MatchSkippingWhitespace(std::string_view text, std::string_view pattern) {
  size_t at = 0;
  size_t next = 0;
  while (next < pattern.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    while (next < pattern.size() && IsBlank(pattern[next])) ++next;
    // Blanks at the pattern's end may have used it up, and `pattern[next]` would then read past
    // it.
    if (next == pattern.size()) break;
    if (at == text.size() || text[at] != pattern[next]) return std::string_view::npos;
    ++at;
    ++next;
  }
  return at;
}

}  // namespace vek::behaviour
