#pragma once

#include "base/bits.h"
#include "gl/vertex/format/attribute_format.h"
#include "shader/program_requests.h"

namespace vek {

// The fetch program names the same data types as the vertex formats, in the same order up to `Float`.
static_assert(ToUnderlying(FetchDataType::Byte) == ToUnderlying(ComponentType::Byte) &&
              ToUnderlying(FetchDataType::UnsignedInt) == ToUnderlying(ComponentType::UnsignedInt) &&
              ToUnderlying(FetchDataType::Float) == ToUnderlying(ComponentType::Float));

constexpr FetchDataType FetchTypeOf(ComponentType type) {
  return type == ComponentType::Half     ? FetchDataType::Half
         : type == ComponentType::Double ? FetchDataType::Double
                                         : static_cast<FetchDataType>(type);
}

constexpr ComponentType ComponentTypeOf(FetchDataType type) {
  return type == FetchDataType::Half     ? ComponentType::Half
         : type == FetchDataType::Double ? ComponentType::Double
                                         : static_cast<ComponentType>(type);
}

}  // namespace vek
