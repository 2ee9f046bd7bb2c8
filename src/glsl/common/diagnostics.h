#pragma once

#include "glsl/common/info_sink.h"

namespace vek::glsl {

/// Thrown once a shader has run into one of the front end's limits; the error is already in the log.
struct CompileAbandoned {};

/// Words and counts the errors of one compile. After an error the caller goes on with a harmless substitute, so that
/// one compile finds as many as it can.
class Diagnostics {
 public:
  explicit Diagnostics(InfoSink& sink) : sink_(sink) {}

  void reportError(Location location, std::string_view reason, std::string_view token, std::string_view extra = {}) {
    write(MessagePrefix::Error, location, reason, token, extra);
    if (++errorCount_ == kMostErrors) throw CompileAbandoned();
  }
  void reportWarning(Location location, std::string_view reason, std::string_view token) {
    write(MessagePrefix::Warning, location, reason, token, {});
  }
  /// A warning that names no token.
  void warn(Location location, std::string_view text) { sink_.messageAt(MessagePrefix::Warning, location, text); }

  [[noreturn]] void abandon(Location location, std::string_view reason) {
    reportError(location, reason, "");
    throw CompileAbandoned();
  }

  int errorCount() const { return errorCount_; }

 private:
  static constexpr int kMostErrors = 1000;
  static constexpr size_t kLongestExtra = 399;

  void write(MessagePrefix prefix, Location location, std::string_view reason, std::string_view token,
             std::string_view extra) {
    sink_.messageAt(prefix, location, Concat("'", token, "' : ", reason, " ", extra.substr(0, kLongestExtra)));
  }

  InfoSink& sink_;
  int errorCount_ = 0;
};

}  // namespace vek::glsl
