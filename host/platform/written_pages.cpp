// Writes are observed through userfaultfd write protection. In asynchronous mode the system lifts the protection of a
// page itself when the page is written, with no fault reaching us, and the page map tells which pages still carry it.
// Live tables use the synchronous mode instead: the first write to a protected page stops the writer until our fault
// thread has marked the page in its table and lifted the protection, so the table is current whenever the writer goes
// on. Neither signals nor page protection of the process are involved, so the application's own system calls on the
// memory keep working (the synchronous descriptor must therefore see faults of the system's own copies too).
//
// The fault thread must never wait for anything that a stopped writer may hold, and must never write a watched page
// itself: it takes no lock and allocates nothing, and its stack and the tables lie in one shared mapping, which is
// never watched since only private memory is.

#include "platform/written_pages.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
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

constexpr uint64_t kLiveFeatures =
    UFFD_FEATURE_PAGEFAULT_FLAG_WP | UFFD_FEATURE_EVENT_UNMAP | UFFD_FEATURE_EVENT_REMOVE | UFFD_FEATURE_EVENT_REMAP;
constexpr uintptr_t kRegionBytes = kLiveTablePages * kPageSize;
/// Live tables for 8 GB of client memory; only the pages of tables in use are ever touched.
constexpr size_t kLiveTables = 4096;
constexpr size_t kFaultThreadStack = 256 * 1024;
/// What an entry holds while its table is being set up; it reads written.
constexpr uint64_t kSettingUp = ~uint64_t{0};

// One compiler names its sanitizers by macros, the other by features.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEK_PAGES_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_PAGES_UNDER_SANITIZER 1
#endif
#ifdef VEK_PAGES_UNDER_SANITIZER
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

/// The memory that the fault thread writes. A slot's region is stored with its lowest bit set; 0 is a free slot.
struct LivePool {
  std::array<std::array<uint64_t, kLiveTablePages>, kLiveTables> entries;
  std::array<uintptr_t, kLiveTables> regions;
  std::array<LiveEntryValues, kLiveTables> values;
  /// Slots from this one on were never used.
  size_t used;
  /// Set from before an event is read until its marks are written; see `LiveMarkingWord`.
  alignas(64) uint64_t marking;
  uint64_t held;
  alignas(64) std::array<std::byte, kFaultThreadStack> stack;
};

template <class T>
std::atomic_ref<T> Shared(T& value) {
  return std::atomic_ref<T>(value);
}

