#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/names/gl_object.h"
#include "device/program/hw_program.h"
#include "program/program_stage.h"
#include "shader/compiled_program.h"

namespace vek::program {

/// Where a program can run.
enum class ProgramReadiness : uint8_t { NotLoaded, Hardware, Software };

/// A constant register, and the entry of some array that it takes its value from.
struct ConstantBinding {
  uint32_t slot;
  uint32_t index;
};

/// What a program expects in its constant registers, by where the values come from.
struct ConstantLayout {
  struct Literal {
    uint32_t slot;
    Vec4 value;
  };

  /// One more than the highest slot.
  uint32_t slotCount = 0;
  std::vector<Literal> literals;
  std::vector<ConstantBinding> locals;
  std::vector<ConstantBinding> environment;
  /// The index is an entry of the `TrackedStateCache`.
  std::vector<ConstantBinding> tracked;
  /// By register: count, start, step and the count's high part, a byte each.
  std::vector<uint32_t> loops;
};

/// The code of one stage, whatever its source: an ARB program, a generated one, a shader of the two older extensions,
/// a stage of a GLSL program, or a variant of any of these. It holds nothing of a context, so every context of the
/// share group can draw with it.
class ProgramObject : public context::GLObjectHeader {
 public:
  explicit ProgramObject(ProgramStage stage) : stage_(stage) {}

  ProgramStage stage() const { return stage_; }
  ProgramReadiness readiness() const { return readiness_; }
  bool isLoaded() const { return readiness_ != ProgramReadiness::NotLoaded; }

  /// Changes with every load and is never used twice in the process, so it names the code for as long as anyone cares.
  uint64_t revision() const { return revision_; }

  /// Takes over a compile's result, and makes the hardware's program from it. A failed result, or a lack of memory,
  /// gives false and leaves the object as it was. Follow it with `NoteProgramChanged`.
  bool load(const context::ContextLinks& context, shader::CompiledProgram compiled);
  void unload();

  const shader::CompiledProgram& compiled() const { return compiled_; }
  const shader::ShaderInfoRecord& info() const { return compiled_.info; }
  const ConstantLayout& constants() const { return constants_; }
  /// Null unless it runs on the hardware.
  device::HwProgram* hardware() const { return hardware_.get(); }
  /// The vertex program is too much for the GPU, and the processor's vertex path runs it.
  bool needsSoftwareVertexPath() const { return compiled_.status == shader::ProgramStatus::SoftwareVertexPath; }

  /// The object whose parameters and sampler units count: they follow a program across its variants.
  ProgramObject& owner() { return base ? base->owner() : *this; }
  const ProgramObject& owner() const { return base ? base->owner() : *this; }

  /// For a variant, the program that it was compiled from. Set before `load`.
  context::ObjectRef<ProgramObject> base;
  /// The text that variants are compiled from.
  std::string text;
  /// The local parameters or uniforms. A register whose entry lies beyond them reads zero.
  std::vector<Vec4> parameters;
  /// The texture unit that each sampler reads, or -1; `load` starts them as the compiler reports them.
  std::array<int, shader::kProgramTextureUnits> samplerUnits = shader::ShaderInfoRecord{}.samplerUnits;
  /// For a program whose inputs come in groups, the generic attribute of each group.
  std::vector<int> groupAttributes;

 protected:
  void releaseStorage(const context::ContextLinks&) override { hardware_.reset(); }

 private:
  ProgramStage stage_;
  ProgramReadiness readiness_ = ProgramReadiness::NotLoaded;
  uint64_t revision_ = 0;
  shader::CompiledProgram compiled_;
  ConstantLayout constants_;
  Ref<device::HwProgram> hardware_;
};

constexpr device::HwStage ToHwStage(ProgramStage stage) {
  return stage == ProgramStage::Fragment ? device::HwStage::Fragment : device::HwStage::Vertex;
}

/// An unnamed program object for a generated program, or for a variant of `base`. Needs a `NamespaceSection`.
context::ObjectRef<ProgramObject> CreateInternalProgram(const context::ContextLinks& context, ProgramStage stage,
                                                        ProgramObject* base = nullptr);

}  // namespace vek::program
