#include "config/hooks/app_hooks.h"

#include "config/application.h"
#include "config/settings.h"
#include "device/state/render_state.h"

namespace vek {
namespace {

constexpr uint32_t kDefaultSizeLimit = 65536;

}  // namespace

void InstallAppContextHooks(AppHookContext& hooks) {
  // PENDING(config/hooks): the installer of ApplicationId in place of the default one, while BrevikAI is on
  // PENDING(config/hooks): the behaviours that call gl/meta/app_hook_operations.h
  hooks.links.renderState->setGuardBandMode(GuardBandMode::UnlessOffset);
  if (CurrentSettings.BrevikAI == 0 || LiveSettings.TeskAPDisable)
    hooks.links.renderState->setGuardBandMode(GuardBandMode::Off);
}

void AdjustSettingsForApplication(DisplaySettings& settings) {
  // PENDING(config/hooks): the adjuster of ApplicationId in place of the default one, while BrevikAI is on
  settings.AppSizeLimit = kDefaultSizeLimit;
  if (settings.ZentuMode != kCombinedFrames) settings.ZentuMode = 0;
}

}  // namespace vek
