/*
 * Answers numbered questions about the hardware, as single values or as lists. A single value is
 * searched for in the capability runs, then the constants, then the fetch size counts, and last
 * among the values derived in code. The list query wraps that search and adds the properties that
 * are true lists, while the single query falls back on the first element of a list. Device
 * settings take a separate switch that needs no context.
 */
#include "device/device_properties.h"

#include <algorithm>
#include <optional>

#include "base/bits.h"
#include "device/hw_context.h"

namespace vek::device {

using hw::HwLayerCaps;

namespace {

using Values = std::vector<uint32_t>;

/// `count` properties in a row that are just as many capability words in a row.
struct CapsRun {
  uint8_t property;
  // Index of the first word in `HwLayerCaps`, so moving a field there changes what the property
  // reports.
  uint8_t word;
  uint8_t count = 1;
};

// An entry such as {19, 39, 4} maps properties 19 to 22 to words 39 to 42. This table is searched
// first, so a number covered here never reaches the later tables or the derived values.
constexpr CapsRun kCapsRuns[] = {
    {6, 200},      {10, 174},     {13, 176},     {14, 36},     {19, 39, 4},  {42, 44},
    {43, 56, 3},   {46, 179},     {47, 55},      {48, 53},     {49, 183},    {50, 64, kSurfaceFormatCount},
    {137, 156, 2}, {139, 160, 2}, {141, 26, 2},  {143, 29, 2}, {145, 33, 2}, {147, 31},
    {148, 228},    {149, 197},    {150, 226},    {152, 54},    {153, 60, 2}, {155, 212, 3},
    {158, 51},     {160, 215},    {161, 32},     {162, 62, 2}, {164, 185},   {165, 14, 2},
    {167, 47},     {168, 46},     {169, 168, 2}, {173, 7, 2},  {175, 11},    {176, 10},
    {177, 9},      {178, 12},     {179, 239, 3}, {182, 234},   {183, 13},    {186, 184},
    {188, 195},
};

/// The component counts in which one type of vertex data can be fetched, each with its bits of `DrawCaps::dataTypes`.
struct FetchSizes {
  uint8_t countProperty;
  uint8_t listProperty;
  // Entry 0 stands for one component and entry 3 for four. A zero mask can never match, so that
  // size is never reported.
  std::array<uint32_t, 4> bitsBySize;
};

// With `dataTypes` 0xB the last entry lists the sizes 1, 2 and 4 under property 40, and property
// 31 gives their count, 3. Where a mask has two bits, either one is enough.
constexpr FetchSizes kFetchSizes[] = {
    {24, 33, {0, 0, 0, 0x30}},    {25, 34, {0, 0, 0, 0x30}},  // Bytes, signed and unsigned.
    {26, 35, {0, 0x40, 0, 0x80}}, {27, 36, {0, 0x40, 0, 0x80}}, {30, 39, {0, 0x800, 0, 0x1000}}, {31, 40, {1, 2, 4, 8}},
};

/// Properties that are the same on every chip.
constexpr std::pair<uint8_t, uint32_t> kConstants[] = {
    {1, UINT32_MAX}, {17, 0}, {18, 0}, {23, 6}, {28, 0}, {29, 0}, {32, 0}, {187, 0},
};

// Has no enumerator in `DeviceProperty`, so it is compared as a number ahead of the switch.
constexpr uint32_t kNotEntryLevelChip = 171;

bool IsOneOf(ChipFamily family, std::initializer_list<ChipFamily> families) {
  return std::find(families.begin(), families.end(), family) != families.end();
}

bool HasDmaEngine(const HwDevice& device) { return device.caps.sync.dmaEngine && !device.options.vcamMode; }

// Gives the masked bits themselves, not 0 or 1; callers should test for nonzero.
uint32_t SrgbFramebufferBit(const HwLayerCaps& caps) {
  return caps.surface.format(SurfaceFormat::Rgba8) & format_caps::kSrgb;
}

// An empty result means that the property is unknown here, which differs from a known value of 0.
// Conditions come out as 1 or 0.
std::optional<uint32_t> DerivedProperty(HwContext& context, DeviceProperty property) {
  const HwDevice& device = context.device();
  const HwLayerCaps& caps = device.caps;
  const DeviceAdapterInfo& adapter = device.adapterInfo;
  if (ToUnderlying(property) == kNotEntryLevelChip) return !IsOneOf(adapter.chipFamily, {1, 15});
  switch (property) {
    using enum DeviceProperty;
    case MaxTextureSize:
    case MaxCubeTextureSize: return std::max(caps.texture.maxWidth, caps.texture.maxHeight);
    case GpuCount: return adapter.gpuCount;
    case LinkMode: return adapter.multiGpu.linkMode;
    case SharedWindowBuffers: return adapter.multiGpuMode == 1;
    case SingleSystemPool: return adapter.kernel.singleSystemPool;
    case CodeInGpuMemory: return caps.vertex.codeInGpuMemory && caps.pixel.codeInGpuMemory;
    // A chip that asks for no context memory needs only the copy capability. One that asks for it
    // must also have got it, because a context outside the Yolt families is still created when
    // that allocation fails.
    case MemoryCopy: return caps.surface.memoryCopy && (context.hasContextMemory() || !caps.sync.contextMemoryBytes);
    case DmaEngine: return HasDmaEngine(device);
    case Tessellator: return IsOneOf(adapter.chipFamily, {13, 16, 19, 20, 21, 22});
    case ActiveGpuCount: return context.kernel().getActiveGpuCount();
    case VornChip: return IsVornFamily(adapter.chipFamily) && adapter.chipFamily != 14;
    // Capped before the conversion to 32 bits, which would otherwise turn 8 GiB into 0.
    case VideoMemoryBytes: return std::min<uint64_t>(adapter.kernel.videoMemoryBytes, UINT32_MAX);
    case PresentState: return context.kernel().queryAdapterInfo(0).presentState;
    case SrgbFramebuffer: return SrgbFramebufferBit(caps);
    case EarlyYoltChip: return IsOneOf(adapter.chipFamily, {13, 16, 17, 18});
    default: return std::nullopt;
  }
}

Values SizesOf(const FetchSizes& sizes, const HwLayerCaps& caps) {
  Values values;
  for (uint32_t size = 1; size <= sizes.bitsBySize.size(); ++size)
    if (caps.draw.dataTypes & sizes.bitsBySize[size - 1]) values.push_back(size);
  return values;
}

std::optional<uint32_t> SingleValue(HwContext& context, DeviceProperty property) {
  const uint32_t index = ToUnderlying(property);
  // The subtraction is unsigned, so one comparison checks both ends of a run. For the run {19, 39,
  // 4}, property 21 gives 2 and reads word 41, while property 18 wraps to a huge number and fails.
  for (const CapsRun& run : kCapsRuns)
    if (index - run.property < run.count) return context.caps().word(run.word + index - run.property);
  for (const auto& [constant, value] : kConstants)
    if (index == constant) return value;
  // A count of 0 is still a value, so the search ends here even when no size can be fetched.
  for (const FetchSizes& sizes : kFetchSizes)
    if (index == sizes.countProperty) return SizesOf(sizes, context.caps()).size();
  return DerivedProperty(context, property);
}

}  // namespace

// The true lists are handled first; whatever else has a value becomes a list of one. A known value
// of 0 gives {0}, an unknown property an empty list.
Values QueryDevicePropertyList(HwContext& context, DeviceProperty property) {
  const HwLayerCaps& caps = context.caps();
  if (property == DeviceProperty::MaxViewportSize) return {caps.state.maxViewportWidth, caps.state.maxViewportHeight};
  for (const FetchSizes& sizes : kFetchSizes)
    if (ToUnderlying(property) == sizes.listProperty) return SizesOf(sizes, caps);
  const auto value = SingleValue(context, property);
  return value ? Values{*value} : Values();
}

// For a list property this is its first element, such as the width for `MaxViewportSize` or the
// smallest size that can be fetched. The result 0 does not tell an unknown property from a value
// of 0, which the list query does.
uint32_t QueryDeviceProperty(HwContext& context, DeviceProperty property) {
  if (const auto value = SingleValue(context, property)) return *value;
  const Values values = QueryDevicePropertyList(context, property);
  return values.empty() ? 0 : values.front();
}

std::string_view GetDeviceString(const HwContext& context, DeviceString which) {
  // The first index adds the texture cache extension, the second the texture swizzle extension.
  constexpr std::string_view kExtensions[2][2] = {
      {"GL_VEK_hwcaps", "GL_VEK_hwcaps GL_VEK_texture_swizzle"},
      {"GL_VEK_hwcaps GL_VEK_texture_cache", "GL_VEK_hwcaps GL_VEK_texture_cache GL_VEK_texture_swizzle"},
  };
  const hw::TextureCaps& texture = context.caps().texture;
  switch (which) {
    case DeviceString::Vendor: return "VEK";
    case DeviceString::Renderer: return context.device().adapterInfo.kernel.name;
    case DeviceString::Version: return "1.1";
    case DeviceString::Extensions: return kExtensions[texture.slotMaps != 0][texture.swizzle != 0];
    case DeviceString::ShortVendor: return "vek";
  }
  return {};
}

uint32_t QueryDeviceSetting(const HwDevice& device, DeviceSetting setting) {
  const HwLayerCaps& caps = device.caps;
  const DeviceAdapterInfo& adapter = device.adapterInfo;
  switch (setting) {
    using enum DeviceSetting;
    case SharedWindowBuffers: return adapter.multiGpuMode == 1;
    case SoftwareVertices: return caps.vertex.hardwareVertices != 1;
    case Clipping: return caps.state.clipping;
    case MaxViewportWidth: return caps.state.maxViewportWidth;
    case MaxViewportHeight: return caps.state.maxViewportHeight;
    case LinkModeDetail: return adapter.multiGpu.linkModeDetail;
    case HasLinkAperture: return adapter.multiGpu.linkAperture != 0;
    case LinkReserved: return 0;
    case IsFamily13: return caps.isFamily13;
    case YoltChip: return IsYoltFamily(adapter.chipFamily);
    case Samples1:
    case Samples2:
    case Samples4:
    case Samples6:
    // Relies on the five enumerators being consecutive and in the order of the array: `Samples1`
    // reads entry 0 and `Samples6` entry 3.
    case Samples8: return caps.surface.multisample[ToUnderlying(setting) - ToUnderlying(Samples1)];
    case MultisampleTrait: return caps.surface.multisampleTrait;
    case MaxTextureWidth: return caps.texture.maxWidth;
    case MaxTextureHeight: return caps.texture.maxHeight;
    case DisplayInUse: return adapter.kernel.displayInUse;
    case SrgbFramebuffer: return SrgbFramebufferBit(caps);
    case RendersPackedFloat: return caps.surface.format(SurfaceFormat::R11FG11FB10F) & format_caps::kRenderable;
    case RendersSharedExponent: return caps.surface.format(SurfaceFormat::Rgb9E5) & format_caps::kRenderable;
    case DmaEngine: return HasDmaEngine(device);
  }
  // Reached by numbers outside the enumeration, which therefore read as 0.
  return 0;
}

bool IsSampleCountSupported(const HwDevice& device, uint32_t samples) {
  const auto& supported = device.caps.surface.multisample;
  // Half the count is the index, so 2, 4, 6 and 8 read entries 1 to 4. Odd counts such as 3 are
  // rejected before the division could round them onto a neighbour's entry, and the size check
  // keeps large counts inside the array.
  return samples < 2 || (samples % 2 == 0 && samples / 2 < supported.size() && supported[samples / 2] != 0);
}

}  // namespace vek::device
