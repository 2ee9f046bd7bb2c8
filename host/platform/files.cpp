#include "platform/files.h"

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "platform/process.h"

namespace vek::platform {
namespace {

namespace fs = std::filesystem;

bool HasDriveLetter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  return (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
}

/// The entry of `folder` that has this name in any case, or else the name as it is.
fs::path FindIgnoringCase(const fs::path& folder, std::string_view name) {
  std::error_code error;
  if (fs::exists(folder / name, error)) return folder / name;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (EqualsIgnoringCase(entry->path().filename().native(), name)) return entry->path();
  return folder / name;
}

}  // namespace

namespace {

/// Where the root folder lies: below the first of these variables that is set and not empty.
constexpr std::pair<const char*, std::string_view> kRootPlaces[] = {
    {"VEK_ROOT", ""}, {"XDG_STATE_HOME", "/vek"}, {"HOME", "/.local/state/vek"}};
constexpr std::string_view kDefaultRoot = ".vek";

}  // namespace

std::string RootFolder() {
  for (const auto& [variable, below] : kRootPlaces)
    if (const auto folder = EnvironmentVariable(variable); folder && !folder->empty())
      return *folder + std::string(below);
  return std::string(kDefaultRoot);
}

bool IsRootFolder(std::string_view folder) {
  for (const auto& [variable, below] : kRootPlaces) {
    const char* value = std::getenv(variable);
    if (!value || *value == '\0') continue;
    const std::string_view start(value);
    return folder.size() == start.size() + below.size() && folder.starts_with(start) && folder.ends_with(below);
  }
  return folder == kDefaultRoot;
}

std::optional<std::string> HostPath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!HasDriveLetter(path)) return std::string(path);

  fs::path host = FindIgnoringCase(RootFolder(), ToLower(path.substr(0, 1)));
  for (size_t start = 2; start < path.size();) {
    const size_t end = std::min(path.find_first_of("\\/", start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") return std::nullopt;
    if (!name.empty() && name != ".") host = FindIgnoringCase(host, name);
    start = end + 1;
  }
  return host.string();
}

File OpenFile(std::string_view path, const char* mode) {
  const auto host = HostPath(path);
  if (!host) return nullptr;
  // A drive always exists, though its folder is made only when something is written to it.
  if (mode[0] != 'r' && HasDriveLetter(path)) CreateDirectories(path.substr(0, 2));
  return File(std::fopen(host->c_str(), mode));
}

std::optional<std::string> ReadFile(std::string_view path) {
  const auto host = HostPath(path);
  std::error_code error;
  if (!host || !fs::is_regular_file(*host, error)) return std::nullopt;
  const File file(std::fopen(host->c_str(), "rb"));
  if (!file) return std::nullopt;

  std::string content;
  char chunk[4096];
  while (const size_t count = std::fread(chunk, 1, sizeof chunk, file.get())) content.append(chunk, count);
  return content;
}

bool CreateDirectories(std::string_view path) {
  const auto host = HostPath(path);
  if (!host) return false;
  std::error_code error;
  fs::create_directories(*host, error);
  return fs::is_directory(*host, error);
}

}  // namespace vek::platform
