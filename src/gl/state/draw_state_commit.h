#pragma once

#include "context/fwd.h"
#include "shader/compile_record.h"
#include "vek/gl.h"

namespace vek::program {
struct ProgramTextureState;
}  // namespace vek::program

namespace vek::gl {

struct GpuOverride;

/// Puts into effect what the commands since the last draw only stored and marked. Its steps run in one order, because
/// each may ask for the later ones: the state groups (the hardware state, the punt conditions, the notes for the clip
/// planes, the values that programs track and the program keys), the choice of programs and their textures, the vertex
/// inputs; then the stage constants, the clip planes and the emulated colour masks.
///
/// A draw commits in two places. At its entry, `forDraw` serves `pendingValidation`: what decides whether and how the
/// draw is made. What only the hardware needs waits for `forDevice`, when the emission sends the draws, because draws
/// that wait in a list are drawn under the state of their flush.
class DrawStateCommit {
 public:
  explicit DrawStateCommit(const context::ContextLinks& links) : links_(links) {}

  /// At the entry of a draw: serves every request of `pendingValidation`.
  void forDraw();
  /// Before draws go to the device: serves the pending updates of the punt state that concern the state.
  void forDevice(GLenum primitive);
  /// Serves `PuntUpdate::Programs` alone, for commands that draw pixel rectangles.
  void programsForDevice();
  /// For the software renderer, which smooths and stipples by itself: afterwards each stage's `current` and
  /// `constants` are those for the state without the emulation texture. The next hardware draw returns to its own
  /// programs.
  void programsForSoftwareDraw();

  /// Settings applied while the context runs reach it here, on its own thread: the layer's new entries, then all
  /// state again through them, so that what an override forced before is replaced.
  void takeLayerUpdates();

  // The steps, in their order. Each serves one request, and may make another for a later step.

  /// The marked GL state groups: the hardware state, the punt conditions, the notes for the clip planes, and the
  /// tracked values and program keys that follow from them.
  void commitStateGroups();
  /// Serves `Validation::Programs` alone: the textures' part of the keys, then the program of each stage, compiling
  /// if need be, its samplers, and what the vertex fetch is to read. The GL state has been validated.
  void choosePrograms();
  /// Which arrays the GPU fetches where they lie and which are staged.
  void commitVertexInputs();
  /// Serves `PuntUpdate::Programs`: the programs go to the hardware with their stage constants, and the punt key
  /// learns which stages run in software.
  void commitStageConstants();
  /// Serves `PuntUpdate::ClipPlanesAndMasks`.
  void commitClipPlanesAndMasks();

 private:
  const context::ContextLinks& links_;
};

// What commands and other operations ask of the commit.

/// Sends on what has changed in the marked groups. Before the first thing that it sends, it flushes the draws that are
/// pending, so they keep the old state; when every value is back where it was, it neither flushes nor sends.
void ValidateDirtyState(GLStateRecord& state);

/// The same for the program enables alone, for those who need to know which programs would draw.
void ValidateProgramEnables(GLStateRecord& state);

/// Has the GPU draw under `override` (none: the application's state again) from the next draw on. The draws that are
/// pending keep the state that they were issued with.
void SetGpuOverride(GLStateRecord& state, const GpuOverride* override);

/// Sends all state, changed or not. The pending error stays until glGetError reads it, as a draw flushed while the
/// context was released may have left one.
void ApplyAllStateGroups(GLStateRecord& state);

/// Sends all that goes to the hardware again, changed or not: for a layer whose entries have been replaced.
void ResendHardwareState(GLStateRecord& state);

// User clip planes and emulated colour masks depend on several pieces of state at once. A change only leaves a note in
// the `QueryStateRecord`; the work is done once, before the next draw reaches the device.

void StoreClipPlaneForHw(GLStateRecord& state, int plane);
void EnableClipPlaneForHw(GLStateRecord& state, int plane, bool enabled);
void NoteProjectionChanged(GLStateRecord& state);
/// The planes can be used only while the vertex stage computes the position as the fixed function does.
void SetProgramHwFlag(const context::ContextLinks& context, bool hwClipAllowed);

/// The blend state, the colour mask or the multisample enable has been sent to the hardware.
void NoteMaskEmulationInputChanged(GLStateRecord& state);

/// The applied blend enable, which a logic operation overrides.
bool EffectiveBlendEnable(const GLStateRecord& state);

// The bits of the punt key that follow from GL state. They go by the applied values: a draw that is still pending must
// be judged by the state that it was issued with.

void UpdateStencilPuntBits(GLStateRecord& state);
void UpdateFragmentOpsPuntBits(GLStateRecord& state);

/// Whether the lines are anti-aliased and wider than the setting allows the hardware to draw alone.
bool DrawsWideAntialiasedLines(const GLStateRecord& state);

/// Whether primitives are rasterised with several samples to a pixel.
bool IsMultisampling(const GLStateRecord& state);

/// Whether the driver's and the application's fragment programs write alpha 1 for alpha to one. With alpha to
/// coverage on as well, the coverage is taken from their own alpha, and the render state works out the alpha test and
/// the blend factors instead.
bool ProgramsWriteAlphaOne(const GLStateRecord& state);

/// What program keys read of the texture that a unit samples.
program::ProgramTextureState DescribeProgramTexture(const context::ContextLinks& context, int unit,
                                                    shader::TextureTarget target);

}  // namespace vek::gl
