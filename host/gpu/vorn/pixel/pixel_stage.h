#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/pipeline/draw_state.h"
#include "gpu/pipeline/worker_pool.h"
#include "gpu/vorn/pixel/pixel_core.h"

namespace vek::gpu::vorn {

/// The pixel stage of one Vorn draw on one worker: the program's inputs go to the temporaries that its input words
/// name, and its outputs are the colours and the depth that it exported.
class PixelStage final : public PixelShader {
 public:
  PixelStage(const PixelProgram& program, PixelCore& core, TextureUnit* textures)
      : program_(program), core_(core), textures_(textures) {}

  /// The input number under which the rasteriser writes the facing, past every interpolator.
  static constexpr unsigned kFacingInput = ~0u;

  LaneVector& pixelInput(unsigned number) override {
    if (number == kFacingInput) return program_.facing() ? core_.registerAt(program_.facing()->reg) : unused_;
    const std::optional<unsigned> target = program_.inputRegister(number);
    return target ? core_.registerAt(*target) : unused_;
  }

  bool shadePixels(unsigned laneCount, LaneMask covered, PixelOutputs& outputs) override {
    if (!core_.run(program_, textures_, laneCount, covered)) return false;
    outputs.colors = {};
    for (unsigned i = 0; i < PixelCore::kOutputs; ++i) outputs.colors[i] = core_.exported(i);
    outputs.depth = core_.depth();
    outputs.killed = core_.killed();
    return true;
  }

 private:
  const PixelProgram& program_;
  PixelCore& core_;
  TextureUnit* textures_;
  LaneVector unused_{};  ///< Where an input that the program does not take goes.
};

/// The pixel stages of one draw, one for each worker of the model's pool, as `Programs::pixelShader` hands them out.
/// Worker 0, the submitting thread, runs on the caller's core; the others keep a core of their own with the pool from
/// draw to draw. Each worker samples through the unit that `textures` gives it.
class PixelStages {
 public:
  using TextureUnits = std::function<TextureUnit*(unsigned worker)>;

  PixelStages(Gpu& gpu, PixelCore& own, const PixelProgram& program, TextureUnits textures)
      : gpu_(gpu), own_(own), program_(program), textures_(std::move(textures)) {}

  /// Asked on the submitting thread only, before the worker runs.
  PixelShader& stage(unsigned worker) {
    if (worker >= stages_.size()) stages_.resize(worker + 1);
    std::unique_ptr<PixelStage>& stage = stages_[worker];
    if (!stage) {
      PixelCore& core = worker == 0 ? own_ : gpu_.workers().state<Worker>(worker, gpu_.faults()).core;
      stage = std::make_unique<PixelStage>(program_, core, textures_ ? textures_(worker) : nullptr);
    }
    return *stage;
  }

 private:
  struct Worker final : WorkerState {
    explicit Worker(FaultList& faults) : core(faults) {}
    PixelCore core;
  };

  Gpu& gpu_;
  PixelCore& own_;
  const PixelProgram& program_;
  TextureUnits textures_;
  std::vector<std::unique_ptr<PixelStage>> stages_;
};

}  // namespace vek::gpu::vorn
