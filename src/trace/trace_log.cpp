/*
 * Appends trace text to one file under a single lock, through a stream held open between calls or,
 * when none is held, through one opened for that write alone.
 */
#include "trace/trace_log.h"

#include <cstdio>
#include <mutex>

#include "config/settings.h"
#include "platform/files.h"

namespace vek::trace {
namespace {

constexpr std::string_view kFileName = "vekogl_calls.txt";

constinit std::mutex gLock;
// Contexts may be released while the process ends, so this has no destructor; the C library flushes it at exit.
constinit std::FILE* gFile = nullptr;

bool KeepsFileOpen() { return config::CurrentSettings.CallTraceToFile != 0; }

}  // namespace

void OpenTraceFile() {
  const config::SettingsRecord& settings = config::CurrentSettings;
  if (!settings.CallTraceEnable || !(settings.CallTraceLogCalls || settings.CallTraceCheckErrors)) return;
  const std::lock_guard lock(gLock);
  // Mode "w" empties the file, so a second call must not get here while a stream is held, or it
  // would wipe the calls already logged.
  if (KeepsFileOpen() && !gFile) gFile = platform::OpenFile(kFileName, "w").release();
}

void TraceWrite(std::string_view text) {
  if (!config::CurrentSettings.CallTraceEnable) return;
  const std::lock_guard lock(gLock);
  if (KeepsFileOpen() && gFile) {
    std::fwrite(text.data(), 1, text.size(), gFile);
  } else if (const platform::File file = platform::OpenFile(kFileName, "a")) {
    std::fwrite(text.data(), 1, text.size(), file.get());
  }
}

void CommitTraceFile() {
  const std::lock_guard lock(gLock);
  if (!gFile) return;
  std::fclose(gFile);
  // Append mode keeps what was just closed. If the setting has been turned off meanwhile, the
  // stream stays null and later writes open the file themselves.
  gFile = KeepsFileOpen() ? platform::OpenFile(kFileName, "a").release() : nullptr;
}

void FlushTraceFile() {
  const std::lock_guard lock(gLock);
  if (gFile) std::fflush(gFile);
}

}  // namespace vek::trace
