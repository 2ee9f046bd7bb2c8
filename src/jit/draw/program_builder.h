// The software vertex path's part in shader compiles: the code variants that a vertex shader's binary carries, built
// once by two JIT contexts of the process for a baseline processor, one writing 32-bit and one 64-bit code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "jit/draw/object_owner.h"
#include "shader/software_vertex_compiler.h"

namespace vek::jit {

struct JitContext;
struct JitStageProgram;

/// The groups of a binary's set, as `BuildCodeVariants` exported them: one per stage, with its cache key as the head.
using PrecompiledSet = std::vector<shader::SoftwareVertexDescription::Group>;

class SoftVapProgramBuilder final : public JitObjectOwner, public shader::SoftwareVertexCompiler {
 public:
  /// The set of each context: the 32-bit code's never runs here, the 64-bit code's is what devices import.
  enum Set : uint32_t { k32BitCode = 0, k64BitCode = 1 };

  SoftVapProgramBuilder();
  ~SoftVapProgramBuilder() override;

  /// The first store that a context makes goes to the first slot, the next to the second.
  uint32_t attachObject(JitObjectStore* store, uint32_t kind) override;
  uint32_t detachObject(JitObjectStore* store, uint32_t kind) override;

  /// `BuildCodeVariants`: a variant of `il` in each context, its stages exported into that context's set.
  std::optional<shader::SoftwareVertexDescription> compile(std::span<const uint32_t> il) override;

  JitContext* context(Set set) const { return contexts_[set]; }

 private:
  std::array<JitObjectStore*, 2> stores_{};
  uint32_t options_ = 0;
  uint32_t flags_ = 0;
  std::array<JitContext*, 2> contexts_{};
};

/// The factory that the compile manager calls.
std::unique_ptr<shader::SoftwareVertexCompiler> CreateSoftVapProgramBuilder();

/// `ExportObjectStore`: each stage that the store keeps, in key order, as a group of `set`; false with nothing
/// written for an empty store or one of more stages than a set holds.
bool ExportObjectStore(const JitContext& context, const JitObjectStore& store, PrecompiledSet& set);

/// `ImportPrecompiledObjects`: every stage of `set` into the context's variant cache, each held in `imported` until
/// the program that imported it goes (`JitReleaseImportedStage`). Stages that the context cannot take are left out,
/// so that their variants are built as usual.
void ImportPrecompiledObjects(JitContext& context, const PrecompiledSet& set, std::vector<JitStageProgram*>& imported);

}  // namespace vek::jit
