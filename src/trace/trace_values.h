#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "context/table/slot.h"
#include "context/table/tags.h"

namespace vek::trace {

class TraceEnumRegistry;

/// How a value is stored and printed.
enum class TraceType : uint8_t {
  Void,
  Boolean,
  Byte,
  Ubyte,
  Short,
  Ushort,
  Int,
  Uint,
  Handle,
  Int64,
  Float,
  Clampf,
  Double,
  Clampd,
  Enum,
  AttribMask,
  Pointer,
};

template <class Tag>
constexpr TraceType TraceTypeOf() {
  using std::is_same_v;
  if (is_same_v<Tag, context::tag::Void>) return TraceType::Void;
  if (is_same_v<Tag, context::tag::Boolean>) return TraceType::Boolean;
  if (is_same_v<Tag, context::tag::Byte>) return TraceType::Byte;
  if (is_same_v<Tag, context::tag::Ubyte>) return TraceType::Ubyte;
  if (is_same_v<Tag, context::tag::Short>) return TraceType::Short;
  if (is_same_v<Tag, context::tag::Ushort>) return TraceType::Ushort;
  if (is_same_v<Tag, context::tag::Int> || is_same_v<Tag, context::tag::Sizei>) return TraceType::Int;
  if (is_same_v<Tag, context::tag::Uint>) return TraceType::Uint;
  if (is_same_v<Tag, context::tag::Handle>) return TraceType::Handle;
  if (is_same_v<Tag, context::tag::Intptr> || is_same_v<Tag, context::tag::Sizeiptr>) return TraceType::Int64;
  if (is_same_v<Tag, context::tag::Float>) return TraceType::Float;
  if (is_same_v<Tag, context::tag::Clampf>) return TraceType::Clampf;
  if (is_same_v<Tag, context::tag::Double>) return TraceType::Double;
  if (is_same_v<Tag, context::tag::Clampd>) return TraceType::Clampd;
  if (is_same_v<Tag, context::tag::Enum>) return TraceType::Enum;
  if (is_same_v<Tag, context::tag::Bitfield>) return TraceType::AttribMask;
  return TraceType::Pointer;
}

/// An argument or a result. It points at the value, which has to outlive it.
struct TraceValue {
  const void* value = nullptr;
  TraceType type = TraceType::Void;
  /// What a pointer points to.
  TraceType element = TraceType::Void;
};

template <class Tag>
TraceValue MakeTraceValue(const typename Tag::Type& value) {
  if constexpr (std::is_pointer_v<typename Tag::Type>) {
    return {&value, TraceType::Pointer, TraceTypeOf<typename Tag::Element>()};
  } else {
    return {&value, TraceTypeOf<Tag>()};
  }
}

/// The call's line of the log, with its line end. Most arrays appear as their address.
std::string FormatCall(const TraceEnumRegistry& names, context::Slot slot, TraceValue result,
                       std::span<const TraceValue> arguments);

}  // namespace vek::trace
