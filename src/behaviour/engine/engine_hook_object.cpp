/*
 * Follows the engine's GL calls in one context and binds what its draws need. The engine's program
 * binds are held as requests; selectDrawPrograms compares them with what is bound just before a
 * draw, lets the mode pick a variant, and may push a scaled texture matrix that afterDraw has to
 * pop. The window events drop the saved surfaces and make them again as sizes change. The swap
 * ends the frame and resets the state that the next one starts from.
 */
#include "behaviour/engine/engine_hook_object.h"

#include <algorithm>

#include "behaviour/behaviour_objects.h"
#include "config/settings.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/flush.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/state/commands/capabilities.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"
#include "program/assembly/arb_programs.h"
#include "program/program_parameters.h"
#include "program/stage_selection.h"

namespace vek::behaviour {

using context::Slot;
using context::WindowRect;
using gl::DriverContext;
using program::ProgramStage;

EngineHookObject::EngineHookObject(const context::ContextLinks& links, EngineMode engineMode)
    : context(links), mode(engineMode), variants(links) {
  GLint value = 0;
  gl::Execute<Slot::GetIntegerv>(*links.driver, GLenum{GL_SAMPLES}, &value);
  samples = value;
}

EngineHookObject* EngineObject(DriverContext& context) {
  // Also null when the hook object is of another class, so callers have to check.
  return context.hooks ? dynamic_cast<EngineHookObject*>(context.hooks->object.get()) : nullptr;
}

// Sets the flag from the chip's capability at each call. A false left by a failed creation
// therefore lasts only until the next window event reads it again.
bool EngineHookObject::readSurfaceSave() {
  surfaceSaveEnabled = context.hw->caps().surface.hierarchicalDepth;
  return surfaceSaveEnabled;
}

void EngineHookObject::createSavedSurfaces() {
  savedSurfaces = gl::CreateSavedSurfaces(context);
  if (!savedSurfaces) surfaceSaveEnabled = false;
}

void EngineHookObject::onDrawableBound() {
  const std::optional<context::WindowRect> drawable = gl::Framebuffers(context).drawableRect();
  const context::WindowRect size = drawable.value_or(context::WindowRect{});
  // An unchanged size is not enough: surfaces that were dropped or could not be made are tried
  // again here.
  if (static_cast<uint32_t>(size.width) == windowWidth && static_cast<uint32_t>(size.height) == windowHeight &&
      savedSurfaces)
    return;
  windowWidth = static_cast<uint32_t>(size.width);
  windowHeight = static_cast<uint32_t>(size.height);
  if (!readSurfaceSave()) return;
  // Freed before the new ones are created, so that the two sets never need memory together.
  savedSurfaces.reset();
  createSavedSurfaces();
}

void EngineHookObject::onFlush() { ReplayRecordedPass(*this, false); }

void EngineHookObject::onBuffersCreated(const context::WindowRect& screen, SurfaceFormat& depthFormat,
                                        int samplesOfWindow) {
  UpdateLargeSurfaceFlag(context, screen, depthFormat, samplesOfWindow);
  if (readSurfaceSave()) {
    savedSurfaces.reset();
    // Stays false until onDrawableBound or onResized reads the capability again and makes new
    // surfaces.
    surfaceSaveEnabled = false;
  }
  bufferWidth = static_cast<uint32_t>(screen.width);
  bufferHeight = static_cast<uint32_t>(screen.height);
}

void EngineHookObject::onResizeBegin() {
  if (readSurfaceSave()) savedSurfaces.reset();
}

void EngineHookObject::onResized(const context::WindowRect& drawable) {
  windowWidth = static_cast<uint32_t>(drawable.width);
  windowHeight = static_cast<uint32_t>(drawable.height);
  if (readSurfaceSave()) createSavedSurfaces();
}

void EngineHookObject::onSwap() {
  // In this mode a started frame with exactly two clears skips the surface hook and carries
  // presentPending over the swap.
  const bool keepSingleSampledDepth = mode == EngineMode::Prey && frame.frameStarted && frame.clearCount == 2;
  if (!keepSingleSampledDepth) {
    if (frame.presentPending) gl::CallCurrentSurfaceHook(0);
    frame.presentPending = false;
  }
  // Runs before the resets below, so an override still sees the clear count and flags of the frame
  // that ended.
  onFrameEnd();
  frame.previousFrameStarted = frame.frameStarted;
  frame.frameStarted = true;
  frame.depthOffSinceSwap = frame.copySinceSwap = false;
  frame.clearCount = 0;
  // Made once and then kept, even if the setting goes off. When memory runs out it stays null and
  // the next swap tries again.
  if (!occlusionLog && (config::CurrentSettings.TeskSpare & config::kSpareOcclusionLog))
    occlusionLog.reset(new (std::nothrow) OcclusionLog(*context.hw));
}

void EngineHookObject::makeApplicationProgramCurrent(ProgramStage stage) {
  program::ProgramStateRecord& records = *context.programs;
  if (stage == ProgramStage::Vertex) {
    if (programs.boundVertex == programs.requestedVertex) return;
    gl::FlushPendingWork(*context.driver);
    program::BindArbProgram(records, stage, programs.requestedVertex);
    programs.boundVertex = programs.requestedVertex;
    return;
  }
  // The names alone do not tell, as bindFragment leaves boundFragment untouched. With program 7
  // bound, then a variant, then 7 requested, both names are 7 while the variant is still in the
  // stage.
  if (!programs.boundVariant && programs.boundFragment == programs.requestedFragment) return;
  gl::FlushPendingWork(*context.driver);
  program::BindArbProgram(records, stage, programs.requestedFragment);
  programs.boundFragment = programs.requestedFragment;
  programs.boundVariant = nullptr;
}

void EngineHookObject::bindFragment(program::ProgramObject* variant) {
  if (!variant) return makeApplicationProgramCurrent(ProgramStage::Fragment);
  if (programs.boundVariant == variant) return;
  gl::FlushPendingWork(*context.driver);
  program::BindProgramToStage(*context.programs, ProgramStage::Fragment, program::ProgramSource::Arb, variant);
  program::RefreshProgramReadiness(*context.programs);
  programs.boundVariant = variant;
}

void EngineHookObject::selectDrawPrograms(GLsizei indexCount) {
  const bool fragmentPrograms = gl::IsEnabledCore(*context.state, GL_FRAGMENT_PROGRAM_ARB);
  bool lastRecognised = false;
  switch (mode) {
    case EngineMode::Doom:
    case EngineMode::Quake4: {
      // Zero means that no program was recognised; without this test a request for program 0 would
      // match it.
      const bool recognised = programs.recognised[0] != 0 && programs.requestedFragment == programs.recognised[0];
      variants.select(mode == EngineMode::Doom ? 0 : 1, recognised, fragmentPrograms);
      break;
    }
    case EngineMode::Prey: {
      // Zero stands for not found, which works because entry 0 belongs to the other two games.
      // Entry 2 gives kind 4; without a match, kind 3 is passed as not recognised.
      int found = 0;
      for (int entry = 1; entry <= 5 && !found; ++entry)
        if (programs.recognised[entry] != 0 && programs.recognised[entry] == programs.requestedFragment) found = entry;
      // The five recognised programs have the kinds 3 to 7.
      variants.select(found ? found + 2 : 3, found != 0, fragmentPrograms);
      lastRecognised = found == 5;
      break;
    }
    // Clears the previous choice, so that the application's own fragment program is bound below.
    default: variants.chosen = false; variants.chosenProgram = nullptr;
  }
  makeApplicationProgramCurrent(ProgramStage::Vertex);
  // A choice may come with a null program; bindFragment then binds the application's own.
  if (variants.chosen) {
    bindFragment(variants.chosenProgram);
    // The last of the third game's programs takes its lookup constants at the first two parameters.
    if (const FingerprintRecord* record = variants.fingerprintOf(variants.pending.texture);
        lastRecognised && variants.pending.set && record) {
      // Cleared so that later draws do not write the same constants again until it is set anew.
      variants.pending.set = false;
      program::SetProgramLocalParams(*context.programs, ProgramStage::Fragment, 0, 1, record->constantA.data());
      program::SetProgramLocalParams(*context.programs, ProgramStage::Fragment, 1, 1, record->constantB.data());
    }
    variants.applyFingerprintConstants();
  } else {
    makeApplicationProgramCurrent(ProgramStage::Fragment);
  }
  if (mode != EngineMode::Doom) return;
  updateCurrentProgramListed();
  if (screenCopy.scaling) applyScreenCopyScaling(indexCount);
}

void EngineHookObject::updateProgramLists(ProgramStage stage, bool add, bool listed, GLuint name) {
  std::vector<GLuint>& names = programLists.names[stage][listed ? 1 : 0];
  const bool present = std::ranges::count(names, name) != 0;
  // A name stands in a list at most once, and removing an absent one changes nothing. The stage's
  // other list is not touched.
  if (add && !present) names.push_back(name);
  if (!add) std::erase(names, name);
  // The name may be that of the current fragment program, whose flag would otherwise be stale.
  updateCurrentProgramListed();
}

void EngineHookObject::updateCurrentProgramListed() {
  const std::vector<GLuint>& listed = programLists.names[ProgramStage::Fragment][1];
  // Goes by the requested program, so a variant bound in its place does not matter.
  programLists.currentListed = std::ranges::count(listed, programs.requestedFragment) != 0;
}

void EngineHookObject::applyScreenCopyScaling(GLsizei indexCount) {
  if (indexCount != 360 && indexCount != 6 && indexCount != 195) return;
  const gl::GLStateRecord& state = *context.state;
  // The scale is meant for the screen copy alone, so it has to be the 2D texture of the active
  // unit.
  if (screenCopy.texture == 0 ||
      screenCopy.texture != state.texture.active().boundName(shader::TextureTarget::Texture2D))
    return;
  // Both are divisors below.
  if (screenCopy.copyWidth == 0 || screenCopy.copyHeight == 0) return;
  // Coordinates made for the earlier size are stretched to the copy's: 1024 over 800 is 1.28,
  // which takes 0.78125 to 1.0.
  const float sx = static_cast<float>(screenCopy.previousWidth) / static_cast<float>(screenCopy.copyWidth);
  const float sy = static_cast<float>(screenCopy.previousHeight) / static_cast<float>(screenCopy.copyHeight);
  const float sign = samples >= 2 && screenCopy.flipY ? -1.0f : 1.0f;
  DriverContext& driver = *context.driver;
  // The matrix mode is read and put back, so the application finds its own mode again.
  GLint matrixMode = 0;
  gl::Execute<Slot::GetIntegerv>(driver, GLenum{GL_MATRIX_MODE}, &matrixMode);
  gl::Execute<Slot::MatrixMode>(driver, GLenum{GL_TEXTURE});
  gl::Execute<Slot::PushMatrix>(driver);
  gl::Execute<Slot::Scalef>(driver, sx, sy * sign, 1.0f);
  gl::Execute<Slot::MatrixMode>(driver, static_cast<GLenum>(matrixMode));
  screenCopy.textureMatrixPushed = true;
}

void EngineHookObject::afterDraw() {
  // Pops only what applyScreenCopyScaling pushed; an extra pop would take a matrix of the
  // application's. Texture matrix stacks belong to the active unit, so that unit must be the same
  // as at the push.
  if (!screenCopy.textureMatrixPushed) return;
  DriverContext& driver = *context.driver;
  GLint matrixMode = 0;
  gl::Execute<Slot::GetIntegerv>(driver, GLenum{GL_MATRIX_MODE}, &matrixMode);
  gl::Execute<Slot::MatrixMode>(driver, GLenum{GL_TEXTURE});
  gl::Execute<Slot::PopMatrix>(driver);
  gl::Execute<Slot::MatrixMode>(driver, static_cast<GLenum>(matrixMode));
  screenCopy.textureMatrixPushed = false;
}

// The input must hold four bytes for each texel; zero texels give an empty result.
std::vector<uint32_t> PackNormals(const uint8_t* rgba, size_t texels) {
  std::vector<uint32_t> words(texels);
  for (size_t i = 0; i < texels; ++i) {
    const uint8_t* texel = rgba + 4 * i;
    // Red lies in the lowest ten bits. The texel 128, 128, 255 gives the components 0x002, 0x002
    // and 0x1FF, and so the word 0xDFF00802.
    words[i] = PackedNormalComponent(texel[0]) | PackedNormalComponent(texel[1]) << 10 |
               PackedNormalComponent(texel[2]) << 20 | 0xC0000000u;
  }
  return words;
}

}  // namespace vek::behaviour
