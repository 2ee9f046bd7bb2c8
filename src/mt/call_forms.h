#pragma once

// The two ways in which a call goes on: as a packet of its by-value command, or at once after a drain.

#include <tuple>
#include <type_traits>
#include <utility>

#include "base/scope.h"
#include "context/thread_binding.h"
#include "mt/decoders.h"
#include "mt/drain.h"
#include "mt/slot_kinds.h"

namespace vek::mt {

template <context::Slot S>
constexpr context::Slot kDecodedSlot = MtKindOf(S) == MtSlotKind::VForm ? DecoderSlotOf(S) : S;

/// Turns a call into a packet of its by-value command, which the worker runs later with the same values.
template <context::Slot S, class Signature = context::SignatureOf<S>>
struct AsyncEncoder;

template <context::Slot S, class... A>
struct AsyncEncoder<S, void(A...)> {
  static constexpr context::Slot kDecoded = kDecodedSlot<S>;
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
      return leadingFirst && kArrays > 0 && kPerArray == size_t(context::VectorSizeOf(S)) &&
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
    MtQueue& queue = *context::tBinding.context->queue;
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
template <context::Slot S, class Signature = context::SignatureOf<S>>
struct SyncEncoder;

template <context::Slot S, class R, class... A>
struct SyncEncoder<S, R(A...)> {
  static R call(A... a) {
    gl::DriverContext& context = *context::tBinding.context;
    QueueKickWorker(*context.queue);
    const ScopedValue drained(context::tBinding.drainedForCall, true);
    return context::Call<S>(context.dispatch.currentEntries(), a...);
  }
};

}  // namespace vek::mt
