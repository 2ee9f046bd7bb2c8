/*
 * Loads vertex attributes from GPU memory into the input registers of the vertex core. decode
 * turns the fetch registers into a list of streams and refuses layouts that could not be read, and
 * fetch then walks that list for each batch of vertices. The list is the state between the two, so
 * decode must succeed before fetch is called, and again after the registers change. The checks in
 * decode are what let fetch use selects, element sizes and input numbers without testing them
 * again.
 */
#include "gpu/vorn/vertex/vertex_fetch.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace vek::gpu::vorn {
namespace {

namespace stream = reg::vertex_stream;
using yolt::DataFormat;

/// The most elements that the fetch registers have room for.
constexpr unsigned kMostElements = 2 * reg::kVertexArrayPairs;

// The flag tells decode to pass over the signed and normalized bits of the stream control, which
// matter to integer formats alone.
struct TypeFormat {
  DataFormat format;
  bool isFloat;
};

// The register value is cast unchecked, so it may match no enumerator; it then falls out of the
// switch as nullopt, and decode reports it.
std::optional<TypeFormat> FormatOf(uint32_t type) {
  switch (static_cast<stream::DataType>(type)) {
    case stream::DataType::Float1: return TypeFormat{DataFormat::X32Float, true};
    case stream::DataType::Float2: return TypeFormat{DataFormat::X32Y32Float, true};
    case stream::DataType::Float3: return TypeFormat{DataFormat::X32Y32Z32Float, true};
    case stream::DataType::Float4: return TypeFormat{DataFormat::X32Y32Z32W32Float, true};
    case stream::DataType::Bytes4: return TypeFormat{DataFormat::X8Y8Z8W8, false};
    case stream::DataType::Shorts2: return TypeFormat{DataFormat::X16Y16, false};
    case stream::DataType::Shorts4: return TypeFormat{DataFormat::X16Y16Z16W16, false};
    case stream::DataType::Halves2: return TypeFormat{DataFormat::X16Y16Float, true};
    case stream::DataType::Halves4: return TypeFormat{DataFormat::X16Y16Z16W16Float, true};
  }
  return std::nullopt;
}

// The mode counts only for signed normalized data. Data that is not normalized keeps its integer
// value as a float, signed or not, and the mode is ignored.
Numeric NumericOf(uint32_t control, uint32_t mode) {
  const bool isSigned = stream::Signed::get(control);
  if (!stream::Normalized::get(control)) return isSigned ? Numeric::Sscaled : Numeric::Uscaled;
  if (!isSigned) return Numeric::Unorm;
  return mode == stream::kSignedWithoutZero ? Numeric::SnormWithoutZero : Numeric::Snorm;
}

}  // namespace

