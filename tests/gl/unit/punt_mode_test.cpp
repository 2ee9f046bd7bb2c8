/*
 * Checks, without a GL context, how a key of state bits, a pair of capability flags and a settings
 * record together choose between drawing on the GPU and the software paths, and how the chosen
 * modes are logged. The mode tests combine bits with | and compare ComputePuntMode's answer with
 * an expected mode, varying the key, the flags and the settings. The log test starts from finished
 * pairs of key and mode, so it does not depend on that choice.
 */
#include "context/state/punt_mode.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "gl/state/punt/punt_log.h"

namespace vek {

using context::PuntKey;

namespace {

using enum context::PuntBit;
using enum context::PuntMode;

// Bits do not simply add up. ReadsFragmentPosition | WideOrSmoothLines | ClassLines gives
// FullSoftware with the flags clear, but ClassPoints on top of them gives Hardware, so a new bit
// needs rows beside the bits that it interacts with.
TEST(PuntMode, FollowsTheKeyAndWhatTheMachineCanDo) {
  // Line mode on the back face alone is enough to leave Hardware. LineStipple on top turns the
  // first mode from SoftwareVertexPath into FullSoftware.
  constexpr context::PuntKey kOutlines = EdgeFlags | EdgeSensitivePrimitive | BackModeLine;
  const struct {
    context::PuntKey key;
    // The modes expected with both capability flags set and with both clear; no row covers a mixed
    // pair.
    context::PuntMode able, unable;
  } cases[] = {
      {{}, Hardware, Hardware},
      {TextureBorder | MultisampledAlphaTest, FullSoftware, FullSoftware},
      {VertexProgramInSoftware, SoftwareVertexPath, SoftwareTransform},
      {SelectionByVertexPath, SoftwareVertexPath, SoftwareTransform},
      {VertexProgramInSoftware | MultisampledAlphaTest, SamplePasses, SoftwareTransform},
      {VertexProgramInSoftware | VertexProgramRefused, SoftwareTransform, SoftwareTransform},
      {VertexRecordTooWide | MultisampledAlphaTest, SoftwareTransform, SoftwareTransform},
      {TwoSidedStencilMasks, FullSoftware, FullSoftware},
      {TwoSidedStencilMasks | ClassLines, Hardware, Hardware},
      {ReadsFragmentPosition | WideOrSmoothLines | ClassLines, Hardware, FullSoftware},
      {ReadsFragmentPosition | WideOrSmoothLines | ClassLines | ClassPoints, Hardware, Hardware},
      {ReadsFragmentPosition | PolygonOffsetFill | FrontModeLine | BackModePoint, Hardware, Hardware},
      {kOutlines, SoftwareVertexPath, FullSoftware},
      {kOutlines | LineStipple, FullSoftware, FullSoftware},
      {WideAntialiasedLines | FrontModeLine, SoftwareVertexPath, Hardware},
      {StencilByFace | kOutlines, FullSoftware, FullSoftware},
      {StencilByFace | WideAntialiasedLines | FrontModeLine, FullSoftware, Hardware},
      {StencilByFace | WideAntialiasedLines | ClassLines, SoftwareVertexPath, Hardware},
      {StencilByFace | BackModePoint, Hardware, Hardware},
      // Quads and polygons are faced by the whole only off the GPU: outlined or dotted with culling, two-sided
      // colours or a mode per face. Filled, and for triangles, they stay.
      {ManyCornerPolygons | CullFace | FrontModeLine | BackModeLine, SoftwareVertexPath, SoftwareTransform},
      {ManyCornerPolygons | TwoSidedColors | FrontModePoint | BackModePoint, SoftwareVertexPath, SoftwareTransform},
      {ManyCornerPolygons | FrontModeLine, SoftwareVertexPath, SoftwareTransform},
      {ManyCornerPolygons | FrontModeLine | BackModeLine, Hardware, Hardware},
      {ManyCornerPolygons | CullFace | TwoSidedColors, Hardware, Hardware},
      {CullFace | FrontModeLine | BackModeLine, Hardware, Hardware},
      {ManyCornerPolygons | CullFace | FrontModeLine | BackModeLine | StencilByFace, FullSoftware, SoftwareTransform},
  };
  const config::SettingsRecord settings;
  for (const auto& [key, able, unable] : cases) {
    // Rows have no names, so a failure prints the key in hex to tell them apart.
    EXPECT_EQ(context::ComputePuntMode(key, {true, true}, settings), able) << std::hex << key.bits();
    EXPECT_EQ(context::ComputePuntMode(key, {false, false}, settings), unable) << std::hex << key.bits();
  }
}

// Without the edge-flag fallback the GPU draws the application's outlines with every side; the sides along which the
// driver cut a long polygon are hidden only where the flags are kept.
TEST(PuntMode, TheDriversOwnCutsKeepTheirEdgeFlagsWithoutTheFallback) {
  // Both faces are in line mode here, unlike in the constant of the same name in the table test.
  constexpr context::PuntKey kOutlines = EdgeFlags | EdgeSensitivePrimitive | FrontModeLine | BackModeLine;
  config::SettingsRecord settings;
  settings.EdgeFlagPunt = false;
  EXPECT_EQ(context::ComputePuntMode(kOutlines, {true, true}, settings), Hardware);
  // CutOutline brings back the two modes that the table expects of outlines under default
  // settings, although EdgeFlagPunt stays off.
  EXPECT_EQ(context::ComputePuntMode(kOutlines | CutOutline, {true, true}, settings), SoftwareVertexPath);
  EXPECT_EQ(context::ComputePuntMode(kOutlines | CutOutline, {false, false}, settings), FullSoftware);
  // With neither face in line mode there is no outline to hide sides of, so the cut costs nothing.
  EXPECT_EQ(context::ComputePuntMode(CutOutline | EdgeFlags | EdgeSensitivePrimitive, {true, true}, settings),
            Hardware);
}

// One record is changed step by step and each expectation sees what the lines above left in it, so
// the order of the statements matters.
TEST(PuntMode, SettingsOverrideTheKey) {
  config::SettingsRecord settings;
  settings.enableTCL = false;
  EXPECT_EQ(context::ComputePuntMode({}, {}, settings), SoftwareTransform);
  // Switching enableTCL off does not cap the answer: a key that needs more software still gets
  // FullSoftware.
  EXPECT_EQ(context::ComputePuntMode(SoftwareRenderMode, {}, settings), FullSoftware);
  // enableTCL goes back on so that ForceHardware is tested by itself.
  settings.enableTCL = settings.ForceHardware = true;
  EXPECT_EQ(context::ComputePuntMode(TextureBorder, {}, settings), Hardware);
  settings.ForceHardware = false, settings.SoftVAP = true;
  // SoftVAP changes nothing for StencilByFace alone, as the next line shows; the point mode beside
  // it makes the difference.
  EXPECT_EQ(context::ComputePuntMode(StencilByFace | FrontModePoint, {}, settings), FullSoftware);
  EXPECT_EQ(context::ComputePuntMode(StencilByFace, {}, settings), Hardware);
  settings.pickSoftwareICD = true;
  EXPECT_EQ(context::ComputePuntMode({}, {}, settings), FullSoftware);
}

// Hardware and SamplePasses entries are left out and the others keep their order, each closed by a
// blank line. 0x108 has bits 3 and 8 and gets two reasons; 0x100000008 has bits 3 and 32 and gets
// one, so a set bit need not have a line of its own.
TEST(PuntLog, ListsOnlyKeysThatLeftTheGpu) {
  // Together these make 0x100000008, which needs more than 32 bits and more than the eight digits
  // that shorter keys are padded to.
  constexpr context::PuntKey kRefused = VertexProgramInSoftware | VertexProgramRefused;
  EXPECT_EQ(gl::DescribePunts(
                {{0, Hardware}, {1u << 30, SamplePasses}, {0x108, FullSoftware}, {kRefused.bits(), SoftwareTransform}},
                config::SettingsRecord()),
            "Key: 0x00000108 -> Mode: FULL SW\n"
            "\tVertex shader exceeds hardware capabilities\n"
            "\tSome texture has a border (border texels included in image)\n\n"
            "Key: 0x100000008 -> Mode: SW TCL\n"
            "\tVertex shader exceeds hardware capabilities\n\n");
}

}  // namespace
}  // namespace vek
