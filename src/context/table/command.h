#pragma once

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "context/table/slot.h"
#include "context/table/tags.h"

namespace vek::context {

namespace tag {

template <Slot>
struct PrototypeOf;

#define CMD(slot, name, ...)             \
  template <>                            \
  struct PrototypeOf<Slot::name> {       \
    using Type = Prototype<__VA_ARGS__>; \
  };
#include "context/table/commands.def"
#undef CMD

}  // namespace tag

/// What the table says of a command: `Signature`, `ResultTag` and `ParameterTags`.
template <Slot S>
using Command = typename tag::PrototypeOf<S>::Type;

template <Slot S>
using SignatureOf = typename Command<S>::Signature;

template <Slot S>
EntryFunction EraseEntry(SignatureOf<S>* function) {
  return reinterpret_cast<EntryFunction>(function);
}

template <Slot S>
SignatureOf<S>* TypedEntry(EntryFunction function) {
  return reinterpret_cast<SignatureOf<S>*>(function);
}

template <Slot S>
void Set(Entries& entries, SignatureOf<S>* function) {
  entries[SlotIndex(S)] = EraseEntry<S>(function);
}

template <Slot S, class... Args>
auto Call(const Entries& entries, Args... args) {
  return TypedEntry<S>(entries[SlotIndex(S)])(args...);
}

/// One entry for every slot, from a class template that is written once and specialised on the signature:
///
///     template <Slot S, class = SignatureOf<S>> struct Wrapper;
///     template <Slot S, class R, class... A> struct Wrapper<S, R(A...)> { static R call(A...); };
///     const Entries wrappers = MakeEntries<Wrapper>();
template <template <Slot, class> class Family>
Entries MakeEntries() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return Entries{reinterpret_cast<EntryFunction>(
        static_cast<SignatureOf<Slot{I}>*>(&Family<Slot{I}, SignatureOf<Slot{I}>>::call))...};
  }
  (std::make_index_sequence<kSlotCount>());
}

struct DispatchPair {
  Slot slot;
  EntryFunction function;
};

template <Slot S>
DispatchPair MakePair(SignatureOf<S>* function) {
  return {S, EraseEntry<S>(function)};
}

/// The assignments from which a dispatch table is made. A later assignment of a slot overrides an earlier one.
class DispatchTemplate {
 public:
  DispatchTemplate() = default;
  explicit DispatchTemplate(const Entries& entries) {
    for (size_t i = 0; i < kSlotCount; ++i) add({static_cast<Slot>(i), entries[i]});
  }

  template <Slot S>
  void set(SignatureOf<S>* function) {
    add(MakePair<S>(function));
  }
  void add(DispatchPair pair) { pairs_.push_back(pair); }

  operator std::span<const DispatchPair>() const { return pairs_; }

 private:
  std::vector<DispatchPair> pairs_;
};

}  // namespace vek::context
