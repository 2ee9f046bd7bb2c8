/*
 * Checks how the vertex streams set on the device state become the slots that the software vertex
 * path reads, for a batch given by its first and end vertex. The fixture builds one path and one
 * small program with two inputs. Each test sets streams on the state and then calls bind, which
 * returns the verdict and leaves the bound slots in the path's jit context, where slot reads them.
 * The streams must therefore be set before bind, and the slots are looked at after a bind that
 * returned Bound.
 */
#include "jit/draw/batch_inputs.h"

#include <gtest/gtest.h>

#include "device/device_fixture.h"
#include "device/hw_context.h"
#include "device/resource/stream_buffer.h"
#include "il/codec.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/program_manager.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/jit_context.h"
#include "shader/binary/shader_binary.h"
#include "support/il_text.h"

namespace vek::jit {

using device::HwResource;
using device::ResourcePool;
using shader::FetchInputRecord;

namespace {

class VertexInputsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    path = CreateSoftVapPathForContext(*context);
    ASSERT_TRUE(path);
    shader::ShaderContents contents;
    contents.il = il::Encode(test::AssembleIl("vertex; add pos0, v0, v1"));
    device::VertexInputTables inputs;
    // Matches the numbering that bind gives its elements, so element k reaches input k.
    inputs.sourceOfSlot = {0, 1};
    program = path->buildProgram(contents, inputs);
    ASSERT_TRUE(program);
  }
  void TearDown() override {
    // The program goes before the path that built it, and both go before the base class tears down
    // the context they were made for.
    program.reset();
    path.reset();
    DeviceTest::TearDown();
  }

  /// Element k, in stream k, fills input k.
  InputBinding bind(std::vector<FetchInputRecord> elements, uint32_t first, uint32_t end) {
    for (uint32_t k = 0; k < elements.size(); ++k) elements[k].slot = k;
    const SoftVapFetchObject layout(elements);
    auto& soft = static_cast<SoftVapContext&>(*path);
    return BindVertexInputs(*soft.jit(), *context, *state, static_cast<const SoftVapProgram&>(*program), layout, first,
                            end);
  }
  const JitStreamSlot& slot(uint32_t stream) const {
    return static_cast<SoftVapContext&>(*path).jit()->state.inputSlots[stream];
  }

  std::unique_ptr<device::SoftwareVertexPath> path;
  std::unique_ptr<device::SoftwareVertexProgram> program;
};

constexpr FetchInputRecord kFloat4{.stride = 16, .components = 4, .type = 6};

TEST_F(VertexInputsTest, AStreamIsBoundFromTheBatchsFirstVertexAndEveryVertexMustLieInIt) {
  // 10 vertices of 16 bytes after an offset of 32; the second stream is one value for all.
  const Ref<HwResource> positions = makeBuffer(32 + 160, ResourcePool::System);
  // These 16 bytes hold one element of four floats. With a stride of 0 no vertex reads beyond it,
  // so the positions alone limit the batch.
  const Ref<HwResource> constant = makeBuffer(16, ResourcePool::System);
  state->setVertexStream(0, positions.get(), 32);
  state->setVertexStream(1, constant.get(), 0);
  const std::vector<FetchInputRecord> elements = {kFloat4, {.stride = 0, .components = 4, .type = 6}};

  struct Case {
    uint32_t first, end;
    InputBinding result;
  };
  // Vertex 9 ends at 32 + 9 * 16 + 16 = 192, exactly the buffer's size, and vertex 10 would end at
  // 208. An empty batch binds, while an end before the first vertex is out of range.
  const Case kCases[] = {
      {0, 10, InputBinding::Bound},      {9, 10, InputBinding::Bound},     {3, 3, InputBinding::Bound},
      {0, 11, InputBinding::OutOfRange}, {5, 4, InputBinding::OutOfRange},
  };
  for (const Case& c : kCases) EXPECT_EQ(bind(elements, c.first, c.end), c.result) << c.first << " " << c.end;

  const std::byte* data = device::SyncStreamBuffer(*context, *positions, {0, 192}, true);
  ASSERT_EQ(bind(elements, 3, 7), InputBinding::Bound);
  EXPECT_EQ(slot(0).base, data + 32 + 3 * 16);  // the run numbers the batch's vertices from 0
  EXPECT_EQ(slot(0).stride, 16u);
  EXPECT_FALSE(slot(0).constant);
  EXPECT_TRUE(slot(1).constant);
  // The record's stride of 0 comes out as the element's 16 bytes, and the constant flag alone
  // marks the single value.
  EXPECT_EQ(slot(1).stride, 16u);
}

TEST_F(VertexInputsTest, AStreamThatTheProcessorCannotReadSendsTheDrawToTheGpu) {
  const Ref<HwResource> buffer = makeBuffer(160, ResourcePool::System);
  state->setVertexStream(0, buffer.get(), 0);
  state->setVertexStream(1, buffer.get(), 0);
  EXPECT_EQ(bind({kFloat4, {.stride = 16, .components = 2, .type = 8}}, 0, 1), InputBinding::Refused);  // doubles
  state->setVertexStream(1, nullptr, 0);
  EXPECT_EQ(bind({kFloat4, kFloat4}, 0, 1), InputBinding::Refused);
  // An element that does not fit whole behind the offset is not there.
  state->setVertexStream(1, buffer.get(), 150);
  // Even vertex 0 would need bytes 150 to 166 of a buffer of 160.
  EXPECT_EQ(bind({kFloat4, kFloat4}, 0, 1), InputBinding::OutOfRange);
}

}  // namespace
}  // namespace vek::jit
