#include "config/hooks/app_hooks.h"

#include "config/application.h"
#include "config/settings.h"

namespace vek {
namespace {

enum class AppRenderMode : uint32_t { Plain, Engine, Default };

constexpr uint32_t kDefaultSizeLimit = 65536;
constexpr uint32_t kCombinedFrames = 4;

void SetAppRenderMode(const ContextLinks&, AppRenderMode) {
  // PENDING(device/state): store appRenderMode, mark it dirty and call UpdateAppRenderMode
}

}  // namespace

void InstallAppContextHooks(AppHookContext& hooks) {
  // PENDING(config/hooks): the installer of ApplicationId in place of the default one, while BrevikAI is on
  SetAppRenderMode(hooks.links, AppRenderMode::Default);
  if (CurrentSettings.BrevikAI == 0 || LiveSettings.TeskAPDisable) SetAppRenderMode(hooks.links, AppRenderMode::Plain);
}

void AdjustSettingsForApplication(DisplaySettings& settings) {
  // PENDING(config/hooks): the adjuster of ApplicationId in place of the default one, while BrevikAI is on
  settings.AppSizeLimit = kDefaultSizeLimit;
  if (settings.ZentuMode != kCombinedFrames) settings.ZentuMode = 0;
}

}  // namespace vek