struct Watcher {
  std::mutex mutex;
  bool opened = false;
  int faults = -1;
  int pageMap = -1;
  bool liveOpened = false;
  int liveFaults = -1;
  LivePool* pool = nullptr;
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

/// Under the watcher's mutex, with the page map open.
bool ReadPageMap(const Watcher& watcher, uintptr_t start, std::span<bool> untouched) {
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

/// A descriptor that also sees the faults of the system's own copies into our memory, which needs a privilege.
int OpenLiveDescriptor() {
  int fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) {
    const int device = open("/dev/userfaultfd", O_RDWR | O_CLOEXEC);
    if (device < 0) return -1;
    fd = ioctl(device, USERFAULTFD_IOC_NEW, O_CLOEXEC | O_NONBLOCK);
    close(device);
    if (fd < 0) return -1;
  }
  uffdio_api api{.api = UFFD_API, .features = kLiveFeatures};
  if (ioctl(fd, UFFDIO_API, &api) != 0 || (api.features & kLiveFeatures) != kLiveFeatures) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Marks every page of [start, end) that a live table describes as written.
void MarkWritten(LivePool& pool, uintptr_t start, uintptr_t end) {
  const size_t used = Shared(pool.used).load(std::memory_order_acquire);
  for (size_t slot = 0; slot < used; ++slot) {
    const uintptr_t tag = Shared(pool.regions[slot]).load(std::memory_order_acquire);
    if (tag == 0) continue;
    const uintptr_t region = tag & ~uintptr_t{1};
    const uintptr_t from = std::max(start, region);
    const uintptr_t to = std::min(end, region + kRegionBytes);
    const uint64_t written = pool.values[slot].written;
    for (uintptr_t page = from & ~uintptr_t{kPageSize - 1}; page < to; page += kPageSize)
      Shared(pool.entries[slot][(page - region) / kPageSize]).store(written, std::memory_order_release);
  }
}

void Answer(LivePool& pool, int fd, const uffd_msg& message) {
  switch (message.event) {
    case UFFD_EVENT_PAGEFAULT: {
      const uintptr_t page = message.arg.pagefault.address & ~uintptr_t{kPageSize - 1};
      MarkWritten(pool, page, page + kPageSize);
      // Lifting the protection wakes the writer. While the address space is changing the lift is refused: the writer
      // is woken all the same, and faults again until it can be lifted.
      uffdio_writeprotect lift{.range = {.start = page, .len = kPageSize}, .mode = 0};
      if (ioctl(fd, UFFDIO_WRITEPROTECT, &lift) != 0) ioctl(fd, UFFDIO_WAKE, &lift.range);
      break;
    }
    case UFFD_EVENT_UNMAP: MarkWritten(pool, message.arg.remove.start, message.arg.remove.end); break;
    case UFFD_EVENT_REMOVE: MarkWritten(pool, message.arg.remove.start, message.arg.remove.end); break;
    case UFFD_EVENT_REMAP: {
      const auto& remap = message.arg.remap;
      MarkWritten(pool, remap.from, remap.from + remap.len);
      MarkWritten(pool, remap.to, remap.to + remap.len);
      break;
    }
    default: break;
  }
}

// The system completes an unmap, discard or move notice when it is read, so the calling thread may go on before the
// marks are written. The marking word is set before the read and cleared once the marks are written: readers of the
// tables that find it set wait, or treat the pages as written. Marks that a test holds back keep the word set; faults
// are answered all the same, since a stopped writer may be the one that would release them.
void* AnswerFaults(void* argument) {
  const Watcher& watcher = *static_cast<const Watcher*>(argument);
  LivePool& pool = *watcher.pool;
  std::array<uffd_msg, 16> messages;
  std::array<uffd_msg, 64> heldBack;
  size_t held = 0;
  for (;;) {
    pollfd ready{.fd = watcher.liveFaults, .events = POLLIN, .revents = 0};
    const int polled = poll(&ready, 1, held != 0 ? 1 : -1);
    Shared(pool.marking).store(1, std::memory_order_seq_cst);
    const ssize_t got = polled > 0 ? read(watcher.liveFaults, messages.data(), sizeof messages) : 0;
    const bool holding = Shared(pool.held).load(std::memory_order_acquire) != 0;
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(uffd_msg)); ++i) {
      if (holding && messages[i].event != UFFD_EVENT_PAGEFAULT && held < heldBack.size())
        heldBack[held++] = messages[i];
      else
        Answer(pool, watcher.liveFaults, messages[i]);
    }
    if (!holding) {
      for (size_t i = 0; i < held; ++i) Answer(pool, watcher.liveFaults, heldBack[i]);
      held = 0;
    }
    if (held == 0) Shared(pool.marking).store(0, std::memory_order_release);
  }
  return nullptr;
}

/// Starts the fault thread on its own stack with every signal blocked, so that no handler of the application runs on
/// it.
bool StartFaultThread(Watcher& watcher) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstack(&attributes, watcher.pool->stack.data(), watcher.pool->stack.size()) == 0 &&
                 pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  if (started) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    started = pthread_create(&thread, &attributes, AnswerFaults, &watcher) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  pthread_attr_destroy(&attributes);
  return started;
}

