/*
 * Feeds hand-made configuration blocks to OverrideSettings and looks at the options that come out.
 * Block builds the bytes: a switch byte for each item, and a table of values from
 * kConfigValuesOffset on. Several tests apply a second block to the same SettingsRecord, since
 * each call must also undo what the previous block forced. Blocks cut short show which part of an
 * item has to be present for it to count.
 */
#include <gtest/gtest.h>

#include "config/settings.h"
#include "trace/servers/logger_overrides.h"

namespace vek::test {

using config::Option;
using config::SettingsRecord;

namespace {

// An item's switch is the byte at its own number; its value is four bytes, lowest first, at
// kConfigValuesOffset + 4 * item. Bytes past the length are dropped without notice. At the default
// length the value of item 60 is the last to fit, so items 72 to 84 carry their switch alone.
std::vector<std::byte> Block(std::initializer_list<std::pair<uint32_t, uint32_t>> items, size_t length = 676) {
  std::vector<std::byte> block(length);
  for (const auto& [item, value] : items) {
    if (item < length) block[item] = std::byte{1};
    for (size_t i = 0; i < 4 && trace::kConfigValuesOffset + 4 * item + i < length; ++i)
      block[trace::kConfigValuesOffset + 4 * item + i] = std::byte(value >> (8 * i));
  }
  return block;
}

/// One member of a group after the block: "" for a member that is not given.
struct MemberCase {
  uint32_t item;
  uint32_t value;
  Option group;
  const char* member;
  const char* text;
};

// One item can force more than one group or member: 54 with value 3 sets both the culled face and
// the winding, and 55 sets both mode and face. The 7 for item 51 shows that a state value other
// than 1 also enables.
constexpr MemberCase kMembers[] = {
    {72, 0, Option::ForceMagFilter, "Filter", "GL_NEAREST"},
    {73, 0, Option::ForceMinFilter, "Filter", "GL_NEAREST"},
    {51, 7, Option::DepthTest, "State", "HWCM_ENABLED"},
    {51, 0, Option::DepthTest, "State", "HWCM_DISABLED"},
    {56, 1, Option::Blend, "State", "HWCM_ENABLED"},
    {60, 0, Option::AlphaTest, "State", "HWCM_DISABLED"},
    {54, 1, Option::CullMode, "Face", "HWST_FACE_NONE"},
    {54, 2, Option::CullMode, "Face", "HWST_FACE_FRONT"},
    {54, 3, Option::CullMode, "Face", "HWST_FACE_BACK"},
    {54, 3, Option::FrontFace, "Winding", "HWST_FRONT_FACE_CW"},
    {55, 1, Option::PolygonMode, "Mode", "HWST_POLYGON_MODE_POINT"},
    {55, 2, Option::PolygonMode, "Mode", "HWST_POLYGON_MODE_LINE"},
    {55, 0, Option::PolygonMode, "Mode", "HWST_POLYGON_MODE_FILL"},
    {55, 0, Option::PolygonMode, "Face", "HWST_FACE_FRONT_AND_BACK"},
};

TEST(LoggerOverrides, EachSetItemForcesItsGroupsAndABlockWithoutItemsGivesTheDefaults) {
  for (const MemberCase& c : kMembers) {
    SettingsRecord settings;
    trace::OverrideSettings(Block({{c.item, c.value}}), settings);
    EXPECT_TRUE(settings.options[c.group].on()) << c.item;
    const config::OptionSlot& member = settings.options.member(c.group, c.member);
    EXPECT_TRUE(member.found) << c.item;
    EXPECT_EQ(member.text, c.text) << c.item << " " << c.value;

    trace::OverrideSettings(Block({}), settings);
    const SettingsRecord plain;
    EXPECT_FALSE(settings.options[c.group].enable.found) << c.item;
    EXPECT_FALSE(settings.options.member(c.group, c.member).found) << c.item;
    // Compared with an untouched record, as a member's default text need not be empty.
    EXPECT_EQ(settings.options.member(c.group, c.member).text, plain.options.member(c.group, c.member).text);
  }
}

TEST(LoggerOverrides, SwitchesListsAndTheMipmapPair) {
  SettingsRecord settings;
  // The 5 for item 52 must come out as the word 1, not as 5.
  trace::OverrideSettings(Block({{52, 5}, {20, 0}, {74, 0}, {82, 0}, {83, 0}, {84, 0}}), settings);
  EXPECT_EQ(settings.options.member(Option::DepthWrite, "State").word, 1u);
  EXPECT_EQ(settings.options.member(Option::Scissor, "Rectangle").items, (std::vector<uint32_t>{0, 0, 1, 1}));
  EXPECT_TRUE(settings.options[Option::MipFilter].turnedOff()) << "given as 0, it leaves mipmaps out";
  for (const Option group : {Option::Force2x2Textures, Option::ForceTextureLevel, Option::PassThroughVertexPrograms,
                             Option::NoGlslPrograms, Option::SkipDraws, Option::Scissor})
    EXPECT_TRUE(settings.options[group].on()) << static_cast<int>(group);

  // Item 52 alone is given now, so the rest must fall back to their defaults while depth writes
  // change from 1 to 0.
  trace::OverrideSettings(Block({{52, 0}}), settings);
  EXPECT_EQ(settings.options.member(Option::DepthWrite, "State").word, 0u);
  EXPECT_TRUE(settings.options.member(Option::Scissor, "Rectangle").items.empty());
  EXPECT_FALSE(settings.options[Option::MipFilter].enable.found);
  // The default word is 1 with found unset, which differs from the given 0 above that turned the
  // group off.
  EXPECT_EQ(settings.options[Option::MipFilter].enable.word, 1u);
  EXPECT_FALSE(settings.options[Option::SkipDraws].on());
}

TEST(LoggerOverrides, AShortBlockLeavesTheItemsItLacksUnset) {
  SettingsRecord settings;
  // The value of item 60 ends at byte 676, so a block one byte shorter lacks it; switches need only their byte.
  trace::OverrideSettings(Block({{60, 1}, {51, 1}, {84, 0}}, 675), settings);
  EXPECT_FALSE(settings.options[Option::AlphaTest].on());
  EXPECT_TRUE(settings.options[Option::DepthTest].on());
  EXPECT_TRUE(settings.options[Option::SkipDraws].on());
  // A block of 84 bytes ends at byte 83, so the switch of item 84 falls just outside it.
  trace::OverrideSettings(Block({{84, 0}}, 84), settings);
  EXPECT_FALSE(settings.options[Option::SkipDraws].on());
  // An empty block is accepted and counts as one without items.
  trace::OverrideSettings({}, settings);
  EXPECT_FALSE(settings.options[Option::DepthTest].on());
}

}  // namespace
}  // namespace vek::test
