#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "il/program.h"

namespace vek::shader::arb {

/// An error or a warning. An error is thrown, and caught by `ParseArbProgram`.
struct Diagnostic {
  int position;
  int line;
  std::string message;
};

enum class TokenKind : uint8_t { Word, Keyword, Integer, Float, Punctuation, End };

/// Stands on one token of a program's text. A copy is a way to look ahead.
class Scanner {
 public:
  /// Checks the language's header and moves to the first token behind it.
  Scanner(il::Stage stage, std::string_view text);

  il::Stage stage() const { return stage_; }
  bool inVertexProgram() const { return stage_ == il::Stage::Vertex; }

  TokenKind kind() const { return kind_; }
  std::string_view text() const { return token_; }
  double number() const { return number_; }
  bool is(std::string_view text) const { return token_ == text; }
  bool isNumber() const { return kind_ == TokenKind::Integer || kind_ == TokenKind::Float; }

  void next();
  /// Moves on if the token is this one.
  bool accept(std::string_view text);
  void expect(std::string_view text, std::string_view error = "unexpected token");
  /// Moves on if the token is one of these, and says which.
  std::optional<int> acceptOneOf(std::initializer_list<std::string_view> words);
  int expectOneOf(std::initializer_list<std::string_view> words, std::string_view error);

  /// Takes an integer in [0, limit).
  int integerBelow(int limit, std::string_view error);
  /// The same in brackets.
  int index(int limit, std::string_view error);
  /// 0 when no bracket follows.
  int optionalIndex(int limit, std::string_view error) { return is("[") ? index(limit, error) : 0; }

  Diagnostic diagnostic(std::string_view message) const;
  [[noreturn]] void fail(std::string_view message) const;
  void require(bool condition, std::string_view error) const {
    if (!condition) fail(error);
  }

 private:
  char peek(size_t ahead = 0) const { return position_ + ahead < source_.size() ? source_[position_ + ahead] : '\0'; }
  void skipBlanksAndComments();
  void scanWord();
  void scanNumber();
  double scanExponentFactor();

  il::Stage stage_;
  std::string_view source_;
  size_t position_ = 0;
  int line_ = 1;

  /// Stays on the last token when the text ends.
  size_t tokenStart_ = 0;
  std::string_view token_;
  TokenKind kind_ = TokenKind::End;
  double number_ = 0;
};

}  // namespace vek::shader::arb
