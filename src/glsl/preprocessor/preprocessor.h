#pragma once

#include "glsl/preprocessor/macro_expander.h"

namespace vek::glsl {

/// Runs directives and expands macros. Every supported extension starts out enabled, with its macro defined.
class Preprocessor {
 public:
  Preprocessor(std::span<const std::string_view> strings, Extensions supported, ShaderDirectives& directives,
               PoolAllocator& pool, Diagnostics& diagnostics);

  /// The next token for the scanner; never a line break.
  PpToken read();

 private:
  using Line = std::span<const PpToken>;

  struct Group {
    /// One of its branches has been read.
    bool taken;
    bool elseSeen = false;
  };

  void runDirective();
  std::vector<PpToken> readLine();
  void syntaxError(std::string_view message) {
    diagnostics_.reportError(directive_.location, "syntax error", "", message);
  }
  void error(std::string_view message) { diagnostics_.reportError(directive_.location, "", "", message); }
  void expectLineEnd(std::string_view after);

  // Conditional groups.
  void openGroup();
  void continueGroup();
  void closeGroup();
  bool readCondition();
  bool readDefinedCondition();
  bool takesBranch();
  void skipToTakenBranch();

  // The other directives, each given the rest of its line.
  void define(Line line);
  void undefine(Line line);
  void setLine(Line line);
  void reportUserError(Line line);
  void pragma(Line line);
  void setVersion(Line line);
  void extension(Line line);
  void setExtensionBehavior(std::string_view name, std::string_view behavior);

  Extensions supported_;
  ShaderDirectives& directives_;
  Diagnostics& diagnostics_;
  TokenReader reader_;
  MacroExpander input_;
  std::vector<Group> groups_;
  /// The name of the directive being run.
  PpToken directive_;
  bool atLineStart_ = true;
  bool versionAllowed_ = true;
};

}  // namespace vek::glsl
