#include "hw/overrides/override_shims.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hw/state_layer.h"
#include "platform/process.h"

namespace vek::hw {
namespace {

using Words = std::array<uint32_t, OverrideBlock::kWordCount>;

bool IsSet(const Words& words, uint32_t word) { return words[word] != 0; }

/// A block word as an argument of type `T`: an enum by value, a bool by nonzero, a float by its bits.
template <class T>
T AsArgument(uint32_t word) {
  if constexpr (std::is_same_v<T, bool>) {
    return word != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(word);
  } else {
    return static_cast<T>(word);
  }
}

/// Argument `argument` (2 is the first after the layer context) takes `valueWord` when `enableWord` is set.
struct Sub {
  uint8_t argument;
  uint16_t valueWord;
  uint16_t enableWord = 0;  ///< 0: the word before the value.

  constexpr uint16_t enable() const { return enableWord != 0 ? enableWord : static_cast<uint16_t>(valueWord - 1); }
};

template <class Tuple, size_t... I>
void Substitute(const Words& words, Tuple& args, Sub sub, std::index_sequence<I...>) {
  const auto one = [&]<size_t N>(std::integral_constant<size_t, N>) {
    using T = std::tuple_element_t<N, Tuple>;
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
      if (sub.argument == N + 2) std::get<N>(args) = AsArgument<T>(words[sub.valueWord]);
  };
  (one(std::integral_constant<size_t, I>{}), ...);
}

/// The arguments that a shim may change, held by value.
template <class... Args>
using Held = std::tuple<std::remove_cvref_t<Args>...>;

// Each rule is called with the block, the entry that the generation installed and the call's arguments; it
// decides what reaches that entry.

/// Calls the entry as it was called: the shim only stands in its slot.
struct Plain {
  template <class Entry, class... Args>
  static auto call(const Words&, const Entry& entry, HwLayerContext& context, Args&&... args) {
    return entry(context, std::forward<Args>(args)...);
  }
};

template <Sub... Subs>
struct Substitutes {
  template <class Entry, class... Args>
  static auto call(const Words& words, const Entry& entry, HwLayerContext& context, Args&&... args) {
    Held<Args...> held{args...};
    for (const Sub sub : {Subs...})
      if (IsSet(words, sub.enable())) Substitute(words, held, sub, std::index_sequence_for<Args...>{});
    return std::apply([&](auto&... a) { return entry(context, a...); }, held);
  }
};

/// Skips the call when `enableWord` is set and `valueWord` holds `skipValue`; otherwise `Then` decides.
template <uint16_t valueWord, uint32_t skipValue, class Then = Plain>
struct SkipWhen {
  template <class Entry, class... Args>
  static auto call(const Words& words, const Entry& entry, HwLayerContext& context, Args&&... args) {
    using Result = decltype(entry(context, std::forward<Args>(args)...));
    if (IsSet(words, valueWord - 1) && words[valueWord] == skipValue) {
      if constexpr (std::is_void_v<Result>)
        return;
      else
        return Result{};
    }
    return Then::call(words, entry, context, std::forward<Args>(args)...);
  }
};

/// Gives `valueWord` as the result without calling the entry when the word before it is set.
template <uint16_t valueWord>
struct FixedResult {
  template <class Entry, class... Args>
  static auto call(const Words& words, const Entry& entry, HwLayerContext& context, Args&&... args) {
    using Result = decltype(entry(context, std::forward<Args>(args)...));
    if (IsSet(words, valueWord - 1)) return static_cast<Result>(words[valueWord]);
    return entry(context, std::forward<Args>(args)...);
  }
};

/// The loop constants of a stage: the call is left out when the first pair is set to anything but 1; the second
/// pair, set to 1, sends one constant of 0 in place of the application's.
template <uint16_t keepWord, uint16_t zeroWord>
struct LoopConstants {
  static void call(const Words& words, const ContextEntry<void, uint32_t, std::span<const uint32_t>>& entry,
                   HwLayerContext& context, uint32_t first, std::span<const uint32_t> values) {
    if (IsSet(words, keepWord - 1) && words[keepWord] != 1) return;
    if (IsSet(words, zeroWord - 1) && words[zeroWord] == 1) {
      constexpr uint32_t kZero[] = {0};
      return entry(context, first, kZero);
    }
    entry(context, first, values);
  }
};

/// The sampler parameters that the block names, changed in a copy. Its words for the volume filter, the anisotropy
/// quality, the reserved words and the colour key stand where this layer reads nothing.
struct SamplerParameters {
  static void call(const Words& words,
                   const ContextEntry<void, const SamplerParameterBlock&, TextureResourceRecord&>& entry,
                   HwLayerContext& context, const SamplerParameterBlock& given, TextureResourceRecord& record) {
    SamplerParameterBlock block = given;
    const auto take = [&]<class T>(uint32_t valueWord, T& field) {
      if (IsSet(words, valueWord - 1)) field = AsArgument<T>(words[valueWord]);
    };
    for (uint32_t i = 0; i < 3; ++i) take(1036 + 2 * i, block.wrap[i]);
    take(1042, block.magFilter);
    take(1044, block.minFilter);
    take(1048, block.baseLevel);
    take(1050, block.maxLevel);
    take(1052, block.maxAnisotropy);
    take(1056, block.lodBias);
    take(1058, block.mipPerformance);
    for (uint32_t i = 0; i < 4; ++i) take(1064 + 2 * i, block.borderColor[i]);
    entry(context, block, record);
  }
};

/// The layouts of three usages take their format, size, tiling and sample count from the block, each usage from its
/// own run of words; other usages are laid out as asked.
struct SurfaceLayouts {
  static SurfaceLayoutResult call(
      const Words& words, const ContextEntry<SurfaceLayoutResult, const SurfaceLayoutRequest&, SurfaceLevels&>& entry,
      HwLayerContext& context, const SurfaceLayoutRequest& given, SurfaceLevels& levels) {
    uint32_t base = 0;
    switch (given.usage) {
      case SurfaceUsage::ColorTarget: base = 53; break;
      case SurfaceUsage::DepthTarget: base = 87; break;
      case SurfaceUsage::Texture: base = 121; break;
      default: return entry(context, given, levels);
    }
    SurfaceLayoutRequest request = given;
    const auto take = [&]<class T>(uint32_t valueWord, T& field) {
      if (IsSet(words, valueWord - 1)) field = AsArgument<T>(words[valueWord]);
    };
    take(base + 1, request.format);
    take(base + 3, request.width);
    take(base + 5, request.height);
    uint32_t tiling = request.tiling.packed();
    for (uint32_t byte = 0; byte < 3; ++byte)
      if (IsSet(words, base + 6 + 2 * byte)) tiling = InsertByte(tiling, byte, words[base + 7 + 2 * byte]);
    request.tiling = TileModeWord::FromPacked(tiling);
    take(base + 13, request.samples);
    if (IsSet(words, base + 14) && words[base + 15] == 1) request.levelCount = 1;
    // Colour targets take the two flag words after the call, depth targets before it; both may then have the first
    // ten words of their first level replaced. Textures keep what the entry made.
    const bool color = given.usage == SurfaceUsage::ColorTarget;
    if (given.usage == SurfaceUsage::DepthTarget) ForceFlagWords(words, base, levels[0]);
    const SurfaceLayoutResult result = entry(context, request, levels);
    // The surface is drawn, written and read as it was asked for: a forced layout that holds fewer bytes than that
    // would let all three run past its memory.
    SurfaceLevels askedLevels = levels;
    const SurfaceLayoutResult asked = entry(context, given, askedLevels);
    if (result.size < asked.size) {
      platform::OutputDebugString("SurfaceLayout: the forced layout is smaller than the surface; it is not used\n");
      levels = askedLevels;
      return asked;
    }
    if (color) ForceFlagWords(words, base, levels[0]);
    if (given.usage != SurfaceUsage::Texture && IsSet(words, base + 20) && IsSet(words, base + 21))
      ForceWords(levels[0], 0, std::span(words).subspan(base + 22, kForcedLevelWords));
    return result;
  }

