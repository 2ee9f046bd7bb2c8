#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "base/flags.h"
#include "context/fwd.h"
#include "context/names/gl_object.h"
#include "gl/state/emulation/aux_texture.h"
#include "vek/gl.h"

namespace vek::gl {

class TextureObject;

/// What a draw needs beyond plain rasterisation.
enum class AuxUse : uint8_t {
  SmoothPoints = 1 << 0,
  SmoothLines = 1 << 1,
  WideLines = 1 << 2,
  LineStipple = 1 << 3,
  PolygonStipple = 1 << 4,
  // These two need no texture.
  PointSprites = 1 << 5,
  HardwareLineStipple = 1 << 6,
  /// With the polygon stipple: some faces are drawn as outlines or points, which the stipple leaves whole.
  OutlinedFaces = 1 << 7,
};
VEK_FLAGS(gl::AuxUse);

/// Sets the hardware up for points and lines, and draws what it cannot do by itself through a texture that the
/// fragment program samples. All of it depends on the primitive, so it is decided at the draw.
class AuxTextureBinding {
 public:
  explicit AuxTextureBinding(GLStateRecord& state);
  ~AuxTextureBinding();
  void release();

  /// Serves `PuntUpdate::AuxTexture`, ahead of the programs. The request stays while another primitive may need
  /// something else.
  void update(GLenum primitive);
  /// Some state of points, lines or stipples has changed.
  void markChanged();
  void noteLineStippleToggled();
  /// The fragment program in use reads the texture through `sampler`, with the coordinates of `coordUnit`.
  void configure(int sampler, int coordUnit);
  /// The fragment program in use reads its own varyings from these coordinate sets, which sprites leave as they are.
  void keepVaryings(uint32_t sets);

  /// The size that the GPU is given for a smooth point, which takes the room of its soft edges; nothing where each
  /// vertex has its own.
  std::optional<float> smoothPointSize() const;
  /// The texture whose point slice shades a smooth point of the current state, as far as its point slice goes.
  gl::AuxTextureKey smoothPointKey() const;
  /// The width that the GPU is given for a smooth line, which takes the room of its soft edges.
  float smoothLineWidth() const;
  /// How wide the GPU draws a smooth line of that width: a whole number of pixels along its minor axis.
  float drawnLineWidth() const;
  /// What the emulation's fragment program scales the coordinate across a smooth line by about its middle, besides the
  /// line's angle: the width that the GPU draws over the width that it is given. The program's constant and the
  /// software renderer's lines in a GPU's frame both take it from here.
  float smoothLineWidthFactor() const;
  /// The texture whose line slice shades a smooth line of the current state, as far as its line slice goes.
  gl::AuxTextureKey smoothLineKey() const;
  /// Whether lines are drawn with a stipple, or with a pattern of the emulation texture that runs along them.
  bool patternsLines() const { return lineUses().any(); }
  /// Whether the GPU's draws of lines go to the processor's vertex path, which draws each segment as a quad whose
  /// corners carry the coordinates at which the fragment program reads the line slice, and kills where it is empty.
  bool drawsLinesAsQuads() const;
  /// The texture that the GPU's draws of lines read in the current state.
  gl::AuxTextureKey lineKey() const { return makeKey(lineUses()); }

 private:
  struct CacheEntry {
    gl::AuxTextureKey key;
    context::ObjectRef<TextureObject> texture;
  };
  struct PointSettings {
    float size, min, max;
    bool operator==(const PointSettings&) const = default;
  };

  Flags<gl::AuxUse> lineUses() const;
  Flags<gl::AuxUse> pointUses() const;
  Flags<gl::AuxUse> usesOf(GLenum primitive) const;
  bool dependsOnPrimitive() const;
  PointSettings pointSettings() const;
  PointSettings pointSettingsOf(bool smooth, bool sprites) const;
  float lineWidth(Flags<gl::AuxUse> uses) const;
  gl::AuxTextureKey makeKey(Flags<gl::AuxUse> uses) const;
  void selectTexture(const gl::AuxTextureKey& key);
  void lendTexture();
  void sendPointsAndLines();
  void sendCoordinates();

  gl::GLStateRecord& state_;
  Flags<gl::AuxUse> uses_;
  bool changed_ = true;
  int stippleToggles_ = 0;
  int sampler_ = 0;
  int coordUnit_ = 0;
  uint32_t varyingSets_ = 0;
  /// The newest last.
  std::deque<CacheEntry> cache_;
  std::optional<CacheEntry> current_;

  // As the hardware has them.
  std::optional<PointSettings> sentPoints_;
  float sentLineWidth_ = 0;
  uint32_t sentCoordReplace_ = 0;
  Flags<gl::AuxUse> sentUses_;
};

}  // namespace vek::gl
