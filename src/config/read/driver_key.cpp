/*
 * Asks the display driver through escapes on a device context where its registry key lies, and
 * reads values from the local machine hive. GetDriverRegistryPath moves from the caller's DC to
 * one of the monitor that shows its window, and requests the path only once QueryEscapeVersion has
 * accepted that DC. The registry readers keep no state and query anew on each call.
 * ReadRegistryText gives nothing both for a missing value and for one that is too long;
 * RegistryValueSize tells the two apart.
 */
#include "config/read/driver_key.h"

#include <cstring>

#include "hw/chip/escapes.h"
#include "platform/display_driver.h"
#include "platform/registry.h"
#include "platform/system_text.h"

namespace vek::config {
namespace {

using platform::RegistryHive;
using platform::RegistryType;

// Counts stored bytes, before any narrowing, so a UTF-16 value has room for 130 characters at
// most.
constexpr size_t kLongestRegistryText = 261;
constexpr size_t kLongestDriverName = 100;

// Both structures cross as raw bytes with their own sizes, so their layout must be exactly what
// the driver expects.
template <class Input, class Output>
int Escape(HDC dc, int code, const Input& input, Output& output) {
  return platform::ExtEscape(dc, code, std::as_bytes(std::span(&input, 1)),
                             std::as_writable_bytes(std::span(&output, 1)));
}

template <class Request>
std::optional<typename Request::Reply> Ask(HDC dc) {
  typename Request::Reply reply;
  // Any status other than kGeneralDone discards the reply.
  if (Escape(dc, escape::kPrivateEscape, Request{}, reply) != escape::kGeneralDone) return std::nullopt;
  return reply;
}

/// A reply's text need not have a terminator.
template <size_t N>
std::string TextOf(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

}  // namespace

platform::OwnedDc CreateMonitorDc(HWND window) {
  const auto info = platform::GetWindowInfo(window);
  const platform::Point origin = info ? info->client.origin() : platform::Point{};
  return platform::OwnedDc(platform::MonitorFromPoint(origin, platform::MonitorFallback::Nearest).deviceName);
}

bool QueryEscapeVersion(HDC dc) {
  const auto reply = Ask<escape::QueryVersion>(dc);
  return reply && reply->version == escape::kGeneralEscapeVersion;
}

std::string GetDriverRegistryPath(HDC dc) {
  const platform::OwnedDc monitor = CreateMonitorDc(platform::WindowFromDc(dc));
  // The handle is only borrowed from `monitor`, which must live until the last escape below.
  const HDC asked = monitor ? monitor.get() : platform::GetWindowDc(nullptr);
  const auto reply = QueryEscapeVersion(asked) ? Ask<escape::QueryRegistryPath>(asked) : std::nullopt;
  return reply ? TextOf(reply->path) : "";
}

bool CheckUseNewOGLRegPath(std::string_view driverKey) {
  return ReadRegistryDword(driverKey, "UseNewOGLRegPath") == 1u;
}

uint32_t OpenGLDriversFlags(HDC dc) {
  escape::OpenGlInfoReply reply{};
  // ExtEscape gives zero for an escape that is not supported and a negative number for a failure.
  if (Escape(dc, escape::kOpenGlInfoEscape, uint32_t{0}, reply) <= 0) return 0;
  if (static_cast<uint8_t>(reply.version) != 2 || static_cast<uint8_t>(reply.driverVersion) != 1) return 0;
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers\\" +
                          TextOf(reply.name).substr(0, kLongestDriverName);
  const auto flags = platform::QueryRegistryValue(RegistryHive::LocalMachine, key, "Flags");
  // Stricter than ReadRegistryDword: a value of another type counts as 0 here, even if it is four
  // bytes long.
  return flags && flags->type == RegistryType::Dword ? flags->asDword().value_or(0) : 0;
}

std::optional<uint32_t> ReadRegistryDword(std::string_view key, std::string_view name) {
  const auto value = platform::QueryRegistryValue(RegistryHive::LocalMachine, key, name);
  return value ? value->asDword() : std::nullopt;
}

std::optional<size_t> RegistryValueSize(std::string_view key, std::string_view name) {
  const auto value = platform::QueryRegistryValue(RegistryHive::LocalMachine, key, name);
  return value ? std::optional(value->bytes.size()) : std::nullopt;
}

std::optional<std::string> ReadRegistryText(std::string_view key, std::string_view name) {
  auto value = platform::QueryRegistryValue(RegistryHive::LocalMachine, key, name);
  if (!value || value->bytes.size() > kLongestRegistryText) return std::nullopt;
  // For the bytes 31 00 30 00 00 00, a text that ends at the first zero has 1 character, and 1 + 1
  // < 6 marks them as UTF-16. Plain "10" with its terminator gives 2 + 1 = 3 and stays as it is.
  const bool hasInnerZero = value->asText().size() + 1 < value->bytes.size();
  if (value->type == RegistryType::Binary && hasInnerZero) value->bytes = platform::NarrowUtf16(value->bytes);
  return value->asText();
}

}  // namespace vek::config
