#include "kernel/general_requests.h"

#include <cstring>
#include <optional>
#include <string>

#include "base/bits.h"
#include "platform/display_driver.h"
#include "platform/registry.h"

namespace vek::kernel {
namespace {

constexpr int kRefused = -1;

template <class Reply>
int Give(const Reply& reply, std::span<std::byte> output) {
  if (output.size() < sizeof reply) return kRefused;
  StoreUnaligned(output.data(), reply);
  return escape::kGeneralDone;
}

std::string TextOfToken(uint32_t token) {
  const std::span<std::byte> memory = platform::ResolvePointerToken(token);
  const std::string_view text(reinterpret_cast<const char*>(memory.data()), memory.size());
  return std::string(text.substr(0, text.find('\0')));
}

std::string Widen(std::string_view text) {
  std::string wide;
  for (char c : text) wide += {c, '\0'};
  return wide + std::string(2, '\0');
}

/// Texts come as UTF-16, as the kernel keeps them.
std::optional<std::string> ReadValue(const AdapterProfile& profile, const std::string& subkey,
                                     const std::string& name) {
  const std::string key = std::string(kDeviceRegistryKey) + (subkey.empty() ? "" : "\\" + subkey);
  if (const auto value = platform::QueryRegistryValue(platform::RegistryHive::LocalMachine, key, name))
    return value->type == platform::RegistryType::Text ? Widen(value->asText()) : value->bytes;
  if (name == "HardwareInformation.AdapterString") return Widen(profile.adapterString());
  return std::nullopt;
}

int ReadRegistryValue(const AdapterProfile& profile, std::span<const std::byte> input) {
  if (input.size() != sizeof(escape::ReadRegistryValue)) return kRefused;
  const escape::RegistryValueBlock block = LoadUnaligned<escape::ReadRegistryValue>(input.data()).block;
  const std::span<std::byte> buffer = platform::ResolvePointerToken(block.bufferToken);
  const auto value = ReadValue(profile, TextOfToken(block.subkeyToken), TextOfToken(block.nameToken));
  if (!value || buffer.empty() || block.bufferBytes > buffer.size()) return kRefused;
  std::memcpy(buffer.data(), value->data(), std::min<size_t>(value->size(), block.bufferBytes));
  return escape::kGeneralDone;
}

}  // namespace

int AnswerGeneralEscape(escape::Command command, const AdapterProfile& profile, std::span<const std::byte> input,
                        std::span<std::byte> output) {
  switch (command) {
    case escape::Command::QueryVersion:
      return Give(escape::VersionReply{.version = escape::kGeneralEscapeVersion}, output);
    case escape::Command::QueryRegistryPath: {
      escape::RegistryPathReply reply;
      kDeviceRegistryKey.copy(reply.path, sizeof reply.path - 1);
      return Give(reply, output);
    }
    case escape::Command::ReadRegistryValue: return ReadRegistryValue(profile, input);
    case escape::Command::QuerySupport: {
      // The wide forms of the memory layout and the link state are there.
      if (input.size() != sizeof(escape::QuerySupport)) return kRefused;
      const escape::Command asked = LoadUnaligned<escape::QuerySupport>(input.data()).command;
      return asked == escape::Command::OptionalGeneralA || asked == escape::Command::OptionalGeneralB
                 ? escape::kGeneralDone
                 : kRefused;
    }
    default: return kRefused;
  }
}

int AnswerOpenGlInfo(std::span<std::byte> output) {
  const escape::OpenGlInfoReply info{2, 1, "vekdrvgl"};
  return Give(info, output) == escape::kGeneralDone;
}

}  // namespace vek::kernel
