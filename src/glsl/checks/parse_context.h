#pragma once

#include "glsl/tree/tree_builder.h"

namespace vek::glsl {

/// What the grammar's actions share during one compile.
struct ParseContext : Diagnostics {
  ParseContext(Language language, const ParseOptions& options, const GlslResourceLimits& limits,
               const BuiltInLevel& builtIns, PoolAllocator& pool, InfoSink& sink)
      : Diagnostics(sink),
        language(language),
        options(options),
        limits(limits),
        pool(pool),
        tree(pool, *this),
        symbols(builtIns) {}

  /// Reports `message` unless the shader's #version is at least `version`. Gives whether it is.
  bool requireVersion(int version, Location location, std::string_view message, std::string_view token = "");
  void requireLanguage(Language wanted, Location location, std::string_view token);
  /// Gives whether the symbol may be used, which depends on the extensions that are enabled.
  bool checkExtensionEnabled(Location location, const TSymbol& symbol);
  /// Gives whether the shader may use the name.
  bool checkReservedIdentifier(Location location, std::string_view name);

  const Language language;
  const ParseOptions options;
  const GlslResourceLimits& limits;
  PoolAllocator& pool;
  TreeBuilder tree;
  SymbolTable symbols;
  ShaderDirectives directives;

  TIntermAggregate* treeRoot = nullptr;
  /// Every use of an array that had no size at the time. They take its final size when the parse ends.
  std::vector<TIntermSymbol*> unsizedUses;
  bool vendorNameSeen = false;

  const TFunction* currentFunction = nullptr;
  bool functionReturnsValue = false;
  int loopNestingLevel = 0;
};

}  // namespace vek::glsl
