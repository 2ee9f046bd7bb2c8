#include "config/option_schema.h"

#include "base/assert.h"
#include "config/device_settings.h"
#include "hw/chip/surface_format.h"

namespace vek::config::options {
namespace {

constexpr Member Switch(HiddenName name) { return {Kind::Switch, name}; }
constexpr Member Switch(HiddenName name, Range range) { return {.kind = Kind::Switch, .name = name, .range = range}; }
constexpr Member Number(HiddenName name, uint32_t initial = 0) { return {Kind::Number, name, initial}; }
constexpr Member Number(HiddenName name, Range range) { return {.kind = Kind::Number, .name = name, .range = range}; }
/// A draw too long for one piece is cut into pieces of whole primitives of every kind: twelve vertices at least, and
/// a piece stays below the limit, so the limit is one more.
constexpr Range kDrawPieceCounts = {.least = 13};
/// A capability that says where the chip fetches its programs from is a fact of the chip, not a limit: clearing it
/// would leave the chip's program registers without an address. Only the value that keeps it is taken.
constexpr Range kChipsOwn = {.least = 1, .most = 1};
/// A surface of no texels has no layout, and one wider than this no memory.
constexpr Range kSurfaceSides = {.least = 1, .most = 16384};
constexpr Member Byte(HiddenName name) { return {Kind::Byte, name}; }
constexpr Member Word(HiddenName name) { return {Kind::Word, name}; }
constexpr Member Float(HiddenName name) { return {Kind::Float, name}; }
constexpr Member Float(HiddenName name, FloatRange range) {
  return {.kind = Kind::Float, .name = name, .floatRange = range};
}
/// GL asks for a largest point size and line width of one at least, and the clamps of both read them as the top.
constexpr FloatRange kLargestSizes = {.least = 1.0f};
constexpr Member Text(HiddenName name, NameList names) { return {Kind::Text, name, 0, names}; }
constexpr Member Unfilled() { return {Kind::Unfilled, {}}; }
constexpr Member List(ListKind list, HiddenName name, HiddenName itemNames) {
  return {Kind::List, name, 0, AnyText, list, itemNames};
}

template <class... Members>
constexpr std::array<Member, sizeof...(Members)> MemberArray(Members... members) {
  return {members...};
}

#define OPTION_GROUP(name, gate, ...) constexpr auto k##name##Members = MemberArray(__VA_ARGS__);
#include "config/option_groups.def"
#undef OPTION_GROUP

constexpr Group kGroups[] = {
#define OPTION_GROUP(name, gate, ...) {#name, gate, k##name##Members},
#include "config/option_groups.def"
#undef OPTION_GROUP
};

#define NAME_LIST(list, first, ...) constexpr HiddenName k##list##Names[] = {__VA_ARGS__};
#include "config/name_lists.def"
#undef NAME_LIST

constexpr struct {
  uint32_t first;
  std::span<const HiddenName> names;
} kNameLists[] = {
#define NAME_LIST(list, first, ...) {first, k##list##Names},
#include "config/name_lists.def"
#undef NAME_LIST
};

constexpr uint32_t BlockPosition(Option option) {
  uint32_t position = kFirstGroupWord;
  for (auto i = static_cast<size_t>(kFirstDeviceOption); i < static_cast<size_t>(option); ++i) {
    position += 2;
    for (const Member& member : kGroups[i].members) position += member.blockWords();
  }
  return position;
}

// The hardware layer reads the block by position.
static_assert(BlockPosition(Option::PixelProgramState) == 19);
static_assert(BlockPosition(Option::AlphaTest) == 147);
static_assert(BlockPosition(Option::Scissor) == 377);
static_assert(BlockPosition(Option::Viewport) == 819);
static_assert(BlockPosition(Option::PixelShaderCaps) == 1099);
static_assert(BlockPosition(Option::RenderStateCaps) == 1270);
static_assert(BlockPosition(Option::Count) == kGroupWordsEnd);

}  // namespace

const Group& SchemaOf(Option option) { return kGroups[static_cast<size_t>(option)]; }

std::optional<uint32_t> LookUpSettingName(NameList list, std::string_view text) {
  if (list == SurfaceFormats) {
    for (uint32_t i = 0; i < kSurfaceFormatCount; ++i)
      if (GetSurfaceFormatInfo(static_cast<SurfaceFormat>(i)).name == text) return i;
    return std::nullopt;
  }
  if (list == AnyText) return std::nullopt;
  const auto& [first, names] = kNameLists[list];
  for (uint32_t i = 0; i < names.size(); ++i)
    if (names[i].descramble() == text) return first + i;
  return std::nullopt;
}

uint32_t FindSettingNameIndex(NameList list, std::string_view text) {
  const bool listed = list != SurfaceFormats && list != AnyText;
  return LookUpSettingName(list, text).value_or(listed ? kNameLists[list].first : 0);
}

}  // namespace vek::config::options

namespace vek::config {

OptionGroups::OptionGroups() {
  for (size_t i = 0; i < groups_.size(); ++i)
    for (const options::Member& member : options::kGroups[i].members)
      groups_[i].members.emplace_back().word = member.initial;
  (*this)[Option::MipFilter].enable.word = 1;
}

const OptionSlot& OptionGroups::member(Option option, std::string_view name) const {
  const auto members = options::SchemaOf(option).members;
  const auto found = std::find_if(members.begin(), members.end(),
                                  [&](const options::Member& member) { return member.name.descramble() == name; });
  VEK_ASSERT(found != members.end());
  return (*this)[option].members[found - members.begin()];
}

OptionSlot& OptionGroups::member(Option option, std::string_view name) {
  return const_cast<OptionSlot&>(std::as_const(*this).member(option, name));
}

}  // namespace vek::config
