#include "config/application.h"
#include "config/read/load_settings.h"
#include "config/settings_table.h"
#include "context/table/driver_exports.h"
#include "device/capture_log/pm4_log.h"
#include "device/page_tracker/page_tracker.h"
#include "icd/icd.h"
#include "jit/draw/program_builder.h"
#include "jit/draw/soft_vap_context.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processor.h"
#include "trace/servers/perf_tool.h"
#include "wp/platform.h"
#include "wp/wp_display.h"
#include "wp/wp_thread_state.h"

namespace vek::icd {
namespace {

/// Keeps the records of detaches without teardown reachable, the latest first, so that leak checkers do not report
/// them: a driver detached and attached again gives up one record each time.
[[gnu::used]] constinit IcdGlobalRecord* gAbandonedIcd = nullptr;

void WriteSelectLog() {
  if (const platform::File log = platform::OpenFile("C:\\select_log.txt", "a"))
    std::fprintf(log.get(), "ICD Trace: TESK\t%s\n", platform::LocalDateAndTime().c_str());
}

/// Opens the primary adapter too, so that a first GL context exists before the application's.
void ProcessAttach() {
  const EntryGuard guard(IcdLock());
  platform::IdentifyProcessor();
  trace::ReadPerfServerSwitch();
  gIcd = new IcdGlobalRecord{config::LoadSettings()};
  config::LiveSettings = gIcd->loadedSettings;
  if (config::ApplicationId == config::Application::None)
    config::ApplicationId = config::DetectApplication(config::LiveSettings);

  // Before the first context: on a chip with no vertex unit, a context cannot open without the processor's path.
  device::SetSoftwareVertexPathFactory(jit::CreateSoftVapPathForContext);
  shader::SetSoftwareVertexCompilerFactory(jit::CreateSoftVapProgramBuilder);
  const wp::WpDisplay* display = wp::GetWpDisplay(nullptr);
  config::SetDisplayDependentDefaults(display && display->gdiDefault());
  device::SetPageTrackingMode(device::PageTrackingModeOf(config::LiveSettings.TeskSpare));
  if (config::LiveSettings.SelectLog) WriteSelectLog();
}

/// The end of the process reclaims everything. Only a capture needs the teardown, which completes its files; but
/// while another thread may still draw with its context, its objects stay, and the capture's files are only ended.
void ProcessDetach() {
  const EntryGuard guard(IcdLock());
  IcdGlobalRecord* icd = std::exchange(gIcd, nullptr);
  if (!icd) return;
  const bool capturing = icd->loadedSettings.OGL_ENABLE_PM4CAPTURE != 0;
  if (capturing && !wp::AnotherThreadHasWpContext()) {
    wp::ShutdownWindowPlatform();
    delete icd;
    return;
  }
  if (capturing) device::Pm4LogAdapterEnd();
  // The servers' ports outlive an abandoned record.
  trace::ShutdownPerfServers();
  icd->abandonedBefore = gAbandonedIcd;
  gAbandonedIcd = icd;
}

void ThreadDetach() {
  std::unique_lock lock(IcdLock(), std::defer_lock);
  if (wp::ThreadHasWpContext()) lock.lock();
  wp::ReleaseWpThreadState();
}

}  // namespace
}  // namespace vek::icd

BOOL DllMain(void*, vek::context::LoaderReason reason, void*) {
  try {
    if (reason == vek::context::LoaderReason::ProcessAttach) vek::icd::ProcessAttach();
    if (reason == vek::context::LoaderReason::ProcessDetach) vek::icd::ProcessDetach();
    if (reason == vek::context::LoaderReason::ThreadDetach) vek::icd::ThreadDetach();
    return TRUE;
  } catch (const std::exception&) {
    return FALSE;
  }
}

BOOL DrvValidateVersion(uint32_t version) { return version <= 1; }
