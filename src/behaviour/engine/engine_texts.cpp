/*
 * Turns one instruction of each replacement text into a comment in place, after decoding, with a
 * once flag for each step so that concurrent callers wait for the first.
 */
#include "behaviour/engine/engine_texts.h"

#include <string_view>

namespace vek::behaviour {

bool CommentOutSwizzle(std::span<char> text) {
  constexpr std::string_view kMarker = "localNormal.x, localNormal.a";
  constexpr size_t kReach = 10;
  const std::string_view view(text.data(), text.size());
  const size_t marker = view.find(kMarker);
  if (marker == view.npos) return false;
  // Runs backwards, so the 'M' nearest the marker is taken; `back <= marker` stops at the text's
  // first byte.
  for (size_t back = 1; back <= kReach && back <= marker; ++back) {
    if (text[marker - back] != 'M') continue;
    text[marker - back] = '#';
    return true;
  }
  return false;
}

void SwizzledTexts::descramble() {
  std::call_once(descrambled_, [&] {
    for (size_t i = 0; i < table_.size(); ++i) table_.plain(i);
  });
}

bool SwizzledTexts::patch() {
  descramble();
  std::call_once(patched_, [&] {
    for (const std::span<char> text : texts_) anyPatched_ |= CommentOutSwizzle(text);
  });
  return anyPatched_;
}

}  // namespace vek::behaviour
