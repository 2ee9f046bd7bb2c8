/*
 * Maps private anonymous pages, changes their protection and reads the machine's memory totals. An
 * empty span means no mapping: a failed constructor leaves it so, protect and populate then return
 * false, and the destructor has nothing to unmap.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

namespace vek::platform {
namespace {

int Protection(PageAccess access) {
  return PROT_READ | (access != PageAccess::ReadExecute ? PROT_WRITE : 0) |
         (access != PageAccess::ReadWrite ? PROT_EXEC : 0);
}

}  // namespace

Pages::Pages(size_t size, PageAccess access) {
  void* address = mmap(nullptr, size, Protection(access), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, not as null; a size of 0 fails too.
  if (address != MAP_FAILED) bytes_ = {static_cast<std::byte*>(address), size};
}

Pages::~Pages() {
  if (!bytes_.empty()) munmap(data(), size());
}

bool Pages::protect(PageAccess access) { return !bytes_.empty() && mprotect(data(), size(), Protection(access)) == 0; }

bool Pages::populate() { return !bytes_.empty() && madvise(data(), size(), MADV_POPULATE_WRITE) == 0; }

std::optional<SystemMemory> QuerySystemMemory() {
  // No process comes near the end of a 47-bit address space, so all of it counts as available.
  constexpr uint64_t kAddressSpace = uint64_t{1} << 47;
  struct sysinfo system {};
  if (sysinfo(&system) != 0) return std::nullopt;
  // sysinfo counts in units of mem_unit bytes: a count of 1000 with a mem_unit of 4096 is
  // 4,096,000 bytes.
  return SystemMemory{.totalPhysical = uint64_t{system.totalram} * system.mem_unit,
                      .availablePhysical = (uint64_t{system.freeram} + system.bufferram) * system.mem_unit,
                      .totalVirtual = kAddressSpace,
                      .availableVirtual = kAddressSpace};
}

}  // namespace vek::platform
