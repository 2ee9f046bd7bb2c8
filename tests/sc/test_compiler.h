#pragma once

#include <algorithm>
#include <cstdlib>

#include "sc/ir/flow_graph.h"
#include "sc/shader_compiler.h"

namespace vek::test {

/// Every unrolling step, suppressed by tests whose loops must stay loops.
inline const sc::OptionSet kKeepLoops{sc::Option::UnrollLoops, sc::Option::UnrollBeforeSsa, sc::Option::UnrollInSsa};

/// A host that counts its blocks and can run out of memory.
struct TestHost {
  /// An instruction limit of 0 leaves the device's own.
  explicit TestHost(DeviceClass deviceClass = DeviceClass::Yolt7, uint32_t instructionLimit = 0) {
    record.chipFamily = kExplicitDeviceClass;
    record.deviceClass = deviceClass;
    record.vertexInstructionLimit = instructionLimit;
    record.userData = this;
    record.allocate = [](void* self, size_t bytes) -> void* {
      auto& host = *static_cast<TestHost*>(self);
      if (host.allocationsLeft-- == 0) return nullptr;
      host.peakBlocks = std::max(host.peakBlocks, ++host.liveBlocks);
      return std::malloc(bytes);
    };
    record.free = [](void* self, void* block) {
      --static_cast<TestHost*>(self)->liveBlocks;
      std::free(block);
    };
    record.query = [](void*, uint32_t, uint32_t*) { return 0; };
    record.open = [](void*, const char*, HostFileMode) -> void* { return nullptr; };
    record.close = [](void*, void*) { return true; };
    record.write = [](void*, void*, const void*, size_t) { return size_t{0}; };
    record.read = [](void*, void*, void*, size_t) { return size_t{0}; };
  }
  TestHost(const TestHost&) = delete;

  ShaderCompilerHostRecord record;
  int liveBlocks = 0;
  /// The most that were live at once; reset it to watch a stretch of the compile.
  int peakBlocks = 0;
  long allocationsLeft = -1;
};

/// A request that leaves the compiler the upper constant registers.
inline ShaderCompileInput RequestFor(std::span<const uint32_t> tokens) {
  ShaderCompileInput input{.tokens = tokens};
  for (int slot = 0; slot < 8; ++slot) {
    input.freeFloatConstants.set(255 - slot);
    input.freeIntConstants.set(31 - slot);
    input.freeBoolConstants.set(31 - slot);
  }
  return input;
}

/// An empty graph to build by hand.
struct TestGraph {
  explicit TestGraph(ProgramKind kind = ProgramKind::Pixel, DeviceClass deviceClass = DeviceClass::Yolt7)
      : host(deviceClass), graph(context.beginStage(input, output, kind)) {}

  TestHost host;
  sc::CompilerContext context{host.record};
  ShaderCompileInput input = RequestFor({});
  ShaderCompileOutput output;
  sc::FlowGraph& graph;
};

}  // namespace vek::test
