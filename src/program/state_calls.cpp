/*
 * Keeps one pointer, shared by the whole process, to the installed table of calls. The release
 * store and acquire load let another thread that sees the pointer also see the table's contents.
 * Only the address is kept, so the table must outlive its use, and it must be installed before
 * StateCalls() is first called.
 */
#include "program/state_calls.h"

#include <atomic>

namespace vek::program {
namespace {

constinit std::atomic<const ProgramStateCalls*> gInstalled{nullptr};

}  // namespace

void InstallProgramStateCalls(const ProgramStateCalls& calls) { gInstalled.store(&calls, std::memory_order_release); }

const ProgramStateCalls& StateCalls() { return *gInstalled.load(std::memory_order_acquire); }

}  // namespace vek::program
