#pragma once

#include <mutex>
#include <span>

#include "behaviour/program_texts.h"

namespace vek::behaviour {

/// The replacement texts of the first game, which on chips that swizzle textures themselves lose the instruction that
/// swizzles the normal map. Descrambled and edited once in the process, whichever context asks first.
class SwizzledTexts {
 public:
  explicit SwizzledTexts(std::span<const std::span<char>> texts) : texts_(texts), table_(texts) {}

  void descramble();
  /// True when some text had its instruction made a comment.
  bool patch();
  TextTable& table() { return table_; }

 private:
  std::span<const std::span<char>> texts_;
  TextTable table_;
  std::once_flag descrambled_;
  std::once_flag patched_;
  bool anyPatched_ = false;
};

/// Makes a comment of the instruction that swizzles the normal map: the first 'M' within the 10 bytes before the
/// marker. False when the text has no marker or no 'M' there.
bool CommentOutSwizzle(std::span<char> text);

}  // namespace vek::behaviour
