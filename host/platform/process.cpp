#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include <unistd.h>

#include "base/text.h"
#include "platform/lasting.h"

namespace vek::platform {
namespace {

struct ModuleTable {
  std::mutex mutex;
  std::map<std::string, ExportLookup> lookups;
};

ExportLookup FindModule(std::string_view module) {
  auto& table = Lasting<ModuleTable>();
  std::lock_guard lock(table.mutex);
  const auto found = table.lookups.find(ToLower(module));
  return found == table.lookups.end() ? nullptr : found->second;
}

thread_local uint32_t threadError = 0;

}  // namespace

void RegisterModule(std::string_view module, ExportLookup lookup) {
  auto& table = Lasting<ModuleTable>();
  std::lock_guard lock(table.mutex);
  table.lookups[ToLower(module)] = lookup;
}

void* FindModuleExport(std::string_view module, const char* name) {
  const ExportLookup lookup = FindModule(module);
  return lookup && name ? lookup(name) : nullptr;
}

std::string ExecutablePath() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error);
  // The system marks the link of a program whose file was removed or replaced while it ran, as an update does; the
  // program's name stays what it was.
  constexpr std::string_view kRemovedMark = " (deleted)";
  if (path.ends_with(kRemovedMark)) path.resize(path.size() - kRemovedMark.size());
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetThreadError(uint32_t code) { threadError = code; }

uint32_t ThreadError() { return threadError; }

void OutputDebugString(std::string_view text) {
  if (std::getenv("VEK_DEBUG_OUTPUT")) std::fwrite(text.data(), 1, text.size(), stderr);
}

void ExitProcess(int exitCode, std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  // The caller may hold any lock, so exit handlers must not run.
  std::_Exit(exitCode);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace vek::platform
