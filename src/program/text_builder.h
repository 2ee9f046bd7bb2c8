#pragma once

#include <array>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/vec4.h"
#include "shader/program_codes.h"

namespace vek::program {

/// A value as it stands in a program's text. A float keeps all its bits, whatever the locale.
struct ProgramWord {
  ProgramWord(std::string_view word) : text(word) {}
  ProgramWord(const std::string& word) : text(word) {}
  ProgramWord(const char* word) : text(word) {}
  ProgramWord(char letter) : text(1, letter) {}
  ProgramWord(int number) : text(std::to_string(number)) {}
  ProgramWord(unsigned number) : text(std::to_string(number)) {}
  ProgramWord(float number);
  ProgramWord(const Vec4& vector);

  std::string text;
};

/// Replaces %1 to %9 by the words.
std::string FillPattern(std::string_view pattern, std::span<const ProgramWord> words);

template <class... Words>
std::string Fill(std::string_view pattern, const Words&... words) {
  return FillPattern(pattern, std::array<ProgramWord, sizeof...(words)>{words...});
}

/// Collects the text of an ARB program that the driver writes for itself.
class ProgramTextBuilder {
 public:
  explicit ProgramTextBuilder(std::string_view header) : text_(header) {}

  template <class... Words>
  void add(std::string_view pattern, const Words&... words) {
    text_ += Fill(pattern, words...);
  }

  void addFogOption(shader::FogMode mode);

  /// Writes the TEMP line at the first request, and tells whether this was it.
  bool declareTemp(std::string_view name);
  /// The temporary "scratch", whose value lasts for a few lines only.
  void declareScratch();

  std::string finish() { return std::move(text_ += "END"); }

 private:
  std::string text_;
  std::set<std::string, std::less<>> declared_;
};

}  // namespace vek::program
