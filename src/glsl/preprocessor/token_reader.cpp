/*
 * Joins the source strings into one text and cuts it into tokens, one for each call of read(). A
 * call first skips blanks and comments, then picks the kind of token from the next character, and
 * last interns the spelling between the start and end positions. The text is consumed through
 * advance(), which keeps position_, the line number and the current string in step. Malformed
 * tokens are reported but still returned, so reading carries on after an error.
 */
#include "glsl/preprocessor/token_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vek::glsl {
namespace {

constexpr size_t kLongestFloat = 128;

/// Longest first.
constexpr std::string_view kLongOperators[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=",
                                               "&=",  "|=",  "^=", "==", "!=", "<=", ">=", "<<", ">>",
                                               "&&",  "||",  "^^", "<:", ":>", "<%", "%>"};
constexpr std::string_view kShortOperators = "~!%^&*()-+=|,.<>/?;:[]{}#";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps upper case to lower case, as in 'A' (0x41) to 'a' (0x61), so one range
// test covers both.
bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsWordCharacter(char c) { return IsDigit(c) || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsInLine(char c) { return c != '\n'; }

}  // namespace

TokenReader::TokenReader(std::span<const std::string_view> strings, PoolAllocator& pool, Diagnostics& diagnostics)
    : pool_(pool), diagnostics_(diagnostics) {
  for (const std::string_view string : strings) {
    starts_.push_back(text_.size());
    // A string ends at its first NUL, if it has one. Since no NUL gets into text_, the '\0' that
    // peek() gives can only mean the end.
    text_ += string.substr(0, string.find('\0'));
  }
  enterNextStrings();
}

void TokenReader::enterNextStrings() {
  for (; nextString_ < starts_.size() && starts_[nextString_] == position_; ++nextString_) {
    location_ = {static_cast<int32_t>(nextString_), 1};
  }
}

void TokenReader::advance() {
  if (text_[position_++] == '\n' && location_.line < INT32_MAX) ++location_.line;
  enterNextStrings();
}

bool TokenReader::accept(std::string_view spelling) {
  if (peek() != spelling[0] || text_.compare(position_, spelling.size(), spelling) != 0) return false;
  for (size_t i = 0; i < spelling.size(); ++i) advance();
  return true;
}

bool TokenReader::acceptOneOf(std::string_view characters) {
  if (characters.find(peek()) == std::string_view::npos) return false;
  advance();
  return true;
}

size_t TokenReader::skipWhile(bool (*test)(char)) {
  const size_t start = position_;
  while (!atEnd() && test(peek())) advance();
  return position_ - start;
}

void TokenReader::fail(std::string_view message) {
  // Errors sent through here are silent in skipped groups. The one for an unclosed comment goes to
  // diagnostics_ directly and is reported even there.
  if (!skipping_) diagnostics_.reportError(location_, "syntax error", "", message);
}

std::string_view TokenReader::intern(std::string_view text) {
  // Equal spellings share one copy in the pool, so a token's text does not point into text_.
  const auto atom = atoms_.find(text);
  return atom != atoms_.end() ? *atom : *atoms_.insert(pool_.copy(text)).first;
}

/// Gives whether the comment held a line break.
bool TokenReader::skipBlockComment() {
  bool brokeLine = false;
  for (; !accept("*/"); advance()) {
    if (atEnd()) {
      diagnostics_.reportError(location_, "syntax error", "", "ERROR___EOF_IN_COMMENT");
      break;
    }
    brokeLine |= peek() == '\n';
  }
  return brokeLine;
}

/// Skips blanks and comments. Gives true after a comment of several lines, which acts as a line break.
bool TokenReader::skipBlanks() {
  for (;;) {
    skipWhile(IsBlank);
    // Stops in front of the line break, which then becomes a Newline token of its own.
    if (accept("//")) skipWhile(IsInLine);
    if (!accept("/*")) return false;
    if (skipBlockComment()) return true;
  }
}

PpToken TokenReader::read() {
  const size_t before = position_;
  const bool brokeLine = skipBlanks();
  const size_t start = position_;
  PpToken token{.location = location_, .afterSpace = start != before};
  // After a comment of several lines the call ends with a Newline, and the text behind the comment
  // waits for the next call.
  token.kind = brokeLine ? PpKind::Newline : readToken(token);
  if (!token.endsLine()) token.text = intern(std::string_view(text_).substr(start, position_ - start));
  return token;
}

PpKind TokenReader::readToken(PpToken& token) {
  if (atEnd()) return PpKind::End;
  if (accept("\n")) return PpKind::Newline;
  // Numbers come before words, because word characters include digits, and before operators,
  // because ".5" starts with one.
  if (IsDigit(peek()) || (peek() == '.' && IsDigit(peek(1)))) return readNumber(token);
  if (skipWhile(IsWordCharacter)) return PpKind::Identifier;
  if (std::ranges::any_of(kLongOperators, [this](std::string_view spelling) { return accept(spelling); }))
    return PpKind::Punctuation;
  if (acceptOneOf(kShortOperators)) return PpKind::Punctuation;
  // At least one character is consumed whatever it is, so a stray one cannot hold up the reader.
  accept("\"") ? skipString() : advance();
  return PpKind::Other;
}

void TokenReader::skipString() {
  while (!accept("\"")) {
    // Consuming the backslash here leaves the character after it to advance(), so an escaped quote
    // does not close the string.
    accept("\\");
    if (atEnd() || peek() == '\n') return fail("ERROR___CPP_EOL_IN_STRING");
    advance();
  }
}

PpKind TokenReader::readNumber(PpToken& token) {
  const std::string_view rest = std::string_view(text_).substr(position_);
  if (accept("0x") || accept("0X")) {
    const size_t digits = skipWhile(IsHexDigit);
    if (digits == 0) fail("ERROR___ERROR_IN_HEX_CONSTANT");
    return finishInteger(token, rest.substr(2, digits), 16);
  }
  const size_t start = position_;
  const size_t digits = skipWhile(IsDigit);
  if (std::string_view(".eEf").find(peek()) != std::string_view::npos) return finishFloat(token, start);
  // A leading zero selects octal: "017" gives 15. A plain "0" takes this path too and gives 0.
  return finishInteger(token, rest.substr(0, digits), rest[0] == '0' ? 8 : 10);
}

PpKind TokenReader::finishInteger(PpToken& token, std::string_view digits, int base) {
  const bool isUnsigned = acceptOneOf("uU");
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, base);
  // Only decimal numbers without a suffix are held to the signed range: 2147483648 is an error,
  // while 2147483648u and 0xFFFFFFFF are accepted.
  if (error == std::errc::result_out_of_range || (base == 10 && !isUnsigned && value > INT32_MAX)) {
    fail(base == 16  ? "ERROR___HEX_CONST_OVERFLOW"
         : base == 8 ? "ERROR___OCT_CONST_OVERFLOW"
                     : "ERROR___INTEGER_CONST_OVERFLOW");
  } else if (end != digits.end() && !skipping_) {
    // from_chars stops at the first digit that does not fit the base. For "0129" it reads 012, so
    // the value is 10 and the 9 is left over, which gives this error.
    diagnostics_.reportError(location_, "Invalid Octal number.", digits);
  }
  token.value = value;
  return isUnsigned ? PpKind::Uint : PpKind::Int;
}

PpKind TokenReader::finishFloat(PpToken& token, size_t start) {
  if (accept(".")) skipWhile(IsDigit);
  bool tiny = false;
  if (acceptOneOf("eE")) {
    tiny = accept("-");
    if (!tiny) accept("+");
    if (skipWhile(IsDigit) == 0) fail("ERROR___ERROR_IN_EXPONENT");
  }
  if (position_ - start > kLongestFloat) fail("ERROR___FP_CONST_TOO_LONG");

  const std::errc error = std::from_chars(&text_[start], text_.data() + position_, token.value).ec;
  // A number too small for a double, such as 1e-999, is no error and keeps the value 0. The second
  // test catches 1e39, which fits a double but is infinite as a float.
  if ((error == std::errc::result_out_of_range && !tiny) || std::isinf(static_cast<float>(token.value))) {
    fail(" ERROR___FP_CONST_OVERFLOW");
  }
  // The suffix is taken last, so it counts neither towards the length limit nor in the conversion.
  acceptOneOf("fF");
  return PpKind::Float;
}

}  // namespace vek::glsl
