#pragma once

#include <memory>
#include <unordered_map>

#include "gpu/pipeline/draw_pipeline.h"
#include "gpu/yolt/yolt_register_file.h"
#include "gpu/yolt/yolt_surface_mapper.h"

namespace vek::gpu {

class ShaderCore;
class ShaderProgram;

/// Carries out a context's draws from what its registers say.
class DrawEngine {
 public:
  DrawEngine(Gpu& gpu, const RegisterFile& registers);
  ~DrawEngine();

  /// The topology, the restart index and the index range come from the registers, and so do the patches of a
  /// grouped draw.
  void draw(DrawCall call, bool grouped = false);
  uint64_t passedSamples() const { return passedSamples_; }

 private:
  class BoundPrograms;
  class PixelStage;
  struct PixelWorker;

  /// The program whose address a register holds; null after a fault. It stays good until the next draw.
  const ShaderProgram* programAt(uint32_t reg);

  /// A decoded program and the draw that last used it.
  struct HeldProgram {
    std::unique_ptr<ShaderProgram> program;
    uint64_t lastDraw = 0;
  };

  Gpu& gpu_;
  const RegisterFile& registers_;
  SurfaceMapper surfaces_;
  std::unique_ptr<ShaderCore> vertexCore_;
  std::unique_ptr<ShaderCore> pixelCore_;
  /// By the register's address. The driver frees and reuses program memory without a word to the GPU, so an entry is
  /// checked against the memory at each use, and the one used least lately goes once there are too many.
  std::unordered_map<uint32_t, HeldProgram> programs_;
  uint64_t drawNumber_ = 0;
  uint64_t passedSamples_ = 0;
  /// Where the line stipple count stands after the last draw.
  double stippleCount_ = 0;
};

}  // namespace vek::gpu
