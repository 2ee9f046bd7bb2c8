/*
 * Builds variants of the game's fragment programs in which the lookup of a white falloff or black
 * specular texture is replaced by a constant, and binds one when the textures allow it. `analyse`
 * makes the variants as a text is loaded, `followProgram` finds them again on a bind, and
 * `noteUpload` keeps the names of the two textures. Each sets `analysisChanged`, which makes the
 * next `selectDrawPrograms` choose anew.
 */
#include "behaviour/engine/extended_engine_object.h"

#include <algorithm>

#include "behaviour/program_splicing.h"
#include "context/names/object_lock.h"
#include "gl/execute.h"
#include "gl/meta/app_hook_operations.h"
#include "gl/state/state_record.h"
#include "program/program_state.h"

namespace vek::behaviour {

using context::NamespaceSection;
using context::Slot;
using program::ProgramObject;

namespace {

/// What a lookup of a white texture or of a black one gives, as the variants write it.
constexpr std::string_view kWhiteFalloff = "MOV R1,1;\n";
constexpr std::string_view kBlackSpecular = "MOV R2,0;\n";

}  // namespace

ExtendedEngineHookObject::ExtendedEngineHookObject(const context::ContextLinks& links)
    : EngineHookObject(links, EngineMode::Extended) {}

ExtendedEngineHookObject::~ExtendedEngineHookObject() {
  const NamespaceSection section(*context.names);
  // Released here by hand because the members' own destructors run after the body, when the
  // section has ended.
  records.clear();
  current = {};
}

// Null also when the context's engine object belongs to another game, so callers must test the
// result.
ExtendedEngineHookObject* ExtendedEngineObject(gl::DriverContext& context) {
  return dynamic_cast<ExtendedEngineHookObject*>(EngineObject(context));
}

void ExtendedEngineHookObject::analyse(std::string_view text) {
  makeApplicationProgramCurrent(program::ProgramStage::Fragment);
  const NamespaceSection section(*context.names);
  AnalysedProgram analysed{.name = programs.requestedFragment, .lookups = AnalyseLookups(text)};
  const LookupAnalysis& lookups = analysed.lookups;
  // The application's program was made current above, so this is not a variant. If none is bound,
  // the analysis is kept without variants and draws use the application's program.
  if (ProgramObject* base =
          context.programs->stages[program::ProgramStage::Fragment].bound(program::ProgramSource::Arb).get()) {
    const TextInsertion white{lookups.falloff.at, lookups.falloff.end, kWhiteFalloff};
    const TextInsertion black{lookups.specular.at, lookups.specular.end, kBlackSpecular};
    const auto load = [&](std::span<const TextInsertion> insertions) {
      return LoadSplicedFragmentProgram(context, *base, SpliceProgramText(text, insertions));
    };
    if (lookups.falloff.found()) analysed.noFalloff = load(std::array{white});
    if (lookups.specular.found()) analysed.noSpecular = load(std::array{black});
    if (lookups.falloff.found() && lookups.specular.found()) analysed.noBoth = load(std::array{white, black});
  }
  // Copied before `analysed` is moved from below.
  current = analysed;
  analysisChanged = true;
  const auto existing = std::ranges::find(records, analysed.name, &AnalysedProgram::name);
  // A known name is overwritten even when its new text has no lookups, so variants of the old text
  // cannot be chosen. A new name without lookups is not stored; `followProgram` gives it an empty
  // record.
  if (existing != records.end()) {
    *existing = std::move(analysed);
  } else if (lookups.any()) {
    records.push_back(std::move(analysed));
  }
}

void ExtendedEngineHookObject::followProgram(GLuint name) {
  // The bind has put the application's program where a variant may have been.
  analysisChanged = true;
  if (name == current.name) return;
  const NamespaceSection section(*context.names);
  const auto found = std::ranges::find(records, name, &AnalysedProgram::name);
  current = found != records.end() ? *found : AnalysedProgram{.name = name};
}

void ExtendedEngineHookObject::noteUpload(GLuint texture, Color color) {
  // Zero also means that no white or black texture is known, so it cannot be recorded as one.
  if (texture == 0) return;
  // The first white texture is kept while it stays white. If 5 and then 9 are uploaded white, 5
  // stays; when 5 gets other texels the name returns to 0, and 9 counts only after another upload.
  if (color == Color::White && whiteTexture == 0) whiteTexture = texture;
  if (color == Color::Black && blackTexture == 0) blackTexture = texture;
  // A texture given other texels no longer stands for its colour.
  if (texture == whiteTexture && color != Color::White) whiteTexture = 0;
  if (texture == blackTexture && color != Color::Black) blackTexture = 0;
  analysisChanged = true;
}

ProgramObject* ExtendedEngineHookObject::chooseVariant() const {
  const gl::GLStateRecord& state = *context.state;
  // The test for zero keeps a unit with nothing bound, whose name is 0, from matching a colour
  // that has no texture yet.
  const auto shows = [&](const ProgramLookup& lookup, GLuint texture) {
    return lookup.found() && texture != 0 &&
           state.texture.imageUnits[lookup.unit].boundName(shader::TextureTarget::Texture2D) == texture;
  };
  const bool white = shows(current.lookups.falloff, whiteTexture);
  const bool black = shows(current.lookups.specular, blackTexture);
  ProgramObject* chosen = white && black ? current.noBoth.get()
                          : white        ? current.noFalloff.get()
                          : black        ? current.noSpecular.get()
                                         : nullptr;
  // While the application's own program does not load, its draws must fail as they would without the variant.
  return chosen && chosen->owner().isLoaded() ? chosen : nullptr;
}

void ExtendedEngineHookObject::selectDrawPrograms(GLsizei) {
  // The second test catches a variant taken out since the last draw, as when a parameter upload
  // puts the application's program back without setting `analysisChanged`.
  if (!analysisChanged && programs.boundVariant == chosen_) return;
  analysisChanged = false;
  ProgramObject* chosen = chooseVariant();
  bindFragment(chosen);
  chosen_ = chosen;
  setLookupSampling();
}

/// The falloff and detail textures are sampled without anisotropy, and every lookup's texture is told that it serves
/// one of the engine's lookups.
void ExtendedEngineHookObject::setLookupSampling() {
  const std::array<int, 4> lookupUnits = current.lookups.units();
  gl::DriverContext& driver = *context.driver;
  const int previous = context.state->texture.activeUnit;
  for (size_t slot = 0; slot < lookupUnits.size(); ++slot) {
    const int unit = lookupUnits[slot];
    // A negative unit is a lookup that the program lacks; a zero target is a unit on which no bind
    // has been noted.
    if (unit < 0 || units[unit].target == 0) continue;
    const GLenum target = units[unit].target;
    const bool falloffOrDetail = slot == 0 || slot == 3;
    if (falloffOrDetail) {
      const GLfloat one = 1.0f;
      // The parameter goes to the active unit's texture, so the unit is switched and then
      // restored; the application's next bind relies on its own active unit.
      gl::Execute<Slot::ActiveTexture>(driver, static_cast<GLenum>(GL_TEXTURE0 + unit));
      gl::Execute<Slot::TexParameterfv>(driver, target, GLenum{GL_TEXTURE_MAX_ANISOTROPY_EXT}, &one);
      gl::Execute<Slot::ActiveTexture>(driver, static_cast<GLenum>(GL_TEXTURE0 + previous));
    }
    const bool specular = slot == 2;
    (specular ? gl::SetTextureHookPairB : gl::SetTextureHookPairA)(context, target, unit, 1, 1.0f);
  }
}

void ExtendedEngineHookObject::onFrameEnd() {
  // Two matches in one frame turn the gate off, so that in later frames the first copy is passed
  // over and the second can start the depth switch.
  if (matchingCopies >= 2) copyGate = false;
  matchingCopies = 0;
}

}  // namespace vek::behaviour
