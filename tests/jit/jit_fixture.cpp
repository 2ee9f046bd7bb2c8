#include "jit_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "il/codec.h"
#include "jit/compiler_hook.h"
#include "jit/draw/descriptor.h"
#include "jit/draw/jit_object_store.h"
#include "jit/output_map.h"
#include "jit/x86/x86_emitter.h"
#include "platform/processor_source.h"
#include "support/il_cases.h"

namespace vek::test {

bool HasPackedFloats() {
  const platform::ProcessorSource& cpu = platform::HostProcessorSource();
  return cpu.cpuid(0x80000000).eax >= 0x80000001 && cpu.cpuid(0x80000001).edx >> 30 == 3;
}

jit::JitDescriptor InterpreterDescriptor() {
  jit::JitDescriptor descriptor;
  descriptor.flags = jit::kCompileInterpreter;
  descriptor.callbacks.allocate = JitHeap::Allocate;
  descriptor.callbacks.free = JitHeap::Free;
  return descriptor;
}

jit::JitDescriptor CodeDescriptor() {
  jit::JitDescriptor descriptor = InterpreterDescriptor();
  descriptor.flags = 0;
  descriptor.featureMask = jit::x86::kFeatureSse | jit::x86::kFeatureSse2 | jit::x86::kFeature64Bit;
  descriptor.callbacks.allocateExecutable = jit::JitAllocExecCallback;
  descriptor.callbacks.freeExecutable = jit::JitFreeExecCallback;
  descriptor.callbacks.protectExecutable = jit::JitProtectExecCallback;
  return descriptor;
}

JitProgramRun::JitProgramRun(const il::Program& program, std::vector<Vec4> constants, uint32_t flags, Road road,
                             const jit::PrecompiledSet* precompiled, const jit::JitParallelRun& parallel)
    : constants_(std::move(constants)) {
  build(program, flags, road, precompiled, parallel);
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  constexpr const char* kNames[] = {"Interpreter", "GeneratedCode", "SseOnlyCode", "TwoLaneCode"};
  return kNames[static_cast<int>(info.param)];
}

void JitProgramRun::build(const il::Program& program, uint32_t flags, Road road, const jit::PrecompiledSet* precompiled,
                          const jit::JitParallelRun& parallel) {
  jit::JitDescriptor descriptor = road == Road::Interpreter ? InterpreterDescriptor() : CodeDescriptor();
  if (road == Road::SseOnlyCode) descriptor.featureMask &= ~uint32_t{jit::x86::kFeatureSse2};
  if (road == Road::TwoLaneCode) descriptor.featureMask = jit::x86::kFeatureTwoLane | jit::x86::kFeature64Bit;
  descriptor.flags |= flags;
  descriptor.parallel = parallel;
  if (flags & jit::kCompileHookSelectA) descriptor.compiler = jit::ShaderCompilerHooks();
  if (precompiled) {
    // Imported stages wait in the variant cache.
    descriptor.callbacks.createObjectStore = jit::CreateObjectStore;
    descriptor.callbacks.releaseObjectStore = jit::ReleaseObjectStore;
    descriptor.callbacks.storeObject = jit::StoreObjectBlob;
    descriptor.callbacks.lookupObject = jit::LookupObjectBlob;
    descriptor.callbacks.removeObject = jit::RemoveObjectBlob;
  }
  ASSERT_EQ(jit::JitCompile(descriptor), jit::JitResult::Ok);
  context_ = descriptor.result;
  if (precompiled) jit::ImportPrecompiledObjects(*context_, *precompiled, imported_);
  const il::Tokens tokens = il::Encode(program);
  jit::JitVariantRequest request{.context = context_, .signatures = std::span(signatures_), .tokens = tokens};
  ASSERT_EQ(jit::JitBuildVariant(request), jit::JitResult::Ok);
  variant_ = request.result;
  variantFlags_ = request.flags;

  std::vector<jit::JitInputLayoutEntry> layout;
  std::vector<jit::JitInputBinding> bindings(32);
  for (const jit::JitInputUse& use : stage().inputs) {
    const uint32_t reg = use.reg.index();
    layout.push_back({use.usage, 0, static_cast<uint16_t>(reg), use.reg});
    bindings[reg] = {true, static_cast<uint8_t>(reg), 0, 3};
  }
  jit::JitFetchRequest fetch{.context = context_, .bindings = bindings};
  fetch.layouts[0] = fetch.layouts[jit::kIndexedStage] = layout;
  fetch.stageMask = 1u | 1u << jit::kIndexedStage;
  ASSERT_EQ(jit::JitBuildFetchCode(fetch), jit::JitResult::Ok);
  fetch_ = fetch.result;
  jit::JitFillProgramSet(set_, *variant_, *fetch_);
}

JitProgramRun::~JitProgramRun() {
  if (!context_) return;
  jit::JitReleaseFetchCode(*context_, fetch_);
  jit::JitReleaseVariant(*context_, variant_);
  for (jit::JitStageProgram* stage : imported_) jit::JitReleaseImportedStage(*context_, stage);
  jit::JitDestroy(context_);
}

void JitProgramRun::bindStreams(uint32_t count) {
  for (uint32_t reg = 0; reg < 32; ++reg) {
    if (inputs_[reg].empty()) continue;
    const jit::JitStreamSlot slot{
        .enabled = true, .base = reinterpret_cast<const std::byte*>(inputs_[reg].data()), .stride = sizeof(Vec4)};
    EXPECT_EQ(jit::JitBindInput({context_, 0, reg, slot}), jit::JitResult::Ok);
  }
  const uint32_t stride = stage().outputStride;
  outputs_.assign(size_t{stride} * count + 64, std::byte{0xCD});
  EXPECT_EQ(jit::JitBindInput({context_, 1, 0, {.enabled = true, .base = outputs_.data(), .stride = stride}}),
            jit::JitResult::Ok);
  if (!constants_.empty()) {
    std::vector<std::array<float, 4>> values(constants_.begin(), constants_.end());
    EXPECT_EQ(jit::JitLoadConstants({context_, 0, 0, values}), jit::JitResult::Ok);
  }
}

bool JitProgramRun::split() const {
  return variant_->stages[1] && variant_->stages[2] && variant_->stages[1] != variant_->stages[0];
}

bool JitProgramRun::compiled() const {
  if (!split()) return variant_->stages[0]->codeOffset >= 0;
  return variant_->stages[1]->codeOffset >= 0 && variant_->stages[2]->codeOffset >= 0;
}

jit::JitResult JitProgramRun::run(uint32_t count) {
  bindStreams(count);
  jit::JitState& state = context_->state;
  const auto runSlot = [&](uint32_t slot) {
    state.request = {.context = context_, .program = &set_};
    state.programSlot = slot;
    state.vertexCount = count;
    state.runFlags = 0;
    return jit::RunVertexBatch(state);
  };
  if (!split()) return runSlot(0);
  if (const jit::JitResult result = runSlot(1); result != jit::JitResult::Ok) return result;
  auto* codes = reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data);
  const std::vector<uint32_t> positionCodes(codes, codes + count);
  // The rest writes into the same vertices, at the places of the whole program's layout, for the vertices marked
  // used: here every one, or those that the test names.
  for (uint32_t v = 0; v < count; ++v)
    if (used_.empty() || (v < used_.size() && used_[v])) codes[v] |= jit::kClipUsed;
  const jit::JitResult result = jit::RunMarkedVertices(state);
  std::memcpy(state.blockVertexFlags[0].data, positionCodes.data(), sizeof(uint32_t) * count);
  return result;
}

