#pragma once

#include <string>

namespace vek::test {

/// A lighting template of our own: symbol i stands for bit i of the mask, and each variant writes its mask as a
/// colour, eight bits to a channel from red.
inline std::string ColorTemplate() {
  std::string text;
  for (int bit = 0; bit < 20; ++bit) text += "S" + std::to_string(bit) + " ";
  text += "end\n!!ARBfp1.0\nTEMP c;\nMOV c, {0, 0, 0, 1};\n";
  for (int bit = 0; bit < 20; ++bit) {
    const char component = "xyz"[bit / 8];
    text += "#ifdef S" + std::to_string(bit) + "\nADD c." + component + ", c." + component + ", " +
            std::to_string((1 << (bit % 8)) / 255.0) + ";\n#endif\n";
  }
  return text + "MOV result.color, c;\nEND\n";
}

}  // namespace vek::test
