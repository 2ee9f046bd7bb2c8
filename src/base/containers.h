#pragma once

#include <string>
#include <vector>

namespace vek {

using OwnedString = std::string;

template <class T>
using DynArray = std::vector<T>;

}  // namespace vek
