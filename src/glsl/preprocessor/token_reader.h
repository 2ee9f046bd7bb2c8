#pragma once

#include <span>
#include <string>
#include <unordered_set>

#include "glsl/common/diagnostics.h"
#include "glsl/common/pool.h"

namespace vek::glsl {

enum class PpKind : uint8_t {
  End,
  Newline,
  Identifier,
  Int,
  Uint,
  Float,
  /// An operator or a separator.
  Punctuation,
  /// A quoted string or a stray character: harmless in skipped text and in #error, an error elsewhere.
  Other,
};

struct PpToken {
  PpKind kind = PpKind::End;
  /// Interned in the compile's pool, with a terminator.
  std::string_view text = "";
  /// Of a number.
  double value = 0;
  Location location = {};
  bool afterSpace = false;
  /// A macro's name met inside its own expansion: it stays a plain name for good.
  bool neverExpand = false;

  bool is(std::string_view spelling) const { return text == spelling; }
  bool endsLine() const { return kind == PpKind::Newline || kind == PpKind::End; }
  bool isInteger() const { return kind == PpKind::Int || kind == PpKind::Uint; }
};

/// Cuts the application's strings, read as one text, into tokens. Comments are dropped.
class TokenReader {
 public:
  TokenReader(std::span<const std::string_view> strings, PoolAllocator& pool, Diagnostics& diagnostics);

  PpToken read();

  Location location() const { return location_; }
  void setLocation(Location location) { location_ = location; }
  /// While a conditional group is skipped, malformed tokens are no error.
  void setSkipping(bool skipping) { skipping_ = skipping; }

 private:
  char peek(size_t ahead = 0) const { return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0'; }
  bool atEnd() const { return position_ >= text_.size(); }
  void advance();
  void enterNextStrings();
  bool accept(std::string_view spelling);
  bool acceptOneOf(std::string_view characters);
  size_t skipWhile(bool (*test)(char));
  void fail(std::string_view message);

  bool skipBlanks();
  bool skipBlockComment();
  PpKind readToken(PpToken& token);
  PpKind readNumber(PpToken& token);
  PpKind finishFloat(PpToken& token, size_t start);
  PpKind finishInteger(PpToken& token, std::string_view digits, int base);
  void skipString();
  std::string_view intern(std::string_view text);

  PoolAllocator& pool_;
  Diagnostics& diagnostics_;
  std::string text_;
  /// Where in `text_` each string starts.
  std::vector<size_t> starts_;
  size_t nextString_ = 0;
  size_t position_ = 0;
  Location location_ = {0, 1};
  bool skipping_ = false;
  std::unordered_set<std::string_view> atoms_;
};

}  // namespace vek::glsl
