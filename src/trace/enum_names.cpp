/*
 * Reads the names of enum values out of the strings store into one map per group, then answers
 * lookups from those maps. Nothing changes them after construction, so threads share the registry
 * without a lock.
 */
#include "trace/enum_names.h"

#include "config/read/conf_store.h"
#include "config/settings.h"

namespace vek::trace {
namespace {

// In the order of TraceEnumGroup, whose values index this array. The assertion below compares only
// the lengths, so the order has to be kept by hand.
constexpr std::string_view kSections[] = {
    "_mainEnum",           "_attribMaskEnum", "_blendingEnum", "_clientAttribMaskEnum",
    "_drawBufferModeEnum", "_errorCodeEnum",  "_internalEnum"};
static_assert(std::size(kSections) == static_cast<size_t>(TraceEnumGroup::Count));

}  // namespace

TraceEnumRegistry::TraceEnumRegistry(const config::ConfStore* store) {
  if (!store) return;
  for (size_t group = 0; group < groups_.size(); ++group) {
    const auto section = store->sections().find(kSections[group]);
    if (section == store->sections().end()) continue;
    for (const auto& [name, value] : section->second) {
      // Entries of another type than uint32_t are passed over.
      if (const auto* number = std::get_if<uint32_t>(&value)) groups_[group][*number] = name;
    }
  }
}

std::string TraceEnumRegistry::nameOf(TraceEnumGroup group, uint32_t value) const {
  const auto& names = groups_[static_cast<size_t>(group)];
  const auto found = names.find(value);
  // An unnamed 0xFFFFFFFF prints as -1.
  return found != names.end() ? found->second : std::to_string(static_cast<int32_t>(value));
}

const TraceEnumRegistry& GetTraceEnumRegistry() {
  // Never destroyed, so that a thread still tracing during exit can read it.
  static const auto* const registry = new TraceEnumRegistry(config::CurrentSettings.StringsConfStore.get());
  return *registry;
}

}  // namespace vek::trace