  static constexpr size_t kForcedLevelWords = 10;

  /// Words 11 and 12 of the level's record, as the record lies in memory, from the block's two flag pairs.
  static void ForceFlagWords(const Words& words, uint32_t base, SurfaceLevelRecord& level) {
    for (uint32_t i = 0; i < 2; ++i)
      if (IsSet(words, base + 16 + 2 * i)) ForceWords(level, 11 + i, std::span(words).subspan(base + 17 + 2 * i, 1));
  }

  static void ForceWords(SurfaceLevelRecord& level, size_t first, std::span<const uint32_t> values) {
    static_assert(std::is_trivially_copyable_v<SurfaceLevelRecord> && sizeof(SurfaceLevelRecord) % 4 == 0);
    std::array<uint32_t, sizeof(SurfaceLevelRecord) / 4> image;
    std::memcpy(image.data(), &level, sizeof level);
    std::copy(values.begin(), values.end(), image.begin() + first);
    std::memcpy(static_cast<void*>(&level), image.data(), sizeof level);
  }

  static uint32_t InsertByte(uint32_t word, uint32_t byte, uint32_t value) {
    const uint32_t shift = 8 * byte;
    return (word & ~(0xFFu << shift)) | (value & 0xFF) << shift;
  }
};

/// A companion whose kind the block switches off gets a layout of size 0, which says that the target has none.
struct AuxSurfaces {
  static AuxSurfaceLayout call(
      const Words& words, const ContextEntry<AuxSurfaceLayout, const AuxSurfaceRequest&, SurfaceDescription&>& entry,
      HwLayerContext& context, const AuxSurfaceRequest& request, SurfaceDescription& described) {
    const AuxSurfaceLayout layout = entry(context, request, described);
    constexpr uint32_t kFirstSkipWord = 39, kSkippableKinds = 5;
    const auto kind = static_cast<uint32_t>(request.kind);
    const uint32_t skipWord = kFirstSkipWord + 2 * kind;
    if (kind < kSkippableKinds && IsSet(words, skipWord) && words[skipWord + 1] == 1) return {};
    return layout;
  }
};

/// The four components of a vector argument, each from its own pair.
template <uint16_t first>
struct VectorComponents {
  static auto call(const Words& words, const ContextEntry<void, const HwVector&>& entry, HwLayerContext& context,
                   const HwVector& given) {
    HwVector vector = given;
    for (uint32_t i = 0; i < 4; ++i)
      if (IsSet(words, first + 2 * i - 1)) vector[i] = std::bit_cast<float>(words[first + 2 * i]);
    entry(context, vector);
  }
};

/// A list of records laid out in the block, `countWord` of them from `firstWord`, when `enableWord` is set.
constexpr uint32_t kListEntries = 16;

template <class Record>
std::span<const Record> RecordsInBlock(const Words& words, uint32_t countWord, uint32_t firstWord,
                                       std::array<Record, kListEntries>& storage) {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % 4 == 0);
  constexpr size_t kRecordWords = sizeof(Record) / 4;
  const uint32_t count = std::min(words[countWord], kListEntries);
  for (uint32_t i = 0; i < count; ++i) {
    std::array<uint32_t, kRecordWords> image;
    std::copy_n(&words[firstWord + i * kRecordWords], kRecordWords, image.begin());
    storage[i] = std::bit_cast<Record>(image);
  }
  return std::span<const Record>(storage).first(count);
}

/// The block gives a rectangle or a transform for each view, but not where the view lies in its surface: that comes
/// from the driver's record of the same view (or of its last one), without which the step that follows a moving window
/// would take the block's records for a view at the surface's corner, and move them off it.
template <class Record>
std::span<const Record> PlacedInViews(std::span<Record> records, std::span<const Record> given) {
  if (given.empty()) return records;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& view = given[std::min(i, given.size() - 1)];
    records[i].originX = view.originX;
    records[i].originY = view.originY;
    records[i].viewRect = view.viewRect;
    if constexpr (std::is_same_v<Record, ScissorRecord>) {
      // The hardware may write anywhere inside its scissor, so a forced box stays inside the view it is drawn to.
      const HwRect& rect = view.viewRect;
      const HwRect& box = records[i].displayBox;
      const HwRect inside =
          HwRect{box.x - rect.x, box.y - rect.y, box.width, box.height}.within(rect.width, rect.height);
      records[i].displayBox = {inside.x + rect.x, inside.y + rect.y, inside.width, inside.height};
      records[i].surfaceBox = records[i].displayBox;
      records[i].placement = view.placement;
      records[i].displayWidth = view.displayWidth;
      records[i].displayHeight = view.displayHeight;
      records[i].rotates = view.rotates;
      records[i].rotation = view.rotation;
    }
  }
  return records;
}

