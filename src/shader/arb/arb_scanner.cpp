/*
 * Splits the text of an ARB program into tokens, holding one at a time. The constructor matches
 * the header and loads the first token; from then on next() skips blanks and comments, picks a
 * scan routine by the first character and stores the token's kind, text and, for a number, its
 * value. The accept and expect methods compare that token and move on only when it matches. Errors
 * are thrown as a Diagnostic with the token's start and the line.
 */
#include "shader/arb/arb_scanner.h"

#include <algorithm>

#include "shader/arb/language.h"

namespace vek::shader::arb {
namespace {

// Ten to this power is already infinite in a double, so a larger exponent would only lengthen the
// loop that builds the factor.
constexpr int kMaxExponent = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsWord(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }

}  // namespace

Scanner::Scanner(il::Stage stage, std::string_view text) : stage_(stage), source_(text) {
  for (char expected : std::string_view(inVertexProgram() ? "!!ARBvp1.0" : "!!ARBfp1.0")) {
    // Moves with each character, so a bad header is reported at the first one that differs.
    tokenStart_ = position_;
    require(peek() == expected, "invalid header");
    ++position_;
  }
  next();
}

void Scanner::skipBlanksAndComments() {
  bool inComment = false;
  for (; position_ < source_.size(); ++position_) {
    const char c = peek();
    if (c == '\n' || c == '\r') {
      inComment = false;
      // A CR before an LF is not counted, so CR LF makes one line; a line end that is the last
      // character is not counted either.
      const bool endsLine = c == '\n' || peek(1) != '\n';
      if (endsLine && position_ + 1 < source_.size()) ++line_;
    } else if (c == '#') {
      inComment = true;
    } else if (!inComment && c != ' ' && c != '\t') {
      return;
    }
  }
}

void Scanner::next() {
  skipBlanksAndComments();
  token_ = {};
  kind_ = TokenKind::End;
  if (position_ == source_.size()) return;

  tokenStart_ = position_;
  const char c = peek();
  // Has to come before the digit test: 2D would otherwise be scanned as the number 2 and fail on
  // its suffix.
  if (StartsWord(c) || (c >= '1' && c <= '3' && peek(1) == 'D')) {
    scanWord();
  } else if (IsDigit(c) || (c == '.' && IsDigit(peek(1)))) {
    scanNumber();
  } else {
    require(std::string_view(".+-,;=[]{}").find(c) != std::string_view::npos, "invalid character");
    kind_ = TokenKind::Punctuation;
    position_ += c == '.' && peek(1) == '.' ? 2 : 1;
  }
  token_ = source_.substr(tokenStart_, position_ - tokenStart_);
}

void Scanner::scanWord() {
  while (StartsWord(peek()) || IsDigit(peek())) ++position_;
  const bool keyword = IsKeyword(stage_, source_.substr(tokenStart_, position_ - tokenStart_));
  kind_ = keyword ? TokenKind::Keyword : TokenKind::Word;
}

void Scanner::scanNumber() {
  number_ = 0;
  for (; IsDigit(peek()); ++position_) number_ = number_ * 10 + (peek() - '0');
  // An integer past 32 bits, such as 4294967296, becomes a Float, so integerBelow() rejects it.
  kind_ = number_ <= UINT32_MAX ? TokenKind::Integer : TokenKind::Float;

  // In 2..5 the number stops at 2 and leaves the two dots to be one token, for a range.
  if (peek() == '.' && peek(1) != '.') {
    kind_ = TokenKind::Float;
    ++position_;
    for (double scale = 0.1; IsDigit(peek()); ++position_, scale *= 0.1) number_ += (peek() - '0') * scale;
  }
  if (peek() == 'e' || peek() == 'E') {
    kind_ = TokenKind::Float;
    ++position_;
    const bool negative = peek() == '-';
    if (negative || peek() == '+') ++position_;
    const double factor = scanExponentFactor();
    // Zero is left alone, since 0e999 would otherwise be zero times infinity, a NaN.
    if (number_ != 0) number_ = negative ? number_ / factor : number_ * factor;
  }
  require(!StartsWord(peek()), "invalid suffix on number");
}

double Scanner::scanExponentFactor() {
  require(IsDigit(peek()), "Invalid scientific notation.");
  int exponent = 0;
  for (; IsDigit(peek()); ++position_) exponent = std::min(exponent * 10 + (peek() - '0'), kMaxExponent);
  double factor = 1;
  while (exponent-- > 0) factor *= 10;
  return factor;
}

bool Scanner::accept(std::string_view text) {
  if (!is(text)) return false;
  next();
  return true;
}

void Scanner::expect(std::string_view text, std::string_view error) {
  if (!accept(text)) fail(error);
}

std::optional<int> Scanner::acceptOneOf(std::initializer_list<std::string_view> words) {
  const auto found = std::find(words.begin(), words.end(), token_);
  if (found == words.end()) return std::nullopt;
  next();
  return static_cast<int>(found - words.begin());
}

int Scanner::expectOneOf(std::initializer_list<std::string_view> words, std::string_view error) {
  const auto choice = acceptOneOf(words);
  if (!choice) fail(error);
  return *choice;
}

int Scanner::integerBelow(int limit, std::string_view error) {
  // The comparison is made on the double, before the cast, so 4294967295 can't wrap into a
  // negative int.
  require(kind_ == TokenKind::Integer && number_ < limit, error);
  const int value = static_cast<int>(number_);
  next();
  return value;
}

int Scanner::index(int limit, std::string_view error) {
  expect("[");
  const int value = integerBelow(limit, error);
  expect("]");
  return value;
}

Diagnostic Scanner::diagnostic(std::string_view message) const {
  return {static_cast<int>(tokenStart_), line_, std::string(message)};
}

void Scanner::fail(std::string_view message) const { throw diagnostic(message); }

}  // namespace vek::shader::arb
