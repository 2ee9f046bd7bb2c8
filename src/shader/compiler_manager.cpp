/*
 * Creates the process's one compiler manager on first use, counts its users and destroys it with
 * the last. The compiler gets its memory and file access through callbacks, and its chip codes
 * from a table indexed by target class. Creation, counting and destruction share one lock,
 * separate from the one that compiles hold.
 */
#include "shader/compiler_manager.h"

#include <cstdio>
#include <utility>

#include "base/bits.h"

namespace vek::shader {
namespace {

struct ChipCodes {
  uint32_t family;
  uint32_t revision;
  BinaryMachine machine;
};

/// By `TargetClass`.
constexpr ChipCodes kChipCodes[] = {{52, 0x414A, BinaryMachine::Vorn52}, {56, 0x414A, BinaryMachine::Vorn56},
                                    {60, 0x7100, BinaryMachine::Vorn60}, {70, 0x9400, BinaryMachine::Yolt70},
                                    {81, 0, BinaryMachine::Yolt81},      {71, 21, BinaryMachine::Yolt70},
                                    {71, 41, BinaryMachine::Yolt70},     {0, 0, BinaryMachine::None}};

ShaderCompilerHandle* CreateCompiler(TargetClass target, CompilerMemory& memory) {
  ShaderCompilerHostRecord host;
  // The callbacks capture nothing and reach the memory through `userData`, so `memory` must
  // outlive the compiler.
  host.userData = &memory;
  host.chipFamily = kChipCodes[ToUnderlying(target)].family;
  host.chipRevision = kChipCodes[ToUnderlying(target)].revision;
  host.allocate = [](void* memory, size_t bytes) { return static_cast<CompilerMemory*>(memory)->allocate(bytes); };
  host.free = [](void* memory, void* block) { static_cast<CompilerMemory*>(memory)->free(block); };
  // Answers each query with the value 0 and returns 0 as well.
  host.query = [](void*, uint32_t, uint32_t* value) { return static_cast<int>(*value = 0); };
  host.open = [](void*, const char* name, HostFileMode mode) -> void* {
    return std::fopen(name, mode == HostFileMode::Read ? "r" : mode == HostFileMode::Write ? "w" : "r+");
  };
  host.close = [](void*, void* file) { return std::fclose(static_cast<FILE*>(file)) == 0; };
  host.write = [](void*, void* file, const void* buffer, size_t bytes) {
    return file && buffer ? std::fwrite(buffer, 1, bytes, static_cast<FILE*>(file)) : 0;
  };
  host.read = [](void*, void* file, void* buffer, size_t bytes) {
    return file && buffer ? std::fread(buffer, 1, bytes, static_cast<FILE*>(file)) : 0;
  };
  return ShaderCompilerCreate(&host);
}

// No destructor runs for these, since a context may outlive the statics at process exit.
constinit std::mutex lifetimeLock;
// Both this and the count are touched only under `lifetimeLock`.
CompilerManagerRecord* theManager = nullptr;
unsigned useCount = 0;

}  // namespace

// Indexes without a check, so the table needs one row for each `TargetClass`, in the same order,
// `Unknown` included.
BinaryMachine MachineOf(TargetClass target) { return kChipCodes[ToUnderlying(target)].machine; }

CompilerManagerRecord::CompilerManagerRecord(const CompilerChipInfo& chipInfo, const ProgramLimitsRecord& ofFragment,
                                             const ProgramLimitsRecord& ofVertex)
    : chip(chipInfo),
      fragmentLimits(ofFragment),
      vertexLimits(ofVertex),
      compiler_(CreateCompiler(chipInfo.target, memory_), ShaderCompilerDestroy) {}

CompilerManagerRecord* InitShaderCompiler(const CompilerChipInfo& chip, const ProgramLimitsRecord& fragmentLimits,
                                          const ProgramLimitsRecord& vertexLimits) {
  const std::lock_guard guard(lifetimeLock);
  // The arguments matter only while there is no manager; later callers share the one made with the
  // first caller's chip and limits.
  if (!theManager) {
    std::unique_ptr<CompilerManagerRecord> manager(new (std::nothrow)
                                                       CompilerManagerRecord(chip, fragmentLimits, vertexLimits));
    // A failed attempt leaves the count alone, so the next call tries again.
    if (!manager || !manager->compiler()) return nullptr;
    theManager = manager.release();
  }
  ++useCount;
  return theManager;
}

void ShutdownShaderCompiler(CompilerManagerRecord* manager) {
  const std::lock_guard guard(lifetimeLock);
  // After two calls to `InitShaderCompiler`, the first shutdown leaves a count of 1 and the second
  // deletes. Clearing the pointer lets a later call create a new manager.
  if (manager && --useCount == 0) delete std::exchange(theManager, nullptr);
}

}  // namespace vek::shader