jit::JitResult JitProgramRun::runOperation(jit::JitRunRequest& request, uint32_t vertexCount) {
  bindStreams(vertexCount);
  request.context = context_;
  request.program = &set_;
  return jit::JitRun(request);
}

Vec4 JitProgramRun::output(const il::Register& reg, uint32_t vertex) const {
  const uint32_t index = jit::OutputRange(reg.type)->first + static_cast<uint32_t>(reg.number);
  for (const jit::JitOutputRecord& record : variant_->stages[0]->outputs) {
    if (record.source.index() != index) continue;
    Vec4 value;
    std::memcpy(&value, outputs_.data() + size_t{vertex} * variant_->stages[0]->outputStride + record.offset,
                sizeof value);
    return value;
  }
  ADD_FAILURE() << "no output record for output " << index;
  return {};
}

std::array<uint8_t, 4> JitProgramRun::colorOutput(const il::Register& reg, uint32_t vertex) const {
  const uint32_t index = jit::OutputRange(reg.type)->first + static_cast<uint32_t>(reg.number);
  std::array<uint8_t, 4> bytes{};
  for (const jit::JitOutputRecord& record : variant_->stages[0]->outputs) {
    if (record.source.index() == index)
      std::memcpy(bytes.data(), outputs_.data() + size_t{vertex} * variant_->stages[0]->outputStride + record.offset,
                  4);
  }
  return bytes;
}

uint32_t JitProgramRun::clipCode(uint32_t vertex) const {
  return reinterpret_cast<const uint32_t*>(context_->state.blockVertexFlags[0].data)[vertex];
}

void SetGeneratedInputs(JitProgramRun& run, const GeneratedIl& generated, uint32_t seed, uint32_t vertices) {
  for (const il::Register& input : generated.inputs) {
    std::vector<Vec4> values;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
      values.push_back(GeneratedInput(seed * 97 + vertex * 7 + input.number));
    run.setInput(static_cast<unsigned>(input.number), values);
  }
}

IlReference RunGeneratedReference(const GeneratedIl& generated, uint32_t seed, uint32_t vertex) {
  IlReference reference;
  for (size_t slot = 0; slot < generated.constants.size(); ++slot)
    reference.set(il::Constant(int(slot)), generated.constants[slot]);
  for (const il::Register& input : generated.inputs)
    reference.set(input, GeneratedInput(seed * 97 + vertex * 7 + input.number));
  reference.run(generated.program);
  return reference;
}

testing::AssertionResult NearlyTheGeneratedReference(const JitProgramRun& run, const GeneratedIl& generated,
                                                     uint32_t seed, uint32_t vertices) {
  for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
    const IlReference reference = RunGeneratedReference(generated, seed, vertex);
    for (const il::Register& output : generated.outputs) {
      if (!NearlyEqual(run.output(output, vertex), reference.get(output)))
        return testing::AssertionFailure()
               << "vertex " << vertex << " output " << static_cast<int>(output.type) << ":" << output.number;
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace vek::test
