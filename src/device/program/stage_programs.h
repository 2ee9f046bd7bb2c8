// The program classes of the five stages.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "device/program/hw_program.h"
#include "device/program/software_vertex_path.h"

namespace vek::device {

class HwFragmentProgram final : public HwProgram {
 public:
  HwFragmentProgram() : HwProgram(HwStage::Fragment) {}

  /// One bit for each register that holds such a value.
  uint32_t colorOutputs() const { return colorOutputs_; }
  uint32_t colorInputs() const { return colorInputs_; }
  uint32_t texCoordInputs() const { return texCoordInputs_; }
  bool writesDepth() const { return writesDepth_; }

  void bind(HwContext& context) override;

 private:
  ~HwFragmentProgram() override = default;
  ResourceResult load(HwContext& context, std::span<const std::byte> binary) override;

  std::unique_ptr<hw::PixelProgramState> record_;
  uint32_t colorOutputs_ = UINT32_MAX;
  uint32_t colorInputs_ = UINT32_MAX;
  uint32_t texCoordInputs_ = UINT32_MAX;
  bool writesDepth_ = false;
};

/// What the vertex stage's two kinds of program have in common.
class HwVertexStageProgram : public HwProgram {
 public:
  void bind(HwContext& context) override;

 protected:
  using HwProgram::HwProgram;

  /// Input register i + 1 of `code` receives the fetch whose destination is `semantics[i]`.
  ResourceResult loadCode(HwContext& context, hw::ProgramSection code, std::span<const uint32_t> semantics,
                          const shader::ShaderContents& contents);

 private:
  std::unique_ptr<hw::VertexProgramState> record_;
};

/// The twin of a vertex program: the same binary as the processor runs it, and where the chip needs one, the hardware
/// program that passes its vertices on.
class HwSoftwareVertexProgram final : public HwVertexStageProgram {
 public:
  HwSoftwareVertexProgram() : HwVertexStageProgram(HwStage::SoftwareVertex) {}

  SoftwareVertexProgram* compiled() const { return compiled_.get(); }

 private:
  ~HwSoftwareVertexProgram() override = default;
  ResourceResult load(HwContext& context, std::span<const std::byte> binary) override;

  std::unique_ptr<SoftwareVertexProgram> compiled_;
};

class HwVertexProgram final : public HwVertexStageProgram {
 public:
  HwVertexProgram() : HwVertexStageProgram(HwStage::Vertex) {}

  /// How many components it writes of each face's colour and secondary colour, of each texture coordinate, and of the
  /// point size.
  std::span<const uint32_t> outputs() const { return outputs_; }

  /// The twin for the context's software vertex path, built if that has been put off. Contexts that share the
  /// program have a twin each, since a twin runs only on the path that built it. Null when there is no software vertex
  /// path, or it cannot run this.
  SoftwareVertexProgram* getSoftwareProgram(HwContext& context);
  /// The twin that `getSoftwareProgram` built for the context, or null.
  HwSoftwareVertexProgram* twin(const HwContext& context) const;

 private:
  struct Twin {
    uint64_t path;
    Ref<HwSoftwareVertexProgram> program;
  };

  ~HwVertexProgram() override = default;
  ResourceResult load(HwContext& context, std::span<const std::byte> binary) override;
  /// Needs `twinsLock_`.
  HwSoftwareVertexProgram* twinOn(uint64_t path) const;

  std::array<uint32_t, hw::output_description::kWords> outputs_{};
  /// Contexts on several threads may draw with the program at once.
  mutable std::mutex twinsLock_;
  std::vector<Twin> twins_;
  std::vector<std::byte> binaryForTwins_;  ///< Empty without a software vertex path.
  uint64_t binaryGeneration_ = 0;  ///< Counts the loads, so that a twin is kept only of the binary it was built from.
};

/// The subroutine with which a vertex program reads its streams.
class HwFetchProgram final : public HwProgram {
 public:
  /// The software vertex path's own fetch programs need no software form.
  explicit HwFetchProgram(bool hardwareOnly = false) : HwProgram(HwStage::Fetch), hardwareOnly_(hardwareOnly) {}

  uint32_t streamCount() const { return record_->streamCount; }
  uint32_t stride(uint32_t stream) const { return stream < elements_.size() ? elements_[stream].stride : 0; }
  /// With those, such as edge flags, that only the processor reads.
  std::span<const shader::FetchInputRecord> allElements() const { return allElements_; }
  SoftwareFetchObject* softwareFetch() const { return softwareFetch_.get(); }
  /// The program fetches the corners of patches, so its draws go through the tessellator.
  bool takesPatches() const { return takesPatches_; }
  void setTakesPatches(bool on) { takesPatches_ = on; }

  void bind(HwContext& context) override;

 private:
  ~HwFetchProgram() override = default;
  ResourceResult load(HwContext& context, std::span<const std::byte> binary) override;

  bool hardwareOnly_;
  bool takesPatches_ = false;
  std::unique_ptr<hw::FetchProgramState> record_;
  std::vector<shader::FetchInputRecord> elements_;
  std::vector<shader::FetchInputRecord> allElements_;
  std::unique_ptr<SoftwareFetchObject> softwareFetch_;
};

/// Whether a context whose GPU has no vertex stage, or whose vertex unit refused `program` (`unitRefused`), has no way
/// to transform the program's vertices: its processor's vertex path could not make a twin of it. Its draws are then
/// the software renderer's, since the GPU would run the stand-in that the refused program loads.
bool LacksVertexStageFor(HwContext& context, HwProgram& program, bool unitRefused);

/// The third stage of the late Yolt chips. No compiler makes code for it, so it has none to bind.
class HwAuxProgram final : public HwProgram {
 public:
  HwAuxProgram() : HwProgram(HwStage::Aux) {}

  void bind(HwContext&) override {}

 private:
  ~HwAuxProgram() override = default;
  ResourceResult load(HwContext&, std::span<const std::byte>) override { return ResourceResult::Ok; }
};

}  // namespace vek::device
