#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek::shader {
struct ShaderCompileState;
}  // namespace vek::shader

namespace vek::behaviour {

/// The key that program texts are scrambled with, used over and over.
inline constexpr std::string_view kProgramTextKey = "Kv3rQ9pLm2xTzW7bNc4Hd";
static_assert(kProgramTextKey.size() == 21);

/// XORs each text with the key, in place. Doing it twice gives the text back.
void DescrambleTextTable(std::span<const std::span<char>> texts);

/// A program text that the library holds only scrambled, in writable memory: `constinit ScrambledText kText = "...";`.
template <size_t N>
struct ScrambledText {
  consteval ScrambledText(const char (&plain)[N]) {
    for (size_t i = 0; i + 1 < N; ++i)
      bytes[i] = static_cast<char>(plain[i] ^ kProgramTextKey[i % kProgramTextKey.size()]);
  }
  std::span<char> span() { return {bytes, N - 1}; }

  char bytes[N] = {};
};

/// The texts of one behaviour. The first `plain` in the process descrambles them, whichever thread asks.
class TextTable {
 public:
  explicit TextTable(std::span<const std::span<char>> texts) : texts_(texts) {}

  std::string_view plain(size_t index);
  size_t size() const { return texts_.size(); }

 private:
  std::span<const std::span<char>> texts_;
  std::once_flag descrambled_;
};

/// A text to recognise and the one that the compiler takes in its place, by their indices in a table.
struct ReplacementPair {
  uint32_t recognised;
  uint32_t replacement;
};

/// Replacement programs that a behaviour has given a context's compile manager; they go back when this does.
class RegisteredPairs {
 public:
  RegisteredPairs() = default;
  RegisteredPairs(const RegisteredPairs&) = delete;
  RegisteredPairs& operator=(const RegisteredPairs&) = delete;
  ~RegisteredPairs() { clear(); }

  void clear();
  size_t size() const { return ids_.size(); }

 private:
  friend void RegisterReplacementPairs(TextTable&, std::span<const ReplacementPair>, const shader::ShaderCompileState&,
                                       RegisteredPairs&, bool);

  const shader::ShaderCompileState* owner_ = nullptr;
  std::vector<uint32_t> ids_;
};

/// Adds the pairs in table order; with `hasPriority` they win over the pairs registered without it.
void RegisterReplacementPairs(TextTable& texts, std::span<const ReplacementPair> pairs,
                              const shader::ShaderCompileState& compile, RegisteredPairs& registered, bool hasPriority);

/// Up to 32 names; bit i of a mask defines name i.
using TemplateSymbols = std::span<const std::string_view>;
inline constexpr size_t kMaxTemplateSymbols = 32;

bool IsTemplateSymbolDefined(TemplateSymbols symbols, std::string_view name, uint32_t mask);

/// Cuts one program out of a template by its "#ifdef", "#ifndef", "#elifdef", "#else" and "#endif" lines, which stand
/// at the start of a line. False for a directive without its name, an "#endif" with no block open, blocks left open,
/// and a line, a name or a nesting beyond the limits below; `output` then holds what was copied so far.
bool PreprocessProgramTemplate(std::string_view text, std::string& output, uint32_t mask, TemplateSymbols symbols);

inline constexpr size_t kMaxTemplateLine = 1023;
inline constexpr size_t kMaxTemplateName = 1023;
/// The outermost level and 49 within it.
inline constexpr size_t kTemplateLevels = 50;

/// Where in `text` the pattern ends, white space aside on both sides; npos when it does not match there.
size_t MatchSkippingWhitespace(std::string_view text, std::string_view pattern);

}  // namespace vek::behaviour
