#pragma once

#include <optional>

#include "glsl/checks/parse_context.h"
#include "glsl/preprocessor/preprocessor.h"

union GLSLSTYPE;

namespace vek::glsl {

/// Turns the preprocessor's tokens into the grammar's.
class Scanner {
 public:
  Scanner(Preprocessor& preprocessor, ParseContext& context) : preprocessor_(preprocessor), context_(context) {}

  /// Gives 0 at the end of the input, and after a token that no shader may contain.
  int read(GLSLSTYPE& value, Location& location);
  /// Reports at the token read last.
  void reportSyntaxError(std::string_view message);

 private:
  PpToken next();
  int readWord(GLSLSTYPE& value);
  int readTypeName(GLSLSTYPE& value);
  int readPunctuation(GLSLSTYPE& value);
  int refuse(std::string_view reason);

  Preprocessor& preprocessor_;
  ParseContext& context_;
  PpToken token_;
  std::optional<PpToken> lookahead_;
  /// The word after a type is a declarator, even when a structure has the same name.
  bool afterType_ = false;
  int openParentheses_ = 0;
};

/// Runs the grammar over all that `scanner` gives. Errors and the tree are left in the context.
void GlslParse(ParseContext& context, Scanner& scanner);

}  // namespace vek::glsl
