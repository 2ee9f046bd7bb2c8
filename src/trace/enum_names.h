#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace vek::config {
class ConfStore;
}  // namespace vek::config

namespace vek::trace {

enum class TraceEnumGroup { Main, AttribMask, Blending, ClientAttribMask, DrawBufferMode, ErrorCode, Internal, Count };

/// The names that the trace prints, from the sections of vekogl_strings.conf.
class TraceEnumRegistry {
 public:
  /// Without a store every value prints as a number. Of several names for a value, the last in byte order stays.
  explicit TraceEnumRegistry(const config::ConfStore* store);

  /// The value's name, or else the value as a signed decimal.
  std::string nameOf(TraceEnumGroup group, uint32_t value) const;

 private:
  std::array<std::map<uint32_t, std::string>, static_cast<size_t>(TraceEnumGroup::Count)> groups_;
};

/// The process's registry, built from the settings in force at the first call.
const TraceEnumRegistry& GetTraceEnumRegistry();

}  // namespace vek::trace
