/*
 * Routes escapes to the registered display driver, by the adapter behind a DC, and keeps a
 * mutex-guarded table that lends memory under 32-bit tokens. A token resolves from its
 * `PointerToken`'s construction until its destruction.
 */
#include "platform/display_driver.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/desktop.h"
#include "platform/lasting.h"

namespace vek::platform {
namespace {

constinit std::atomic<DisplayDriver*> displayDriver = nullptr;

struct TokenTable {
  std::mutex mutex;
  std::map<uint32_t, std::span<std::byte>> memory;
  uint32_t last = 0;
};

}  // namespace

void RegisterDisplayDriver(DisplayDriver* driver) { displayDriver = driver; }

DisplayDriver* RegisteredDisplayDriver() { return displayDriver; }

int ExtEscape(HDC dc, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) {
  // Read once, so the null check and the call see the same driver.
  DisplayDriver* driver = displayDriver;
  const std::optional<int> adapter = AdapterOfDc(dc);
  return driver && adapter ? driver->escape(*adapter, code, input, output) : kEscapeFailed;
}

PointerToken::PointerToken(std::span<std::byte> memory) {
  auto& table = Lasting<TokenTable>();
  std::lock_guard lock(table.mutex);
  do {
    // Zero and numbers still in use are skipped: after 0xFFFFFFFF the counter wraps to 0, and the
    // next try takes 1 if it is free.
    value_ = ++table.last;
  } while (value_ == 0 || !table.memory.emplace(value_, memory).second);
}

PointerToken::~PointerToken() {
  auto& table = Lasting<TokenTable>();
  std::lock_guard lock(table.mutex);
  table.memory.erase(value_);
}

std::span<std::byte> ResolvePointerToken(uint32_t token) {
  auto& table = Lasting<TokenTable>();
  std::lock_guard lock(table.mutex);
  const auto found = table.memory.find(token);
  return found == table.memory.end() ? std::span<std::byte>() : found->second;
}

}  // namespace vek::platform
