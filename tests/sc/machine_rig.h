#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "gpu/fault_list.h"
#include "gpu/vorn/pixel/pixel_core.h"
#include "gpu/vorn/vertex/vertex_core.h"
#include "gpu/yolt/shader/shader_core.h"
#include "sc/test_compiler.h"
#include "support/il_generator.h"
#include "support/il_reference.h"

namespace vek::test {

/// Compiles IL for a device and runs the machine code on the GPU model: a Yolt program on the shader core, a Vorn
/// vertex program on the vertex core, a Vorn pixel program on the pixel core on two quads, loaded as the hardware
/// layer loads it.
class MachineRig : gpu::TextureUnit, gpu::VertexFetchUnit, sc::PassObserver {
 public:
  static constexpr unsigned kLanes = 8;

  explicit MachineRig(DeviceClass deviceClass = DeviceClass::Yolt7, uint32_t instructionLimit = 0)
      : host_(deviceClass, instructionLimit) {
    context.observer = this;
  }

  testing::AssertionResult compile(const il::Program& program);
  testing::AssertionResult run();
  /// Runs the program, and each lane through the IL reference; the outputs and the kills must be equal.
  testing::AssertionResult matchesReference(const il::Program& program, std::span<const il::Register> outputs);

  Vec4 result(const il::Register& output, unsigned lane = 0) const;
  std::string listing() const;
  const yolt::ProgramHead& head() const;
  bool isVorn() const { return IsVornClass(host_.record.deviceClass); }
  bool isVornPixel() const { return isVorn() && std::holds_alternative<vorn::PixelStoredProgram>(output.record); }
  /// How many lines of the listing contain `text`.
  int count(std::string_view text) const;
  /// The ALU groups of the listing: each starts with its number in front of its first slot.
  int aluGroups() const;
  /// What the shader core executed in the last run, in its units of work.
  uint32_t work() const { return core_->work(); }

  /// What every texture holds.
  static Vec4 texel(unsigned resource, float s, float t) { return TestTexel(resource, s, t); }

 private:
  TestHost host_;

 public:
  sc::CompilerContext context{host_.record};
  ShaderCompileInput request = RequestFor({});
  ShaderCompileOutput output;
  /// Called in front of the scheduler, to give a graph what only other passes would.
  std::function<void(sc::FlowGraph&)> beforeScheduling;
  /// Called behind it, to look at what it left.
  std::function<void(sc::FlowGraph&)> afterScheduling;
  /// Called in front of the register allocator, once the phis have become copies.
  std::function<void(sc::FlowGraph&)> beforeAllocation;
  /// Called behind the register allocator, spill code and all.
  std::function<void(sc::FlowGraph&)> afterAllocation;
  /// Called once the machine code is written.
  std::function<void(sc::FlowGraph&)> afterEmission;
  /// The graph as translation left it. Until the scheduler, every pass must leave a graph that verifies.
  std::string translated;

  std::vector<Vec4> constants;
  /// Accepts results within `NearlyEqual` of the reference's, for a unit whose constants and functions are less exact.
  bool nearly = false;
  std::map<int, std::vector<Vec4>> constantBuffers;
  /// Answers the texture instructions in place of `texel`, for a test that looks at what they ask.
  std::function<void(const gpu::TextureRequest&, gpu::LaneVector&)> textures;
  /// Of vertex inputs and texture coordinates.
  std::function<Vec4(int number, unsigned lane)> input = [](int, unsigned) { return Vec4{}; };

 private:
  void afterPass(const char* pass, sc::FlowGraph& graph) override;
  bool sample(const gpu::TextureRequest& request, gpu::LaneVector& result) override;
  bool fetch(const yolt::VertexFetch& fetch, const gpu::LaneRow& indices, gpu::LaneMask lanes,
             gpu::LaneVector& result) override;
  void setRegister(unsigned reg, int inputNumber);
  yolt::AluLayout layout() const { return yolt::AluLayoutOfClass(static_cast<int>(output.deviceClass)); }
  testing::AssertionResult runVorn();
  testing::AssertionResult runVornPixel();
  std::optional<Vec4> vornResult(const il::Register& output, unsigned lane) const;
  bool killed(unsigned lane) const;
  Vec4 unitConstant(size_t n) const;

  std::string ir_;
  std::string fault_;
  bool scheduled_ = false;
  gpu::FaultList faults_;
  std::unique_ptr<gpu::ShaderCore> core_ = std::make_unique<gpu::ShaderCore>(faults_);
  std::unique_ptr<gpu::vorn::VertexCore> vertexCore_ = std::make_unique<gpu::vorn::VertexCore>(faults_);
  std::unique_ptr<gpu::vorn::PixelCore> pixelCore_ = std::make_unique<gpu::vorn::PixelCore>(faults_);
};

/// Keeps the w of each operation and of each export with its other channels, for a table that counts the records or
/// reads the listing of whole operations: the w split takes such small programs apart in ways of its own.
inline void KeepAlphaWithColor(MachineRig& rig) {
  rig.context.suppressedOptions.set(sc::Option::SplitAlphaChannel, true);
  rig.context.suppressedOptions.set(sc::Option::SplitAlphaExports, true);
}

/// Readies a rig for programs that `GenerateIl` made: results within `NearlyEqual` of the reference's, and float
/// constants 20 to 63 free for the compiler's literals.
inline void ForGeneratedPixelPrograms(MachineRig& rig) {
  rig.nearly = true;
  rig.request.freeFloatConstants.reset();
  for (int slot = 20; slot < 64; ++slot) rig.request.freeFloatConstants.set(slot);
}

/// Whether a graph still holds flow: any block but the entry, the exit and straight-line ones. Behind the scheduler,
/// that is flow that the program could not be rid of.
bool HasFlow(const sc::FlowGraph& graph);

/// The generated program's constants, and inputs that differ by seed, lane and input.
inline void UseGeneratedInputs(MachineRig& rig, const GeneratedIl& generated, uint32_t seed) {
  rig.constants = generated.constants;
  rig.input = [seed](int number, unsigned lane) { return GeneratedInput(1000 * seed + 16 * lane + number); };
}

/// A small fragment program over which records are counted: ten statements, flow nested `nesting` deep, no
/// subroutines, integers or relative reads, and texture lookups in every other one.
inline GeneratedIl SmallFragmentProgram(uint32_t seed, int nesting) {
  return GenerateIl(seed, {.stage = il::Stage::Fragment,
                           .statements = 10,
                           .nesting = nesting,
                           .subroutines = false,
                           .integers = false,
                           .relativeAddressing = false,
                           .samples = seed % 2 == 0});
}

}  // namespace vek::test
