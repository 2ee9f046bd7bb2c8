#include "device/kernel/driver_registry.h"

#include <array>

#include "config/read/driver_key.h"
#include "device/kernel/escape_channel.h"

namespace vek::device {
namespace {

std::span<std::byte> BytesWithTerminator(std::string& text) {
  return std::as_writable_bytes(std::span(text.data(), text.size() + 1));
}

}  // namespace

bool ReadDriverRegistryValue(HDC dc, std::string_view name, bool isPrivate, std::span<std::byte> buffer) {
  std::string subkey = isPrivate ? R"(OpenGL\Private)" : "OpenGL";
  if (!isPrivate && config::CheckUseNewOGLRegPath(config::GetDriverRegistryPath(dc))) subkey.clear();
  std::string valueName(name);

  const platform::PointerToken nameToken(BytesWithTerminator(valueName));
  const platform::PointerToken subkeyToken(BytesWithTerminator(subkey));
  const platform::PointerToken bufferToken(buffer);
  escape::ReadRegistryValue request{.block = {.nameToken = nameToken.value(),
                                              .bufferBytes = static_cast<uint32_t>(buffer.size()),
                                              .bufferToken = bufferToken.value(),
                                              .subkeyToken = subkeyToken.value()}};
  return SendEscape(dc, request, &request.block) == escape::kGeneralDone;
}

std::optional<std::string> ReadAdapterString(HDC dc) {
  std::array<char16_t, 256> wide{};
  if (!ReadDriverRegistryValue(dc, "HardwareInformation.AdapterString", false, std::as_writable_bytes(std::span(wide))))
    return std::nullopt;
  std::string text;
  for (size_t i = 0; i + 1 < wide.size() && static_cast<char>(wide[i]) != '\0'; ++i) text += static_cast<char>(wide[i]);
  return text;
}

bool ProbeGeneralEscapes(HDC dc) {
  const auto supports = [dc](escape::Command command) {
    return SendEscape(dc, escape::QuerySupport{.command = command}) == escape::kGeneralDone;
  };
  return supports(escape::Command::OptionalGeneralA) && supports(escape::Command::OptionalGeneralB);
}

}  // namespace vek::device
