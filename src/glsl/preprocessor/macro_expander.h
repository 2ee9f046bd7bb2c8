#pragma once

#include <unordered_map>
#include <vector>

#include "glsl/preprocessor/token_reader.h"
#include "glsl/resources.h"

namespace vek::glsl {

struct PpMacro {
  bool functionLike = false;
  std::vector<std::string_view> parameters;
  std::vector<PpToken> body;
};

/// The macro table, and the stack of expansions that lies over the source text.
class MacroExpander {
 public:
  MacroExpander(TokenReader& reader, const ShaderDirectives& directives, PoolAllocator& pool, Diagnostics& diagnostics)
      : reader_(reader), directives_(directives), pool_(pool), diagnostics_(diagnostics) {}

  /// Replaces an earlier definition; gives false when that one differed.
  bool define(std::string_view name, PpMacro macro);
  void undefine(std::string_view name) { macros_.erase(name); }
  bool isDefined(std::string_view name) const { return macros_.contains(name); }

  /// The next token as it stands.
  PpToken read();
  void pushBack(const PpToken& token) { frames_.push_back({.tokens = {token}}); }

  /// When `token` starts a use of a macro, consumes that use, puts its expansion in front of the input and gives true.
  /// In a directive the arguments must end on the same line.
  bool expand(PpToken& token, bool inDirective = false);

 private:
  using Tokens = std::vector<PpToken>;

  struct Frame {
    Tokens tokens;
    size_t next = 0;
    /// The macro whose expansion this is; it does not expand again before the frame is gone.
    std::string_view macro;
    /// An argument being expanded by itself: nothing is read past its end.
    bool closed = false;
  };

  bool expandPredefined(const PpToken& token);
  bool readArguments(const PpToken& name, size_t count, bool inDirective, std::vector<Tokens>& arguments);
  Tokens expandArgument(Tokens argument);
  Tokens substitute(const PpMacro& macro, const std::vector<Tokens>& arguments, Location location);
  void spend(size_t tokens);

  TokenReader& reader_;
  const ShaderDirectives& directives_;
  PoolAllocator& pool_;
  Diagnostics& diagnostics_;
  std::unordered_map<std::string_view, PpMacro> macros_;
  std::unordered_set<std::string_view> busy_;
  std::vector<Frame> frames_;
  size_t tokensSpent_ = 0;
  int argumentNesting_ = 0;
};

}  // namespace vek::glsl
