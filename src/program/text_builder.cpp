/*
 * Writes ARB program text: arguments become words, FillPattern sets them in place of a pattern's
 * marks, and the builder appends the result, noting which temporaries it has declared.
 */
#include "program/text_builder.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "base/assert.h"

namespace vek::program {

// NaN is written as 0, and the infinities as the largest finite floats.
ProgramWord::ProgramWord(float number) {
  // The language has no words for the other values.
  const float finite = std::isnan(number) ? 0 : std::clamp(number, -FLT_MAX, FLT_MAX);
  char digits[32];
  text.assign(digits, std::to_chars(digits, std::end(digits), finite, std::chars_format::general).ptr);
}

ProgramWord::ProgramWord(const Vec4& vector)
    : text(Fill("{ %1, %2, %3, %4 }", vector[0], vector[1], vector[2], vector[3])) {}

std::string FillPattern(std::string_view pattern, std::span<const ProgramWord> words) {
  std::string text;
  // The pattern shrinks past each mark, so the inserted words are not themselves scanned for
  // marks. A digit below 1 wraps to a huge index and fails the assertion.
  for (size_t mark; (mark = pattern.find('%')) != pattern.npos; pattern.remove_prefix(mark + 2)) {
    const size_t index = pattern[mark + 1] - '1';
    VEK_ASSERT(index < words.size());
    text.append(pattern, 0, mark).append(words[index].text);
  }
  return text.append(pattern);
}

void ProgramTextBuilder::addFogOption(shader::FogMode mode) {
  constexpr const char* kNames[] = {"linear", "exp", "exp2"};
  add("OPTION ARB_fog_%1;\n", kNames[static_cast<int>(mode)]);
}

bool ProgramTextBuilder::declareTemp(std::string_view name) {
  if (!declared_.emplace(name).second) return false;
  add("TEMP %1;\n", name);
  return true;
}

void ProgramTextBuilder::declareScratch() {
  // Must come before declareTemp, which enters the name.
  if (!declared_.contains("scratch")) add("# declare a scratch temp\n");
  declareTemp("scratch");
}

}  // namespace vek::program
