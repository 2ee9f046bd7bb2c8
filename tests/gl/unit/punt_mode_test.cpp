#include "context/state/punt_mode.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "gl/state/punt/punt_log.h"

namespace vek {
namespace {

using enum PuntBit;
using enum PuntMode;

TEST(PuntMode, FollowsTheKeyAndWhatTheMachineCanDo) {
  constexpr PuntKey kOutlines = EdgeFlags | EdgeSensitivePrimitive | BackModeLine;
  const struct {
    PuntKey key;
    PuntMode able, unable;
  } cases[] = {
      {{}, Hardware, Hardware},
      {TextureBorder | MultisampledAlphaTest, FullSoftware, FullSoftware},
      {VertexProgramInSoftware, SoftwareVertexPath, SoftwareTransform},
      {SelectionByVertexPath, SoftwareVertexPath, SoftwareTransform},
      {VertexProgramInSoftware | MultisampledAlphaTest, SamplePasses, SoftwareTransform},
      {VertexProgramInSoftware | VertexProgramRefused, SoftwareTransform, SoftwareTransform},
      {TwoSidedStencilMasks, FullSoftware, FullSoftware},
      {TwoSidedStencilMasks | ClassLines, Hardware, Hardware},
      {ReadsFragmentPosition | WideOrSmoothLines | ClassLines, Hardware, FullSoftware},
      {ReadsFragmentPosition | WideOrSmoothLines | ClassLines | ClassPoints, Hardware, Hardware},
      {ReadsFragmentPosition | PolygonOffsetFill | FrontModeLine | BackModePoint, Hardware, Hardware},
      {kOutlines, SoftwareVertexPath, FullSoftware},
      {kOutlines | LineStipple, FullSoftware, FullSoftware},
      {WideAntialiasedLines | FrontModeLine, SoftwareVertexPath, Hardware},
  };
  const SettingsRecord settings;
  for (const auto& [key, able, unable] : cases) {
    EXPECT_EQ(ComputePuntMode(key, {true, true}, settings), able) << std::hex << key.bits();
    EXPECT_EQ(ComputePuntMode(key, {false, false}, settings), unable) << std::hex << key.bits();
  }
}

TEST(PuntMode, SettingsOverrideTheKey) {
  SettingsRecord settings;
  settings.enableTCL = false;
  EXPECT_EQ(ComputePuntMode({}, {}, settings), SoftwareTransform);
  EXPECT_EQ(ComputePuntMode(SoftwareRenderMode, {}, settings), FullSoftware);
  settings.enableTCL = settings.ForceHardware = true;
  EXPECT_EQ(ComputePuntMode(TextureBorder, {}, settings), Hardware);
  settings.pickSoftwareICD = true;
  EXPECT_EQ(ComputePuntMode({}, {}, settings), FullSoftware);
}

TEST(PuntLog, ListsOnlyKeysThatLeftTheGpu) {
  constexpr PuntKey kRefused = VertexProgramInSoftware | VertexProgramRefused;
  EXPECT_EQ(DescribePunts(
                {{0, Hardware}, {1u << 30, SamplePasses}, {0x108, FullSoftware}, {kRefused.bits(), SoftwareTransform}},
                SettingsRecord()),
            "Key: 0x00000108 -> Mode: FULL SW\n"
            "\tVertex shader exceeds hardware capabilities\n"
            "\tSome texture has a border (border texels included in image)\n\n"
            "Key: 0x100000008 -> Mode: SW TCL\n"
            "\tVertex shader exceeds hardware capabilities\n\n");
}

}  // namespace
}  // namespace vek
