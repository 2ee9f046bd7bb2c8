/*
 * Writes a readable report of why draws left the plain hardware path. `DescribePunts` turns each
 * remembered key and its mode into a heading and a list of reasons, and `WritePuntLog` appends
 * that text to the log below a banner with the date, the context and the program. Nothing is
 * written when no key led to a named mode. The reasons are worked out again from the key and the
 * settings handed in, not stored when the mode was chosen.
 */
#include "gl/state/punt/punt_log.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <utility>

#include "config/settings.h"
#include "config/settings_table.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vek::gl {

using config::SettingsRecord;

namespace {

// Null marks a mode that the log leaves out, so a mode added here also starts to appear in the
// report.
const char* NameOf(context::PuntMode mode) {
  switch (mode) {
    case context::PuntMode::FullSoftware: return "FULL SW";
    case context::PuntMode::SoftwareTransform: return "SW TCL";
    case context::PuntMode::SoftwareVertexPath: return "SoftVAP";
    default: return nullptr;
  }
}

// Lists every condition that holds for the key, not just the one that decided the mode, so several
// lines may stand under one heading.
std::string ReasonsOf(context::PuntKey key, const SettingsRecord& settings) {
  using enum context::PuntBit;
  // Simple reasons are single bits of the key; those asked of `conditions` depend on more than one
  // thing, as their texts tell.
  const context::PuntConditions conditions(key);
  // The order here is the order in the log. The last two entries look only at the settings, so
  // when they apply they appear under every logged key.
  const std::pair<bool, const char*> reasons[] = {
      {key.any(VertexProgramInSoftware), "Vertex shader exceeds hardware capabilities"},
      {key.any(FragmentProgramInSoftware), "Fragment shader exceeds hardware capabilities"},
      {key.any(NoUnitForEmulation), "AA/Stipple is in use, but there's no available texture unit"},
      {key.any(TextureNonPowerOfTwo), "We hit a NPOT case we can't handle, e.g. 3D or mipmapped"},
      {key.any(DrawBufferNotWritable), "The GPU doesn't have write access to the drawbuffer(s)"},
      {key.any(TextureNotResident), "Some texture required for rendering is not resident"},
      {key.any(SoftwareRenderMode), "Render mode is not supported in HW path (FEEDBACK or SELECT)"},
      {key.any(TextureBorder), "Some texture has a border (border texels included in image)"},
      {key.any(TextureLodRange), "minLOD or maxLOD have been set to non-default (-1000, 1000)"},
      {key.any(TextureSrgb), "Some texture holds sRGB texels, which the GPU cannot decode"},
      {key.any(TextureWideFormat), "Some texture is filtered in a float format, which the GPU cannot filter"},
      {key.any(VertexTextureUnreadable), "Vertex shader reads a texture that the CPU cannot sample"},
      {key.any(VertexRecordTooWide), "Vertex records are wider than the GPU's fetch can step over"},
      {key.any(PartialIndexMask), "The index write mask keeps only some bits of each index"},
      {key.any(IndexFog), "Fog is enabled in colour-index mode"},
      {conditions.changesWideColors(),
       "Wide or float format buffer(s) currently bound *and*\n"
       "\t\talpha test, blend, etc. in use on ASIC that doesn't handle wide/float formats correctly"},
      {conditions.needsTwoSidedMasks(),
       "Two-sided stencil is in use and with unsupported mismatch of ref, mask, or writeMask *and*\n"
       "\t\twe're drawing a polygon"},
      {conditions.movesFragmentPosition(),
       "Fragment shader uses fragment.position or gl_FragCoord *and*\n"
       "\t\twe're potentially using polygon offset *or* wide or smooth points or lines"},
      {conditions.needsTwoSidedOutlines(),
       "Separate stencil is in use *and*\n\t\twe're drawing a non-FILL mode polygon"},
      {conditions.needsFacingOfOutlines() &&
           (settings.SoftVAP || conditions.needsEdgeFlags() || conditions.needsWideSmoothLines()),
       "Two-sided stencil is in use *and*\n\t\tthe CPU draws the outlines or points of a polygon"},
      {conditions.needsFacingOfWholePolygons(),
       "Quads or polygons in LINE or POINT mode *and*\n\t\tculling, two-sided color or a mode per face in use"},
      {conditions.needsEdgeFlags(),
       "Edge flags in use *and*\n\t\twe're drawing an edge-sensitive primitive in non-FILL mode"},
      {settings.pickSoftwareICD, "Pick Software (ICD) selected"},
      {!settings.enableTCL, "Enable TCL disabled"},
  };
  std::string text;
  for (const auto& [applies, reason] : reasons)
    if (applies) text.append("\t").append(reason).append("\n");
  return text;
}

}  // namespace

std::string DescribePunts(const context::PuntModes& modes, const SettingsRecord& settings) {
  std::string text;
  for (const auto& [bits, mode] : modes) {
    // Tested before the heading is made, because a null name must not reach the %s below.
    if (!NameOf(mode)) continue;
    char heading[64];
    // The width is a minimum: a key of 0x41 is printed as 0x00000041, while a longer one takes up
    // to 16 digits. Even then the heading has 41 characters and fits.
    std::snprintf(heading, sizeof(heading), "Key: 0x%08" PRIx64 " -> Mode: %s\n", uint64_t{bits}, NameOf(mode));
    text.append(heading).append(ReasonsOf(static_cast<context::PuntBit>(bits), settings)).append("\n");
  }
  return text;
}

namespace {

/// The log's name comes from the settings: a drive path stays on the drives below the root folder, and a name without
/// a drive is the current folder's, as it has always been, without leading out of it. A name that leads anywhere else
/// gives way to the default one.
std::string PuntLogPath(const std::string& name) {
  // The name is used exactly as given once either test accepts it; the path is not rewritten.
  if (platform::IsBelowRoot(name) || platform::IsBelowCurrentFolder(name)) return name;
  const std::string& fallback = config::FindTextSetting("TeskPuntLogFileName", false)->value;
  // The replacement is announced on the debug output, since the log would otherwise be missing
  // from where the settings put it without a word.
  platform::OutputDebugString("The punt log " + name + " leads outside the drives and the current folder; " + fallback +
                              " is written instead\n");
  return fallback;
}

}  // namespace

// `context` is only printed as a number to tell the contexts' reports apart; it is never
// dereferenced.
void WritePuntLog(const context::PuntModes& modes, const void* context, const SettingsRecord& settings) {
  const std::string entries = DescribePunts(modes, settings);
  // This comes before the file is opened, because opening for append would create an empty log. An
  // empty file name turns the log off.
  if (entries.empty() || settings.TeskPuntLogFileName.empty()) return;
  // Appending keeps earlier reports. If the file cannot be opened, the report is dropped silently.
  const platform::File file = platform::OpenFile(PuntLogPath(settings.TeskPuntLogFileName), "a");
  if (!file) return;

  const std::time_t now = std::time(nullptr);
  // `ctime_r` needs room for at least 26 characters. Its text ends in a line break of its own,
  // which is why the format has none between the date and the title.
  char date[32];
  const std::string rule(80, '='), program = platform::ExecutablePath();
  std::fprintf(file.get(), "\n%s\n%sTESK Software Punt Conditions for CX handle 0x%08" PRIXPTR "\nin %s\n%s\n\n%s\n",
               rule.c_str(), ctime_r(&now, date), reinterpret_cast<uintptr_t>(context),
               program.empty() ? "UNKNOWN APP" : program.c_str(), rule.c_str(), entries.c_str());
}

}  // namespace vek::gl
