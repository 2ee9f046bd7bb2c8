#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "hw/chip/escapes.h"
#include "kernel/adapter_profile.h"

namespace vek::kernel {

/// The display device's key under HKEY_LOCAL_MACHINE. The driver's settings lie in its subkey "OpenGL".
inline constexpr std::string_view kDeviceRegistryKey = R"(SYSTEM\CurrentControlSet\Control\Video\VEK\0000)";

/// Answers the requests that have no guard words and need no open adapter.
int AnswerGeneralEscape(escape::Command command, const AdapterProfile& profile, std::span<const std::byte> input,
                        std::span<std::byte> output);

/// Names the OpenGL driver that belongs to this display driver.
int AnswerOpenGlInfo(std::span<std::byte> output);

}  // namespace vek::kernel
