/*
 * Prepares the built-in symbols of each language once, then parses shaders against them. A parse
 * chains preprocessor, scanner and parser around one context, which collects the errors and the
 * tree, and hands out a result only when the error count is zero.
 */
#include "glsl/front_end.h"

#include "base/bits.h"
#include "base/text.h"
#include "glsl/builtins/built_ins.h"
#include "glsl/checks/declaration_checks.h"
#include "glsl/parser/scanner.h"

namespace vek::glsl {

FrontEnd::FrontEnd(const GlslResourceLimits& limits, Extensions supported)
    : limits_(RaisedToMinimums(limits)), supported_(supported) {
  for (const Language language : {Language::Vertex, Language::Fragment}) {
    DeclareBuiltInFunctions(builtIns_[ToUnderlying(language)], language, supported_);
    DeclareBuiltInVariables(builtIns_[ToUnderlying(language)], language, limits_);
  }
}

std::optional<ParsedShader> FrontEnd::parse(Language language, std::span<const std::string_view> strings,
                                            const ParseOptions& options, InfoSink& log) const {
  // Tree, types and names are all allocated here. On success the pool moves into the result and
  // keeps them alive; on failure it frees them together.
  auto pool = std::make_unique<PoolAllocator>();
  ParseContext context(language, options, limits_, builtIns_[ToUnderlying(language)], *pool, log);
  bool outOfMemory = false;
  try {
    Preprocessor preprocessor(strings, supported_, context.directives, *pool, context);
    Scanner scanner(preprocessor, context);
    GlslParse(context, scanner);
    // Skipped after an error, when the declarations may be incomplete.
    if (context.errorCount() == 0) SettleImplicitArraySizes(context);
  } catch (const CompileAbandoned&) {
    // Reported and counted where it was thrown.
  } catch (const std::bad_alloc&) {
    log.message(MessagePrefix::Error, "The shader needs too much memory to compile.");
    outOfMemory = true;
  }

  // Running out of memory is not counted by the context, so it adds one: two reported errors and a
  // failed allocation give 3.
  if (const int errors = context.errorCount() + outOfMemory; errors != 0) {
    log.message(MessagePrefix::Error, Format("%d compilation errors.  No code generated.\n", errors));
    return std::nullopt;
  }
  return ParsedShader{std::move(pool), context.treeRoot, context.directives.version, context.vendorNameSeen,
                      context.symbols.globals()};
}

const TVariable* FrontEnd::findBuiltIn(Language language, std::string_view name) const {
  return builtIns_[ToUnderlying(language)].symbols.findVariable(name);
}

}  // namespace vek::glsl
