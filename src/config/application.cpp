/*
 * Works out which known application the driver runs in by going down a table of signs and taking
 * the first row that holds. The executable's name and the active window are looked up once, before
 * the rows are tested against them and the profile name. Detection only returns its result: the
 * caller has to store it in `ApplicationId` before anything that reads that variable is derived.
 */
#include "config/application.h"

#include "base/text.h"
#include "config/settings.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace vek::config {
namespace {

// `ExactExecutable` compares byte for byte; the other kinds ignore case. The enum is unscoped so
// that the table's rows can use the bare names.
enum Evidence { WindowClass, Executable, ExactExecutable, Profile };

struct Sign {
  Evidence evidence;
  std::string_view name;
  Application application;
};

/// The first that matches wins.
constexpr Sign kSigns[] = {
    {WindowClass, "doom3", Application::Doom3},
    {Executable, "doom3.exe", Application::Doom3},
    {Executable, "xsi.exe", Application::Xsi},
    {Executable, "x29.exe", Application::Glaze},
    {Executable, "glaze.exe", Application::Glaze},
    {Executable, "maya.exe", Application::Maya},
    {Executable, "mayabatch.exe", Application::MayaBatch},
    {WindowClass, "quake4", Application::Quake4},
    {Executable, "quake4.exe", Application::Quake4},
    {WindowClass, "quake3", Application::Quake3},
    {Executable, "quake3.exe", Application::Quake3},
    {WindowClass, "prey", Application::Prey},
    {Executable, "prey.exe", Application::Prey},
    {WindowClass, "etqw", Application::Etqw},
    {Executable, "etqw.exe", Application::Etqw},
    {Executable, "the valley.exe", Application::TheValley},
    {Executable, "SbzEngine.exe", Application::SbzEngine},
    {Executable, "CoDMP.exe", Application::Cod},
    {Executable, "CoDSP.exe", Application::Cod},
    {Executable, "CoDUOMP.exe", Application::Cod},
    {Executable, "CoDUOSP.exe", Application::Cod},
    {Executable, "swkotor.exe", Application::Swkotor},
    {Executable, "swkotor2.exe", Application::Swkotor},
    {Executable, "3D ExerciZer.exe", Application::ExerciZer},
    {Executable, "serioussam.exe", Application::SeriousSam},
    {Executable, "mohaa.exe", Application::Mohaa},
    {Executable, "nwmain.exe", Application::NwMain},
    {Executable, "cityofheroes.exe", Application::CityOfHeroes},
    {Executable, "wolfsp.exe", Application::Wolf},
    {Executable, "wolfmp.exe", Application::Wolf},
    {Executable, "jasp.exe", Application::Jasp},
    {Executable, "jamp.exe", Application::Jasp},
    {Executable, "oni.exe", Application::Oni},
    {Executable, "pf.exe", Application::Il2},
    {Executable, "il2.exe", Application::Il2},
    {Executable, "il2fb.exe", Application::Il2},
    {Executable, "GoogleEarth.exe", Application::GoogleEarth},
    {Executable, "Alias.exe", Application::Alias},
    {Executable, "ugraf.exe", Application::Ugraf},
    {Executable, "afterfx.exe", Application::AfterFx},
    {Executable, "_no_draw_calls_.exe", Application::NoDrawCalls},
    {Executable, "ovperf.exe", Application::OvPerf},
    {Executable, "SewWhat.exe", Application::SewWhat},
    {Profile, "Catia", Application::Catia},
    {Executable, "Edge.exe", Application::Edge},
    {Executable, "ogtst.exe", Application::OgTst},
    {Executable, "SolidDesigner.exe", Application::SolidDesigner},
    {Executable, "wow.exe", Application::Wow},
    {ExactExecutable, "Shade 9 \x91\xCC\x8C\xB1\x94\xC5.exe", Application::Shade9},
    {Executable, "qorlux.exe", Application::Qorlux},
    {Executable, "acad.exe", Application::Acad},
};

}  // namespace

// `constinit` rules out a run-time initializer, so static initializers of other files already read
// `None` here, not an indeterminate value.
constinit Application ApplicationId = Application::None;

std::string GetExecutableName(const SettingsRecord& settings) {
  // The replacement is returned as it stands, with no folder stripped. An empty one counts as not
  // given, even with the switch on.
  if (settings.TeskAPOverwriteEnable && !settings.TeskAPOverwriteString.empty()) return settings.TeskAPOverwriteString;
  const std::string path = platform::ExecutablePath();
  // Without a backslash `rfind` gives `npos`, which wraps to 0 when 1 is added, so the whole path
  // is returned.
  return path.substr(path.rfind('\\') + 1);
}

Application DetectApplication(const SettingsRecord& settings) {
  if (settings.TeskAPDisable) return Application::None;
  const std::string executable = GetExecutableName(settings);
  // There may be no window information, for instance before a window exists; then the
  // `WindowClass` rows fail and the others still count.
  const auto window = platform::GetWindowInfo(platform::GetActiveWindow());
  const auto matches = [&](const Sign& sign) {
    switch (sign.evidence) {
      case WindowClass: return window && EqualsIgnoringCase(window->className, sign.name);
      case Executable: return EqualsIgnoringCase(executable, sign.name);
      case ExactExecutable: return executable == sign.name;
      case Profile: return EqualsIgnoringCase(settings.ProfileName, sign.name);
    }
    return false;
  };
  // The order of rows decides, not the kind of evidence. With the profile "Catia" and no window
  // class that matches, maya.exe gives `Maya`, whose row comes earlier, but wow.exe gives `Catia`.
  for (const Sign& sign : kSigns)
    if (matches(sign)) return sign.application;
  return Application::None;
}

}  // namespace vek::config
