#pragma once

#include <span>

#include "swrast/shader/shader_state.h"

namespace vek::swrast {

/// Whether a program's fragments can run in step, and what their neighbours need of it: worked out once for the
/// program.
struct BatchPlan {
  /// The program reads nothing that an earlier run left, calls no subroutine, has no matrix instruction or default
  /// declaration, and writes its registers without an index.
  bool accepted = false;
  /// Some step asks for gradients, so that each fragment brings the pixels to its right and above.
  bool neighbours = false;
  /// By step: the neighbours run it too, since a gradient or a branch depends on what it gives.
  std::vector<bool> forNeighbours;
  /// No step that the neighbours run asks for gradients.
  bool sharesNeighbours = false;
  /// By register: where its lanes are kept, or -1 for one that holds the same value in every lane.
  std::vector<int32_t> slots;
  uint32_t slotCount = 0;
};

/// `inputs` are the files that the caller sets for each fragment, `results` those that it reads after a run.
BatchPlan PlanBatch(const SwProgram& program, std::span<const il::RegisterType> inputs,
                    std::span<const il::RegisterType> results);

/// Runs a program over many fragments at once: each step is decoded once for all of them, and each fragment computes
/// exactly what a run of its own would. With neighbours, each fragment has a lane for the pixel to its right and one
/// for the pixel above, which run only what the gradients and the branches need, and whose gradients are their
/// fragment's. A fragment whose branches part from the others' is left for a run of its own.
class ShaderBatch {
 public:
  static constexpr uint32_t kMostFragments = 64;
  enum class Outcome : uint8_t { Shaded, Killed, Alone };

  /// The program and the plan must outlive the batch.
  ShaderBatch(const SwProgram& program, const BatchPlan& plan, std::span<const Vec4> constants);

  bool hasNeighbours() const { return plan_.neighbours; }
  /// Whether another fragment of the batch may serve as a neighbour, when it lies at that pixel with the same inputs:
  /// the neighbours then need nothing that depends on gradients, and so compute what its own run does.
  bool sharesNeighbours() const { return plan_.sharesNeighbours; }
  /// Begins a batch of `fragments`, which take the first lanes; their inputs and neighbours are set next.
  void start(uint32_t fragments);
  /// A lane of its own for a neighbour of `fragment`.
  uint32_t addLane(uint32_t fragment);
  void setNeighbours(uint32_t fragment, uint32_t right, uint32_t up);
  /// Only the files of the plan's inputs can be set.
  void set(uint32_t lane, il::RegisterType type, uint32_t number, const Vec4& value);
  Vec4 get(uint32_t lane, il::RegisterType type, uint32_t number = 0) const;
  /// `textures` answers the lookups; it is asked for no gradients.
  void run(ShaderEnvironment& textures);
  Outcome outcome(uint32_t fragment) const { return outcomes_[fragment]; }

 private:
  using Step = SwProgram::Step;
  struct Lane;
  /// Where a register's lanes lie: lane l at `first[l * stride]`.
  struct Place {
    Vec4* first;
    uint32_t stride;
  };

  Place placeOf(uint32_t index) {
    const int32_t slot = plan_.slots[index];
    return slot < 0 ? Place{&uniform_[index], 0} : Place{&lanes_[static_cast<size_t>(slot) * kMostLanes], 1};
  }
  const Vec4& held(uint32_t index, uint32_t lane) const {
    const int32_t slot = plan_.slots[index];
    return slot < 0 ? uniform_[index] : lanes_[static_cast<size_t>(slot) * kMostLanes + lane];
  }
  uint32_t indexOf(const SwProgram::Operand& operand, const il::Register& reg, uint32_t lane) const;
  Vec4 fetch(const Step& step, size_t source, uint32_t lane) const;

  /// The lanes that run a step: the fragments', and their neighbours' where they need it.
  std::span<const uint16_t> lanesOf(uint32_t at) const;
  void execute(uint32_t at, ShaderEnvironment& textures);
  void compute(uint32_t at, const Step& step);
  void followFlow(const Step& step);
  void takeGradients(const Step& step);
  void kill(const Step& step);
  /// Lists the lanes that still run, after fragments have ended or parted.
  void settle();

  static constexpr uint32_t kMostLanes = 3 * kMostFragments;

  const SwProgram& program_;
  const BatchPlan& plan_;
  std::vector<Vec4> uniform_;
  std::vector<Vec4> lanes_;
  SwFlow flow_;
  uint32_t fragments_ = 0, laneCount_ = 0;
  std::array<Outcome, kMostFragments> outcomes_{};
  std::array<Gradients, kMostFragments> gradients_{};
  /// By fragment: the lanes of the pixels to its right and above.
  std::array<std::array<uint16_t, 2>, kMostFragments> neighbours_{};
  /// By lane: the fragment whose gradients it takes.
  std::array<uint16_t, kMostLanes> owners_{};
  std::vector<uint16_t> fragmentLanes_, neededLanes_;
  std::array<bool, kMostLanes> parted_{};
};

/// The files that a fragment's inputs arrive in, and those that it leaves.
inline constexpr il::RegisterType kFragmentInputs[] = {
    il::RegisterType::PriColor, il::RegisterType::SecColor,    il::RegisterType::TexCoord, il::RegisterType::Interp,
    il::RegisterType::Fog,      il::RegisterType::SpriteCoord, il::RegisterType::Face,     il::RegisterType::WinCoord};
inline constexpr il::RegisterType kFragmentResults[] = {il::RegisterType::PColor, il::RegisterType::Depth};

}  // namespace vek::swrast
