/*
 * Passes vertex programs to a builder that comes from a function pointer installed at run time.
 * Each manager makes its builder once and keeps it.
 */
#include "shader/software_vertex_compiler.h"

#include <atomic>
#include <utility>

#include "shader/compiler_manager.h"

namespace vek::shader {
namespace {

std::atomic<SoftwareVertexCompilerFactory> installedFactory{nullptr};

}  // namespace

void SetSoftwareVertexCompilerFactory(SoftwareVertexCompilerFactory factory) { installedFactory = factory; }

std::unique_ptr<SoftwareVertexCompiler> CreateSoftwareVertexCompiler() {
  // A single atomic load, so that the pointer tested is also the pointer called.
  const SoftwareVertexCompilerFactory factory = installedFactory;
  return factory ? factory() : nullptr;
}

std::optional<SoftwareVertexDescription> CompileSoftwareVertexProgram(CompilerManagerRecord& manager,
                                                                      std::span<const uint32_t> il) {
  // The flag is set before the attempt, so a null result sticks too: a factory installed later
  // does not reach this manager.
  if (!std::exchange(manager.softwareVertexCompilerTried, true))
    manager.softwareVertexCompiler = CreateSoftwareVertexCompiler();
  if (!manager.softwareVertexCompiler) return std::nullopt;
  return manager.softwareVertexCompiler->compile(il);
}

}  // namespace vek::shader
