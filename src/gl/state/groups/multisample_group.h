#pragma once

namespace vek::gl {

struct MultisampleGroup {
  float coverageValue = 1;
  bool coverageInvert = false;
};

}  // namespace vek::gl
