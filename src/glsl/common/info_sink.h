#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::glsl {

/// Which of the application's strings, and which line of it. Line 0 means unknown.
struct Location {
  int32_t string;
  int32_t line;
};

enum class MessagePrefix : uint8_t { None, Warning, Error, InternalError };

/// The text of an info log.
class InfoSink {
 public:
  void append(std::string_view text) { text_ += text; }
  /// Both write one line.
  void message(MessagePrefix prefix, std::string_view text);
  void messageAt(MessagePrefix prefix, Location location, std::string_view text);

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

template <class... Texts>
std::string Concat(const Texts&... texts) {
  std::string joined;
  (joined.append(texts), ...);
  return joined;
}

}  // namespace vek::glsl
