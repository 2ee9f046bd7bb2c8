#pragma once

#include "swrast/fragment/fragment_operations.h"
#include "swrast/shader/bound_program.h"

namespace vek::context {
struct FogShadeGroup;
}

namespace vek::swrast {

/// GL's fog factor at a distance from the eye, or of a fog coordinate, limited to [0, 1].
float FogFactor(shader::FogMode mode, const context::FogShadeGroup& fog, float distance);

/// Runs the fragment program for each fragment and hands on those that survive. A derivative runs the program for the
/// pixels to the right and above, as far as the instruction that asks. A primitive's fragments run together where the
/// program allows it; a fragment runs alone where it does not.
class FragmentStage final : public FragmentSink, private ShaderEnvironment {
 public:
  FragmentStage(const context::ContextLinks& context, PreparedProgram& prepared);
  /// Shades into the buffers of `shared`, with the same program but registers of its own, so that it can run on
  /// another thread. Each thread must keep to its own pixels, and to rows that `prepareRows` made ready.
  explicit FragmentStage(FragmentStage& shared);
  ~FragmentStage();

  PixelBounds bounds() const { return program_.isValid() ? operations_.bounds() : PixelBounds{}; }
  double depthStep() const { return operations_.depthStep(); }
  /// Makes the rows from `bottom` up to `top` ready, and reads all the program's textures, so that nothing that only
  /// the calling thread may reach is read while other threads shade.
  void prepareRows(int32_t bottom, int32_t top);
  /// Writes back the rows from `bottom` up to `top`, which the draw touches no more; each thread for rows of its own.
  void finishRows(int32_t bottom, int32_t top) { operations_.finishRows(bottom, top); }

  void fragments(const Interpolation& values, std::span<const Placed> placed) override;
  /// Shades and stores one fragment.
  void fragment(int32_t x, int32_t y, const Interpolation& values, Coverage coverage) {
    const Placed one = {x, y, coverage};
    fragments(values, {&one, 1});
  }
  void writeDepth(int32_t x, int32_t y, double depth) { operations_.writeDepth(x, y, depth); }
  /// Whether colours are clamped to [0, 1] for the draw target: always when clamping is on, and for a target of
  /// fixed-point channels when it is left to the target.
  bool clampsColors() const { return clampsColors_; }
  void writeStencil(int32_t x, int32_t y, uint32_t value) { operations_.writeStencil(x, y, value); }

 private:
  /// Answers the derivatives that a neighbour meets with those that the fragment itself last got.
  class NeighbourEnvironment final : public ShaderEnvironment {
   public:
    explicit NeighbourEnvironment(BoundProgram& program) : program_(program) {}
    Gradients gradients(uint32_t, const Vec4&) override { return latest; }
    Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
                const std::optional<Gradients>& implicit) override {
      return program_.lookUp(instruction, sources, implicit);
    }

    Gradients latest;

   private:
    BoundProgram& program_;
  };

  struct Interpolated {
    double depth;
    float fogDistance;
  };

  Gradients gradients(uint32_t step, const Vec4& value) override;
  Vec4 lookUp(const il::Instruction& instruction, const std::array<Vec4, 3>& sources,
              const std::optional<Gradients>& implicit) override {
    return program_.lookUp(instruction, sources, implicit);
  }
  /// `Registers` takes `set(type, number, value)`.
  template <class Registers>
  Interpolated loadInputs(Registers&& shader, double x, double y) const;
  Vec4 finishColor(Vec4 color, float fogDistance, float coverage) const;
  void shadeAlone(const Placed& placed);
  void shadeTogether(std::span<const Placed> placed);
  /// Stores a shaded fragment, whose outputs `get(type, number)` gives.
  template <class Outputs>
  void finish(const Placed& placed, const Interpolated& inputs, const Outputs& get);

  struct Shared {
    Shared(const context::ContextLinks& context, PreparedProgram& prepared)
        : program(context, program::ProgramStage::Fragment, prepared), operations(context) {}

    BoundProgram program;
    FragmentOperations operations;
  };

  const gl::GLStateRecord& state_;
  /// Null in a stage that shades into another's buffers.
  std::unique_ptr<Shared> owned_;
  BoundProgram& program_;
  FragmentOperations& operations_;
  bool clampsColors_;
  /// The fog coordinate is taken whole only where it is the distance from the eye, as the GPU's programs take it; a
  /// coordinate that glFogCoord or a vertex program gives fogs by its value.
  bool absoluteFog_;
  /// A fragment's depth goes through float on its way to the buffer, as the GPU's does where it drew the frame.
  bool depthInFloat_;
  /// Fragments that passed the tests, for the running occlusion query.
  uint64_t passed_ = 0;
  /// The fragment's own, then its two neighbours'.
  std::vector<SwShaderState> shaders_;
  NeighbourEnvironment neighbours_{program_};
  std::optional<ShaderBatch> batch_;

  // Of the fragment that is being shaded.
  const Interpolation* values_ = nullptr;
  double x_ = 0, y_ = 0;
  bool neighboursStarted_ = false;
};

}  // namespace vek::swrast
