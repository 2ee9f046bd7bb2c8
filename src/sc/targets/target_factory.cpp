#include "sc/compiler_context.h"
#include "sc/targets/yolt/yolt_compiler.h"

namespace vek::sc {
namespace {

constexpr uint32_t kUnlimitedInstructions = 0x3FFFFFFF;

}  // namespace

HostPtr<CompilerSet> CreateTargetCompilers(CompilerContext& context, const ShaderCompilerHostRecord& host) {
  const HostMemory& memory = context.hostMemory();
  if (IsYoltClass(context.deviceClass())) {
    HostPtr<TargetCompiler> compiler = memory.make<YoltCompiler>(context, context.deviceClass());
    const uint32_t limit = host.vertexInstructionLimit;
    compiler->setInstructionLimit(
        static_cast<int>(limit ? std::min(limit, kUnlimitedInstructions) : kUnlimitedInstructions));
    return memory.make<CompilerSet>(std::move(compiler));
  }
  // PENDING(sc/targets/vorn): classes 1 to 3, with limits of at most 256/96, 256/524 and 1024/512 instructions
  // PENDING(sc/targets/il): class 11
  return nullptr;
}

}  // namespace vek::sc