template <class Record>
std::span<const Record> ListInBlock(const Words& words, uint32_t countWord, uint32_t firstWord,
                                    std::array<Record, kListEntries>& storage, std::span<const Record> given) {
  const size_t count = RecordsInBlock(words, countWord, firstWord, storage).size();
  return PlacedInViews(std::span(storage).first(count), given);
}

struct ScissorList {
  static void call(const Words& words, const ContextEntry<void, std::span<const ScissorRecord>>& entry,
                   HwLayerContext& context, std::span<const ScissorRecord> given) {
    std::array<ScissorRecord, kListEntries> storage;
    entry(context, IsSet(words, 379) ? ListInBlock(words, 380, 381, storage, given) : given);
  }
};

struct ViewportList {
  static void call(const Words& words,
                   const ContextEntry<void, std::span<const ViewportRecord>, const GuardBandParameters&>& entry,
                   HwLayerContext& context, std::span<const ViewportRecord> given, const GuardBandParameters& band) {
    GuardBandParameters guard = band;
    if (IsSet(words, 1031)) guard.enable = words[1032] != 0;
    std::array<ViewportRecord, kListEntries> storage;
    entry(context, IsSet(words, 821) ? ListInBlock(words, 822, 823, storage, given) : given, guard);
  }
};

struct SamplePositionList {
  static void call(const Words& words, const ContextEntry<void, HwSampleCode, std::span<const float>>& entry,
                   HwLayerContext& context, HwSampleCode code, std::span<const float> given) {
    if (!IsSet(words, 339)) return entry(context, code, given);
    std::array<float, 2 * kListEntries> positions;
    std::memcpy(positions.data(), &words[341], sizeof(positions));
    entry(context, static_cast<HwSampleCode>(words[340]), positions);
  }
};

