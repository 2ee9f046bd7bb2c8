#pragma once

namespace vek {

struct MultisampleGroup {
  float coverageValue = 1;
  bool coverageInvert = false;
};

}  // namespace vek
