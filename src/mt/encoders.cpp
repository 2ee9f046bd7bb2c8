#include "mt/encoders.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/dispatch/dispatch_state.h"
#include "context/driver_context.h"
#include "context/thread_binding.h"
#include "gl/table/command.h"
#include "mt/decoders.h"
#include "mt/drain.h"
#include "mt/marshallers.h"
#include "mt/ring.h"
#include "mt/slot_kinds.h"

namespace vek {
namespace {

using enum Slot;

// The kinds agree with what each range of slots is known to hold.
static_assert(CountKinds(MtSlotKind::ByValue, 0, 93) == 48 && CountKinds(MtSlotKind::VForm, 0, 93) == 42 &&
              CountKinds(MtSlotKind::Synchronous, 0, 93) == 3 && CountKinds(MtSlotKind::Marshaller, 0, 93) == 1);
static_assert(CountKinds(MtSlotKind::ByValue, 94, 335) == 133 && CountKinds(MtSlotKind::VForm, 94, 335) == 33 &&
              CountKinds(MtSlotKind::Synchronous, 94, 335) == 62 && CountKinds(MtSlotKind::Marshaller, 94, 335) == 14);
static_assert(CountKinds(MtSlotKind::ByValue, 336, 496) == 60 && CountKinds(MtSlotKind::VForm, 336, 496) == 34 &&
              CountKinds(MtSlotKind::Synchronous, 336, 496) == 64 && CountKinds(MtSlotKind::Marshaller, 336, 496) == 3);
static_assert(CountKinds(MtSlotKind::ByValue, 497, 688) == 67 && CountKinds(MtSlotKind::VForm, 497, 688) == 17 &&
              CountKinds(MtSlotKind::Synchronous, 497, 688) == 106 &&
              CountKinds(MtSlotKind::Marshaller, 497, 688) == 2);

template <Slot S>
constexpr Slot kDecodedSlot = MtKindOf(S) == MtSlotKind::VForm ? DecoderSlotOf(S) : S;

/// Turns a call into a packet of its by-value command, which the worker runs later with the same values.
template <Slot S, class Signature = SignatureOf<S>>
struct AsyncEncoder;

template <Slot S, class... A>
struct AsyncEncoder<S, void(A...)> {
  static constexpr Slot kDecoded = kDecodedSlot<S>;
  using Record = ArgumentRecord<kDecoded>;
  static constexpr size_t kBytes = PacketBytes(sizeof(Record));
  /// The values that come before the arrays of a v-form, and how many each array holds.
  static constexpr size_t kLeading = (size_t{!std::is_pointer_v<A>} + ... + 0);
  static constexpr size_t kArrays = sizeof...(A) - kLeading;
  static constexpr size_t kPerArray = kArrays ? (std::tuple_size_v<Record> - kLeading) / kArrays : 0;

  template <size_t I>
  static constexpr bool ElementFits() {
    using Argument = std::tuple_element_t < I<kLeading ? I : kLeading + (I - kLeading) / kPerArray, std::tuple<A...>>;
    using Value = std::conditional_t < I<kLeading, Argument, std::remove_cv_t<std::remove_pointer_t<Argument>>>;
    return std::is_same_v<Value, std::tuple_element_t<I, Record>>;
  }

  static constexpr bool FormsMatch() {
    if constexpr (kDecoded == S) {
      return true;
    } else {
      constexpr bool leadingFirst = [] {
        constexpr bool pointers[] = {std::is_pointer_v<A>...};
        for (size_t i = 0; i < sizeof...(A); ++i)
          if (pointers[i] != (i >= kLeading)) return false;
        return true;
      }();
      return leadingFirst && kArrays > 0 && kPerArray == size_t(VectorSizeOf(S)) &&
             kLeading + kArrays * kPerArray == std::tuple_size_v<Record>&&[]<size_t... I>(std::index_sequence<I...>) {
        return (ElementFits<I>() && ...);
      }
      (std::make_index_sequence<std::tuple_size_v<Record>>());
    }
  }
  static_assert(FormsMatch(), "a v-form's command takes the values of its arrays, after the same leading arguments");

