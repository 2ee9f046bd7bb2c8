#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "context/fwd.h"
#include "gl/state/state_record.h"
#include "vek/gl.h"

namespace vek::gl {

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

/// Each capability has a slot of its own by a multiplicative hash of its enum, so that finding one costs a single
/// load. A free slot holds a name that does not hash to it.
constexpr int kCapabilitySlotBits = 10;
constexpr uint32_t kCapabilitySlotMultiplier = 0x9E3779B1u;
constexpr uint32_t CapabilitySlotOf(GLenum name) {
  return (name * kCapabilitySlotMultiplier) >> (32 - kCapabilitySlotBits);
}
extern const std::array<Capability, 1 << kCapabilitySlotBits> kCapabilitySlots;

inline const Capability* FindCapability(GLenum name) {
  const Capability& slot = kCapabilitySlots[CapabilitySlotOf(name)];
  return slot.name == name ? &slot : nullptr;
}

/// Nothing, with GL_INVALID_OPERATION recorded, for coordinate generation of a unit that has no coordinates.
std::optional<bool> ReadCapability(GLStateRecord& state, const Capability& capability);

/// Everything but a global capability that is already as asked.
void ChangeCapability(GLStateRecord& state, GLenum name, bool enabled);

/// Most calls name a global capability, many of them one that is already so: those return here, in the entry itself.
inline void SetCapabilityCore(GLStateRecord& state, GLenum name, bool enabled) {
  const Capability& slot = kCapabilitySlots[CapabilitySlotOf(name)];
  if (slot.name == name && slot.kind == CapabilityKind::Global &&
      state.enabled(static_cast<Enable>(slot.index)) == enabled) [[likely]]
    return;
  ChangeCapability(state, name, enabled);
}
inline void EnableCore(GLStateRecord& state, GLenum name) { SetCapabilityCore(state, name, true); }
inline void DisableCore(GLStateRecord& state, GLenum name) { SetCapabilityCore(state, name, false); }
bool IsEnabledCore(GLStateRecord& state, GLenum name);

void SetEnable(GLStateRecord& state, Enable enable, bool enabled);

}  // namespace vek::gl
