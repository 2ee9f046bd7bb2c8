#include <cstring>

#include "config/settings_table.h"
#include "icd/export.h"

namespace {

/// Bit 0 says that the setting exists, bit 1 that the driver has consulted it.
template <class Entry>
uint32_t QueryResult(const Entry& entry) {
  return entry.queried ? 3 : 1;
}

}  // namespace

VEK_EXPORT uint32_t vekQD(const char* name, uint32_t* value) noexcept {
  const auto* entry = name && value ? vek::config::FindSetting(name, false) : nullptr;
  if (!entry) return 0;
  *value = entry->value;
  return QueryResult(*entry);
}

/// `text` must have room for 16 bytes.
VEK_EXPORT uint32_t vekQDS(const char* name, char* text) noexcept {
  const auto* entry = name && text ? vek::config::FindTextSetting(name, false) : nullptr;
  if (!entry) return 0;
  std::strcpy(text, entry->value.c_str());
  return QueryResult(*entry);
}

VEK_EXPORT uint32_t vekPPHSN() noexcept { return 5; }
