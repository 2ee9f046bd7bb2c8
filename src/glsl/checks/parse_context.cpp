/*
 * Gates language features on the shader's version, kind, extensions and names; a failed gate is
 * reported and the function still returns, so parsing can go on.
 */
#include "glsl/checks/parse_context.h"

namespace vek::glsl {

bool ParseContext::requireVersion(int version, Location location, std::string_view message, std::string_view token) {
  if (directives.version < version) reportError(location, message, token);
  return directives.version >= version;
}

void ParseContext::requireLanguage(Language wanted, Location location, std::string_view token) {
  if (language == wanted) return;
  reportError(
      location,
      wanted == Language::Vertex ? " supported in vertex shaders only " : " supported in fragment shaders only ",
      token);
}

bool ParseContext::checkExtensionEnabled(Location location, const TSymbol& symbol) {
  // One enabled extension out of those a symbol lists is enough, and a symbol that lists none
  // passes.
  if (symbol.extensions.any() && !symbol.extensions.any(directives.enabled)) {
    reportError(location, "requires extension support enabled", symbol.name);
    return false;
  }
  for (const KnownExtension& known : kKnownGlslExtensions) {
    if ((symbol.extensions & directives.warned).any(known.bit))
      warn(location, Concat(symbol.name, " used from extension ", known.name));
  }
  return true;
}

bool ParseContext::checkReservedIdentifier(Location location, std::string_view name) {
  // The prefix counts only at the start and no option lifts it, while `a__b` is refused unless the
  // options allow double underscores.
  const bool reserved =
      name.starts_with("gl_") || (name.find("__") != std::string_view::npos && !options.allowDoubleUnderscoreNames);
  if (reserved) reportError(location, "reserved built-in name", name);
  return !reserved;
}

}  // namespace vek::glsl