  template <size_t I>
  static auto Element(const std::tuple<A...>& arguments) {
    if constexpr (I < kLeading) {
      return std::get<I>(arguments);
    } else {
      return std::get<kLeading + (I - kLeading) / kPerArray>(arguments)[(I - kLeading) % kPerArray];
    }
  }

  static void call(A... a) {
    MtQueue& queue = *tBinding.context->queue;
    std::byte* body = WriteHeader(BeginPacket(queue, kBytes), &Decoder<kDecoded>::run, kBytes);
    if constexpr (kDecoded == S) {
      new (body) Record(a...);
    } else {
      // The caller's arrays are read now and never again.
      const std::tuple<A...> arguments(a...);
      [&]<size_t... I>(std::index_sequence<I...>) { new (body) Record(Element<I>(arguments)...); }
      (std::make_index_sequence<std::tuple_size_v<Record>>());
    }
    PublishPacket(queue, kBytes);
  }
};

/// Drains the queue and runs the command here, so that its answer, or its use of the caller's memory, is done when it
/// returns. The entries are looked up after the drain: the worker may have changed them.
template <Slot S, class Signature = SignatureOf<S>>
struct SyncEncoder;

template <Slot S, class R, class... A>
struct SyncEncoder<S, R(A...)> {
  static R call(A... a) {
    DriverContext& context = *tBinding.context;
    QueueKickWorker(*context.queue);
    return Call<S>(context.dispatch.currentEntries(), a...);
  }
};

/// Image data may be an offset into a buffer once one is bound to the unpack target.
void BindBufferEncoder(GLenum target, GLuint buffer) {
  if (target == GL_PIXEL_UNPACK_BUFFER && buffer != 0) tBinding.context->queue->unpackBufferSeen = true;
  AsyncEncoder<BindBuffer>::call(target, buffer);
}

/// Runs at once, since the worker would read the client arrays after the call has returned; and the element is made a
/// vertex at once, where glEnd would otherwise read the arrays to draw the collected elements.
// PENDING(mt): queued while the client-array shadow shows every array that it reads in a buffer or copied
void ArrayElementEncoder(GLint index) {
  DriverContext& context = *tBinding.context;
  SyncEncoder<ArrayElement>::call(index);
  context.batch.replayElements();
}

template <Slot S>
EntryFunction QueueEntry() {
  constexpr MtSlotKind kKind = MtKindOf(S);
  if constexpr (S == BindBuffer) {
    return EraseEntry<S>(&BindBufferEncoder);
  } else if constexpr (S == ArrayElement) {
    return EraseEntry<S>(&ArrayElementEncoder);
  } else if constexpr (kKind == MtSlotKind::ByValue || kKind == MtSlotKind::VForm) {
    return EraseEntry<S>(&AsyncEncoder<S>::call);
  } else if constexpr (kKind == MtSlotKind::Marshaller) {
    return EraseEntry<S>(&Marshaller<S>::call);
  } else {
    return EraseEntry<S>(&SyncEncoder<S>::call);
  }
}

void NoOpFinish() {}

/// glGetError that answers only while nothing is pending, and never drains.
GLenum ErrorWhenDrained() {
  DriverContext& context = *tBinding.context;
  if (!context.queue->writer.drained.load(std::memory_order_relaxed)) return GL_NO_ERROR;
  return Call<GetError>(context.dispatch.currentEntries());
}

}  // namespace

std::span<const DispatchPair> QueueTemplate() {
  static const std::vector<DispatchPair> pairs = []<size_t... I>(std::index_sequence<I...>) {
    return std::vector<DispatchPair>{{Slot{I}, QueueEntry<Slot{I}>()}...};
  }
  (std::make_index_sequence<kSlotCount>());
  return pairs;
}

void PatchQueueLayers(DispatchState& dispatch, DispatchTable& table, Flags<MtProfileFlag> profile) {
  // PENDING(mt): the client-index, element-buffer, frame-counted query and direct buffer-object layers
  DispatchTemplate layers;
  if (profile.any(MtProfileFlag::ErrorWhenDrained)) layers.set<GetError>(&ErrorWhenDrained);
  if (profile.any(MtProfileFlag::NoOpFinish)) layers.set<Finish>(&NoOpFinish);
  // PENDING(mt): the buffer-only and locked-array draw layers, with the shadow-keeping entries under them
  dispatch.patchTable(table, layers);
}

}  // namespace vek
