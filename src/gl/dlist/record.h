#pragma once

// How a command becomes a node. The node replays the very command that was compiled, so errors arise when it runs.

#include <cstring>
#include <tuple>

#include "base/checked_size.h"
#include "gl/dlist/list_state.h"
#include "gl/execute.h"

namespace vek::gl {

/// Where the copy of a pointer argument begins in its node's data.
struct KeptPointer {
  static constexpr uint64_t kNull = UINT64_MAX;
  uint64_t offset = kNull;
};

template <class T>
struct KeptArgument {
  using Type = T;
};
template <class T>
struct KeptArgument<T*> {
  using Type = KeptPointer;
};
template <class T>
using Kept = typename KeptArgument<T>::Type;

/// A value as it stays; a pointer as null, to be given its place in the data afterwards.
template <class T>
Kept<T> KeepValue(T argument) {
  if constexpr (std::is_pointer_v<T>) {
    return {};
  } else {
    return argument;
  }
}

template <class T>
T Restore(const Kept<T>& kept, const std::byte* data) {
  if constexpr (std::is_pointer_v<T>) {
    return kept.offset == KeptPointer::kNull ? nullptr : reinterpret_cast<T>(data + kept.offset);
  } else {
    return kept;
  }
}

template <context::Slot S, class... A>
struct CommandNode {
  void execute(DriverContext& context, const std::byte* data) const {
    std::apply([&](const Kept<A>&... each) { Execute<S>(context, Restore<A>(each, data)...); }, arguments);
  }

  std::tuple<Kept<A>...> arguments;
};

/// Stores the command with a copy of `count` elements for each of its pointers; a count of 0 makes them null. Needs a
/// `NamespaceSection`.
template <context::Slot S, class... A>
void RecordCommand(DriverContext& context, CheckedSize count, A... arguments) {
  const auto bytesOf = [&]<class T>(T argument) -> CheckedSize {
    if constexpr (std::is_pointer_v<T>) {
      using Element = std::conditional_t<std::is_void_v<std::remove_pointer_t<T>>, char, std::remove_pointer_t<T>>;
      if (argument) return count * sizeof(Element);
    }
    return 0;
  };
  const CheckedSize total = (CheckedSize(0) + ... + bytesOf(arguments));
  if (!total.valid()) throw std::bad_alloc();

  uint64_t next = 0;
  [[maybe_unused]] const auto keep = [&]<class T>(T argument) -> Kept<T> {
    if constexpr (std::is_pointer_v<T>) {
      const uint64_t size = bytesOf(argument).value();
      return {size != 0 ? std::exchange(next, next + size) : KeptPointer::kNull};
    } else {
      return argument;
    }
  };
  const auto node = context.lists->compiling->append(S, CommandNode<S, A...>{{keep(arguments)...}}, total.value());

  [[maybe_unused]] const auto copy = [&]<class T>(T argument, const Kept<T>& kept) {
    if constexpr (std::is_pointer_v<T>) {
      if (kept.offset != KeptPointer::kNull) std::memcpy(node.data + kept.offset, argument, bytesOf(argument).value());
    }
  };
  std::apply([&](const Kept<A>&... kept) { (copy(arguments, kept), ...); }, node.payload.arguments);
}

}  // namespace vek::gl
