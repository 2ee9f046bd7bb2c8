#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/vec4.h"
#include "context/context_links.h"
#include "context/state/limits.h"
#include "program/program_object.h"
#include "vek/gl.h"

namespace vek::behaviour {

/// A byte that a lookup texture always has at one place of its level-0 image.
struct SamplePoint {
  uint32_t offset;
  uint8_t value;
};

/// A lookup texture of the engine, known by its size, format and a few bytes, and the two constants that the variant
/// which samples it wants as local parameters 0 and 1 (or 2 and 3).
struct TextureFingerprint {
  uint32_t width;
  uint32_t height;
  GLenum internalFormat;
  bool compressed;
  /// Zero for a compressed image.
  GLenum format;
  GLenum type;
  uint32_t bytesPerTexel;
  std::vector<SamplePoint> samples;
  Vec4 constantA;
  Vec4 constantB;
};

/// A texture that an upload showed to be one of the lookup textures.
struct FingerprintRecord {
  GLuint texture;
  Vec4 constantA;
  Vec4 constantB;
};

/// The variant kinds of the engine's lighting templates; each group of kinds is built once.
inline constexpr int kVariantKinds = 8;
inline constexpr int kVariantGroups = 5;
inline constexpr uint32_t kMaxProgramVariants = 1024;

/// The engine's lighting program replaced, at each draw, by the precompiled variant that fits the parameters, textures
/// and uploads that the engine's hooks have recorded.
class ProgramVariantSet {
 public:
  explicit ProgramVariantSet(const context::ContextLinks& context) : context_(context) {}
  ~ProgramVariantSet();
  ProgramVariantSet(const ProgramVariantSet&) = delete;
  ProgramVariantSet& operator=(const ProgramVariantSet&) = delete;

  /// Builds the variants of the kind's group from `text`, once for the group. An empty template builds nothing and
  /// leaves the group to a later template.
  void build(int kind, std::string_view text);
  /// Chooses the variant for the kind; with either condition false no variant is chosen.
  void select(int kind, bool condition1, bool condition2);

  /// Null for an index that was skipped or did not preprocess.
  program::ProgramObject* variant(int group, uint32_t index) const;
  size_t builtCount(int group) const;

  /// The texture on the active unit was uploaded converted, or is being replaced by a copy.
  void addConvertedCubeMap();
  void forgetConvertedCubeMap();
  bool isConverted(GLuint texture) const;

  /// Looks at an upload to level 0 of a 2D texture; `image` is the whole level-0 image, empty when it cannot be read.
  void matchFingerprint(std::span<const TextureFingerprint> table, GLenum target, GLint level, GLenum internalFormat,
                        GLsizei width, GLsizei height, bool compressed, GLenum format, GLenum type,
                        std::span<const uint8_t> image);
  /// Null when the texture was not recognised.
  const FingerprintRecord* fingerprintOf(GLuint texture) const;
  /// Stores the constants of the pending texture in the bound fragment program, once.
  void applyFingerprintConstants();

  // What the application last set, as the engine's hooks see it.
  std::array<Vec4, 256> vertexEnvironment{};
  std::array<Vec4, 256> fragmentEnvironment{};
  GLuint whiteTexture = 0;
  int activeUnit = 0;
  std::array<GLuint, context::kMaxTextureImageUnits> boundTexture{};
  /// The binding used a target other than GL_TEXTURE_2D.
  std::array<bool, context::kMaxTextureImageUnits> boundNon2D{};

  bool parametersChanged = false;
  /// 1 adds the fingerprint symbols to every variant; above 1 the selection looks for fingerprints.
  uint32_t fingerprintOption = 0;
  uint32_t variantCount = kMaxProgramVariants;
  bool unit0Converted = false;

  struct Pending {
    bool set = false;
    std::array<uint32_t, 2> indices{};
    GLuint texture = 0;
  } pending;

  // The choice of the last selection.
  bool swizzle = false;
  bool chosen = false;
  program::ProgramObject* chosenProgram = nullptr;

 private:
  GLuint activeTexture() const { return boundTexture[activeUnit]; }
  uint32_t computeIndex(int kind);

  const context::ContextLinks& context_;
  uint8_t builtKinds_ = 0;
  std::array<uint32_t, kVariantGroups> cachedIndex_{};
  std::array<std::vector<context::ObjectRef<program::ProgramObject>>, kVariantGroups> programs_;
  std::vector<GLuint> converted_;
  std::vector<FingerprintRecord> fingerprints_;
};

/// The group of a kind at selection: kinds 4 to 7 have their own, the others share group 0.
constexpr int VariantGroupOf(int kind) { return kind >= 4 && kind <= 7 ? kind - 3 : 0; }

}  // namespace vek::behaviour
