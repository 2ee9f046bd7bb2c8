#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "behaviour/app_hooks.h"
#include "behaviour/engine/occlusion_log.h"
#include "behaviour/engine/program_variant_set.h"
#include "behaviour/engine/recorded_pass.h"
#include "behaviour/program_texts.h"
#include "gl/meta/app_hook_operations.h"
#include "vek/gl.h"

namespace vek::behaviour {

/// The programs that the engine asked for and the ones that are bound for it. The engine's binds are kept here and
/// made only before a draw, where the variant may take the fragment program's place.
struct EngineProgramBindings {
  GLuint requestedVertex = 0;
  GLuint requestedFragment = 0;
  GLuint boundVertex = 0;
  /// The engine's own program, or null while a variant is bound.
  GLuint boundFragment = 0;
  program::ProgramObject* boundVariant = nullptr;
  /// The lighting programs that the engine's texts were recognised as: entry 0 for one kind, 1 to 5 for the others.
  std::array<GLuint, 6> recognised{};
  bool localParamsRecorded = false;
  std::array<Vec4, 2> recordedLocalParams{};
};

/// The last screen copy that was made again at the copy's own size, and what its sampling needs.
struct EngineScreenCopy {
  /// The engine's program samples a screen copy at coordinates made for the texture's earlier size.
  bool scaling = false;
  uint32_t previousWidth = 0, previousHeight = 0, copyWidth = 0, copyHeight = 0;
  GLuint texture = 0;
  bool textureMatrixPushed = false;
  bool matchesWindow = false;
  bool flipY = true;
};

/// The stencil operations that the engine last set, front then back.
struct EngineStencilState {
  std::array<GLenum, 3> front{GL_KEEP, GL_KEEP, GL_KEEP};
  std::array<GLenum, 3> back{GL_KEEP, GL_KEEP, GL_KEEP};
  /// Both faces change the stencil on depth fail only.
  bool zFail = false;
  GLenum depthFunc = GL_LESS;
  /// The engine's shadow volumes are being drawn the other way round, over the saved depth tiles.
  bool overriding = false;
  /// The saved depth tiles have not been prepared since the window's surfaces were made.
  bool firstShadowDraw = true;
};

/// Where the engine is in its frame, for the window's depth buffer that multisampled frames switch.
struct EngineFrameState {
  /// The window uses its single-sampled depth until the next swap.
  bool presentPending = false;
  bool depthOffSinceSwap = false;
  bool frameStarted = false;
  bool previousFrameStarted = false;
  bool clearPairing = false;
  bool copySinceSwap = false;
  bool colorCleared = false;
  uint32_t clearCount = 0;
  /// The draws after the colour clear lay down depth only, before the shadows.
  bool depthPrePass = false;
  /// Depth was written again after the depth pass: the shadows are behind.
  bool laterDepthWrites = false;
};

/// The engine's programs by what their texts showed them to be, for the draws that treat them apart: per stage, the
/// unlisted and the listed programs.
struct EngineProgramLists {
  program::PerStage<std::array<std::vector<GLuint>, 2>> names;
  /// The engine's fragment program is a listed one.
  bool currentListed = false;
};

/// How the engine's games differ in what the engine object does for them.
enum class EngineMode : uint32_t { Doom = 0, Quake4 = 1, Prey = 3, Extended = 5 };

/// The shared engine of four games, followed through its GL calls in one context: its lighting program replaced by the
/// variant that fits, its lookup textures recognised, its cube normals packed and its screen copies scaled.
class EngineHookObject : public gl::AppHookObject {
 public:
  EngineHookObject(const context::ContextLinks& context, EngineMode mode);

  /// Before each of the engine's draws; binds the programs that it draws with.
  virtual void selectDrawPrograms(GLsizei indexCount);
  /// After each of the engine's draws.
  void afterDraw();
  virtual void onFrameEnd() {}

  void onDrawableBound() override;
  /// What was recorded is drawn before the application's flush.
  void onFlush() override;
  void onBuffersCreated(const context::WindowRect& screen, SurfaceFormat& depthFormat, int samples) override;
  void onResizeBegin() override;
  void onResized(const context::WindowRect& drawable) override;
  void onSwap() override;

  /// Adds the program to the stage's list, or takes it out.
  void updateProgramLists(program::ProgramStage stage, bool add, bool listed, GLuint name);
  void updateCurrentProgramListed();

  /// Binds the application's program of the stage, when another is bound.
  void makeApplicationProgramCurrent(program::ProgramStage stage);

  const context::ContextLinks& context;
  const EngineMode mode;
  context::DispatchTable* hookTable = nullptr;
  ProgramVariantSet variants;
  std::vector<TextureFingerprint> fingerprints;
  EngineProgramBindings programs;
  EngineProgramLists programLists;
  EngineScreenCopy screenCopy;
  EngineStencilState stencil;
  EngineFrameState frame;
  /// GL_SAMPLES when the context was made.
  int samples = 0;
  uint32_t windowWidth = 0, windowHeight = 0;
  uint32_t bufferWidth = 0, bufferHeight = 0;
  /// The chip lets the window's depth tiles be saved; read again at each event of the window.
  bool surfaceSaveEnabled = false;
  /// Follow the window's size.
  std::unique_ptr<gl::SavedSurfaces> savedSurfaces;
  bool swizzlePatched = false;
  /// The engine's lighting program as the first two games give it, and the five of the third; empty while the texts
  /// are not shipped, when nothing is recognised.
  std::string_view referenceText;
  std::vector<std::string_view> recognisedTexts;
  RegisteredPairs pairs;
  /// Made at a swap when the settings ask for the statistics of hidden draws.
  std::unique_ptr<OcclusionLog> occlusionLog;
  RecordedPass recordedPass;

 protected:
  /// Binds the variant in the application's fragment program's place; null binds that program again.
  void bindFragment(program::ProgramObject* variant);

 private:
  void applyScreenCopyScaling(GLsizei indexCount);
  bool readSurfaceSave();
  void createSavedSurfaces();
};

EngineHookObject* EngineObject(gl::DriverContext& context);

/// The engine's packed normal of one byte of a colour: 10 bits of two's complement.
constexpr uint32_t PackedNormalComponent(uint8_t byte) {
  const double value = (byte * (2.0 / 255.0) - 1.0) * 511.0 + 0.5;
  const auto floored = static_cast<int64_t>(value) - (value < static_cast<double>(static_cast<int64_t>(value)));
  return static_cast<uint32_t>(floored) & 0x3FF;
}
static_assert(PackedNormalComponent(0) == 0x201 && PackedNormalComponent(255) == 0x1FF);

/// RGBA bytes to the words of a 10:10:10:2 image, the top bits set; the fourth byte is not read.
std::vector<uint32_t> PackNormals(const uint8_t* rgba, size_t texels);

}  // namespace vek::behaviour
