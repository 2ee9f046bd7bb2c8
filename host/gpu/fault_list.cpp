/*
 * Keeps a bounded list of fault lines under a mutex. While a Hold for the list lives on the
 * recording thread, its lines go to the held buffer instead, and pass() later puts them into the
 * list in order.
 */
#include "gpu/fault_list.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace vek::gpu {
namespace {

/// The list whose faults this thread holds back, and where they go.
thread_local const FaultList* t_heldList = nullptr;
thread_local HeldFaults* t_held = nullptr;

}  // namespace

void FaultList::record(const char* format, ...) {
  // A longer line is cut to 255 characters.
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (t_heldList == this)
    t_held->lines.emplace_back(line);
  else
    keep(line);
}

void FaultList::pass(const HeldFaults& held) {
  for (const std::string& line : held.lines) keep(line);
}

void FaultList::keep(std::string line) {
  constexpr size_t kMaxMessages = 32;
  const std::lock_guard lock(mutex_);
  // Counted before the limit is checked: 40 faults give a count of 40 and 32 messages.
  ++count_;
  if (messages_.size() == kMaxMessages) return;
  std::fprintf(stderr, "vek: GPU fault: %s\n", line.c_str());
  messages_.push_back(std::move(line));
}

void FaultList::clear() {
  const std::lock_guard lock(mutex_);
  count_ = 0;
  messages_.clear();
}

// The former pair is put back at the end, so holds may nest if they end in reverse order.
FaultList::Hold::Hold(const FaultList& list, HeldFaults& held)
    : formerList_(std::exchange(t_heldList, &list)), formerHeld_(std::exchange(t_held, &held)) {}

FaultList::Hold::~Hold() {
  t_heldList = formerList_;
  t_held = formerHeld_;
}

}  // namespace vek::gpu