/// Opens the live road once for the process; under the watcher's mutex. The descriptor and the pool stay for the
/// process's life, as the fault thread does.
bool OpenLive(Watcher& watcher) {
  if (!watcher.liveOpened) {
    watcher.liveOpened = true;
    if (!Open(watcher)) return false;
    const int fd = OpenLiveDescriptor();
    if (fd < 0) return false;
    void* pool =
        mmap(nullptr, sizeof(LivePool), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pool == MAP_FAILED) {
      close(fd);
      return false;
    }
    watcher.liveFaults = fd;
    watcher.pool = static_cast<LivePool*>(pool);  // Zero-filled: every slot free.
    if (!StartFaultThread(watcher)) {
      munmap(pool, sizeof(LivePool));
      close(fd);
      watcher.liveFaults = -1;
      watcher.pool = nullptr;
    }
  }
  return watcher.pool != nullptr;
}

/// The slot of the region's table, or `kLiveTables`.
size_t SlotOf(const LivePool& pool, uintptr_t region) {
  for (size_t slot = 0; slot < pool.used; ++slot)
    if (pool.regions[slot] == (region | 1)) return slot;
  return kLiveTables;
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
  return Open(watcher) && ReadPageMap(watcher, start, untouched);
}

bool LiveWrittenPagesSupported() {
  // A sanitizer keeps the fault thread's own records in private memory, which may lie in a watched region: the thread
  // would stop at its own write.
  if (kUnderSanitizer) return false;
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  return OpenLive(watcher);
}

// The table is published before the region is protected, so that a write from then on is marked; an entry is set
// from the page map only while no write has marked it, since the page map may have been read before the write.
const uint64_t* WatchRegionLive(uintptr_t region, LiveEntryValues values) {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (region % kRegionBytes != 0 || !OpenLive(watcher)) return nullptr;
  LivePool& pool = *watcher.pool;
  if (SlotOf(pool, region) != kLiveTables) return nullptr;
  size_t slot = 0;
  while (slot < pool.used && pool.regions[slot] != 0) ++slot;
  if (slot == kLiveTables) return nullptr;
  std::array<uint64_t, kLiveTablePages>& entries = pool.entries[slot];
  for (uint64_t& entry : entries) Shared(entry).store(kSettingUp, std::memory_order_relaxed);
  pool.values[slot] = values;
  if (slot == pool.used) Shared(pool.used).store(slot + 1, std::memory_order_release);
  Shared(pool.regions[slot]).store(region | 1, std::memory_order_release);

  // Only our own protection says that a page is untouched: another descriptor's would not tell us of a write.
  std::array<bool, kLiveTablePages> ours{};
  for (const Span& span : PrivateAnonymousSpans(region, region + kRegionBytes))
    if (Protect(watcher.liveFaults, span))
      std::fill(ours.begin() + (span.start - region) / kPageSize, ours.begin() + (span.end - region) / kPageSize, true);
  std::array<bool, kLiveTablePages> untouched{};
  if (!ReadPageMap(watcher, region, untouched)) untouched.fill(false);
  for (size_t page = 0; page < kLiveTablePages; ++page) {
    untouched[page] = untouched[page] && ours[page];
    uint64_t expected = kSettingUp;
    Shared(entries[page]).compare_exchange_strong(expected, untouched[page] ? values.untouched : values.written);
  }
  return entries.data();
}

void UnwatchRegionLive(uintptr_t region) {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (!watcher.pool) return;
  const size_t slot = SlotOf(*watcher.pool, region);
  if (slot == kLiveTables) return;
  Shared(watcher.pool->regions[slot]).store(0, std::memory_order_release);
  for (const Span& span : PrivateAnonymousSpans(region, region + kRegionBytes)) {
    uffdio_range range{.start = span.start, .len = span.end - span.start};
    ioctl(watcher.liveFaults, UFFDIO_UNREGISTER, &range);  // A span that was never watched is refused, which is fine.
  }
}

const uint64_t* LiveMarkingWord() {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  return watcher.pool ? &watcher.pool->marking : nullptr;
}

void HoldLiveMarks(bool held) {
  Watcher& watcher = TheWatcher();
  const std::lock_guard lock(watcher.mutex);
  if (watcher.pool) Shared(watcher.pool->held).store(held ? 1 : 0, std::memory_order_release);
}

}  // namespace vek::platform
