#pragma once

#include <tuple>

#include "context/table/command.h"
#include "gl/driver_context.h"
#include "mt/ring.h"

namespace vek {

template <class Signature>
struct ArgumentTuple;
template <class R, class... A>
struct ArgumentTuple<R(A...)> {
  using Type = std::tuple<A...>;
};

/// A command's arguments as the packet holds them, each of its own type.
template <Slot S>
using ArgumentRecord = typename ArgumentTuple<SignatureOf<S>>::Type;

/// Runs a queued command through the context's entries as they are when the worker reaches it.
template <Slot S, class Signature = SignatureOf<S>>
struct Decoder;

template <Slot S, class R, class... A>
struct Decoder<S, R(A...)> {
  static void run(DriverContext& context, const MtPacket& packet) {
    std::apply([&](A... a) { Call<S>(context.dispatch.currentEntries(), a...); }, RecordOf<ArgumentRecord<S>>(packet));
  }
};

}  // namespace vek
