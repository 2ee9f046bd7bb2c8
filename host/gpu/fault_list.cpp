#include "gpu/fault_list.h"

#include <cstdarg>
#include <cstdio>

namespace vek::gpu {

void FaultList::record(const char* format, ...) {
  constexpr size_t kMaxMessages = 32;
  ++count_;
  if (messages_.size() == kMaxMessages) return;

  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  messages_.emplace_back(line);
  std::fprintf(stderr, "vek: GPU fault: %s\n", line);
}

void FaultList::clear() {
  count_ = 0;
  messages_.clear();
}

}  // namespace vek::gpu
