#include "kernel/adapter_profile.h"

#include <charconv>
#include <cstdio>

#include "hw/chip/chip_ids.h"
#include "platform/process.h"

namespace vek::kernel {
namespace {

constexpr uint32_t kFirstYoltId = 70;
constexpr uint32_t kMostLinkedGpus = 2;
constexpr AdapterProfile kDefaultYolt{.familyId = 81, .revision = 2};
constexpr AdapterProfile kDefaultVorn{.familyId = 60, .revision = 4};

bool ParseNumber(std::string_view text, uint32_t& number) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, number);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

uint32_t AdapterProfile::chipFamily() const { return MapChipFamily(familyId, revision); }

bool AdapterProfile::isYolt() const { return familyId >= kFirstYoltId; }

std::string AdapterProfile::adapterString() const {
  return (isYolt() ? "VEK Yolt " : "VEK Vorn ") + std::to_string(familyId * 100 + revision);
}

std::optional<AdapterProfile> ParseAdapterProfile(std::string_view text) {
  uint32_t gpuCount = 1;
  if (const size_t star = text.find('*'); star != text.npos) {
    if (!ParseNumber(text.substr(star + 1), gpuCount) || gpuCount == 0 || gpuCount > kMostLinkedGpus)
      return std::nullopt;
    text = text.substr(0, star);
  }
  AdapterProfile profile;
  if (text == "yolt") {
    profile = kDefaultYolt;
  } else if (text == "vorn") {
    profile = kDefaultVorn;
  } else {
    const size_t colon = text.find(':');
    if (colon == text.npos || !ParseNumber(text.substr(0, colon), profile.familyId) ||
        !ParseNumber(text.substr(colon + 1), profile.revision) || profile.chipFamily() == kUnknownChipFamily)
      return std::nullopt;
  }
  profile.gpuCount = gpuCount;
  return profile;
}

AdapterProfile ProfileFromEnvironment() {
  const std::string text = platform::EnvironmentVariable("VEK_ADAPTER").value_or("");
  if (text.empty()) return kDefaultYolt;
  if (const auto profile = ParseAdapterProfile(text)) return *profile;
  std::fprintf(stderr, "vek: VEK_ADAPTER is \"%s\", not yolt, vorn or the ID:REVISION of a known chip, with *1 or *2\n",
               text.c_str());
  return {};
}

}  // namespace vek::kernel
