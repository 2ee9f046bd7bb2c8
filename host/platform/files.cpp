#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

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

/// A folder held open, so that the names below it are looked up in it and in nothing a link may put in its place.
class OpenFolder {
 public:
  explicit OpenFolder(int descriptor) : descriptor_(descriptor) {}
  OpenFolder(OpenFolder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OpenFolder& operator=(OpenFolder&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  ~OpenFolder() {
    if (descriptor_ >= 0) close(descriptor_);
  }

  int descriptor() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

/// The entry of the open folder that has this name in any case, or else the name as it is.
std::string FindIgnoringCase(const OpenFolder& folder, std::string_view name) {
  std::string found(name);
  struct stat status {};
  if (fstatat(folder.descriptor(), found.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return found;
  const int listing = openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return found;
  DIR* const entries = fdopendir(listing);
  if (!entries) {
    close(listing);
    return found;
  }
  while (const dirent* entry = readdir(entries)) {
    if (EqualsIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(entries);
  return found;
}

/// The folder of this name below `folder`, made where it is missing; closed where the name is a link or no folder.
OpenFolder OpenSubfolder(const OpenFolder& folder, std::string_view name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const std::string entry = FindIgnoringCase(folder, name);
  int descriptor = openat(folder.descriptor(), entry.c_str(), kFlags);
  if (descriptor < 0 && errno == ENOENT && (mkdirat(folder.descriptor(), entry.c_str(), 0777) == 0 || errno == EEXIST))
    descriptor = openat(folder.descriptor(), entry.c_str(), kFlags);
  return OpenFolder(descriptor);
}

/// The names of a path from `start` on, appended to `names`; false when one of them is "..".
bool AppendNames(std::string_view path, size_t start, std::vector<std::string>& names) {
  while (start < path.size()) {
    const size_t end = std::min(path.find_first_of("\\/", start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") return false;
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return true;
}

/// The names of a drive path below the root folder, the drive's folder first; nothing when one of them is "..".
std::optional<std::vector<std::string>> DriveNames(std::string_view path) {
  std::vector<std::string> names{ToLower(path.substr(0, 1))};
  if (!AppendNames(path, 2, names)) return std::nullopt;
  return names;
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
  const auto names = DriveNames(path);
  if (!names) return std::nullopt;
  fs::path host = RootFolder();
  for (const std::string& name : *names) host = FindIgnoringCase(host, name);
  return host.string();
}

bool IsBelowRoot(std::string_view path) {
  return path.find('\0') == std::string_view::npos && HasDriveLetter(path) && DriveNames(path).has_value();
}

bool IsBelowCurrentFolder(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || HasDriveLetter(path)) return false;
  if (path.front() == '\\' || path.front() == '/') return false;
  std::vector<std::string> names;
  return AppendNames(path, 0, names) && !names.empty();
}

File OpenFile(std::string_view path, const char* mode) {
  const auto host = HostPath(path);
  if (!host) return nullptr;
  // A drive always exists, though its folder is made only when something is written to it.
  if (mode[0] != 'r' && HasDriveLetter(path)) CreateDirectories(path.substr(0, 2));
  return File(std::fopen(host->c_str(), mode));
}

File CreateNewFile(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || !HasDriveLetter(path)) return nullptr;
  const auto names = DriveNames(path);
  if (!names || names->size() < 2) return nullptr;

  // The root folder is the user's own choice, and may be reached through a link; nothing below it is.
  const std::string root = RootFolder();
  std::error_code error;
  fs::create_directories(root, error);
  OpenFolder folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; folder && i + 1 < names->size(); ++i) folder = OpenSubfolder(folder, (*names)[i]);
  if (!folder) return nullptr;

  const std::string name = FindIgnoringCase(folder, names->back());
  struct stat status {};
  if (fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(status.st_mode) || unlinkat(folder.descriptor(), name.c_str(), 0) != 0))
    return nullptr;
  const int descriptor =
      openat(folder.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  File file(fdopen(descriptor, "wb"));
  if (!file) close(descriptor);
  return file;
}

std::optional<std::string> ReadFile(std::string_view path, uint64_t largest) {
  const auto host = HostPath(path);
  if (!host) return std::nullopt;
  // A file that is missing is no fault; a name that is taken by something else, or that cannot be opened, is.
  const auto unreadable = [&](const char* why) {
    OutputDebugString(std::string(path) + ' ' + why + " and is not read\n");
    return std::nullopt;
  };
  std::error_code error;
  const fs::file_type type = fs::status(*host, error).type();
  if (type == fs::file_type::not_found) return std::nullopt;
  if (type != fs::file_type::regular) return unreadable("is not a file");
  const File file(std::fopen(host->c_str(), "rb"));
  if (!file) return unreadable("cannot be opened");
  const auto refuse = [&] {
    OutputDebugString(std::string(path) + " holds more than " + std::to_string(largest) + " bytes and is not read\n");
    return std::nullopt;
  };
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0 || static_cast<uint64_t>(status.st_size) > largest) return refuse();

  // The file may grow while it is read.
  std::string content;
  char chunk[4096];
  while (const size_t count = std::fread(chunk, 1, sizeof chunk, file.get())) {
    if (content.size() + count > largest) return refuse();
    content.append(chunk, count);
  }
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
