#pragma once

#include <array>
#include <span>
#include <type_traits>

#include "context/fwd.h"
#include "vek/gl.h"

namespace vek::gl {

/// The values of one parameter on their way out. A double holds every GL integer and float exactly.
struct ParameterValues {
  template <class T>
  void add(const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
      values[count++] = value;
    } else if constexpr (std::is_integral_v<T>) {
      values[count++] = static_cast<GLint>(value);
    } else {
      for (const auto& element : value) add(element);
    }
  }
  template <class... T>
  void addAll(const T&... each) {
    (add(each), ...);
  }

  std::array<double, 16> values;
  int count = 0;
  /// As integers, the values span the whole range instead of being rounded.
  bool isColor = false;
};

/// One parameter, or a run of consecutive ones. A reader that records an error adds no values.
struct ParameterRow {
  GLenum first;
  void (*read)(GLStateRecord& state, int indexInRun, ParameterValues& out);
  unsigned runLength = 1;
};

/// In the order of the enums. The capabilities have their own table.
std::span<const ParameterRow> ParameterTable();

}  // namespace vek::gl
