#pragma once

#include <cstdint>
#include <string>

namespace vek::config {

struct SettingsRecord;

/// The applications that the driver treats specially, named after their executables.
enum class Application : uint32_t {
  None = 0,
  Doom3 = 1,
  Xsi = 3,
  Glaze = 4,
  Maya = 5,
  MayaBatch = 6,
  Catia = 7,
  Quake4 = 8,
  TheValley = 9,
  SbzEngine = 10,
  Cod = 11,
  Swkotor = 12,
  Prey = 13,
  Quake3 = 14,
  ExerciZer = 15,
  SeriousSam = 16,
  Etqw = 17,
  Mohaa = 18,
  NwMain = 19,
  CityOfHeroes = 20,
  Wolf = 21,
  Jasp = 22,
  Oni = 23,
  Il2 = 24,
  GoogleEarth = 25,
  Alias = 26,
  Ugraf = 27,
  AfterFx = 28,
  NoDrawCalls = 29,
  OvPerf = 30,
  SewWhat = 31,
  Edge = 32,
  OgTst = 33,
  SolidDesigner = 34,
  Wow = 35,
  Shade9 = 36,
  Qorlux = 37,
  Acad = 38,
};

/// The application that loaded the driver. Set once, at load.
extern Application ApplicationId;

/// The program's file name without its folder, or the name that the settings put in its place.
std::string GetExecutableName(const SettingsRecord& settings);

/// Goes by the executable's name, the class of the calling thread's active window and the profile's name.
Application DetectApplication(const SettingsRecord& settings);

}  // namespace vek::config
