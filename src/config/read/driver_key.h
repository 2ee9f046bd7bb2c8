#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

/// Finding the display driver's key in the machine's registry, and reading it.
namespace vek::config {

/// A DC of the monitor nearest to the window's client origin, or to the desktop's for no window.
platform::OwnedDc CreateMonitorDc(HWND window);

/// Whether the DC belongs to our kernel driver, in the version whose general escapes we speak.
bool QueryEscapeVersion(HDC dc);

/// The key of the display device that shows the DC's window; empty when its driver is not ours.
std::string GetDriverRegistryPath(HDC dc);

/// Whether the OpenGL values lie in the driver's key itself instead of its subkey "OpenGL".
bool CheckUseNewOGLRegPath(std::string_view driverKey);

/// The "Flags" under which the driver is registered with the system's OpenGL runtime, or 0.
uint32_t OpenGLDriversFlags(HDC dc);

/// Any value of at most four bytes.
std::optional<uint32_t> ReadRegistryDword(std::string_view key, std::string_view name);

/// The number of bytes of a value; nothing when there is none.
std::optional<size_t> RegistryValueSize(std::string_view key, std::string_view name);

/// Any value of at most 261 bytes; a binary one may hold UTF-16.
std::optional<std::string> ReadRegistryText(std::string_view key, std::string_view name);

}  // namespace vek::config
