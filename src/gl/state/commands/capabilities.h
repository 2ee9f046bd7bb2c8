#pragma once

#include <optional>
#include <span>

#include "context/fwd.h"
#include "gl/state/state_record.h"
#include "vek/gl.h"

namespace vek {

/// Where the flag of a capability is kept.
enum class CapabilityKind : uint8_t {
  /// In the record's `EnableSet`; the index is an `Enable`.
  Global,
  /// For the active unit; the index is a `TextureTarget`, or one of S, T, R and Q.
  TextureTarget,
  TexGen,
  /// The index is a bit of the evaluators' enable word.
  Evaluator,
  /// The index is an `Attribute`; `TexCoord0` stands for the client's active unit.
  ClientArray,
  /// A client array that can be asked about, but is switched by glEnableClientState alone.
  QueriedClientArray,
};

struct Capability {
  GLenum name;
  CapabilityKind kind;
  uint8_t index;
};

/// Everything that glEnable, glDisable, glIsEnabled and the gets know, in the order of the enums.
std::span<const Capability> Capabilities();
const Capability* FindCapability(GLenum name);

/// Nothing, with GL_INVALID_OPERATION recorded, for coordinate generation of a unit that has no coordinates.
std::optional<bool> ReadCapability(GLStateRecord& state, const Capability& capability);

void SetCapabilityCore(GLStateRecord& state, GLenum name, bool enabled);
inline void EnableCore(GLStateRecord& state, GLenum name) { SetCapabilityCore(state, name, true); }
inline void DisableCore(GLStateRecord& state, GLenum name) { SetCapabilityCore(state, name, false); }
bool IsEnabledCore(GLStateRecord& state, GLenum name);

void SetEnable(GLStateRecord& state, Enable enable, bool enabled);

}  // namespace vek
