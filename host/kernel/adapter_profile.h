#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::kernel {

/// Which board is plugged in.
struct AdapterProfile {
  uint32_t familyId = 0;
  uint32_t revision = 0;
  /// Linked GPUs of the one family, which the board shows as one adapter.
  uint32_t gpuCount = 1;

  uint32_t chipFamily() const;
  bool isYolt() const;
  std::string adapterString() const;
};

/// "yolt", "vorn" or "ID:REVISION", with "*2" after it for a board of two linked GPUs; nothing for any other text or
/// for a chip that does not exist.
std::optional<AdapterProfile> ParseAdapterProfile(std::string_view text);

/// The profile that VEK_ADAPTER names. A bad value is reported, and gives a board that no driver recognises.
AdapterProfile ProfileFromEnvironment();

}  // namespace vek::kernel
