/*
 * Feeds the grammar with token numbers and values made from the preprocessor's tokens.
 * Scanner::read sends words and punctuation to methods of their own, which look in fixed tables,
 * and for words also in the symbol table of the shared ParseContext, where structure names are
 * found. Whether a word can name a structure depends on what came before it, so the scanner keeps
 * the last token, a flag for a type already passed and the depth of open parentheses. Tokens
 * therefore have to be read once each and in source order.
 */
#include "glsl/parser/scanner.h"

#include "glsl/parser/grammar.h"

namespace vek::glsl {
namespace {

struct Spelling {
  std::string_view text;
  int token;
  // LookUp copies this over the caller's value even when an entry sets nothing, so a keyword such
  // as "if" does not keep the name that read() stored.
  GLSLSTYPE value = {};
};

// Directions, interpolations and precisions have one token per group and differ by value. lowp and
// mediump both give false, so the grammar cannot tell them apart.
constexpr Spelling kKeywords[] = {
    {"attribute", TOKEN_ATTRIBUTE},
    {"const", TOKEN_CONST},
    {"uniform", TOKEN_UNIFORM},
    {"varying", TOKEN_VARYING},
    {"invariant", TOKEN_INVARIANT},
    {"struct", TOKEN_STRUCT},
    {"break", TOKEN_BREAK},
    {"continue", TOKEN_CONTINUE},
    {"discard", TOKEN_DISCARD},
    {"do", TOKEN_DO},
    {"else", TOKEN_ELSE},
    {"for", TOKEN_FOR},
    {"if", TOKEN_IF},
    {"return", TOKEN_RETURN},
    {"while", TOKEN_WHILE},
    {"true", TOKEN_BOOLCONSTANT, {.number = 1}},
    {"false", TOKEN_BOOLCONSTANT, {.number = 0}},
    {"in", TOKEN_DIRECTION, {.direction = Qualifier::In}},
    {"out", TOKEN_DIRECTION, {.direction = Qualifier::Out}},
    {"inout", TOKEN_DIRECTION, {.direction = Qualifier::InOut}},
    {"centroid", TOKEN_INTERPOLATION, {.interpolation = Interpolation::Centroid}},
    {"smooth", TOKEN_INTERPOLATION, {.interpolation = Interpolation::Smooth}},
    {"flat", TOKEN_INTERPOLATION, {.interpolation = Interpolation::Flat}},
    {"noperspective", TOKEN_INTERPOLATION, {.interpolation = Interpolation::NoPerspective}},
    {"lowp", TOKEN_PRECISION, {.flag = false}},
    {"mediump", TOKEN_PRECISION, {.flag = false}},
    {"highp", TOKEN_PRECISION, {.flag = true}},
};

/// Any other punctuation is one character, and its own token.
constexpr Spelling kLongOperators[] = {
    {"<<", TOKEN_LEFT_OP},
    {">>", TOKEN_RIGHT_OP},
    {"++", TOKEN_INC_OP},
    {"--", TOKEN_DEC_OP},
    {"<=", TOKEN_LE_OP},
    {">=", TOKEN_GE_OP},
    {"==", TOKEN_EQ_OP},
    {"!=", TOKEN_NE_OP},
    {"&&", TOKEN_AND_OP},
    {"||", TOKEN_OR_OP},
    {"^^", TOKEN_XOR_OP},
    {"<:", '['},
    {":>", ']'},
    {"<%", '{'},
    {"%>", '}'},
    {"+=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::Add}},
    {"-=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::Subtract}},
    {"*=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::Multiply}},
    {"/=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::Divide}},
    {"%=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::Remainder}},
    {"<<=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::ShiftLeft}},
    {">>=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::ShiftRight}},
    {"&=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::BitwiseAnd}},
    {"|=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::BitwiseOr}},
    {"^=", TOKEN_COMPOUND_ASSIGN, {.op = Operator::BitwiseXor}},
};

constexpr std::string_view kReservedWords[] = {
    "asm",       "class",   "union",     "enum",     "typedef",  "template", "this",   "packed", "goto",
    "switch",    "default", "inline",    "noinline", "volatile", "public",   "static", "extern", "external",
    "interface", "long",    "short",     "double",   "half",     "fixed",    "input",  "output", "hvec2",
    "hvec3",     "hvec4",   "fvec2",     "fvec3",    "fvec4",    "dvec2",    "dvec3",  "dvec4",  "sampler3DRect",
    "sizeof",    "cast",    "namespace", "using",    "precision"};

constexpr std::string_view kVendorNames[] = {"gl_BarycentricCoord", "vertexFetchQELX", "gl_VertexIndex"};

/// 0 when the table lacks the text.
int LookUp(std::span<const Spelling> table, std::string_view text, GLSLSTYPE& value) {
  const auto found = std::ranges::find(table, text, &Spelling::text);
  if (found == table.end()) return 0;
  value = found->value;
  return found->token;
}

}  // namespace

/// "unsigned int" is one word.
PpToken Scanner::next() {
  // The slot is emptied as it is read, which leaves it free for the token after another
  // "unsigned".
  PpToken token = lookahead_ ? *std::exchange(lookahead_, std::nullopt) : preprocessor_.read();
  if (token.is("unsigned")) {
    // A token other than "int" stays here for the next call, so "unsigned x" comes out as two
    // tokens.
    lookahead_ = preprocessor_.read();
    if (lookahead_->is("int")) {
      token.text = "unsigned int";
      lookahead_.reset();
    }
  }
  return token;
}

int Scanner::read(GLSLSTYPE& value, Location& location) {
  // This has to be taken before token_ is replaced. A word after a dot is a field whatever it
  // spells, so "input" in "a.input" never reaches the check for reserved words.
  const bool afterDot = token_.is(".");
  token_ = next();
  location = token_.location;
  // The value is a union: constants return with this number, while a name, type or table value
  // written later takes its place.
  value.number = token_.value;
  switch (token_.kind) {
    case PpKind::Identifier: value.name = token_.text.data(); return afterDot ? TOKEN_FIELD_SELECTION : readWord(value);
    case PpKind::Int: return TOKEN_INTCONSTANT;
    case PpKind::Uint: return TOKEN_UINTCONSTANT;
    case PpKind::Float: return TOKEN_FLOATCONSTANT;
    case PpKind::Punctuation: return readPunctuation(value);
    case PpKind::Other: return refuse("Unknown char");
    default: return 0;
  }
}

int Scanner::readWord(GLSLSTYPE& value) {
  if (const int keyword = LookUp(kKeywords, token_.text, value)) return keyword;
  if (std::ranges::count(kReservedWords, token_.text) != 0) return refuse("Reserved word.");
  // The flag stays set once one of these names is seen, and the word goes on as a type or an
  // identifier like any other.
  context_.vendorNameSeen |= std::ranges::count(kVendorNames, token_.text) != 0;

  const int type = readTypeName(value);
  // Only punctuation clears the flag. An identifier leaves it set, so the declarators after the
  // first are still not looked up as structures.
  afterType_ |= type != 0;
  return type ? type : TOKEN_IDENTIFIER;
}

/// 0 when the word names no type here.
int Scanner::readTypeName(GLSLSTYPE& value) {
  // A built-in type is recognised even straight after another type. Its value is a new copy in the
  // pool, while a structure's value points at the type inside its symbol.
  if (const std::optional<TType> type = FindTypeKeyword(token_.text)) {
    value.type = context_.pool.make<TType>(*type);
    return type->basic == BasicType::Void ? TOKEN_VOID : TOKEN_TYPE_NAME;
  }
  const TVariable* variable = afterType_ ? nullptr : context_.symbols.find(token_.text);
  if (!variable || !variable->userType) return 0;
  value.type = &variable->type;
  return TOKEN_TYPE_NAME;
}

int Scanner::readPunctuation(GLSLSTYPE& value) {
  // A single character is its own token number. The table maps "<:" to '[' and "<%" to '{', so the
  // code below and the grammar treat them as the plain brackets.
  const int token = token_.text.size() == 1 ? token_.text[0] : LookUp(kLongOperators, token_.text, value);
  openParentheses_ += (token == '(') - (token == ')');
  // After these a type may begin again. In "S f(S a, S b)" the parenthesis and the inner comma
  // each let the next S be a type; in "S a, b;" the comma is at depth 0 and the flag stays.
  if (token == ';' || token == '{' || token == '=' || token == '(' || (token == ',' && openParentheses_ > 0))
    afterType_ = false;
  return token;
}

int Scanner::refuse(std::string_view reason) {
  context_.reportError(token_.location, reason, token_.text);
  // The grammar takes 0 as the end of the input, so nothing after a refused token is parsed.
  return 0;
}

void Scanner::reportSyntaxError(std::string_view message) {
  context_.reportError(token_.location, "syntax error", token_.kind == PpKind::End ? "pre-mature EOF" : token_.text,
                       message);
}

void GlslParse(ParseContext& context, Scanner& scanner) { glslparse(context, scanner); }

}  // namespace vek::glsl
