#include "behaviour/engine/lookup_analysis.h"

#include <initializer_list>
#include <optional>
#include <utility>

#include "behaviour/program_texts.h"

namespace vek::behaviour {
namespace {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using Pieces = std::initializer_list<std::string_view>;

struct DigitMatch {
  size_t end = 0;
  /// The digit before each piece but the first.
  std::array<int, 4> digits{};
};

/// The pieces in turn from `at`, with one digit between each two; white space is ignored on both sides.
std::optional<DigitMatch> MatchWithDigits(std::string_view text, size_t at, Pieces pieces) {
  DigitMatch match;
  size_t digits = 0;
  bool first = true;
  for (const std::string_view piece : pieces) {
    if (!std::exchange(first, false)) {
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at == text.size() || text[at] < '0' || text[at] > '9' || digits == match.digits.size()) return std::nullopt;
      match.digits[digits++] = text[at++] - '0';
    }
    const size_t end = MatchSkippingWhitespace(text.substr(at), piece);
    if (end == std::string_view::npos) return std::nullopt;
    at += end;
  }
  match.end = at;
  return match;
}

/// Where the instruction after the comment starts, or npos for a text without the comment.
size_t InstructionAfter(std::string_view text, std::string_view comment) {
  size_t at = text.find(comment);
  if (at == std::string_view::npos) return at;
  at += comment.size();
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

/// The first of the instruction's forms that follows the comment; the unit is its second digit.
ProgramLookup FindLookup(std::string_view text, std::string_view comment, std::initializer_list<Pieces> forms) {
  const size_t at = InstructionAfter(text, comment);
  if (at == std::string_view::npos) return {};
  for (const Pieces& form : forms)
    if (const std::optional<DigitMatch> match = MatchWithDigits(text, at, form))
      return {.unit = match->digits[1], .at = at, .end = match->end};
  return {};
}

}  // namespace

LookupAnalysis AnalyseLookups(std::string_view program) {
  LookupAnalysis analysis;
  analysis.falloff = FindLookup(program, "# modulate by the light falloff",
                                {{"TEX\tR1.x, fragment.texcoord[", "], texture[", "], 2D;"},
                                 {"TEX\tR1, fragment.texcoord[", "], texture[", "], 2D;"}});
  analysis.projection = FindLookup(program, "# modulate by the light projection",
                                   {{"TXP R1, fragment.texcoord[", "], texture[", "], 2D;"}});
  analysis.specular = FindLookup(program, "# modulate by the specular map * 2",
                                 {{"TEX R2, fragment.texcoord[", "], texture[", "], 2D;"}});

  const size_t detail = InstructionAfter(program, "# detail texture");
  if (detail == std::string_view::npos) return analysis;
  const std::optional<DigitMatch> match =
      MatchWithDigits(program, detail,
                      {"TEMP\tDTR1, DTR2; TEX DTR1, fragment.texcoord[", "].zwzz, texture[",
                       "], 2D; MAD R1, DTR1, 2, -1; TEX DTR2, fragment.texcoord[", "], texture[", "], 2D;"});
  if (match) {
    analysis.detailUnit = match->digits[1];
    analysis.detailUnit2 = match->digits[3];
  }
  return analysis;
}

}  // namespace vek::behaviour
