/*
 * Condenses the display settings into two records for the device, and packs those records into the
 * flat block of override words that the hardware layer takes. Both derivations from the display
 * settings read `ApplicationId`, so the application must be detected and stored first. In the
 * block, single switches have fixed words, while the option groups are laid end to end between
 * them, each at a place that follows from the widths of those before it.
 */
#include "config/device_settings.h"

#include <algorithm>
#include <span>

#include "config/application.h"
#include "config/option_schema.h"
#include "config/settings.h"

namespace vek::config {
namespace {

using namespace options;

constexpr size_t kLongestPacketLogName = 127;

/// The words of the override block before and after the groups.
enum SwitchWord : uint32_t {
  kTuneShaderSequencer = 0,
  kAlternativeInterface = 3,
  kPlainPixelProgramState = 8,
  kSpare = 10,
  kAlphaOverrideExtended,
  kSamplerQualityOverride,
  // The words from here on are counted from the end of the groups, so they move when the groups'
  // total size changes.
  kTwoGpus = kGroupWordsEnd,
  kKnownApplication,
  kEmulator,
  kSyncVariant,
};

/// The layer's code for a number of sample positions.
uint32_t SampleCode(uint32_t count) {
  constexpr uint32_t kCodes[] = {0, 1, 2, 0, 3, 0, 4, 0, 5};
  return count < std::size(kCodes) ? kCodes[count] : 0;
}

// Fills a list's two leading words and then its entries from word 2 on. Words of an incomplete
// last item are ignored, and a group that is off gets no entries.
void WriteList(std::span<uint32_t> out, ListKind kind, const OptionSlot& slot, bool groupOn) {
  const ListLayout& layout = kListLayouts[kind];
  const auto given = static_cast<uint32_t>(slot.items.size() / layout.itemWords);
  uint32_t copied = groupOn ? std::min(given, layout.entries) : 0;
  switch (kind) {
    case WordList:
    case FormatList:
      // All or nothing: a list of the wrong length switches its pair off.
      out[0] = slot.found;
      // The length is tested only while the group is on; with the group off, a list that was found
      // sets both words but copies nothing.
      out[1] = slot.found && (!groupOn || given == layout.entries);
      if (!out[1]) copied = 0;
      break;
    case RectangleList:
    case PlaneList:
      out[0] = slot.found;
      // This count does not depend on `groupOn`, so it can be nonzero while no entries are copied.
      out[1] = std::min(given, layout.entries);
      break;
    // The code comes from the number given, not the number copied: three positions are copied if
    // the layout has room, yet their code is 0.
    case PositionList: out[1] = groupOn ? SampleCode(given) : 0; break;
    case ViewportList:
      out[0] = copied != 0;
      out[1] = copied;
      break;
    case BitList:
      // Packs the lowest bit of each word of the first item into one word: 1, 0, 1 becomes 5. The
      // bits are ORed in, so `out[0]` must be zero on entry. A nonzero `copied` ensures that the
      // item is complete.
      for (uint32_t bit = 0; copied != 0 && bit < layout.itemWords; ++bit) out[0] |= (slot.items[bit] & 1) << bit;
      return;
  }
  // An item may be narrower than its entry. With `entryWords` 4 and `itemOffset` 1, the second
  // item starts at word 2 + 4 + 1 = 7.
  for (size_t i = 0; i < copied; ++i)
    std::copy_n(&slot.items[i * layout.itemWords], layout.itemWords,
                &out[2 + i * layout.entryWords + layout.itemOffset]);
}

void WritePair(std::span<uint32_t> out, const Member& member, const OptionSlot& slot) {
  // An option that was not found leaves both words untouched, so the first word tells an explicit
  // 0 from no setting.
  if (!slot.found) return;
  out[0] = 1;
  out[1] = member.kind == Kind::Text ? FindSettingNameIndex(member.names, slot.text) : slot.word;
}

/// Returns what is left of `out`.
std::span<uint32_t> WriteGroup(std::span<uint32_t> out, const Group& schema, const OptionGroup& group) {
  WritePair(out, Member{}, group.enable);
  out = out.subspan(2);
  // `schema.members` and `group.members` run in parallel, so both must keep the same order.
  for (size_t i = 0; i < schema.members.size(); ++i) {
    const Member& member = schema.members[i];
    if (member.kind == Kind::List) {
      WriteList(out, member.list, group.members[i], group.on());
    } else {
      // Single values are written even when the group is off; only lists look at `group.on()`.
      WritePair(out, member, group.members[i]);
    }
    // Moves on by the full width even when nothing was written, which keeps later members at their
    // fixed places.
    out = out.subspan(member.blockWords());
  }
  return out;
}

}  // namespace

DeviceOptionRecord DeriveDeviceOptions(const DisplaySettings& settings) {
  return {.alternativeInterface = settings.AlternativeKernelInterface,
          .asicType = settings.TeskASICType,
          .softVap = settings.SoftVAP,
          .svpOfflineCompile = settings.SvpOfflineCompile,
          .svpClipRoutines = settings.SvpClipRoutines,
          .softVapPunt = settings.SoftVAPPunt,
          .loadBalance = settings.LoadBalance,
          .twoGpus = (settings.TeskSpare & kSpareTwoGpus) != 0,
          .knownApplication = ApplicationId != Application::None,
          .vcamMode = settings.VcamMode,
          .stateShadow = settings.HWStateShadow,
          .syncVariant = ApplicationId == Application::Jasp};
}

DeviceSettingsRecord DeriveDeviceSettings(const DisplaySettings& settings) {
  return {.packetLogFileName = settings.PacketLogFileName.substr(0, kLongestPacketLogName),
          .synchronousSubmit = settings.SynchronousSubmit,
          .companionUseMask = ApplicationId == Application::SbzEngine ? 1u : 0u,
          .pm4Capture = settings.OGL_ENABLE_PM4CAPTURE,
          .forcePlacement = (settings.TeskSpare & kSpareForcePlacement) != 0,
          .tuneShaderSequencer = settings.TuneShaderSequencer,
          .plainPixelProgramState = settings.PlainPixelProgramState,
          .spare = settings.TeskSpare,
          .appLargeSurfaces = settings.AppLargeSurfaces,
          .appTextureSwitch = settings.AppTextureSwitchC,
          .emulator = settings.OGL_ENABLE_EMULATOR,
          .forceAsicId = settings.OGL_ENABLE_FORCE_ASIC_ID,
          .forcedAsicId = settings.OGL_FORCE_ASIC_ID,
          .options = settings.options};
}

// Covers every field that `DeriveDeviceSettings` fills. A field added there needs a line here too,
// or `to` keeps its old value.
void UpdateSettings(DeviceSettingsRecord& to, const DeviceSettingsRecord& from) {
  UpdateIfChanged(to.packetLogFileName, from.packetLogFileName);
  UpdateIfChanged(to.companionUseMask, from.companionUseMask);
  UpdateIfChanged(to.pm4Capture, from.pm4Capture);
  UpdateIfChanged(to.spare, from.spare);
  UpdateIfChanged(to.forcedAsicId, from.forcedAsicId);
  // The braced list deduces a single type, so only members of the same type can join it; the
  // others are handled one by one above.
  for (const auto member : {&DeviceSettingsRecord::synchronousSubmit, &DeviceSettingsRecord::forcePlacement,
                            &DeviceSettingsRecord::tuneShaderSequencer, &DeviceSettingsRecord::plainPixelProgramState,
                            &DeviceSettingsRecord::appLargeSurfaces, &DeviceSettingsRecord::appTextureSwitch,
                            &DeviceSettingsRecord::emulator, &DeviceSettingsRecord::forceAsicId})
    UpdateIfChanged(to.*member, from.*member);
  for (uint8_t i = 0; Option{i} != Option::Count; ++i) UpdateIfChanged(to.options[Option{i}], from.options[Option{i}]);
}

hw::OverrideBlock DeriveHwOverrideBlock(const DeviceSettingsRecord& settings, const DeviceOptionRecord& options) {
  hw::OverrideBlock block;
  block.words[kTuneShaderSequencer] = settings.tuneShaderSequencer;
  block.words[kAlternativeInterface] = options.alternativeInterface;
  block.words[kPlainPixelProgramState] = settings.plainPixelProgramState;
  block.words[kSpare] = settings.spare;
  block.words[kAlphaOverrideExtended] = settings.appLargeSurfaces;
  block.words[kSamplerQualityOverride] = settings.appTextureSwitch;
  block.words[kTwoGpus] = options.twoGpus;
  block.words[kKnownApplication] = options.knownApplication;
  block.words[kEmulator] = settings.emulator;
  block.words[kSyncVariant] = options.syncVariant;

  auto out = std::span<uint32_t>(block.words).subspan(kFirstGroupWord);
  // The order of `Option` is the order of the groups in the block. Options before
  // `kFirstDeviceOption` are carried in the settings record but get no words here.
  for (auto i = static_cast<uint8_t>(kFirstDeviceOption); Option{i} != Option::Count; ++i)
    out = WriteGroup(out, SchemaOf(Option{i}), settings.options[Option{i}]);
  return block;
}

}  // namespace vek::config
