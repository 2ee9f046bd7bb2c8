/*
 * Maps the running application to its context installer and its settings adjuster, through two
 * tables that are built at compile time and indexed by application id. Both entry points choose
 * their row with RowOf, so the behaviour switch and the range check apply to both alike.
 * Installing goes by the global current settings, while adjusting goes by the settings that it is
 * handed.
 */
#include <array>

#include "behaviour/adjusters.h"
#include "behaviour/extension_edits.h"
#include "behaviour/installers.h"
#include "config/application.h"
#include "config/settings.h"

namespace vek::behaviour {

using config::Application;

namespace {

// RowOf sends an id of 39 or more to row 0. A set call with such an id would index past the array
// and fail the build, as the tables are constant expressions.
constexpr size_t kApplicationCount = 39;

/// By application id. Most applications run the default installer.
constexpr std::array<AppInstaller, kApplicationCount> kAppContextHookTable = [] {
  std::array<AppInstaller, kApplicationCount> table{};
  // Filling first leaves no entry null, so the entry points call through the table without a
  // check.
  table.fill(InstallDefaultHooks);
  const auto set = [&](Application id, AppInstaller installer) { table[static_cast<size_t>(id)] = installer; };
  set(Application::Xsi, InstallXsiHooks);
  set(Application::Maya, InstallMayaHooks);
  set(Application::MayaBatch, InstallMayaHooks);
  set(Application::SbzEngine, InstallSbzEngineHooks);
  set(Application::Quake3, InstallQuake3Hooks);
  set(Application::SeriousSam, InstallSeriousSamHooks);
  set(Application::Mohaa, InstallMohaaHooks);
  set(Application::CityOfHeroes, InstallCityOfHeroesHooks);
  set(Application::Il2, InstallIl2Hooks);
  set(Application::NoDrawCalls, InstallNoDrawHooks);
  set(Application::Wow, InstallWowHooks);
  set(Application::Qorlux, InstallCompareShaderHooks);
  set(Application::Doom3, InstallDoom3Hooks);
  set(Application::Quake4, InstallQuake4Hooks);
  set(Application::Prey, InstallPreyHooks);
  set(Application::Etqw, InstallEtqwHooks);
  return table;
}();

/// By application id; none is null.
constexpr std::array<AppAdjuster, kApplicationCount> kAppSettingsHookTable = [] {
  std::array<AppAdjuster, kApplicationCount> table{};
  table.fill(AdjustSettingsDefault);
  const auto set = [&](Application id, AppAdjuster adjuster) { table[static_cast<size_t>(id)] = adjuster; };
  // The two tables are independent: Mohaa, CityOfHeroes and Il2 share this adjuster but have
  // installers of their own, while the other six run the default installer.
  for (const Application id :
       {Application::Cod, Application::Swkotor, Application::Mohaa, Application::NwMain, Application::CityOfHeroes,
        Application::Wolf, Application::Jasp, Application::Oni, Application::Il2})
    set(id, AdjustSettingsShared);
  set(Application::Maya, AdjustSettingsMaya);
  set(Application::MayaBatch, AdjustSettingsMayaBatch);
  set(Application::Doom3, AdjustSettingsDoom);
  set(Application::Quake4, AdjustSettingsQuake4);
  set(Application::SbzEngine, AdjustSettingsSbzEngine);
  set(Application::Prey, AdjustSettingsPrey);
  set(Application::Quake3, AdjustSettingsQuake3);
  set(Application::SeriousSam, AdjustSettingsSeriousSam);
  set(Application::Etqw, AdjustSettingsEtqw);
  set(Application::NoDrawCalls, AdjustSettingsNoDraw);
  set(Application::Wow, AdjustSettingsWow);
  return table;
}();

/// With behaviours off every application is treated as none.
size_t RowOf(const config::DisplaySettings& settings) {
  const auto id = static_cast<size_t>(config::ApplicationId);
  return settings.BrevikAI != 0 && id < kApplicationCount ? id : 0;
}

}  // namespace

void InstallAppContextHooks(gl::AppHookContext& hooks) {
  // First, as the installers may build the extension string.
  hooks.editExtensions = TrimAppExtensions;
  kAppContextHookTable[RowOf(config::CurrentSettings)](hooks);
  // Comes after the installer, whichever ran; with BrevikAI at 0 that was row 0's.
  if (config::CurrentSettings.BrevikAI == 0 || config::LiveSettings.TeskAPDisable)
    RenderModeStep(hooks, device::GuardBandMode::Off);
}

void AdjustSettingsForApplication(config::DisplaySettings& settings) {
  // The row is chosen before the adjuster runs, so an edit of BrevikAI by the adjuster cannot
  // change it.
  kAppSettingsHookTable[RowOf(settings)](settings);
}

}  // namespace vek::behaviour