/// The block's planes replace those the application gave, up to the number that it lists.
struct ClipPlaneList {
  static void call(const Words& words, const ContextEntry<void, uint32_t, const HwVector&>& entry,
                   HwLayerContext& context, uint32_t plane, const HwVector& given) {
    if (!IsSet(words, 735) || plane >= std::min(words[736], kListEntries)) return entry(context, plane, given);
    HwVector vector;
    std::memcpy(vector.data(), &words[737 + 4 * plane], sizeof(vector));
    entry(context, plane, vector);
  }
};

/// The plane enables come from the block whenever the shim is installed.
struct ClipPlaneMask {
  static void call(const Words& words, const ContextEntry<void, uint32_t>& entry, HwLayerContext& context, uint32_t) {
    entry(context, words[803]);
  }
};

/// The members that lead from the entries to one entry.
template <auto... Members>
struct Path {
  template <class Entries>
  static auto& of(Entries& entries) {
    return (entries.*....*Members);
  }
};

/// The function that stands in one slot: it reads the block that its context's layer copy was taken with, and calls
/// the entry that the device's generation installed there, so a shim never calls itself.
template <class Slot, class Rule, class Result, class... Args>
Result Shim(HwLayerContext& context, Args... args) {
  return Rule::call(context.overrideBlock().words, Slot::of(context.layerDevice->savedEntries), context,
                    std::forward<Args>(args)...);
}

template <class Slot, class Rule, class Result, class... Args>
void InstallShim(LayerEntry<Result(HwLayerContext&, Args...)>& entry) {
  entry = Bind<&Shim<Slot, Rule, Result, Args...>>;
}

template <class Slot, class Rule>
void Install(HwLayerEntries& entries) {
  InstallShim<Slot, Rule>(Slot::of(entries));
}

struct ShimRow {
  uint16_t slot;         ///< Where the entry lies in the generations' record; it names the row.
  uint16_t installWord;  ///< With the word after it, the installation pair.
  void (*install)(HwLayerEntries&);
};

#define VEK_SHIM(group, member, ...) \
  &Install<Path<&HwLayerEntries::group, &std::remove_cvref_t<decltype(HwLayerEntries::group)>::member>, __VA_ARGS__>
#define VEK_CONSTANTS_SHIM(stage, member, ...)                                                                  \
  &Install<Path<&HwLayerEntries::stage, &decltype(HwLayerEntries::stage)::constants, &ConstantEntries::member>, \
           __VA_ARGS__>

template <uint16_t valueWord>
using One = Substitutes<Sub{2, valueWord}>;
template <uint16_t first, uint16_t second>
using Two = Substitutes<Sub{2, first}, Sub{3, second}>;
template <uint16_t a, uint16_t b, uint16_t c, uint16_t d>
using Four = Substitutes<Sub{2, a}, Sub{3, b}, Sub{4, c}, Sub{5, d}>;

