#include "icd/icd.h"

#include "platform/process.h"

namespace vek::icd {

constinit IcdGlobalRecord* gIcd = nullptr;

EntryLock& IcdLock() {
  static EntryLock& lock = *new EntryLock;
  return lock;
}

int FailWith(uint32_t systemError) {
  platform::SetThreadError(systemError);
  return 0;
}

PixelFormatList* IcdGlobalRecord::formatsOf(HDC dc) {
  wp::WpDisplay* display = displayOf(dc);
  if (!display) return nullptr;
  const bool overlayCopies = !(loadedSettings.Capabilities & config::kCapsNoOverlayFormats);
  return &formatLists.try_emplace(display, *display, overlayCopies).first->second;
}

PixelFormatList* IcdGlobalRecord::allFormatsOf(HDC dc) {
  PixelFormatList* formats = formatsOf(dc);
  if (formats) formats->addGenericFormats(dc);
  return formats;
}

}  // namespace vek::icd
