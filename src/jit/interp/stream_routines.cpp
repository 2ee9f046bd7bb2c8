// Vertex inputs into their registers before a batch runs, and outputs from their registers after it, with the clip
// codes of the position.
#include <cstring>

#include "base/half.h"
#include "jit/interp/lane_access.h"
#include "jit/run_record.h"
#include "jit/state.h"

namespace vek::jit::interp {
namespace {

JitRunRecord& Record(const IlInterpreter& in) { return *in.state->runRecord[in.bank]; }

template <class T>
T Load(const std::byte* at) {
  // Stream offsets and strides can put an element at any byte address, so the value is copied out
  // rather than read through a cast pointer.
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

/// Component c of one element, as a float; a component the format lacks is 0.0, or 1.0 for w.
float Convert(const VertexFetchFormat& format, const std::byte* element, unsigned c) {
  if (c >= format.components) return c == 3 ? 1.0f : 0.0f;
  switch (format.element) {
    case FetchElement::Float: return Load<float>(element + 4 * c);
    case FetchElement::Half: return HalfToFloat(Load<uint16_t>(element + 2 * c));
    case FetchElement::BgraColor: {
      // The first byte in memory is blue, so x comes from byte 2 and z from byte 0: bytes 10 20 30
      // 255 give x = 30/255 and w = 1.0.
      constexpr unsigned kByteOf[] = {2, 1, 0, 3};
      return static_cast<float>(static_cast<uint8_t>(element[kByteOf[c]])) * (1.0f / 255.0f);
    }
    case FetchElement::Packed1010: {
      // Component c takes the ten bits from bit 10 * c on, so y is bits 10 to 19. Unsigned fields
      // come out as whole numbers, 0 to 1023, while signed ones are divided by 511, which takes
      // -512 slightly below -1.
      const uint32_t field = Load<uint32_t>(element) >> (10 * c) & 0x3FF;
      if (!format.isSigned) return static_cast<float>(field);
      return static_cast<float>(SignExtend(field, 10)) * (1.0f / 511.0f);
    }
    case FetchElement::Integer: {
      const std::byte* at = element + format.width * c;
      const unsigned bits = 8 * format.width;
      uint32_t raw = format.width == 1   ? Load<uint8_t>(at)
                     : format.width == 2 ? Load<uint16_t>(at)
                                         : Load<uint32_t>(at);
      // The shift is done in 64 bits because `bits` can be 32, and doubles hold every 32-bit
      // integer exactly until the final narrowing. For one byte the scale is 1/255.
      const double scale = format.normalized ? 1.0 / (static_cast<double>(uint64_t{1} << bits) - 1.0) : 1.0;
      if (format.isSigned) {
        // With 8 bits, -128 becomes -255/255 = -1 and 127 becomes 255/255 = 1, while 0 becomes
        // 1/255 and not 0.
        const double value = bits == 32 ? static_cast<int32_t>(raw) : SignExtend(raw, bits);
        // GL's rule for signed normalised values: (2c + 1) / (2^b - 1).
        return static_cast<float>(format.normalized ? (2 * value + 1) * scale : value);
      }
      return static_cast<float>(raw * scale);
    }
    case FetchElement::None: break;
  }
  return 0.0f;
}

void FetchInput(IlInterpreter& in, const AttribFetch& input) {
  const JitRunRecord& record = Record(in);
  // The mask and the remainder keep the index inside the table whatever the format word holds.
  const VertexFetchFormat& format = kVertexFetchFormats[(input.format & kFetchFormatMask) % kVertexFetchFormatCount];
  for (unsigned c = 0; c < 4; ++c) {
    if (!(input.components >> c & 1)) continue;
    for (unsigned l = 0; l < kLanes; ++l) {
      uint32_t* at = LaneAddress(in, input.dest, c, l);
      if (!at) break;
      // An input whose stream has no memory gets the default (0, 0, 0, 1). A fill of One puts 1.0
      // in each component asked for, w or not.
      if (input.fill != JitFill::Stream || !record.inputs[input.stream]) {
        *at = input.fill == JitFill::One || (input.fill == JitFill::Stream && c == 3) ? kOneBits : 0;
        continue;
      }
      // Lane l reads l strides on from the stream's pointer: with offset 12 and stride 32, lane 2
      // starts at byte 76.
      const std::byte* element =
          record.inputs[input.stream] + input.offset + size_t{l} * record.inputStride[input.stream];
      *at = B(Convert(format, element, c));
    }
  }
}

// Null when the stream has no memory, on which the writers skip the store.
std::byte* OutputElement(const IlInterpreter& in, const JitOutputRecord& output, unsigned l) {
  const JitRunRecord& record = Record(in);
  std::byte* base = record.outputs[output.stream % kStreamSlots];
  return base ? base + output.offset + size_t{l} * record.outputStride[output.stream % kStreamSlots] : nullptr;
}

/// Sets the register's component to the fill value; true when nothing goes to the stream.
bool Filled(IlInterpreter& in, const JitOutputRecord& output, unsigned c) {
  // A fill changes the register alone and leaves the stream's memory as it was. It covers all
  // lanes, where the stream writes stop at `validLanes`.
  if (output.fill == JitFill::Stream) return false;
  for (unsigned l = 0; l < kLanes; ++l) {
    if (uint32_t* at = LaneAddress(in, output.source, c, l)) *at = output.fill == JitFill::One ? kOneBits : 0;
  }
  return true;
}

/// Bytes x, y, z and w in memory order, each the value clamped to [0, 1] and rounded to 255ths.
void WriteColor(IlInterpreter& in, const JitOutputRecord& output) {
  for (unsigned c = 0; c < 4; ++c) {
    // The mask is tested first, so a component outside it has neither its register filled nor its
    // bytes written.
    if (!(output.components >> c & 1) || Filled(in, output, c)) continue;
    for (unsigned l = 0; l < in.validLanes; ++l) {
      std::byte* element = OutputElement(in, output, l);
      if (!element) break;
      float v = F(ReadLane(in, output.source, c, l));
      // NaN fails the first comparison and becomes 0. The clamp must come before the integer
      // conversion, which is undefined for NaN and for values out of range.
      v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
      // Adding a half before the cut rounds to nearest: 0.5 gives 127.5 + 0.5, stored as 128.
      element[c] = static_cast<std::byte>(static_cast<uint32_t>(v * 255.0f + 0.5f) & 0xFF);
    }
  }
}

void WriteFloats(IlInterpreter& in, const JitOutputRecord& output) {
  for (unsigned c = 0; c < 4; ++c) {
    if (!(output.components >> c & 1) || Filled(in, output, c)) continue;
    for (unsigned l = 0; l < in.validLanes; ++l) {
      std::byte* element = OutputElement(in, output, l);
      if (!element) break;
      // The lane's bits are copied unconverted, so NaNs and negative zeros reach the stream
      // unchanged.
      const uint32_t bits = ReadLane(in, output.source, c, l);
      std::memcpy(element + 4 * c, &bits, 4);
    }
  }
}

bool Below(float value) { return value < 0.0f; }
uint32_t Bit(bool on, JitClipBit bit) { return on ? uint32_t{bit} : 0u; }

/// Writes the position and works out its clip codes against the frustum, the guard band and the user planes.
void WritePosition(IlInterpreter& in, const JitOutputRecord& output) {
  JitRunRecord& record = Record(in);
  uint32_t* codes = record.vertexFlags;
  std::array<uint32_t, kLanes> code{};
  // The tests of x, y and z all need w, so it is read for every lane up front, before a fill can
  // replace the register's w.
  for (unsigned l = 0; l < kLanes; ++l) in.positionW[l] = ReadLane(in, output.source, 3, l);
  const uint32_t planes = record.planeCount < kMaxUserPlanes ? record.planeCount : kMaxUserPlanes;
  // Each distance is a dot product summed up component by component in the loop below. A component
  // that is masked off or filled adds nothing to it and stays 0 in `position`.
  std::array<std::array<float, kLanes>, kMaxUserPlanes> distance{};
  std::array<std::array<float, kLanes>, 4> position{};
  for (unsigned c = 0; c < 4; ++c) {
    if (!(output.components >> c & 1) || Filled(in, output, c)) continue;
    for (unsigned l = 0; l < kLanes; ++l) {
      const float p = F(ReadLane(in, output.source, c, l)), w = F(in.positionW[l]);
      position[c][l] = p;
      const auto& g = record.viewport;
      switch (c) {
        case 0:
          // Both guard tests have the form factor * p > w, so the factor's sign decides which side
          // it guards: with factor -0.5, x = -5 and w = 2, 2.5 > 2 sets the bit. A NaN sets none
          // of these bits.
          code[l] |= Bit(p < -w, kClipFrustumLeft) | Bit(p > w, kClipFrustumRight) |
                     Bit(g[kGuardFactor0][l] * p > w, kClipGuardLeft) |
                     Bit(g[kGuardFactor1][l] * p > w, kClipGuardRight);
          break;
        case 1:
          code[l] |= Bit(p < -w, kClipFrustumBottom) | Bit(p > w, kClipFrustumTop) |
                     Bit(g[kGuardFactor2][l] * p > w, kClipGuardBottom) |
                     Bit(g[kGuardFactor3][l] * p > w, kClipGuardTop);
          break;
        case 2: code[l] |= Bit(p < -w, kClipNear) | Bit(p > w, kClipFar); break;
        default: break;
      }
      for (unsigned i = 0; i < planes; ++i) distance[i][l] += record.planes[i][c][l] * p;
      if (l < in.validLanes) {
        if (std::byte* element = OutputElement(in, output, l)) std::memcpy(element + 4 * c, &p, 4);
      }
    }
  }
  // The lanes past `validLanes` were computed too but hold no vertex of the batch, so they must
  // stay out of the codes, the summaries and the bounds.
  for (unsigned l = 0; l < in.validLanes; ++l) {
    // A vertex exactly on a plane has distance 0 and counts as inside. Plane i sets the bit i
    // places above `kClipUserPlane0`.
    for (unsigned i = 0; i < planes; ++i) code[l] |= Below(distance[i][l]) ? uint32_t{kClipUserPlane0} << i : 0u;
    if (codes) codes[l] = code[l];
    // A bit survives in `clipAnd` only if each vertex folded into that lane had it; `clipOr`
    // collects the bits that at least one had. Both build on what the record already holds.
    record.clipAnd[l] &= code[l];
    record.clipOr[l] |= code[l];
    if (record.runFlags & kRunGatherBounds) {
      for (unsigned axis = 0; axis < 3; ++axis) {
        const float v = position[axis][l];
        // Entries 0 to 2 keep the smallest x, y and z per lane, and 3 to 5 the largest, before any
        // division by w. The negated comparisons also store v when either side is NaN, which v <
        // bound would not.
        if (!(record.bounds[axis][l] < v)) record.bounds[axis][l] = v;
        if (!(record.bounds[axis + 3][l] > v)) record.bounds[axis + 3][l] = v;
      }
    }
  }
}

void WriteNothing(IlInterpreter&, const JitOutputRecord&) {}

}  // namespace

void InstallStreamRoutines(IlInterpreter& interpreter) {
  for (unsigned format = 0; format < kVertexFetchFormatCount; ++format) {
    // One routine serves all formats because `FetchInput` looks the format up again on each call.
    // Entries without an element type keep what they held.
    if (kVertexFetchFormats[format].element != FetchElement::None) interpreter.inputFetch[format] = FetchInput;
  }
  // Default-value inputs carry format 0.
  interpreter.inputFetch[0] = FetchInput;
  interpreter.outputWrite[static_cast<unsigned>(JitOutputKind::Color)] = WriteColor;
  interpreter.outputWrite[static_cast<unsigned>(JitOutputKind::Float)] = WriteFloats;
  interpreter.outputWrite[static_cast<unsigned>(JitOutputKind::Position)] = WritePosition;
  interpreter.outputWrite[static_cast<unsigned>(JitOutputKind::Nothing)] = WriteNothing;
}

}  // namespace vek::jit::interp
