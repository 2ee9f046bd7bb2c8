/*
 * Checks the words that the Vorn layer's entries put in the command buffer: render state,
 * viewports and scissors, targets, draws, textures, and vertex and pixel programs. A test makes a
 * VornRecorder for a chip family, may prepare the context with earlier calls, and compares the
 * words of a recorded entry with literal ones. What an entry sends can depend on what its context
 * sent before, so the order of calls is part of what is tested. Programs are built as byte images
 * by VertexImage and PixelImage, passed through create, and checked in the words that upload or
 * bind records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "hw/chip/vorn/pixel_code.h"
#include "hw/chip/vorn/vorn_packet_printer.h"
#include "hw/chip/vorn/vorn_packets.h"
#include "hw/packet_values.h"
#include "hw/vorn/core/vorn_layer_context.h"
#include "vorn_recorder.h"

namespace vek {

using hw::HwBlendEquation;
using hw::HwBlendFactor;
using hw::HwCompare;
using hw::HwCullMode;
using hw::HwFace;
using hw::HwLayerContext;
using hw::HwPolygonMode;
using hw::HwStencilOp;
using hw::HwWrap;
using hw::ProgramExtent;
using hw::ProgramPlace;
using hw::TextureBinding;

namespace {

constexpr uint32_t One(uint32_t address) { return vorn::pm4::RegisterHeader(address); }
constexpr uint32_t Packet(uint32_t address, uint32_t count) { return vorn::pm4::RegisterHeader(address, count); }

// Gives access to the state that a test sets directly, such as the sample count, without going
// through the entry that would normally fill it. The cast is unchecked, so the recorder must hold
// a Vorn layer.
vorn::LayerContext& VornContext(Recorder& r) { return static_cast<vorn::LayerContext&>(*r.context); }

// The layer and the GPU model share their constants, so these words are spelled out.
TEST(VornState, EntriesWriteTheFieldsOfTheirRegisters) {
  // One row of the table. What `before` writes is not part of the comparison: only the words that
  // `entry` returns are held against `words`.
  struct Case {
    const char* what;
    ChipFamily family;
    std::function<void(Recorder&)> before;
    std::function<Words(Recorder&)> entry;
    Words words;
  };
  const auto none = [](Recorder&) {};
  const Case kCases[] = {
      {"both faces culled",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setCullMode, HwCullMode::Both); },
       {One(0x42B8), 3}},
      {"no face culled",
       0,
       [](Recorder& r) { r.layer.state.setCullMode(*r.context, HwCullMode::Front); },
       [](Recorder& r) { return r.record(r.layer.state.setCullMode, HwCullMode::None); },
       {One(0x42B8), 0}},
      {"both faces filled",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setPolygonMode, HwFace::Both, HwPolygonMode::Fill); },
       {One(0x4288), 0x120}},
      {"front faces as lines",
       0,
       [](Recorder& r) { r.layer.state.setPolygonMode(*r.context, HwFace::Both, HwPolygonMode::Fill); },
       [](Recorder& r) { return r.record(r.layer.state.setPolygonMode, HwFace::Front, HwPolygonMode::Line); },
       {One(0x4288), 0x111}},
      {"full coverage of four samples",
       0,
       [](Recorder& r) {
         // No target is bound in this test, so the sample count is set by hand. Four samples fill
         // the low four bits of each six-bit group, and four such groups give 0xF | 0xF << 6 | 0xF
         // << 12 | 0xF << 18 = 0x3CF3CF.
         VornContext(r).state.sampleCount = 4;
         r.layer.state.setSampleLocationsEnable(*r.context, true);
         r.layer.state.setSampleMaskEnable(*r.context, true);
       },
       [](Recorder& r) { return r.record(r.layer.state.setSampleCoverage, 1.0f, false); },
       {One(0x43E8), 0x3CF3CF}},
      {"inverted full coverage",
       0,
       [](Recorder& r) {
         // The same preparation as in the row above, so the inversion alone turns the mask into 0.
         VornContext(r).state.sampleCount = 4;
         r.layer.state.setSampleLocationsEnable(*r.context, true);
         r.layer.state.setSampleMaskEnable(*r.context, true);
       },
       [](Recorder& r) { return r.record(r.layer.state.setSampleCoverage, 1.0f, true); },
       {One(0x43E8), 0}},
      {"a colour mask without targets",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setColorWriteMask, true, true, true, true); },
       {One(0x4E0C), 0}},
      {"family 11 tells the depth unit that no colour is written",
       11,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setColorWriteMask, false, false, false, false); },
       {One(0x4E0C), 0, One(0x4F04), 1u << 27}},
      {"a minimum forces the alpha destination to one",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setBlendEquation, HwBlendEquation::Add, HwBlendEquation::Min); },
       {Packet(0x4E04, 2), 0x20200004, 0x21204000}},
      {"the return to adding gives zero back",
       0,
       [](Recorder& r) { r.layer.state.setBlendEquation(*r.context, HwBlendEquation::Add, HwBlendEquation::Min); },
       [](Recorder& r) { return r.record(r.layer.state.setBlendEquation, HwBlendEquation::Add, HwBlendEquation::Add); },
       {Packet(0x4E04, 2), 0x20200000, 0x20200000}},
      {"a word that starts to read the target flushes first",
       0,
       [](Recorder& r) { r.layer.state.setBlendEquation(*r.context, HwBlendEquation::Add, HwBlendEquation::Add); },
       [](Recorder& r) { return r.record(r.layer.state.setBlendEquation, HwBlendEquation::Min, HwBlendEquation::Add); },
       {One(0x4E4C), 2, Packet(0x4E04, 2), 0x20204004, 0x20200000}},
      {"families 9-12 do not flush",
       10,
       [](Recorder& r) { r.layer.state.setBlendEquation(*r.context, HwBlendEquation::Add, HwBlendEquation::Add); },
       [](Recorder& r) { return r.record(r.layer.state.setBlendEquation, HwBlendEquation::Min, HwBlendEquation::Add); },
       {Packet(0x4E04, 2), 0x20204004, 0x20200000}},
      {"source alpha over one minus source alpha",
       0,
       none,
       [](Recorder& r) {
         // Colour and alpha get the same factors, so the upper halves of the two words agree. The
         // enable and read bits stand only in the colour word.
         return r.record(r.layer.state.setBlendFunc, HwBlendFactor::SrcAlpha, HwBlendFactor::OneMinusSrcAlpha,
                         HwBlendFactor::SrcAlpha, HwBlendFactor::OneMinusSrcAlpha);
       },
       {Packet(0x4E04, 2), 0x27260004 | 1u << 3, 0x27260000}},
      {"clear", 0, none, [](Recorder& r) { return r.record(r.layer.state.setLogicOp, 1u); }, {One(0x4E18), 4}},
      {"copy", 0, none, [](Recorder& r) { return r.record(r.layer.state.setLogicOp, 4u); }, {One(0x4E18), 0xC04}},
      {"less or equal",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setDepthFunc, HwCompare::LessEqual); },
       {One(0x4F04), 2}},
      {"back stencil operations",
       0,
       none,
       [](Recorder& r) {
         // The three operations go into three-bit fields at bits 18, 21 and 24. The front face's
         // fields stay at zero because nothing has set them in this context.
         return r.record(r.layer.state.setStencilOp, HwFace::Back, HwStencilOp::Zero, HwStencilOp::Replace,
                         HwStencilOp::Increment);
       },
       {One(0x4F04), 1u << 18 | 3u << 21 | 2u << 24}},
      {"one reference for both faces",
       0,
       none,
       [](Recorder& r) {
         // The compare code goes to the back face's field at bit 15. The reference and the mask
         // share a register of their own, with the reference in the low byte and the mask above
         // it: 0x12 | 0xF0 << 8 = 0xF012.
         return r.record(r.layer.state.setStencilFunc, HwFace::Back, HwCompare::Greater, uint8_t{0x12}, uint8_t{0xF0});
       },
       {One(0x4F04), 5u << 15, One(0x4F08), 0xF012}},
      {"points in twelfths, halved",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setPointSize, 1.0f, 2.0f); },
       {One(0x421C), 0xC0006}},
      {"the stipple's range",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setLineStippleRange, 0.25f, 0.75f); },
       {Packet(0x4264, 2), hw::FloatBits(0.25f), hw::FloatBits(0.75f)}},
      {"a clip plane goes through the port",
       0,
       none,
       [](Recorder& r) {
         // Plane 1 is selected by index 1024 + 1. In the header 0x38881, the 3 is the number of
         // values less one, bit 15 keeps the address fixed, and 0x881 is register 0x2204 divided
         // by four, so the four floats go through one register.
         return r.record(r.layer.state.setClipPlane, 1u, hw::HwVector{1, 2, 3, 4});
       },
       {One(0x2200), 1025, 0x38881, hw::FloatBits(1), hw::FloatBits(2), hw::FloatBits(3), hw::FloatBits(4)}},
      {"multisampling off puts every sample in the centre",
       0,
       none,
       [](Recorder& r) { return r.record(r.layer.state.setSampleLocationsEnable, false); },
       {Packet(0x4010, 2), 0x66666666, 0x06666666}},
      {"a float target takes a half reference",
       10,
       [](Recorder& r) { VornContext(r).state.floatTarget = true; },
       [](Recorder& r) { return r.record(r.layer.state.setAlphaFunc, HwCompare::Always, 0.5f); },
       {One(0x4BE0), 0x3800, One(0x4BD4), 7u << 8 | 1u << 28}},
  };
  for (const Case& c : kCases) {
    // A new recorder for each row keeps the state that one row leaves in its context from changing
    // the words of the next.
    VornRecorder r(c.family);
    c.before(r);
    EXPECT_EQ(c.entry(r), c.words) << c.what;
  }
}

// Going back from a minimum to adding must send the zero factor again, and the context has to
// remember that the factor was forced. If that memory were shared, the first context's return to
// adding would clear it for the second.
TEST(VornState, EachContextKeepsItsOwnForcedBlendFactor) {
  VornRecorder r(0);
  const auto second = r.layer.createLayerContext();
  // The second context writes to the same buffer as the first, so both can be read through the
  // buffer's position.
  r.layer.sync.attachCommandBuffer(*second, r.buffer, {}, {});
  const hw::RenderStateEntries& state = r.layer.state;
  for (HwLayerContext* context : {r.context.get(), second.get()})
    state.setBlendEquation(*context, HwBlendEquation::Add, HwBlendEquation::Min);
  for (HwLayerContext* context : {r.context.get(), second.get()}) {
    uint32_t* const start = r.buffer.position();
    state.setBlendEquation(*context, HwBlendEquation::Add, HwBlendEquation::Add);
    // The packet is a header, the colour word and the alpha word, so start[2] is the alpha word.
    // Its top byte is 0x21 while the factor is forced to one and 0x20 after the return to zero.
    EXPECT_EQ(start[2] >> 24, 0x20u) << "each context sends the zero factor again";
  }
}

TEST(VornState, ViewportsAndScissorsGoInMarkedSets) {
  VornRecorder r(0);
  // A width of 0 would make the guard band divide by a half width of zero. The entry sends 1.0 for
  // the four factors instead, although the band is enabled.
  const hw::ViewportRecord empty{.viewport = {.x = 10, .y = 10, .width = 0, .height = 50}};
  const Words view = r.record(r.layer.state.setViewports, std::array{empty}, hw::GuardBandParameters{.enable = true});
  const uint32_t ones = hw::FloatBits(1.0f);
  EXPECT_NE(Find(view, {Packet(0x2220, 4), ones, ones, ones, ones}), std::string::npos);
  // A count of 15 in the header means 16 dwords of payload, the first of which is the marker word.
  EXPECT_EQ(view[0], 0xC00F1000u);
  EXPECT_EQ(view[1], 0x1337F22Du);

  // The negative height puts the viewport's edges at 0 and -100, so the entry has to find the
  // nearer edge itself and use the absolute half height of 50.
  const hw::ViewportRecord wide{.viewport = {.x = 0, .y = 0, .width = 100, .height = -100}};
  const Words band = r.record(r.layer.state.setViewports, std::array{wide}, hw::GuardBandParameters{.enable = true});
  const size_t at = Find(band, {Packet(0x2220, 4)});
  ASSERT_NE(at, std::string::npos);
  // y + h is -100; the band reaches 1439 past the nearer edge on each side.
  EXPECT_EQ(band[at + 1], hw::FloatBits((std::min(1439.0f - 100, 4020.0f - 0) + 50) / 50));
  // The first value is the vertical one, with edges at -100 and 0: (1339 + 50) / 50 = 27.78. The
  // third is the horizontal one, with edges at 0 and 100: (1439 + 50) / 50 = 29.78.
  EXPECT_EQ(band[at + 3], hw::FloatBits((std::min(1439.0f, 4020.0f - 100) + 50) / 50));

  const hw::ScissorRecord scissors[] = {{.displayBox = {1, 2, 3, 4}}, {.displayBox = {5, 6, 7, 8}}};
  const Words sets = r.record(r.layer.state.setScissorRects, scissors);
  ASSERT_EQ(sets.size(), 2u * 27);
  // Count 22 is 23 dwords of payload, so the marker takes 24 dwords with its header. The live
  // scissor packet takes the three after it, which makes 27 for a set.
  EXPECT_EQ(sets[0], 0xC0161000u);
  // Count 25 covers 26 dwords after the header, the whole rest of the second set, so its register
  // writes are skipped as payload.
  EXPECT_EQ(sets[27], (25u << 16) | 0xC0001000u) << "the second set lies inside its marker";
  // The box is x, y, width and height, and the registers take inclusive corners: 1 + 3 - 1 = 3 and
  // 2 + 4 - 1 = 5.
  EXPECT_EQ(Words(sets.begin() + 24, sets.begin() + 27), (Words{Packet(0x43E0, 2), 2u << 13 | 1, 5u << 13 | 3}));
}

TEST(VornTargets, LaterSetsWaitInsideTheirMarkers) {
  for (const ChipFamily family : {ChipFamily{0}, ChipFamily{11}}) {
    VornRecorder r(family);
    const hw::TargetEntries& t = r.layer.target;
    HwLayerContext& context = *r.context;
    hw::ColorTargetPart color{.colorTargetCount = 1};
    color.targets[0].surface = {
        .memory = {.handle = 7, .address = 0x50000000}, .format = SurfaceFormat::Bgra8, .width = 64, .height = 64};
    color.targets[0].surface.levels[0].pitch = 64;
    std::array<hw::TargetBlockSet, 2> sets;
    // The same target goes into both sets, and depth and special targets stay empty. The sets
    // therefore differ in the words only by their markers and by what the live one adds.
    for (hw::TargetBlockSet& set : sets) {
      set = {.depth = t.createDepthTargetRegs(context),
             .color = t.createColorTargetRegs(context),
             .special = t.createSpecialTargetRegs(context)};
      t.setColorTargets(context, color, *set.color);
      t.setDepthTarget(context, {}, *set.depth);
      t.setSpecialTarget(context, {}, *set.special);
    }
    EXPECT_EQ(r.record(t.updateSampleState, std::span(sets))[0], Packet(0x4010, 2)) << "positions first";
    // Relocations pile up in the buffer, so the count before the call marks where those of this
    // entry begin.
    const size_t relocationsBefore = r.buffer.relocations().size();
    const Words words = r.record(t.emitRenderTargets, std::span(sets), false);
    ASSERT_GT(words.size(), 8u);
    // A marker holds its tag, the length of its set in dwords and the set's index. The length of
    // the first set is thus also the offset of the second.
    const uint32_t first = words[2];
    // The reads below go up to words[first + 3], so a wrong length must stop the test here.
    ASSERT_LT(first + 4, words.size());
    EXPECT_EQ(Words(words.begin(), words.begin() + 4), (Words{0xC0021000, 0x1337F00D, first, 0})) << family;
    const uint32_t second = words[first + 2];
    EXPECT_EQ(first + second, words.size()) << family;
    // The count field is the payload less one. A set of `second` dwords has one header and second
    // - 1 dwords of payload, hence second - 2.
    EXPECT_EQ(words[first], (second - 2) << 16 | 0xC0001000) << "the second set is one NOP";
    EXPECT_EQ(words[first + 3], 1u);
    EXPECT_NE(Find(words, {Packet(0x4E28, 4), 0x50000000, 0, 0, 0}), std::string::npos) << family;
    const auto relocations = r.buffer.relocations().subspan(relocationsBefore);
    // The colour target is named once in each set, which gives two relocations. The second set
    // needs its own although it is skipped for now.
    ASSERT_EQ(relocations.size(), 2u) << "only the colour targets have handles";
    EXPECT_EQ(relocations[0].kind, RelocationKind::ColorTarget);
    EXPECT_EQ(relocations[0].handle, 7u);
    EXPECT_EQ(relocations[0].written, 1u);
    if (family == 11) {
      // The second search starts at `first`, so it finds the register inside the waiting set. Bit
      // 27 is the one that setColorWriteMask sets on family 11 when no colour is written.
      const size_t live = Find(words, {One(0x4F04)}), waiting = Find(words, {One(0x4F04)}, first);
      ASSERT_LT(waiting, words.size());
      EXPECT_EQ(words[live + 1] >> 27 & 1, 1u) << "the live set sets bit 27";
      EXPECT_EQ(words[waiting + 1] >> 27 & 1, 0u);
    }
  }
}

TEST(VornDraws, IndexedDrawsCountTheirDwordsAndFitTheRoomLeft) {
  VornRecorder r(0);
  const hw::SurfaceAddressRef indices{.handle = 3, .address = 0x60000000};
  // Five 16-bit indices take ten bytes, which round up to the 3 dwords at the end of the index
  // packet. The draw packet still carries the count of 5, as 5 << 16.
  const uint32_t five[] = {5}, zero[] = {0};
  const Words draw = r.record(r.layer.draw.drawIndexedMulti, hw::IndexedDraws{&indices, 0, hw::HwPrimitive::Triangles,
                                                                              hw::HwIndexType::Index16, five, zero});
  EXPECT_EQ(draw,
            (Words{0xC0002000, vorn::pm4::Select(15, 6), 0xC0003600, 0x50014, 0xC0023300, 0x80000810, 0x60000000, 3}));

  {
    hw::PacketGroup fill(r.buffer);
    // Leaves 60 dwords, far too few for 100 draws. The group is closed at the end of this block,
    // before the draw opens its own packets.
    r.buffer.put(Words(r.buffer.dwordsLeft() - 60));
  }
  const std::vector<uint32_t> counts(100, 3), offsets(100, 0);
  // The return value is the number of draws that were written, so a caller can go on from there
  // with the rest.
  EXPECT_EQ(r.layer.draw.drawIndexedMulti(
                *r.context, {&indices, 0, hw::HwPrimitive::Triangles, hw::HwIndexType::Index16, counts, offsets}),
            11u);

  VornRecorder large(0);
  // 65535 is the largest count the packet's 16 bits hold, and it is a multiple of three, so the
  // four runs split between triangles and not inside one.
  const uint32_t many[] = {4 * 65535}, at[] = {0};
  // The second run begins 65535 * 4 = 0x3FFFC bytes on. The address is cut to a multiple of 32
  // bytes, 0x6003FFE0, and the 0x1C bytes lost are 7 dwords, which go into bits 16 and up and are
  // added to the dword count.
  const Words split =
      large.record(large.layer.draw.drawIndexedMulti,
                   hw::IndexedDraws{&indices, 0, hw::HwPrimitive::Triangles, hw::HwIndexType::Index32, many, at});
  ASSERT_EQ(split.size(), 2u + 4 * 6) << "no count above 0xFFFF reaches a packet";
  // The second run starts 65535 indices on, at 0x6003FFFC: bits 2-4 go beside the address, into the count.
  EXPECT_EQ(Words(split.begin() + 8, split.begin() + 14),
            (Words{0xC0003600, 0xFFFF0814, 0xC0023300, 0x80000810 | 7u << 16, 0x6003FFE0, 65535 + 7}));
}

TEST(VornDraws, RevisionsAndFamiliesChangeWhatSurroundsADraw) {
  struct Case {
    ChipFamily family;
    uint32_t revision;
    bool resends;
  };
  // Families 9, 10 and 11 have two rows, one on each side of the revision where the resending
  // stops: 11 and 12, 3 and 4, 6 and 7.
  constexpr Case kCases[] = {{0, 2, false},  {9, 11, true}, {9, 12, false}, {10, 3, true},
                             {10, 4, false}, {11, 6, true}, {11, 7, false}, {12, 0, false}};
  const Words draw = {0xC0002000, vorn::pm4::Select(15, 2), 0xC0003400, 0x30024};
  for (const Case& c : kCases) {
    VornRecorder r(c.family, VornAdapter(0, c.revision));
    Words expected = draw;
    // The resent register comes before the draw packets, not after them.
    if (c.resends) expected.insert(expected.begin(), {One(0x20B0), 0x43F});
    EXPECT_EQ(r.record(r.layer.draw.drawAuto, hw::HwPrimitive::Triangles, 3u, false, 1u), expected) << c.family;
  }
  VornRecorder twelve(12);
  // Set directly in the state, as no program is bound here. With this value family 12 writes 0 to
  // register 0x4614 before the draw and 3 after it.
  VornContext(twelve).state.pixelControl = 128;
  Words bracketed = draw;
  bracketed.insert(bracketed.begin(), {One(0x4614), 0});
  bracketed.insert(bracketed.end(), {One(0x4614), 3});
  EXPECT_EQ(twelve.record(twelve.layer.draw.drawAuto, hw::HwPrimitive::Triangles, 3u, false, 1u), bracketed);

  const hw::SurfaceAddressRef vertices{.handle = 4, .address = 0x61000000};
  // Addresses are sent in pairs. The third stream has no partner, so its address, 0x61000000 + 32,
  // is written twice, and the relocation for the second copy has slot 3.
  const hw::VertexStream streams[] = {{&vertices, 0, 64}, {&vertices, 16, 64}, {&vertices, 32, 64}};
  EXPECT_EQ(twelve.record(twelve.layer.draw.setVertexStreams, streams),
            (Words{Packet(0x20C8, 2), 0x61000000, 0x61000010, Packet(0x20D4, 2), 0x61000020, 0x61000020}));
  EXPECT_EQ(twelve.buffer.relocations().back().slot, 3u) << "the odd array fills both of its pair's slots";
}

TEST(VornTextures, UnitsTakeTheirOwnBiasAndFamilies9To12HalveLargeSizes) {
  VornRecorder r(0);
  const hw::TextureEntries& t = r.layer.texture;
  HwLayerContext& context = *r.context;
  hw::SurfaceDescription image{
      .memory = {.handle = 9, .address = 0x70000000}, .format = SurfaceFormat::Bgra8, .width = 16, .height = 16};
  image.levels[0].pitch = 16;
  const auto first = t.createTextureRecord(), second = t.createTextureRecord();
  for (const auto& record : {first.get(), second.get()}) {
    t.buildTextureFromSurface(context, image, *record);
    t.packSamplerWords(context,
                       {.wrap = {HwWrap::Clamp, HwWrap::MirrorClamp, HwWrap::Repeat},
                        .magFilter = hw::HwMagFilter::Nearest,
                        .minFilter = hw::HwMinFilter::Nearest,
                        .borderColor = {1, 0, 0, 1}},
                       *record);
  }
  std::array<TextureBinding, 4> units{};
  // The bias field has five fraction bits: 1.0 becomes 32, and -2.0 becomes -64, which is 0x3C0 in
  // ten bits. The extra bias of 3.0 does not show in the field, which would otherwise hold 128.
  units[0] = {.record = first.get(), .lodBias = 1.0f, .extraBias = 3.0f};
  units[3] = {.record = second.get(), .lodBias = -2.0f};
  // Mask 9 is bits 0 and 3, the two units that have a record. The units between them are left out
  // of the stream.
  const Words words =
      r.record(t.emitUnitsByMask, hw::TextureStage::Pixel, 9u, 9u, std::span<const TextureBinding>(units));
  // One write of two dwords at either end, and between them eight registers for two units at two
  // dwords each.
  ASSERT_EQ(words.size(), 2u + 2 * 16 + 2);
  EXPECT_EQ(Words(words.begin(), words.begin() + 2), (Words{One(0x4100), 0}));
  EXPECT_EQ(Words(words.end() - 2, words.end()), (Words{One(0x4104), 9}));
  constexpr uint32_t kRegisters[] = {0x440C, 0x444C, 0x448C, 0x44CC, 0x450C, 0x454C, 0x458C, 0x45CC};
  // The registers of a unit lie 0x40 apart, and the unit adds four bytes for its number: 0x4400 +
  // 3 * 4 = 0x440C. Unit 3's writes start at word 18, after the opening write and unit 0's sixteen
  // dwords.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(words[18 + 2 * i], One(kRegisters[i])) << i;
  // Three bits for each direction: clamp is 2, mirrored clamp is 3, and repeat is 0 and so leaves
  // no trace.
  EXPECT_EQ(words[3] & 0x1FF, 2u | 3u << 3) << "point sampling clamps without the border";
  EXPECT_EQ(words[5] >> 3 & 0x3FF, 32u) << "unit 0 has its own bias";
  EXPECT_EQ(words[21] >> 3 & 0x3FF, 0x3C0u) << "unit 3 has its own bias";
  // Word 17 is the value of unit 0's last register. Red with full alpha in Bgra8 has alpha in the
  // top byte and red below it.
  EXPECT_EQ(words[17], 0xFFFF0000u) << "the border colour in the texel format";
  EXPECT_EQ(r.buffer.relocations().back().slot, 3u);
  EXPECT_EQ(r.buffer.relocations().back().kind, RelocationKind::TextureBase);

  VornRecorder wide(10);
  const auto large = wide.layer.texture.createTextureRecord();
  // The pitch changes together with the width, so the image remains one without padding.
  image.width = image.levels[0].pitch = 3000;
  wide.layer.texture.buildTextureFromSurface(*wide.context, image, *large);
  const Words unit = wide.record(wide.layer.texture.emitUnitsByMask, hw::TextureStage::Pixel, 1u, 1u,
                                 std::array{TextureBinding{.record = large.get()}});
  ASSERT_EQ(unit.size(), 18u + 2);
  EXPECT_EQ(unit[16], One(0x4640));
  // The size field has 11 bits and ends at 2047, so 3000 - 1 does not fit. The halved size does:
  // 3000 / 2 - 1 = 1499.
  EXPECT_EQ(unit[17] & 0x7FF, 1499u);
  EXPECT_EQ(unit[17] >> 22 & 15, 13u);
}

/// A vertex program image: the count, three dwords, then four dwords an instruction.
std::vector<std::byte> VertexImage(std::initializer_list<std::array<uint32_t, 4>> instructions) {
  // The three dwords after the count are left at zero here. An instruction takes 16 bytes, so an
  // image of two has 16 + 2 * 16 = 48 bytes.
  Words words = {static_cast<uint32_t>(instructions.size()), 0, 0, 0};
  for (const auto& instruction : instructions) words.insert(words.end(), instruction.begin(), instruction.end());
  std::vector<std::byte> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(VornVertexPrograms, TheScanSetsTheVerticesInFlight) {
  // Writes output 7 from temporary 7, then the position.
  const auto image = VertexImage({{0x3 << 8 | 7 << 13 | 1, 1 | 7 << 5, 2, 2}, {0x2 << 8 | 0 << 13 | 1, 2, 2, 2}});
  const auto padded = VertexImage({{0, 2, 2, 2}});
  struct Case {
    ChipFamily family;
    uint32_t control;
  };
  constexpr Case kCases[] = {{0, 0xB00000 | 4 << 8 | 6 << 4 | 9}, {10, 0xB00000 | 8 << 8 | 6 << 4 | 10}};
  for (const Case& c : kCases) {
    VornRecorder r(c.family);
    const hw::VertexShaderEntries& v = r.layer.vertex;
    // One instruction would take 16 bytes. The size of 48 shows that a short program is filled up
    // to three instructions, and the code buffer must have room for them.
    EXPECT_EQ(v.getCodeSize(padded), 48u);
    std::vector<std::byte> code(v.getCodeSize(image));
    const auto program = v.create(image, code);
    ASSERT_NE(program, nullptr);
    // With the slot at 16, the two instructions and the filler lie at 16 to 18. The last field
    // gets 18, and the middle one 17, the place of the instruction that writes the position.
    const Words bind = r.record(v.bind, *program, ProgramPlace{.slot = {16, 0}});
    EXPECT_EQ(Words(bind.begin(), bind.begin() + 6),
              (Words{One(0x2284), 0, One(0x2080), c.control, One(0x22D0), 18u << 20 | 17u << 10 | 16}))
        << c.family;
    EXPECT_EQ(Words(bind.begin() + 6, bind.begin() + 8), (Words{One(0x22D8), 16})) << "the temporary is read first";
  }

  VornRecorder r(0);
  // Opcode 20 lies past its group's table, so its third source counts as read.
  const auto late = VertexImage({{1, 1, 2, 2}, {20, 2, 2, 1 | 3 << 5}, {0, 2, 2, 2}});
  std::vector<std::byte> lateCode(r.layer.vertex.getCodeSize(late));
  const auto lateProgram = r.layer.vertex.create(late, lateCode);
  ASSERT_NE(lateProgram, nullptr);
  // Word 7 is the place of the last instruction that reads a temporary. The second instruction's
  // third source reads temporary 3, so the value is 1; if that source were ignored, it would be 0
  // from the first instruction.
  EXPECT_EQ(r.record(r.layer.vertex.bind, *lateProgram, ProgramPlace{})[7], 1u);

  const Words routing = r.record(r.layer.vertex.setInterpolatorControl, Words(21, 0), 0u);
  EXPECT_NE(Find(routing, {Packet(0x2090, 2), 3, 0}), std::string::npos) << "only the position";
  Words secondary(21, 0);
  // Compared with the routing of the position alone, the first value gains bits 2 to 4, going from
  // 3 to 0x1F.
  secondary[1] = 4;
  secondary[4] = 2;
  const Words colors = r.record(r.layer.vertex.setInterpolatorControl, secondary, 0u);
  EXPECT_NE(Find(colors, {Packet(0x2090, 2), 0x1F, 2}), std::string::npos) << "a secondary colour turns on all four";
  EXPECT_NE(Find(colors, {One(0x4300), 2u << 7 | 1u << 18 | 2}), std::string::npos);
  const std::vector<std::byte> code(16384);
  // 16384 bytes are 1024 instructions or 4096 dwords. A packet takes 1024 dwords, and five further
  // dwords go with each of the four.
  const Words upload = r.record(r.layer.vertex.uploadCode, std::span(code), ProgramExtent{1024, 0}, ProgramExtent{});
  EXPECT_EQ(upload.size(), 4u * (4 + 1 + 1024)) << "16 KB of code goes in four packets";
}

TEST(VornVertexPrograms, EachBindSendsItsFlowRecordsAndTheConstantsGoToTheirRegisters) {
  VornRecorder r(0);
  const hw::VertexShaderEntries& v = r.layer.vertex;
  // A loop on integer constant 4 around the second instruction, then a branch on boolean 9.
  auto image = VertexImage({{0, 0, 0, 0}, {0, 0, 0, 0}, {0x00F02007, 0x00D10000, 0x00D10000, 0x00D10000}});
  // The block starts with the number of records, followed by seven dwords for each. The fourth
  // dword of a record is its constant, 4 for the loop and 9 for the branch.
  const Words flow = {2, 0, 0, 62, 4, 1, 0, 2, 1, 0, 53, 9, 2, 2, 3};
  // The byte offset of the record count, needed again below to damage it.
  const size_t at = image.size();
  image.resize(at + flow.size() * 4);
  std::memcpy(image.data() + at, flow.data(), flow.size() * 4);

  std::vector<std::byte> code(v.getCodeSize(image));
  ASSERT_EQ(code.size(), 48u) << "the flow block is not code";
  const auto program = v.create(image, code);
  ASSERT_NE(program, nullptr);
  const Words bind = r.record(v.bind, *program, ProgramPlace{});
  Words expected = {One(0x22E0), 2, vorn::pm4::RegisterHeader(0x22E4, 14, true)};
  // The count goes to its own register, so the copy starts one dword later. The 14 record dwords
  // then go through a single register in order.
  expected.insert(expected.end(), flow.begin() + 1, flow.end());
  EXPECT_EQ(Words(bind.end() - static_cast<ptrdiff_t>(expected.size()), bind.end()), expected);

  // A program without records empties the unit's store; a block cut short or too long is a damaged section.
  const auto plain = VertexImage({{0, 2, 2, 2}});
  std::vector<std::byte> plainCode(v.getCodeSize(plain));
  const Words plainBind = r.record(v.bind, *v.create(plain, plainCode), ProgramPlace{});
  EXPECT_EQ(Words(plainBind.end() - 2, plainBind.end()), (Words{One(0x22E0), 0}));
  // The last record lacks a dword, so the block no longer has the length its count asks for.
  EXPECT_EQ(v.create(std::span(image).first(image.size() - 4), code), nullptr);
  // Overwrites the low byte of the count, turning 2 into 33 while the block still holds only two
  // records.
  image[at] = std::byte{33};
  EXPECT_EQ(v.create(image, code), nullptr);

  // Three values from constant 30 on would reach 32, one past the last. Only 30 and 31 are sent,
  // the first at 0x2300 + 30 * 4 = 0x2378.
  const uint32_t loops[] = {0x00010203, 0x00010007, 0x00020001};
  EXPECT_EQ(r.record(v.constants.setLoop, 30u, std::span<const uint32_t>(loops)),
            (Words{Packet(0x2378, 2), loops[0], loops[1]}))
      << "only the unit's 32";
  EXPECT_EQ(r.record(v.constants.setBool, 0x80000200u), (Words{One(0x22E8), 0x80000200u}));
}

/// A pixel program of ALU instructions only.
std::vector<std::byte> PixelImage(uint32_t aluInstructions, uint32_t flow = 0) {
  vorn::PixelProgramHead head{.instructionCount = aluInstructions + flow, .inputs = 1, .temporaries = 2};
  std::vector<vorn::PixelInstruction> records(aluInstructions + flow);
  // The six words carry the instruction's index, so a test can tell from an uploaded word which
  // instruction it came from.
  for (uint32_t i = 0; i < aluInstructions; ++i) records[i].words = {i, i, i, i, i, i};
  // Flow instructions come after the ALU ones, and their words stay at zero; only the kind sets
  // them apart.
  for (uint32_t i = 0; i < flow; ++i) records[aluInstructions + i].kind = vorn::PixelInstructionKind::Flow;
  std::vector<std::byte> bytes(sizeof head + records.size() * sizeof(vorn::PixelInstruction));
  std::memcpy(bytes.data(), &head, sizeof head);
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (!records.empty())
    std::memcpy(bytes.data() + sizeof head, records.data(), records.size() * sizeof(vorn::PixelInstruction));
  return bytes;
}

TEST(VornPixelPrograms, LongProgramsGoInPagesAndConstantsAreShortFloats) {
  VornRecorder r(4);
  const hw::PixelShaderEntries& p = r.layer.pixel;
  const auto image = PixelImage(65);
  std::vector<std::byte> code(p.getCodeSize(image));
  const auto program = p.create(*r.context, image, code);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->size.first, 65u);
  const Words load = r.record(p.uploadCode, std::span<const std::byte>(code), program->size, ProgramExtent{0, 0});
  // A page holds 64 instructions, and 0x46B8 selects it: 0x10 for the first and 0x11 for the next.
  // The data address starts again at 0x48C0 with each page.
  EXPECT_EQ(Words(load.begin(), load.begin() + 3), (Words{One(0x46B8), 0x10, Packet(0x48C0, 64)}));
  const size_t next = Find(load, {One(0x46B8), 0x11});
  ASSERT_NE(next, std::string::npos) << "the 65th instruction starts the next page";
  EXPECT_EQ(Words(load.begin() + next + 2, load.begin() + next + 4), (Words{One(0x48C0), 64}));

  const float values[] = {1.0f, 0x1p-64f, std::numeric_limits<float>::infinity(), -1.0f};
  // Constants are paged through the same register, 32 to a page: 33 is the second constant of page
  // 0x11, at 0x4C00 + 1 * 16. As code and constants share the selector, both have to set it before
  // their data.
  EXPECT_EQ(r.record(p.constants.setAlu, 33u, values),
            (Words{One(0x46B8), 0x11, Packet(0x4C10, 4), 0x3F0000, 0, 0x7FFFFF, 0xBF0000}));

  VornRecorder base(0);
  // Large enough for 65 instructions of six dwords, 1560 bytes, so the refusals below do not come
  // from a short buffer.
  std::vector<std::byte> room(4096);
  EXPECT_EQ(base.layer.pixel.create(*base.context, image, room), nullptr) << "more ALU instructions than the unit has";
  EXPECT_EQ(r.layer.pixel.create(*r.context, PixelImage(2, 1), room), nullptr) << "flow control";
  // The same kind of image with two instructions is accepted, which ties the first refusal to the
  // instruction count.
  EXPECT_NE(base.layer.pixel.create(*base.context, PixelImage(2), room), nullptr);

  VornRecorder unified(10);
  EXPECT_EQ(unified.layer.pixel.getCodeSize(PixelImage(0)), 0u);
  // No code means no buffer either, and create must still return a program, because bind needs
  // one.
  const auto empty = unified.layer.pixel.create(*unified.context, PixelImage(0), {});
  ASSERT_NE(empty, nullptr) << "an empty program has only its control registers";
  const Words control = unified.record(unified.layer.pixel.bind, *empty, ProgramPlace{.slot = {5, 0}}, 0u);
  EXPECT_NE(Find(control, {Packet(0x4630, 3), 0, 0, 5}), std::string::npos) << "the base goes to the third value";

  const auto flow = PixelImage(1, 1);
  std::vector<std::byte> flowCode(unified.layer.pixel.getCodeSize(flow));
  ASSERT_NE(unified.layer.pixel.create(*unified.context, flow, flowCode), nullptr);
  Words words(flowCode.size() / 4);
  std::memcpy(words.data(), flowCode.data(), flowCode.size());
  // The unified class's code already contains its packet headers. This one sends 11 + 1 = 12
  // dwords, two instructions of six, to one register.
  const size_t data = Find(words, {0x9095 | 11u << 16});
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(words[data + 1], 0u) << "an ALU instruction";
  // The second instruction begins six dwords after the first. Its words in the image were zero, so
  // the type was added from the record's kind.
  EXPECT_EQ(words[data + 7], 2u) << "the type of a flow instruction";
}

}  // namespace
}  // namespace vek
