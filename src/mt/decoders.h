#pragma once

#include <tuple>

#include "context/table/command.h"
#include "gl/driver_context.h"
#include "mt/ring.h"

namespace vek::mt {

template <class Signature>
struct ArgumentTuple;
template <class R, class... A>
struct ArgumentTuple<R(A...)> {
  using Type = std::tuple<A...>;
};

/// A command's arguments as the packet holds them, each of its own type.
template <context::Slot S>
using ArgumentRecord = typename ArgumentTuple<context::SignatureOf<S>>::Type;

/// Runs a queued command through the context's entries as they are when the worker reaches it.
template <context::Slot S, class Signature = context::SignatureOf<S>>
struct Decoder;

template <context::Slot S, class R, class... A>
struct Decoder<S, R(A...)> {
  static void run(gl::DriverContext& context, const MtPacket& packet) {
    std::apply([&](A... a) { context::Call<S>(context.dispatch.currentEntries(), a...); },
               RecordOf<ArgumentRecord<S>>(packet));
  }
};

}  // namespace vek::mt
