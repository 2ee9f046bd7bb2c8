/*
 * Runs the state layer into recorded command buffers and checks the words it writes, how long
 * emissions carry on across buffers, and how a finished stream is patched. A test calls the layer
 * through a Recorder, which supplies the context and buffer, then compares words, flush counts or
 * printed packets. Recorders built with different numbers show where chips differ.
 */
#include <gtest/gtest.h>

#include "hw/chip/packet_printer.h"
#include "hw/state_layer.h"
#include "layer_recorder.h"

namespace vek {

using hw::ScissorRecord;

namespace {

// The layer and the GPU model share their constants, so these words are spelled out.
TEST(YoltLayer, WritesTheWordsThatTheHardwareExpects) {
  // Bits 16 to 29 of a packet header hold the number of body words less one: 0xC0016900 is
  // followed by two, a register offset and its value.
  Recorder late(19);
  const hw::RenderStateEntries& state = late.layer.state;
  EXPECT_EQ(late.record(late.layer.draw.drawAuto, hw::HwPrimitive::LineLoop, 7u, false, 1u),
            (Words{0xC0002300, 0x0F00000A, 0xC0016800, 0x256, 0x12, 0xC0002A00, 1, 0xC0002F00, 1, 0xC0012D00, 7, 2}));
  EXPECT_EQ(late.record(state.setStencilOp, hw::HwFace::Back, hw::HwStencilOp::Zero, hw::HwStencilOp::Replace,
                        hw::HwStencilOp::Increment),
            (Words{0xC0016900, 0x200, 0x4C8497F6}));
  EXPECT_EQ(late.record(state.setBlendFunc, hw::HwBlendFactor::SrcAlpha, hw::HwBlendFactor::DstColor,
                        hw::HwBlendFactor::ConstantAlpha, hw::HwBlendFactor::One),
            (Words{0xC0016900, 0x1E0, 0x21130804}));
  // Sizes are halved and stored in sixteenths, so 1.0 becomes 8. 8191.99 * 8 is 65535.92 and must
  // come out as 0xFFFF, because 65536 would not fit in 16 bits.
  EXPECT_EQ(late.record(state.setPointSize, 8191.99f, 1.0f), (Words{0xC0016900, 0x280, 0xFFFF0008}));
  // The first box is cut to the valid area: its origin of -10 becomes 0 and its far corner, 19990,
  // becomes 8192 (0x2000).
  const ScissorRecord scissors[] = {{.displayBox = {-10, -10, 20000, 20000}}, {}};
  const Words blocks = late.record(state.setScissorRects, scissors);
  EXPECT_EQ(Words(blocks.begin() + 24, blocks.begin() + 32),
            (Words{0xC0026900, 0x90, 0x80000000, 0x20002000, 0xC01A1000, 0x1337F11D, 28, 1}));
  EXPECT_EQ(pm4::PrintPacket(std::span(blocks).subspan(24, 4)), "SET_CONTEXT_REG A090: 80000000 20002000");

  Recorder early(17);
  EXPECT_EQ(early.record(early.layer.sync.emitCacheFlushSync, 0x3u),
            (Words{0xC0004600, 0x16, 0xC0016800, 0x10, 0x8000}));
  EXPECT_EQ(early.record(early.layer.sync.emitCacheFlushSync, 0x1000u)[2], 0x01900000u);
  EXPECT_EQ(late.record(late.layer.sync.emitCacheFlushSync, 0x3u)[2], 0x02003FC0u);
}

TEST(YoltLayer, EachAdapterKeepsItsOwnFamily) {
  // Both recorders are alive at once, and first is queried after late was built, so tables shared
  // between layers would give the wrong answers below.
  Recorder first(13), late(21);
  EXPECT_EQ(first.record(first.layer.state.setBlendEquation, hw::HwBlendEquation::Max, hw::HwBlendEquation::Add)[1],
            0x201u);
  EXPECT_EQ((std::array{first.caps.word(229), first.caps.word(24), first.caps.word(8), first.caps.word(178)}),
            (std::array{1u, 4u, 4u, 1u}));
  EXPECT_EQ((std::array{late.caps.word(229), late.caps.word(224), late.caps.word(8), late.caps.word(234)}),
            (std::array{0u, 5u, 8u, 1u}));
  EXPECT_EQ(first.caps.surface.format(SurfaceFormat::B2G3R3), 0x27FE0CFu);
  EXPECT_EQ(late.caps.surface.format(SurfaceFormat::B2G3R3), 0u);
  EXPECT_EQ(late.caps.counterBlocks[0].counters.back().name, "CP_061");
  EXPECT_EQ(late.caps.counterBlocks.back().blockId, 127u);
  EXPECT_EQ(late.layer.core.getShadowSize(*late.context).size, 41936u);
  EXPECT_EQ(CreateHwStateLayer(23, {}, false, late.layer, late.caps, {}), 0u);
}

TEST(YoltLayer, LongEmissionsGoOnInTheNextBuffer) {
  Recorder recorder(19, 2, 2600);
  const hw::SurfaceAddressRef memory{.handle = 2, .address = 0x50000000};
  recorder.layer.sync.initSyncBlock(*recorder.context);
  recorder.layer.surface.copyMemoryCpDwords(*recorder.context, 1 << 26, memory, memory);
  // 4096 floats make 1024 constants, but from constant 1 only 255 of the stage's 256 remain. The
  // last packet holds one offset and 255 * 4 = 1020 values, so its count field is 0x3FC and, with
  // the header, it takes 1022 words.
  for (int i = 0; i < 3; ++i) recorder.layer.vertex.constants.setAlu(*recorder.context, 1, std::vector<float>(4096));
  EXPECT_GT(recorder.flushes, 8u);
  EXPECT_EQ(recorder.buffer.written().last(1022)[0], 0xC3FC6A00u) << "no more constants than the stage has";
}

TEST(CommandBuffer, IsHandedOnOnlyWhenTheOutermostGroupCloses) {
  Recorder recorder(19, 2, 2600);
  size_t rangeDwords = 0;
  recorder.buffer.armRange(
      {[](void* size, auto dwords, auto) { *static_cast<size_t*>(size) = dwords.size(); }, &rangeDwords});
  const size_t room = recorder.buffer.dwordsLeft();
  {
    hw::PacketGroup outer(recorder.buffer);
    // This temporary group closes at the end of the statement with the buffer exactly full, yet
    // the flush has to wait for the outer group.
    hw::PacketGroup(recorder.buffer).buffer().put(Words(room));
    EXPECT_EQ(recorder.flushes, 0u);
  }
  EXPECT_EQ(recorder.flushes, 1u);
  EXPECT_EQ(rangeDwords, room);
}

struct MovedMemory final : hw::StreamPatchClient {
  // Addresses from 0x50000000 to 0x5FFFFFFF move up by 0x100000. Others return nullopt and must
  // stay as they are, like the copy target at 0x60000000.
  std::optional<uint64_t> rebaseAddress(uint64_t address) override {
    return address >> 28 == 5 ? std::optional(address + 0x100000) : std::nullopt;
  }
  void adjustScissor(ScissorRecord& record) override { record.displayBox.x += 3; }
  void adjustViewport(hw::ViewportRecord& record) override { record.viewport.x += 3; }
  uint32_t gpuIndex() override { return gpu; }
  uint32_t gpu = 0;
};

TEST(StreamPatcher, GivesTheStreamThatWouldHaveBeenWrittenNow) {
  // The recorder dies on return, so the words are copied out, and the patcher has only the stream
  // itself to work from.
  const auto write = [](uint64_t moved, int x) {
    Recorder recorder(19);
    hw::HwLayerContext& context = *recorder.context;
    hw::HwStateLayer& layer = recorder.layer;
    hw::SurfaceDescription surface{.memory = {.handle = 2, .address = 0x50000000 + moved}, .width = 8, .height = 8};
    const auto texture = layer.texture.createTextureRecord();
    layer.texture.buildTextureFromSurface(context, surface, *texture);
    layer.texture.emitUnitsByMask(context, hw::TextureStage::Pixel, 1, 1,
                                  std::array{hw::TextureBinding{.record = texture.get()}});
    layer.surface.copyMemoryCp(context, 64, surface.memory, {.handle = 3, .address = 0x60000000});
    layer.state.setScissorRects(context, std::array{ScissorRecord{.displayBox = {x, 0, 8, 8}}});
    layer.state.setViewports(context, std::array{hw::ViewportRecord{.viewport = {static_cast<float>(x), 0, 8, 8}}}, {});
    layer.draw.drawIndexedMulti(
        context, {&surface.memory, 0, hw::HwPrimitive::Points, hw::HwIndexType::Index16, Words{1}, Words{0}});
    return Words(recorder.buffer.written().begin(), recorder.buffer.written().end());
  };
  Recorder patcher(19);
  MovedMemory client;
  Words stream = write(0, 0);
  patcher.layer.sync.patchCommandStream(*patcher.context, client, stream,
                                        hw::patch_flags::kRelocate | hw::patch_flags::kWindowState);
  EXPECT_EQ(pm4::PrintStream(stream), pm4::PrintStream(write(0x100000, 3)));

  client.gpu = 1;
  // The stream is already relocated, and its new addresses still match rebaseAddress; passing
  // kRelocate again would move them twice.
  patcher.layer.sync.patchCommandStream(*patcher.context, client, stream,
                                        hw::patch_flags::kDropDraws | hw::patch_flags::kSelectGpuBlocks);
  EXPECT_EQ(pm4::PrintStream(stream).find("DRAW"), std::string::npos);
  EXPECT_EQ(pm4::PrintStream(stream).find("A090:"), std::string::npos) << "the first GPU's block is closed";

  // No count is trusted, wherever the stream ends.
  while (!stream.empty()) {
    // Building a new vector leaves no stale word behind the end, so a memory checker can notice a
    // read past it. The last round patches an empty stream.
    stream = Words(stream.begin(), stream.end() - 1);
    for (uint32_t flags : {0x1Fu, 0x21u})
      patcher.layer.sync.patchCommandStream(*patcher.context, client, stream, flags);
  }
}

}  // namespace
}  // namespace vek
