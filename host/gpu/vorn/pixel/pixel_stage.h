#pragma once

#include "gpu/pipeline/draw_state.h"
#include "gpu/vorn/pixel/pixel_core.h"

namespace vek::gpu::vorn {

/// The pixel stage of one Vorn draw on one worker: the program's inputs go to the temporaries that its input words
/// name, and its outputs are the colours and the depth that it exported.
class PixelStage final : public PixelShader {
 public:
  PixelStage(const PixelProgram& program, PixelCore& core, TextureUnit* textures)
      : program_(program), core_(core), textures_(textures) {}

  LaneVector& pixelInput(unsigned number) override {
    const std::optional<unsigned> target = program_.inputRegister(number);
    return target ? core_.registerAt(*target) : unused_;
  }

  bool shadePixels(unsigned laneCount, LaneMask covered, PixelOutputs& outputs) override {
    if (!core_.run(program_, textures_, laneCount, covered)) return false;
    outputs.colours = {};
    for (unsigned i = 0; i < PixelCore::kOutputs; ++i) outputs.colours[i] = core_.exported(i);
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

}  // namespace vek::gpu::vorn
