// Writes are observed through userfaultfd write protection in asynchronous mode: the system lifts the protection of a
// page itself when the page is written, with no fault reaching us, and the page map tells which pages still carry it.
// Neither signals nor page protection of the process are involved, so the application's own system calls on the
// memory keep working.

#include "platform/written_pages.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/memory.h"

namespace vek::platform {
namespace {

// Features newer than some system headers.
constexpr uint64_t kFeatureWriteProtectUnpopulated = 1ull << 13;
constexpr uint64_t kFeatureWriteProtectAsync = 1ull << 15;
constexpr int kUserModeOnly = 1;

// Bits of a page map entry.
constexpr uint64_t kMapPresent = 1ull << 63;
constexpr uint64_t kMapFileOrShared = 1ull << 61;
constexpr uint64_t kMapWriteProtected = 1ull << 57;

struct Watcher {
  std::mutex mutex;
  bool opened = false;
  int faults = -1;
  int pageMap = -1;
};

Watcher& TheWatcher() {
  static Watcher watcher;
  return watcher;
}

int OpenFaultDescriptor() {
  const int fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | kUserModeOnly));
  if (fd < 0) return -1;
  uffdio_api api{.api = UFFD_API, .features = kFeatureWriteProtectAsync | kFeatureWriteProtectUnpopulated};
  if (ioctl(fd, UFFDIO_API, &api) != 0 || (api.features & kFeatureWriteProtectAsync) == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Opens the descriptors once for the process; under the watcher's mutex.
bool Open(Watcher& watcher) {
  if (!watcher.opened) {
    watcher.opened = true;
    watcher.faults = OpenFaultDescriptor();
    if (watcher.faults >= 0) watcher.pageMap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (watcher.pageMap < 0 && watcher.faults >= 0) {
      close(watcher.faults);
      watcher.faults = -1;
    }
  }
  return watcher.faults >= 0;
}

struct Span {
  uintptr_t start;
  uintptr_t end;
};

/// The private anonymous mappings that overlap [start, end), clipped to it.
std::vector<Span> PrivateAnonymousSpans(uintptr_t start, uintptr_t end) {
  std::vector<Span> spans;
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return spans;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), static_cast<int>(line.size()), maps)) {
    unsigned long from = 0, to = 0, inode = 0;
    char permissions[5] = {};
    int pathAt = 0;
    if (std::sscanf(line.data(), "%lx-%lx %4s %*s %*s %lu %n", &from, &to, permissions, &inode, &pathAt) < 4) continue;
    const bool named = line[pathAt] != '\0' && line[pathAt] != '\n';
    const bool special = named && line[pathAt] == '[' && std::strncmp(&line[pathAt], "[heap]", 6) != 0 &&
                         std::strncmp(&line[pathAt], "[stack]", 7) != 0;
    if (permissions[3] != 'p' || inode != 0 || special || to <= start || from >= end) continue;
    spans.push_back({std::max<uintptr_t>(from, start), std::min<uintptr_t>(to, end)});
  }
  std::fclose(maps);
  return spans;
}

bool Protect(int faults, Span span) {
  uffdio_register registration{.range = {.start = span.start, .len = span.end - span.start},
                               .mode = UFFDIO_REGISTER_MODE_WP};
  if (ioctl(faults, UFFDIO_REGISTER, &registration) != 0) return false;
  uffdio_writeprotect protection{.range = registration.range, .mode = UFFDIO_WRITEPROTECT_MODE_WP};
  return ioctl(faults, UFFDIO_WRITEPROTECT, &protection) == 0;
}

}  // namespace

bool WrittenPagesSupported() {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  return Open(watcher);
}

bool WatchWrittenPages(uintptr_t start, size_t size) {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (!Open(watcher)) return false;
  bool any = false;
  for (const Span& span : PrivateAnonymousSpans(start, start + size)) any |= Protect(watcher.faults, span);
  return any;
}

void UnwatchWrittenPages(uintptr_t start, size_t size) {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (!Open(watcher)) return;
  for (const Span& span : PrivateAnonymousSpans(start, start + size)) {
    uffdio_range range{.start = span.start, .len = span.end - span.start};
    ioctl(watcher.faults, UFFDIO_UNREGISTER, &range);  // A span that was never watched is refused, which is fine.
  }
}

bool ReadUntouchedPages(uintptr_t start, std::span<bool> untouched) {
  std::fill(untouched.begin(), untouched.end(), false);
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (!Open(watcher)) return false;
  // A page-map read costs about as much as a system call and little more for each page, so a few long reads beat
  // many short ones; the buffer is the reader's own, so that a refresh allocates nothing.
  constexpr size_t kChunk = 512;
  std::array<uint64_t, kChunk> entries;
  for (size_t done = 0; done < untouched.size();) {
    const size_t pages = std::min(kChunk, untouched.size() - done);
    const size_t bytes = pages * sizeof(uint64_t);
    const auto offset = static_cast<off_t>((start / kPageSize + done) * sizeof(uint64_t));
    if (pread(watcher.pageMap, entries.data(), bytes, offset) != static_cast<ssize_t>(bytes)) {
      std::fill(untouched.begin(), untouched.end(), false);
      return false;
    }
    for (size_t i = 0; i < pages; ++i) {
      const uint64_t entry = entries[i];
      untouched[done + i] = (entry & kMapPresent) && !(entry & kMapFileOrShared) && (entry & kMapWriteProtected);
    }
    done += pages;
  }
  return true;
}

}  // namespace vek::platform