bool VertexFetch::decode(Gpu& gpu, const RegisterFile& registers) {
  // Cleared before any check, so a refused layout does not leave the streams of the draw before
  // it. After a failure the list may hold the elements that came before the bad one.
  streams_.clear();
  const uint32_t count = registers[reg::kVertexFetchControl] & 31;
  if (count > kMostElements) {
    gpu.faults().record("a Vorn vertex fetch has %u elements, more than the %u that the unit has arrays for", count,
                        kMostElements);
    return false;
  }
  const uint32_t modes = registers[reg::kVertexStreamModes];
  for (unsigned s = 0; s < count; ++s) {
    // Two elements share each register, and the element number picks the half. Element 5 lies in
    // pair 2, so its control is read at offset 8 from the first register.
    const uint32_t control = stream::HalfOf(registers[reg::kVertexStreamControl + 4 * (s / 2)], s);
    const uint32_t components = stream::HalfOf(registers[reg::kVertexStreamComponents + 4 * (s / 2)], s);
    const uint32_t array = stream::HalfOf(registers[reg::kVertexArrayControl + reg::kVertexArrayStep * (s / 2)], s);
    const auto type = FormatOf(stream::Type::get(control));
    if (!type) {
      gpu.faults().record("Vorn vertex element %u has the data type %u, which the unit does not read", s,
                          stream::Type::get(control));
      return false;
    }
    // The numeric mode takes two bits per element, so element 3 has bits 6 and 7 of the modes. The
    // size is given in dwords and kept in bytes.
    FetchStream fetched{
        .address = GpuAddress{registers[stream::ArrayAddressRegister(s)]},
        .stride = stream::Stride::get(array),
        .bytes = 4 * stream::Dwords::get(array),
        .codec = ElementCodec(type->format, type->isFloat ? Numeric::Unorm : NumericOf(control, modes >> 2 * s & 3)),
        .selects = {static_cast<uint8_t>(stream::Select<0>::get(components)),
                    static_cast<uint8_t>(stream::Select<1>::get(components)),
                    static_cast<uint8_t>(stream::Select<2>::get(components)),
                    static_cast<uint8_t>(stream::Select<3>::get(components))},
        .writeMask = static_cast<uint8_t>(stream::WriteMask::get(components)),
        .input = static_cast<uint8_t>(stream::Input::get(control))};
    // With 6 and above refused, fetch can take whatever is neither a component nor 4 as the
    // constant 1.
    for (uint8_t select : fetched.selects) {
      if (select > 5) {
        gpu.faults().record("Vorn vertex element %u has the component select %u", s, select);
        return false;
      }
    }
    // The codec reads its own size from memory, while fetch checks bounds with the stream's size.
    // This test makes the second cover the first: a Float3 of 12 bytes needs at least 3 dwords.
    if (fetched.bytes < fetched.codec.bytes()) {
      gpu.faults().record("Vorn vertex element %u reads %u bytes of an element of %u", s, fetched.bytes,
                          fetched.codec.bytes());
      return false;
    }
    // The number becomes an array index in the core, which does not check it.
    if (fetched.input >= kVertexInputs) {
      gpu.faults().record("Vorn vertex element %u fills input %u of %u", s, fetched.input, kVertexInputs);
      return false;
    }
    streams_.push_back(fetched);
  }
  return true;
}

// The position of an index in the span is its lane, so the span must not be longer than a row has
// lanes. On failure, inputs that were already filled keep their new values.
bool VertexFetch::fetch(Gpu& gpu, std::span<const uint32_t> indices, VertexCore& core) const {
  for (size_t s = 0; s < streams_.size(); ++s) {
    const FetchStream& fetched = streams_[s];
    const std::span<const std::byte> memory = gpu.memory().from(fetched.address);
    LaneVector& input = core.input(fetched.input);
    // The range starts inverted, so the first vertex sets both ends, and an empty index list
    // leaves it empty with nothing to note.
    uint64_t firstRead = memory.size(), endOfReads = 0;
    for (size_t lane = 0; lane < indices.size(); ++lane) {
      // The product is taken in 64 bits, since a large index times the stride can pass 2^32. A
      // stride of 0 gives all vertices the same element.
      const uint64_t offset = uint64_t{indices[lane]} * fetched.stride;
      if (offset + fetched.bytes > memory.size()) {
        gpu.faults().record("Vorn vertex element %zu of vertex %u at 0x%" PRIx64 " lies outside GPU memory", s,
                            indices[lane], fetched.address + offset);
        return false;
      }
      firstRead = std::min(firstRead, offset);
      endOfReads = std::max(endOfReads, offset + fetched.bytes);
      const Float4 value = fetched.codec.decode(memory.data() + offset);
      for (unsigned c = 0; c < 4; ++c) {
        // A channel outside the write mask keeps what the input register held before.
        if ((fetched.writeMask >> c & 1) == 0) continue;
        const uint8_t select = fetched.selects[c];
        input[c][lane] = select < 4 ? value[select] : select == 4 ? 0.0f : 1.0f;
      }
    }
    // One range per stream covers the lowest to the highest byte read, gaps included. Indices 2
    // and 5 with stride 16 and 12 bytes each note the bytes from 32 up to 92.
    if (firstRead < endOfReads)
      gpu.noteRead(fetched.address + firstRead, memory.subspan(firstRead, endOfReads - firstRead), "a vertex fetch");
  }
  return true;
}

}  // namespace vek::gpu::vorn
