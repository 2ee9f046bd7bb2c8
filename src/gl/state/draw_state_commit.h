#pragma once

#include "context/fwd.h"
#include "shader/compile_record.h"
#include "vek/gl.h"

namespace vek::program {
struct ProgramTextureState;
}  // namespace vek::program

namespace vek::gl {

/// Puts into effect what the commands since the last draw only stored and marked. Its steps run in one order, because
/// each may ask for the later ones: the hardware state, the clip planes and emulated colour masks, the values that
/// programs track, the program keys and the choice of programs, their textures, the stage constants and the vertex
/// inputs.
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

  /// Serves `Validation::Programs` alone: chooses the program of each stage, compiling if need be, connects its
  /// samplers and tells the vertex fetch what it reads. The GL state has been validated.
  void choosePrograms();

  /// Settings applied while the context runs reach it here, on its own thread: the layer's new entries, then all
  /// state again through them, so that what an override forced before is replaced.
  void takeLayerUpdates();

 private:
  void commitProgramsToHardware();

  const context::ContextLinks& links_;
};

/// What program keys read of the texture that a unit samples.
program::ProgramTextureState DescribeProgramTexture(const context::ContextLinks& context, int unit,
                                                    shader::TextureTarget target);

}  // namespace vek::gl
