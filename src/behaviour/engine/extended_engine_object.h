#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "behaviour/engine/engine_hook_object.h"
#include "behaviour/engine/lookup_analysis.h"

namespace vek::behaviour {

/// A lighting program of the fourth game, and the variants of it that draw the same pixels with fewer lookups: the
/// falloff lookup as white, the specular lookup as black, or both. The variants read the program's local parameters.
struct AnalysedProgram {
  GLuint name = 0;
  LookupAnalysis lookups;
  context::ObjectRef<program::ProgramObject> noFalloff;
  context::ObjectRef<program::ProgramObject> noSpecular;
  context::ObjectRef<program::ProgramObject> noBoth;
};

/// The engine object of the fourth game, which chooses its lighting variants by the lookup textures bound, not by
/// parameters. Its hooks follow its clears and depth copies for the multisampled window's depth buffer.
class ExtendedEngineHookObject final : public EngineHookObject {
 public:
  explicit ExtendedEngineHookObject(const context::ContextLinks& context);
  ~ExtendedEngineHookObject() override;

  /// Binds the variant that the textures on the lookups' units allow, once something that it depends on changed.
  void selectDrawPrograms(GLsizei indexCount) override;
  void onFrameEnd() override;

  /// Reads the lookups of the text that the application loads into its fragment program, and builds the variants.
  void analyse(std::string_view text);
  /// The application bound a fragment program: its record, or an empty one, becomes the current.
  void followProgram(GLuint name);
  /// The upload on the active unit's 2D texture is one colour throughout: white, black, or neither.
  enum class Color { Other, White, Black };
  void noteUpload(GLuint texture, Color color);

  struct UnitBinding {
    GLuint texture = 0;
    GLenum target = 0;
  };

  AnalysedProgram current;
  std::vector<AnalysedProgram> records;
  bool analysisChanged = false;
  std::array<UnitBinding, context::kMaxTextureImageUnits> units{};
  /// The first all-white and the first all-black texture uploaded; 0 until one is seen.
  GLuint whiteTexture = 0;
  GLuint blackTexture = 0;
  bool lineStippleSeen = false;
  /// The last clear cleared the depth buffer alone.
  bool depthOnlyClear = false;
  /// Holds the depth-copy bookkeeping back until a frame has made two copies of the whole buffer after depth clears.
  bool copyGate = true;
  uint32_t matchingCopies = 0;

 private:
  program::ProgramObject* chooseVariant() const;
  void setLookupSampling();

  /// What the last selection bound; another bind in the meantime makes the next draw choose again.
  const program::ProgramObject* chosen_ = nullptr;
};

/// Null unless the context's behaviour is the fourth game's.
ExtendedEngineHookObject* ExtendedEngineObject(gl::DriverContext& context);

}  // namespace vek::behaviour
