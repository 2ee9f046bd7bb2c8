#pragma once

#include "base/bits.h"
#include "gl/vertex/format/attribute_format.h"
#include "shader/program_requests.h"

namespace vek::gl {

// The fetch program names the same data types as the vertex formats, in the same order up to `Float`.
static_assert(ToUnderlying(shader::FetchDataType::Byte) == ToUnderlying(ComponentType::Byte) &&
              ToUnderlying(shader::FetchDataType::UnsignedInt) == ToUnderlying(ComponentType::UnsignedInt) &&
              ToUnderlying(shader::FetchDataType::Float) == ToUnderlying(ComponentType::Float));

constexpr shader::FetchDataType FetchTypeOf(ComponentType type) {
  return type == ComponentType::Half     ? shader::FetchDataType::Half
         : type == ComponentType::Double ? shader::FetchDataType::Double
                                         : static_cast<shader::FetchDataType>(type);
}

constexpr ComponentType ComponentTypeOf(shader::FetchDataType type) {
  return type == shader::FetchDataType::Half     ? ComponentType::Half
         : type == shader::FetchDataType::Double ? ComponentType::Double
                                                 : static_cast<ComponentType>(type);
}

}  // namespace vek::gl
