#pragma once

#include <type_traits>
#include <utility>

namespace vek::hw {

class HwLayerContext;

/// The base of the records that a layer makes for the device to own and hand back.
struct LayerRecord {
  LayerRecord() = default;
  LayerRecord(const LayerRecord&) = default;
  LayerRecord& operator=(const LayerRecord&) = default;
  virtual ~LayerRecord() = default;
};

/// Names the function that an entry is to call: `entries.setCullMode = Bind<SetCullMode>`.
template <auto Function>
struct Binding {};
template <auto Function>
inline constexpr Binding<Function> Bind{};

template <class Signature>
class LayerEntry;

/// One function of a hardware layer. An entry that a generation does not install does nothing
/// and returns an empty result, so callers need not ask.
template <class Result, class... Args>
class LayerEntry<Result(Args...)> {
 public:
  Result operator()(Args... args) const { return function_(std::forward<Args>(args)...); }

  /// The function may take its generation's own context and records in place of their bases.
  template <auto Function>
  LayerEntry& operator=(Binding<Function>) {
    function_ = adapt<Function>(Function);
    return *this;
  }

  bool installed() const { return function_ != &nothing; }
  /// Whether both call the same function: a slot that no override has replaced equals its saved entry.
  bool operator==(const LayerEntry&) const = default;

 private:
  using Pointer = Result (*)(Args...);

  template <auto Function, class OwnResult, class... Own>
  static Pointer adapt(OwnResult (*)(Own...)) {
    return [](Args... args) -> Result { return Function(static_cast<Own>(args)...); };
  }

  static Result nothing(Args...) {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }

  Pointer function_ = &nothing;
};

/// An entry whose first argument is the layer context, as nearly all have it.
template <class Result, class... Args>
using ContextEntry = LayerEntry<Result(HwLayerContext&, Args...)>;

}  // namespace vek::hw
