#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/flags.h"
#include "shader/program_codes.h"

namespace vek::shader {

struct DepthTextureState {
  bool compare = false;
  ShadowFunction function = ShadowFunction::Never;
  DepthTextureMode mode = DepthTextureMode::None;
};

/// The vertex program is to work out the fog factor.
struct VertexFog {
  FogMode mode = FogMode::Linear;
  bool fromCoordinate = false;  ///< Otherwise from the eye-space depth.
};

/// Changes the alpha of every colour output, for alpha-to-coverage.
struct AlphaAdjustment {
  enum class Mode : uint8_t { None, ScaleAndBias, SharpenEdge };
  Mode mode = Mode::None;
  float scale = 0;
  float bias = 0;
  float threshold = 0;
};

/// With tessellation, each stream is fetched once for every corner of the primitive.
struct FetchStreamTable {
  static constexpr uint32_t kUnused = 0xFFFFFFFF;
  /// The input registers that one stream's corners go to.
  struct Binding {
    std::array<uint32_t, 4> registers{kUnused, kUnused, kUnused, kUnused};
  };
  uint32_t tessellated = 0;
  uint32_t cornerCount = 0;
  std::array<Binding, 32> streams{};
  uint32_t indexRegister = 0;
};

/// As a colour source: the target gets the output of its own number, if the program writes that.
inline constexpr uint8_t kOwnColorOutput = 4;

/// The GL state that is compiled into a program. A default-constructed record asks for nothing.
struct ProgramCompileRecord {
  // What the fragment stage expects of the vertex stage.

  /// The texture-coordinate set that is to carry the clip position.
  std::optional<uint8_t> positionSlot;
  /// The texture-coordinate set that is to carry the fog output.
  std::optional<uint8_t> fogSlot;
  /// The fragment stage reads the fog coordinate's magnitude.
  bool absoluteFogCoordinate = true;

  // Smoothing and stipple through the pattern texture.

  bool usesPattern = false;
  Flags<PatternUse> patternUses;
  /// The texture-coordinate set in which the vertex stage supplies the pattern's coordinates.
  std::optional<uint8_t> patternSlot;
  /// Texture coordinates leave the vertex stage divided by w, since they are then interpolated linearly.
  bool divideTexCoordsByW = false;

  // Vertex stage.

  std::optional<VertexFog> vertexFog;
  /// The fragment stage computes the fog factor itself, so the fog output must stay the coordinate.
  bool fogPerFragment = false;
  bool fixedFragmentStage = false;
  bool writesPointSize = false;
  /// Points are neither smooth nor sprites, so the size that the program writes is rounded to whole pixels.
  bool roundsPointSize = false;
  bool writesBackColors = false;
  /// For a colour-index visual its depth in bits; 0 for RGBA.
  uint8_t colorIndexBits = 0;
  /// The conventional attributes keep one input each, whichever of them the program reads.
  bool fixedInputAssignment = false;
  /// The locations that the application chose for GLSL attributes.
  std::map<std::string, int> attributeBindings;

  // Fragment stage.

  /// For each colour target, the output that it receives.
  std::array<uint8_t, kProgramColorOutputs> colorSources{kOwnColorOutput, kOwnColorOutput, kOwnColorOutput,
                                                         kOwnColorOutput};
  /// The program chooses between the front and the back colours by the facing.
  bool selectsColorByFacing = false;
  /// The back colour arrives in place of the secondary colour.
  bool backColorInSecondary = false;
  /// By sampler, then by target.
  std::array<std::array<DepthTextureState, kDepthTargetCount>, kProgramTextureUnits> depthTextures{};
  /// For emulated blend modes, alpha becomes r * r + g * g + b * b, or r * g * b.
  bool alphaFromColorLength = false;
  bool alphaFromColorProduct = false;
  AlphaAdjustment alphaAdjustment;
  /// Alpha to one without alpha to coverage: every colour output leaves with alpha 1, which blending and the alpha
  /// test then read. With alpha to coverage the coverage is taken from the program's own alpha, so it stays.
  bool alphaIsOne = false;

  // Both stages.

  /// The colours that the stage writes are limited to [0, 1].
  bool clampsVertexColors = false;
  bool clampsFragmentColors = false;
  /// The fog colour, and the colour that fog blends, are clamped first: clamping is on, or the target is of fixed
  /// point.
  bool clampsFogColor = false;
  /// Lets the driver's own program texts use `state.tesk`, `result.tesk_stencil` and 32 attributes.
  bool internalBindings = false;
  /// A link that is wanted for one stage only makes no code for the other.
  bool skipsVertexStage = false;
  bool skipsFragmentStage = false;

  FetchStreamTable fetchStreams;
};

/// The driver settings that bear on a compile.
struct CompileSettings {
  bool mergeFetches = false;
  uint32_t glslOptions = 0;
  /// Vertex programs are prepared for the software vertex path as well.
  bool softwareVertexPath = false;
  bool softwareVertexFallback = false;
  bool centroidColors = false;
};

/// All that one compile may depend on, besides the program and the chip.
struct CompileOptionsRecord : ProgramCompileRecord {
  CompileSettings settings;
};

}  // namespace vek::shader
