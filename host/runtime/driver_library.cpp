#include "runtime/driver_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/desktop.h"
#include "platform/process.h"
#include "runtime/thread_state.h"

namespace vek::runtime {
namespace {

constexpr char kDriverFile[] = "libvekdrvgl.so";
constexpr uint32_t kInterfaceVersion = 1;

constinit DriverLibrary gDriver;

const char* OwnPath() {
  Dl_info info{};
  dladdr(&gDriver, &info);
  return info.dli_fname;
}

void* FindOwnExport(const char* name) {
  static void* const self = dlopen(OwnPath(), RTLD_NOW | RTLD_NOLOAD);
  return dlsym(self, name);
}

const DriverLibrary* ReportFailure(const char* reason) {
  std::fprintf(stderr, "vekgl: cannot load the OpenGL driver: %s\n", reason);
  return nullptr;
}

const DriverLibrary* LoadDriver() {
  void* library = dlopen(std::filesystem::path(OwnPath()).replace_filename(kDriverFile).c_str(), RTLD_NOW);
  if (!library) return ReportFailure(dlerror());
#define VEK_RESOLVE(name)                                                         \
  gDriver.name = reinterpret_cast<decltype(gDriver.name)>(dlsym(library, #name)); \
  if (!gDriver.name) return ReportFailure("it does not export " #name);
  VEK_DRIVER_FUNCTIONS(VEK_RESOLVE)
#undef VEK_RESOLVE

  platform::RegisterModule(platform::kRuntimeModule, FindOwnExport);
  if (!gDriver.DllMain(library, context::LoaderReason::ProcessAttach, nullptr))
    return ReportFailure("it refused to attach");
  std::atexit([] { gDriver.DllMain(nullptr, context::LoaderReason::ProcessDetach, nullptr); });
  return gDriver.DrvValidateVersion(kInterfaceVersion) ? &gDriver : ReportFailure("it is of another version");
}

}  // namespace

const DriverLibrary* Driver() {
  static const DriverLibrary* const driver = LoadDriver();
  if (driver) ThisThread().driver = driver;
  return driver;
}

const DriverLibrary* DriverFor(HDC dc) {
  if (platform::MonitorOfDc(dc)) return Driver();
  Fail(platform::kErrorInvalidHandle);
  return nullptr;
}

int Fail(uint32_t error) {
  platform::SetThreadError(error);
  return 0;
}

}  // namespace vek::runtime
