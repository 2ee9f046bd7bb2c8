/*
 * Wraps a compiler context in an opaque handle that callers create, compile with and destroy
 * through free functions. The handle lives in memory obtained through the host's own callbacks,
 * and destruction gives it back the same way. Compile errors are translated into public result
 * codes by a table lookup. The mapping from chip family to device class stands apart and needs no
 * handle.
 */
#include "sc/shader_compiler.h"

#include "sc/compiler_context.h"

namespace vek {

struct ShaderCompilerHandle {
  explicit ShaderCompilerHandle(const ShaderCompilerHostRecord& host) : context(host) {}
  sc::CompilerContext context;
};

namespace {

ShaderCompileResult MapCompileError(sc::CompileError error) {
  using enum ShaderCompileResult;
  // Indexed by the number of the CompileError, so the entries must keep that enum's order. Several
  // errors share a result: Restart, the last at 21, comes out as ProgramTooLarge.
  constexpr ShaderCompileResult kResults[] = {Ok,
                                              InternalError,
                                              OutOfMemory,
                                              OutOfRegisters,
                                              ProgramTooLarge,
                                              TextureStageOutOfRange,
                                              LoopsTooDeep,
                                              TooManyBoolConstants,
                                              TooManyFloatConstants,
                                              TooManyIntConstants,
                                              ProgramTooLarge,
                                              FetchChainTooDeep,
                                              UnsupportedChip,
                                              UnmappedOperand,
                                              UnsupportedOperation,
                                              BadRelativeAddress,
                                              NoPositionOutput,
                                              NoSystemValueSlot,
                                              UnsupportedFeature,
                                              ThreadGroupTooLarge,
                                              TooManyInputs,
                                              ProgramTooLarge};
  // Checks the length alone; two swapped entries would still compile.
  static_assert(std::size(kResults) == static_cast<size_t>(sc::CompileError::Restart) + 1);
  return kResults[static_cast<size_t>(error)];
}

}  // namespace

// Returns null when the host record or one of its seven callbacks is missing, or when construction
// fails as caught below. Otherwise the caller owns the handle and ends it with
// ShaderCompilerDestroy.
ShaderCompilerHandle* ShaderCompilerCreate(const ShaderCompilerHostRecord* host) {
  if (!host || !host->allocate || !host->free || !host->query) return nullptr;
  if (!host->open || !host->close || !host->write || !host->read) return nullptr;
  try {
    // The release comes in the same expression, so the owning pointer does not outlive the
    // temporary HostMemory.
    return sc::HostMemory(*host).make<ShaderCompilerHandle>(*host).release();
  } catch (const sc::CompileFailure&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ShaderCompileResult ShaderCompilerDestroy(ShaderCompilerHandle* handle) {
  if (!handle) return ShaderCompileResult::InvalidHandle;
  // A copy, since the handle's own allocator goes with it.
  const sc::HostMemory memory = handle->context.hostMemory();
  // Does by hand what the owning pointer would have done, had ShaderCompilerCreate not released
  // it.
  sc::HostDeleter{&memory}(handle);
  return ShaderCompileResult::Ok;
}

ShaderCompileResult ShaderCompilerCompile(ShaderCompilerHandle* handle, const ShaderCompileInput& input,
                                          ShaderCompileOutput& output) {
  // InvalidHandle is not in the error table, so here it means that no compile was started.
  if (!handle) return ShaderCompileResult::InvalidHandle;
  return MapCompileError(handle->context.compile(input, output));
}

DeviceClass MapChipFamilyToDeviceClass(uint32_t family, uint32_t revision) {
  switch (family) {
    case 26:
    case 27:
    case 28:
    case 44:
    case 45:
    case 46:
    case 52:
    case 53:
    case 54:
    case 55:
    case 57: return DeviceClass::Vorn1;
    case 29:
    // Family 56 lies between 55 and 57, which are both Vorn1, so a plain range test would misplace
    // it.
    case 56:
    case 58:
    case 59:
    case 65: return DeviceClass::Vorn2;
    case 60:
    case 61:
    case 62:
    case 63: return DeviceClass::Vorn3;
    case 70: return DeviceClass::Yolt5;
    case 71:
    // The one case that reads the revision: 41 to 60 give Yolt7, while 40 and 61 both give Yolt6.
    case 72: return revision >= 41 && revision < 61 ? DeviceClass::Yolt7 : DeviceClass::Yolt6;
    case 81:
    case 82: return DeviceClass::Yolt8;
    case 75: return DeviceClass::Yolt9;
    case kIlOutputChipFamily: return DeviceClass::IlOutput;
    default: return DeviceClass::Unknown;
  }
}

}  // namespace vek
