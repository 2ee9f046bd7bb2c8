#include "device/kernel/escape_channel.h"

#include "platform/thread.h"

namespace vek::device {

HDC EscapeChannel::threadDc() {
  if (const uint32_t thread = platform::CurrentThreadId(); thread != dcThread_) {
    dc_ = platform::OwnedDc(platform::kDisplayDevice);
    dcThread_ = thread;
  }
  return dc_.get();
}

}  // namespace vek::device
