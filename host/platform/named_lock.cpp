#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/files.h"

namespace vek::platform {
namespace {

/// Letters, digits and "_-." alone, so that a name stays one file of the locks' folder.
bool IsPlainName(std::string_view name) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  };
  return !name.empty() && name != "." && name != ".." && std::ranges::all_of(name, plain);
}

}  // namespace

NamedLock NamedLock::TryTake(std::string_view name) {
  if (!IsPlainName(name)) return {};
  const std::string folder = RootFolder() + "/locks";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string path = folder + "/" + std::string(name);
  // The file only carries the lock: it is never truncated or written, and a link in its place is refused.
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return {};
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return {};
  }
  return NamedLock(descriptor);
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  std::swap(descriptor_, other.descriptor_);
  return *this;
}

NamedLock::~NamedLock() {
  if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace vek::platform