// The raster shims whose forced arguments `ForcedRaster` answers too: each shim's installation word and value words.
constexpr uint16_t kCullModeInstall = 191, kCullModeValue = 194;
constexpr uint16_t kFrontFaceInstall = 223, kFrontFaceValue = 226;
constexpr uint16_t kPolygonModeInstall = 299, kPolygonFaceValue = 302, kPolygonModeValue = 304;
constexpr uint16_t kShadeModelInstall = 701, kShadeModelValue = 704;

const ShimRow kShimRows[] = {
    {40, 19, VEK_SHIM(pixel, create, Plain)},
    {46, 21, VEK_CONSTANTS_SHIM(pixel, setAlu, SkipWhen<24, 1>)},
    {47, 25, VEK_CONSTANTS_SHIM(pixel, setLoop, LoopConstants<28, 30>)},
    {48, 31, VEK_CONSTANTS_SHIM(pixel, setBool, SkipWhen<34, 1, One<36>>)},
    {67, 49, VEK_SHIM(surface, computeSurfaceLayout, SurfaceLayouts)},
    {68, 37, VEK_SHIM(surface, computeAuxSurfaceLayout, AuxSurfaces)},
    {83, 141, VEK_SHIM(state, setAlphaFunc, Two<144, 146>)},
    {84, 267, VEK_SHIM(state, setSampleMaskByte, Plain)},
    {85, 147, VEK_SHIM(state, setAlphaTestEnable, One<150>)},
    {86, 151, VEK_SHIM(state, setBlendColor, VectorComponents<154>)},
    {87, 161, VEK_SHIM(state, setBlendEnable, One<164>)},
    {88, 165, VEK_SHIM(state, setBlendEquation, Two<168, 170>)},
    {89, 171, VEK_SHIM(state, setBlendFunc, Four<174, 176, 178, 180>)},
    {90, 181, VEK_SHIM(state, setColorWriteMask, Four<184, 186, 188, 190>)},
    {91, kCullModeInstall, VEK_SHIM(state, setCullMode, One<kCullModeValue>)},
    {92, 195, VEK_SHIM(state, setDepthFunc, One<198>)},
    {93, 199, VEK_SHIM(state, setDepthWrite, One<202>)},
    {94, 203, VEK_SHIM(state, setDepthTestEnable, One<206>)},
    {95, 207, VEK_SHIM(state, updateZOrder, One<210>)},
    {96, 211, VEK_SHIM(state, setDepthClearOverride, One<214>)},
    {97, 215, VEK_SHIM(state, setDitherMode, One<218>)},
    {98, kFrontFaceInstall, VEK_SHIM(state, setFrontFace, One<kFrontFaceValue>)},
    {99, 227, VEK_SHIM(state, setHierarchicalDepth, Substitutes<Sub{2, 230}, Sub{3, 232}, Sub{4, 234}>)},
    {100, 235, VEK_SHIM(state, setLineEndStyle, One<238>)},
    {101, 239, VEK_SHIM(state, setLineStippleEnable, One<242>)},
    {102, 243, VEK_SHIM(state, setLineStipple, Two<246, 248>)},
    {103, 249, VEK_SHIM(state, setStippleResetMode, One<252>)},
    {104, 253, VEK_SHIM(state, setLineStippleRange, Two<256, 258>)},
    {105, 259, VEK_SHIM(state, setLineWidth, One<262>)},
    {106, 263, VEK_SHIM(state, setLogicOp, One<266>)},
    {107, 267, VEK_SHIM(state, setSampleLocationsEnable, One<270>)},
    {108, 275, VEK_SHIM(state, setPointSize, Two<278, 280>)},
    {109, 281, VEK_SHIM(state, setPointSizeMax, One<284>)},
    {110, 285, VEK_SHIM(state, setPointSizeMin, One<288>)},
    {111, 289, VEK_SHIM(state, setPointSpriteCoords, Four<292, 294, 296, 298>)},
    {112, kPolygonModeInstall, VEK_SHIM(state, setPolygonMode, Two<kPolygonFaceValue, kPolygonModeValue>)},
    {113, 305, VEK_SHIM(state, setPolygonOffset, Two<308, 310>)},
    {114, 311, VEK_SHIM(state, setPolygonOffsetEnable, Two<314, 316>)},
    {115, 323, VEK_SHIM(state, setAlphaToCoverage, One<326>)},
    {116, 327, VEK_SHIM(state, setSampleCoverage, Two<330, 332>)},
    {117, 333, VEK_SHIM(state, setSampleMaskEnable, One<336>)},
    {118, 377, VEK_SHIM(state, setScissorRects, ScissorList)},
    {119, kShadeModelInstall, VEK_SHIM(state, setShadeModel, One<kShadeModelValue>)},
    {120, 705, VEK_SHIM(state, setStencilFunc, Four<708, 710, 712, 714>)},
    {121, 715, VEK_SHIM(state, setStencilWriteMask, Substitutes<Sub{2, 718}, Sub{3, 718}>)},
    {122, 719, VEK_SHIM(state, setStencilOp, Four<722, 724, 726, 728>)},
    {123, 729, VEK_SHIM(state, setStencilEnable, One<732>)},
    {124, 733, VEK_SHIM(state, setClipPlane, ClipPlaneList)},
    {125, 801, VEK_SHIM(state, setClipPlaneEnables, ClipPlaneMask)},
    {126, 819, VEK_SHIM(state, setViewports, ViewportList)},
    {133, 137, VEK_SHIM(query, getOcclusionResult, FixedResult<140>)},
    {135, 271, VEK_SHIM(state, setMultisampleHint, One<274>)},
    {136, 337, VEK_SHIM(state, setSamplePositions, SamplePositionList)},
    {137, 219, VEK_SHIM(state, setRasterRule, One<222>)},
    {138, 373, VEK_SHIM(state, emitPixelUnitRestart, SkipWhen<376, 0>)},
    {139, 317, VEK_SHIM(state, setRoundingMode, Two<320, 322>)},
    {147, 1033, VEK_SHIM(texture, packSamplerWords, SamplerParameters)},
    {159, 1083, VEK_CONSTANTS_SHIM(vertex, setAlu, SkipWhen<1086, 1>)},
    {167, 1087, VEK_CONSTANTS_SHIM(vertex, setLoop, LoopConstants<1090, 1092>)},
    {168, 1093, VEK_CONSTANTS_SHIM(vertex, setBool, SkipWhen<1096, 1, One<1098>>)},
    // The special target's pair forces two words of the description that no layer reads, so its shim only stands
    // in the slot. The row of the vertex program's creation would do no more, and its entry takes no context through
    // which a shim could find its device: the generation's entry stays there.
    {189, 13, VEK_SHIM(target, setSpecialTarget, Plain)},
};

