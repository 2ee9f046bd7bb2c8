#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek::config {

/// A name that is readable in the source but not in the library: its letters are shifted at compile time.
class HiddenName {
 public:
  constexpr HiddenName() = default;

  template <size_t N>
  consteval HiddenName(const char (&plain)[N]) : length_(N - 1) {
    static_assert(N - 1 <= kKey.size());
    for (size_t i = 0; i < length_; ++i) scrambled_[i] = Shift(plain[i], kKey[i] - 'a');
  }

  std::string descramble() const {
    std::string plain(length_, '\0');
    for (size_t i = 0; i < length_; ++i) plain[i] = Shift(scrambled_[i], kLetters - (kKey[i] - 'a'));
    return plain;
  }

 private:
  static constexpr int kLetters = 26;
  static constexpr std::string_view kKey = "qmzhtkwervxjdpbgnuycsflioqwmzkhtrvejxdnpgbuyscflohwk";

  static constexpr char Shift(char c, int by) {
    for (const char first : {'A', 'a'})
      if (c >= first && c < first + kLetters) return static_cast<char>(first + (c - first + by) % kLetters);
    return c;
  }

  char scrambled_[kKey.size()] = {};
  unsigned char length_ = 0;
};

}  // namespace vek::config
