// Texture lookups of a vertex program: nearest-texel sampling of images that the caller lends for each lookup.
#include <cmath>
#include <cstring>

#include "jit/interp/lane_access.h"
#include "jit/run_record.h"
#include "jit/state.h"

namespace vek::jit::interp {
namespace {

using il::Opcode;

float Channel(uint32_t texel, unsigned shift) { return static_cast<float>(texel >> shift & 0xFF) * (1.0f / 255.0f); }

std::array<float, 4> UnpackArgb8(uint32_t texel) {
  return {Channel(texel, 16), Channel(texel, 8), Channel(texel, 0), Channel(texel, 24)};
}

int32_t WrapCoordinate(int32_t i, JitWrap mode, int32_t last, bool& border) {
  if (i >= 0 && i <= last) return i;
  const int32_t size = last + 1;
  switch (mode) {
    case JitWrap::Repeat: return ((i % size) + size) % size;
    case JitWrap::Mirror: {
      const int32_t j = i < 0 ? -1 - i : i;
      const int32_t q = j / size, r = j % size;
      return q % 2 ? last - r : r;
    }
    case JitWrap::Clamp: return i < 0 ? 0 : last;
    case JitWrap::Border: border = true; return i;
    case JitWrap::MirrorOnce: {
      const int32_t j = i < 0 ? -1 - i : i;
      return j > last ? last : j;
    }
  }
  return i;
}

/// The face of a cube that a direction points at, and the coordinates on it.
unsigned CubeFace(float x, float y, float z, float& s, float& t) {
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  unsigned face;
  if (az >= ay && az >= ax) {
    face = z > 0 ? 4 : 5;
    s = (z > 0 ? x : -x) / az;
    t = -y / az;
  } else if (ay >= ax) {
    face = y > 0 ? 2 : 3;
    s = x / ay;
    t = (y > 0 ? z : -z) / ay;
  } else {
    face = x > 0 ? 0 : 1;
    s = (x > 0 ? -z : z) / ax;
    t = -y / ax;
  }
  s = (s + 1.0f) * 0.5f;
  t = (t + 1.0f) * 0.5f;
  return face;
}

/// With `texelCoordinates`, a coordinate counts texels of the image; else it spans the image from 0 to 1.
std::array<float, 4> SampleLane(const JitRunRecord& record, unsigned unit, std::array<float, 4> coordinate,
                                std::optional<float> explicitLevel, float bias, bool texelCoordinates) {
  std::array<float, 4> result{0, 0, 0, 1};
  const JitSampler& sampler = record.samplers[unit];
  const uint32_t dimension = record.textureDimension[unit];
  if (!sampler.texture || dimension < 1 || dimension > 4 || !record.acquireImage) return result;
  float level = sampler.levelFromCoordinate ? coordinate[3] + sampler.levelBias : 0.0f;
  level += bias;
  if (!(level >= static_cast<float>(sampler.lowestLevel))) level = static_cast<float>(sampler.lowestLevel);
  // A level that the program names goes to the image's owner as it is: the texture's and the unit's bias are added
  // to it there, and a level below the lowest one still counts against them.
  if (explicitLevel) level = *explicitLevel;
  unsigned face = 0;
  if (dimension == 4) {
    face = CubeFace(coordinate[0], coordinate[1], coordinate[2], coordinate[0], coordinate[1]);
    coordinate[2] = 0;
  }
  JitTextureImage image;
  record.acquireImage(sampler.texture, face, level, image);
  if (!image.data) return result;
  const unsigned axes = dimension == 4 ? 2 : dimension;
  const std::array<uint32_t, 3> sizes{image.width, image.height, image.depth};
  std::array<int32_t, 3> at{};
  bool border = false;
  for (unsigned axis = 0; axis < axes; ++axis) {
    // The texel that covers a coordinate is the one whose left edge is at or below it, also under 0.
    const float scaled =
        std::floor(texelCoordinates ? coordinate[axis] : static_cast<float>(sizes[axis]) * coordinate[axis]);
    const int32_t covering = scaled >= 2147483520.0f    ? INT32_MAX
                             : scaled <= -2147483520.0f ? INT32_MIN + 1
                             : scaled == scaled         ? static_cast<int32_t>(scaled)
                                                        : 0;
    at[axis] =
        sizes[axis] ? WrapCoordinate(covering, sampler.wrap[axis], static_cast<int32_t>(sizes[axis]) - 1, border) : 0;
    // A mode that leaves an index outside its image reads the border.
    border |= at[axis] < 0 || at[axis] >= static_cast<int32_t>(sizes[axis]);
  }
  if (border) {
    result = UnpackArgb8(sampler.borderColor);
  } else {
    const std::byte* texel = image.data + size_t(at[1]) * image.rowPitch + size_t(at[2]) * image.slicePitch +
                             size_t(at[0]) * image.texelBytes;
    switch (image.format) {
      case JitTextureImage::Format::Float1:
        std::memcpy(result.data(), texel, 4);
        result[1] = result[2] = result[3] = 1.0f;
        break;
      case JitTextureImage::Format::Float4: std::memcpy(result.data(), texel, 16); break;
      case JitTextureImage::Format::Argb8: {
        uint32_t word;
        std::memcpy(&word, texel, 4);
        result = UnpackArgb8(word);
        break;
      }
      case JitTextureImage::Format::Byte1:
        result.fill(static_cast<float>(static_cast<uint8_t>(*texel)) * (1.0f / 255.0f));
        break;
    }
  }
  if (record.releaseImage) record.releaseImage(image);
  return result;
}

/// `sample`, `sample_lb` (b.w the bias or the level) and `sample_grad`, which samples the base level.
IlFlow Sample(IlInterpreter& in, const IlInstruction& ins) {
  const auto control = il::SampleControl::from(ins.control);
  const SourceValues a = FetchSource(in, ins, 0);
  SourceValues b{};
  if (ins.opcode == Opcode::SampleLodBias) b = FetchSource(in, ins, 1);
  const JitRunRecord& record = *in.state->runRecord[in.bank];
  std::array<std::array<float, 4>, kLanes> texels;
  for (unsigned l = 0; l < kLanes; ++l) {
    const std::array<float, 4> coordinate{F(a[0][l]), F(a[1][l]), F(a[2][l]), F(a[3][l])};
    std::optional<float> level;
    float bias = 0;
    if (ins.opcode == Opcode::SampleLodBias) {
      if (control.explicitLod) {
        level = F(b[3][l]);
      } else {
        bias = F(b[3][l]);
      }
    }
    if (ins.opcode == Opcode::SampleGrad) level = 0.0f;
    texels[l] = control.unit < kVertexTextureUnits ? SampleLane(record, control.unit, coordinate, level, bias,
                                                                (ins.control & kSampleTexelCoordinates) != 0)
                                                   : std::array<float, 4>{0, 0, 0, 1};
  }
  return StoreComponents(in, ins, [&](unsigned c) -> std::optional<Lanes> {
    Lanes out;
    for (unsigned l = 0; l < kLanes; ++l) out[l] = B(texels[l][c]);
    return out;
  });
}

}  // namespace

void InstallTextureHandlers(IlInterpreter& interpreter) {
  for (Opcode opcode : {Opcode::Sample, Opcode::SampleLodBias, Opcode::SampleGrad})
    interpreter.handlers[static_cast<unsigned>(opcode)] = Sample;
}

}  // namespace vek::jit::interp
