#pragma once

#include <memory>
#include <optional>
#include <span>

#include "glsl/resources.h"
#include "glsl/tree/nodes.h"

namespace vek::glsl {

/// A shader that passed every check of the front end. It refers to the `FrontEnd` that made it.
struct ParsedShader {
  /// Holds the tree with its types, symbols and names.
  std::unique_ptr<PoolAllocator> pool;
  /// A `Sequence` of function definitions and of sequences that initialise globals; null when there is neither.
  const TIntermAggregate* root = nullptr;
  int version = 0;
  /// The source names one of the tessellator's built-ins.
  bool vendorNameSeen = false;
  /// The variables of the global scope, by name: what the linker compares between the shaders of a program. The
  /// constants and the uniforms carry their values.
  std::vector<const TVariable*> globals = {};
};

/// The built-in symbols of both languages for one GPU. Parsing changes nothing here, so any thread may do it.
class FrontEnd {
 public:
  FrontEnd(const GlslResourceLimits& limits, Extensions supported);

  /// Gives nothing when the shader has errors. Messages are appended to `log`.
  std::optional<ParsedShader> parse(Language language, std::span<const std::string_view> strings,
                                    const ParseOptions& options, InfoSink& log) const;

  /// For code that refers to a built-in which the shader did not name, as ftransform does.
  const TVariable* findBuiltIn(Language language, std::string_view name) const;
  const GlslResourceLimits& limits() const { return limits_; }

 private:
  GlslResourceLimits limits_;
  Extensions supported_;
  BuiltInLevel builtIns_[2];
};

}  // namespace vek::glsl
