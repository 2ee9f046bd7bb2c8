#pragma once

// How a command becomes a node. The node replays the very command that was compiled, so errors arise when it runs.

#include <cstring>
#include <tuple>

#include "base/checked_size.h"
#include "context/dispatch/execute.h"
#include "gl/dlist/list_state.h"

namespace vek {

template <Slot S, class... A>
struct CommandNode {
  void execute(DriverContext& context) const {
    std::apply([&](A... each) { Execute<S>(context, each...); }, arguments);
  }

  std::tuple<A...> arguments;
};

/// Stores the command with a copy of `count` elements for each of its pointers; a count of 0 makes them null. Needs a
/// `NamespaceSection`.
template <Slot S, class... A>
void RecordCommand(DriverContext& context, CheckedSize count, A... arguments) {
  const auto bytesOf = [&]<class T>(T argument) -> CheckedSize {
    if constexpr (std::is_pointer_v<T>) {
      using Element = std::conditional_t<std::is_void_v<std::remove_pointer_t<T>>, char, std::remove_pointer_t<T>>;
      if (argument) return count * sizeof(Element);
    }
    return 0;
  };
  const CheckedSize total = (CheckedSize(0) + ... + bytesOf(arguments));
  const auto node = context.lists->compiling->append(S, CommandNode<S, A...>{{arguments...}}, total.value());

  std::byte* next = node.data;
  [[maybe_unused]] const auto copy = [&]<class T>(T& argument) {
    if constexpr (std::is_pointer_v<T>) {
      const size_t size = bytesOf(argument).value();
      argument = size != 0 ? static_cast<T>(std::memcpy(std::exchange(next, next + size), argument, size)) : nullptr;
    }
  };
  std::apply([&](A&... each) { (copy(each), ...); }, node.payload.arguments);
}

}  // namespace vek
