#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/vec4.h"
#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::behaviour {

/// How an engine's game records the draws after its colour clear.
enum class PassMode : uint8_t { None, Record, RecordWithBlocks };

/// Where the recording is in the frame: off, waiting for the first draw after the colour clear, and the steps that
/// follow the kinds of pass that the engine draws.
enum class RecordingState : uint8_t { Off, AfterClear, DepthPass, BlendPass, AfterDepthPass };

/// Why a draw was taken; a snapshot of the second kind keeps its depth range when the pass is replayed at the far end.
enum class SnapshotKind : uint32_t { Other = 0, DepthOnly = 2, Blended = 12 };
inline constexpr uint32_t kKeepsDepthRange = 1u << 3;

/// One recorded draw and the state that it is drawn with again.
struct DrawSnapshot {
  SnapshotKind kind = SnapshotKind::Other;
  GLenum mode = GL_TRIANGLES;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
  Vec4 blendColor{};
  bool alphaTest = false, stencilTest = false, fog = false, blend = false;
  bool depthTest = false, depthMask = true;
  GLenum depthFunc = GL_LESS;
  float depthNear = 0, depthFar = 1;
  std::array<GLfloat, 16> modelview{}, projection{};
  Vec4 color{};
  GLuint texture = 0;
  /// GL_TEXTURE_CUBE_MAP or GL_TEXTURE_2D when one is enabled on unit 0, else 0.
  GLenum textureTarget = 0;
};

/// The draws that the engine makes after its colour clear, kept so that they can be drawn later in the frame.
struct RecordedPass {
  static constexpr size_t kMaxSnapshots = 40;
  static constexpr size_t kIndexBlockBytes = 400'000;

  std::vector<DrawSnapshot> snapshots;
  /// The indices of the snapshots, as 32-bit values.
  std::vector<uint32_t> indices;
  bool textureListed = false;
  bool textureDisabled = false;
  std::vector<GLuint> textures;
  RecordingState state = RecordingState::Off;
  PassMode mode = PassMode::None;
  /// The replay's own draws are not recorded again.
  bool replaying = false;

  void testTextureListed(GLuint name);
  void addListedTexture(GLuint name);
};

class EngineHookObject;

/// Follows the draw through the recording rules; true when the draw was taken into a snapshot.
bool RecordDraw(EngineHookObject& object, GLenum mode, GLsizei count, GLenum type, const void* indices);
/// Draws the snapshots again and forgets them. With `farEnd`, those without `kKeepsDepthRange` are drawn at the far
/// end of their depth range.
void ReplayRecordedPass(EngineHookObject& object, bool farEnd);

}  // namespace vek::behaviour
