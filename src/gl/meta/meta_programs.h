#pragma once

#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/vec4.h"
#include "context/fwd.h"
#include "device/program/hw_program.h"
#include "device/resource/constant_array.h"

namespace vek::gl {

/// The fragment programs of the driver's own drawing. "Texel" is that of unit 0; p0, p1... are the parameters.
enum class MetaProgram : uint8_t {
  Copy,
  CopyVolumeSlice,
  CopyOpaque,
  /// p0.
  Constant,
  /// Texel * p0 + p1.
  ScaleAndBias,
  /// The mean of four texels, which lie (p0.x or p0.z, p0.y or p0.w) away.
  Average,
  /// The texel picks an entry of unit 1.
  Palette,
  /// p0 where the texel's red is at least a half; nothing elsewhere.
  Bitmap,
  /// Only those columns of the texture, half of whose width is p0.x.
  OddColumns,
  EvenColumns,
  /// Depth from the texel's blue and stencil from its alpha; colour outputs, if there are any, get p0.
  Depth,
  Stencil,
  DepthStencil,
  /// The texel's alpha, which holds a stencil index, as blue: where a colour view of a depth-stencil surface keeps
  /// the stencil byte.
  StencilAsBlue,
  /// Texel * p0 + unit 1's texel * p1.
  WeightedSum,
  /// One channel of the texel, with the other colours 0 and alpha 1.
  Red,
  Green,
  Blue,
  /// Three neighbouring single-channel texels, p0.x apart, as red, green and blue, and alpha 1. The texel of the
  /// coordinate is the middle one.
  GatherRgb,
  GatherBgr,
  /// The pixels of a rectangle, counted row by row, stand one after another in the rows of the texture. Coordinate 1
  /// gives the pixel; p0 is (rectangle width, index of the first pixel, 1 / texture width, texture width), p1 the
  /// reciprocal of the texture's size.
  Retile,
};
inline constexpr size_t kMetaProgramCount = static_cast<size_t>(MetaProgram::Retile) + 1;

/// Assembly text, or IL with one parameter, which is its constant 0.
using MetaSource = std::variant<std::string, std::vector<uint32_t>>;
/// Writes one member of a family of fragment programs.
using MetaProgramWriter = MetaSource (*)(uint32_t member);

/// A compiled program with its constants.
class LoadedProgram {
 public:
  /// Gives the program's local parameters, from 0 on, these values and makes it the bound render state's.
  void bind(device::HwContext& hw, std::span<const Vec4> parameters) const;

 private:
  friend class MetaProgramCache;
  struct Parameter {
    uint32_t index;
    uint32_t slot;
  };

  Ref<device::HwProgram> code_;
  Ref<device::ConstantArray> constants_;
  std::vector<Parameter> parameters_;
};

/// Compiles each program when it is first asked for. Null stands for a failure, which is tried again the next time.
class MetaProgramCache {
 public:
  explicit MetaProgramCache(const context::ContextLinks& context) : context_(context) {}

  /// The colour goes to each draw-buffer slot whose bit is set in `colorSlots`.
  const LoadedProgram* fragment(MetaProgram program, uint32_t colorSlots);
  /// With one colour output.
  const LoadedProgram* fragment(MetaProgramWriter write, uint32_t member);

  /// Its one input is (x, y, u, v): a corner in clip space and the same corner in the unit square. The position is
  /// (x, y, 0, 1) * p0 + p1, and texture coordinate n is (u, v, 0, 1) * p[2n + 2] + p[2n + 3].
  const LoadedProgram* vertex();
  /// Reads that input from stream 0.
  device::HwProgram* fetch();

  size_t size() const { return fragments_.size() + generated_.size(); }

 private:
  bool load(LoadedProgram& loaded, device::HwStage stage, const MetaSource& source, uint32_t colorSlots);

  const context::ContextLinks& context_;
  std::map<std::pair<MetaProgram, uint32_t>, LoadedProgram> fragments_;
  std::map<std::pair<MetaProgramWriter, uint32_t>, LoadedProgram> generated_;
  LoadedProgram vertex_;
  uint32_t vertexInput_ = 0;
  Ref<device::HwProgram> fetch_;
};

}  // namespace vek::gl
