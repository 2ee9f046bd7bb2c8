#pragma once

// The commands whose memory travels with them: the matrices, the parameter vectors, list names and buffer data.

#include <cstring>
#include <type_traits>

#include "context/table/element_counts.h"
#include "context/thread_binding.h"
#include "mt/decoders.h"
#include "mt/drain.h"

namespace vek::mt {

/// The scalar parameters of glLight and glLightModel; any other name that is not a vector takes the synchronous path.
constexpr bool IsLightScalar(context::Slot slot, GLenum pname) {
  if (slot == context::Slot::LightModelfv)
    return pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE ||
           pname == GL_LIGHT_MODEL_COLOR_CONTROL;
  return pname == GL_SPOT_EXPONENT || pname == GL_SPOT_CUTOFF || pname == GL_CONSTANT_ATTENUATION ||
         pname == GL_LINEAR_ATTENUATION || pname == GL_QUADRATIC_ATTENUATION;
}

/// The bytes of one index of glDrawElements; 0 for a type that it does not take.
constexpr size_t IndexBytes(GLenum type) {
  return type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
}

/// The bytes that the call's pointer leads to, or -1 when the call must run synchronously: the extent is unknown, or
/// a size is negative.
template <context::Slot S, class Element, class... A>
int64_t MarshalledBytes(const MtQueue& queue, A... a) {
  using enum context::Slot;
  if constexpr (S == BufferData) {
    const GLsizeiptr size = context::Nth<1>(a...);
    return size < 0 ? -1 : context::Nth<2>(a...) ? size : 0;
  } else if constexpr (S == BufferSubData) {
    const GLsizeiptr size = context::Nth<2>(a...);
    return size < 0 ? -1 : size;
  } else if constexpr (S == CompressedTexSubImage2D) {
    // While a buffer may be bound to the unpack target, the pointer may be an offset into it.
    const GLsizei size = context::Nth<7>(a...);
    return size < 0 || queue.unpackBufferSeen ? -1 : size;
  } else if constexpr (S == DrawElements) {
    const GLsizei count = context::Nth<1>(a...);
    const size_t size = IndexBytes(context::Nth<2>(a...));
    return count < 0 || size == 0 ? -1 : int64_t{count} * static_cast<int64_t>(size);
  } else if constexpr (S == CallLists) {
    // A type that names no lists reads nothing; the real command reports it.
    return context::ListNameBytes(context::Nth<1>(a...)) == 0 ? -1 : context::ElementsByArguments<S>(a...);
  } else {
    if constexpr (S == Lightfv || S == LightModelfv) {
      const GLenum pname = context::FromEnd<1>(a...);
      if (context::ParameterSize(S, pname) == 1 && !IsLightScalar(S, pname)) return -1;
    }
    return context::ElementsByArguments<S>(a...) * int64_t{sizeof(Element)};
  }
}

/// Whether a record and its data fit one packet, also in an empty segment.
inline bool FitsOnePacket(const MtQueue& queue, size_t recordBytes, int64_t dataBytes) {
  if (dataBytes > queue.maxArgumentBytes - static_cast<int64_t>(recordBytes)) return false;
  const size_t total = PacketBytes(recordBytes) + RoundToPacket(static_cast<size_t>(dataBytes));
  return total + kPreambleBytes <= queue.shared.segmentSize - kSegmentTail;
}

/// Copies the memory that the call reads into its packet, whose decoder hands the copy to the real command. Data too
/// large for one packet, or of unknown extent, drains the queue and runs the command here instead.
template <context::Slot S, class Signature = context::SignatureOf<S>>
struct Marshaller;

template <context::Slot S, class... A>
struct Marshaller<S, void(A...)> {
  using Record = std::tuple<A...>;
  static constexpr size_t kData = [] {
    constexpr bool pointers[] = {std::is_pointer_v<A>...};
    size_t index = 0;
    for (size_t i = 0; i < sizeof...(A); ++i)
      if (pointers[i]) index = i;
    return index;
  }();
  static_assert((size_t{std::is_pointer_v<A>} + ...) == 1, "a marshalled command reads one block of memory");
  using Pointer = std::tuple_element_t<kData, Record>;
  using Element = std::conditional_t<std::is_void_v<std::remove_pointer_t<Pointer>>, std::byte,
                                     std::remove_cv_t<std::remove_pointer_t<Pointer>>>;
  static constexpr size_t kRecordBytes = RoundToPacket(sizeof(Record));

  static void call(A... a) {
    gl::DriverContext& context = *context::tBinding.context;
    MtQueue& queue = *context.queue;
    const int64_t bytes = MarshalledBytes<S, Element>(queue, a...);
    const void* data = std::get<kData>(std::tie(a...));
    if (bytes < 0 || (bytes > 0 && !data) || !FitsOnePacket(queue, sizeof(Record), bytes)) {
      QueueKickWorker(queue);
      return context::Call<S>(context.dispatch.currentEntries(), a...);
    }
    const size_t total = sizeof(MtPacket) + kRecordBytes + RoundToPacket(static_cast<size_t>(bytes));
    std::byte* body = WriteHeader(BeginPacket(queue, total), &run, total);
    new (body) Record(a...);
    if (bytes > 0) std::memcpy(body + kRecordBytes, data, static_cast<size_t>(bytes));
    PublishPacket(queue, total);
  }

  static void run(gl::DriverContext& context, const MtPacket& packet) {
    Record record = RecordOf<Record>(packet);
    const bool copied = packet.size > sizeof(MtPacket) + kRecordBytes;
    std::get<kData>(record) = copied ? reinterpret_cast<Pointer>(packet.body() + kRecordBytes) : nullptr;
    std::apply([&](A... values) { context::Call<S>(context.dispatch.currentEntries(), values...); }, record);
  }
};

}  // namespace vek::mt
