#pragma once

namespace vek {

/// A processor pause between two reads of what another thread writes.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace vek