#undef VEK_SHIM
#undef VEK_CONSTANTS_SHIM

}  // namespace

namespace {

bool IsInstalled(const Words& words, uint16_t installWord) {
  return IsSet(words, installWord) && IsSet(words, installWord + 1u);
}

/// What a shim installed at `installWord` gives its argument of `valueWord`, where it forces it.
template <class T>
std::optional<T> ForcedArgument(const Words& words, uint16_t installWord, uint16_t valueWord) {
  if (!IsInstalled(words, installWord) || !IsSet(words, valueWord - 1u)) return std::nullopt;
  return AsArgument<T>(words[valueWord]);
}

}  // namespace

ForcedRasterArguments ForcedRaster(const OverrideBlock& block) {
  const Words& words = block.words;
  return {
      .cullMode = ForcedArgument<HwCullMode>(words, kCullModeInstall, kCullModeValue),
      .frontFace = ForcedArgument<uint32_t>(words, kFrontFaceInstall, kFrontFaceValue),
      .smoothShading = ForcedArgument<bool>(words, kShadeModelInstall, kShadeModelValue),
      .polygonFace = ForcedArgument<HwFace>(words, kPolygonModeInstall, kPolygonFaceValue),
      .polygonMode = ForcedArgument<HwPolygonMode>(words, kPolygonModeInstall, kPolygonModeValue),
  };
}

void InstallOverrideShims(const OverrideBlock& block, HwLayerEntries& entries, HwCapsWords& caps) {
  const auto& words = block.words;
  for (const ShimRow& row : kShimRows)
    if (IsInstalled(words, row.installWord)) row.install(entries);
  ApplyCapsOverrides(block, caps);
}

}  // namespace vek::hw
