#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gpu/fault_list.h"
#include "gpu/pipeline/texture_unit.h"
#include "gpu/vorn/pixel/pixel_program.h"

namespace vek::gpu::vorn {

/// The operations that the model runs on a unit of the unified class or of an older one; it faults on any other.
bool RunsRgbOp(vek::vorn::pixel::RgbOp op, bool unified);
bool RunsAlphaOp(vek::vorn::pixel::AlphaOp op, bool unified);
bool RunsTextureOp(vek::vorn::pixel::TextureOpcode op, bool unified);
/// The RGB operations whose dot product the alpha unit's Dot takes.
bool MakesDotProduct(vek::vorn::pixel::RgbOp op);

/// Runs a Vorn pixel program on up to `kLaneCount` pixels, four to a quad, as docs/gpu.md says. The base and
/// extended classes run each node's texture instructions and then its ALU instructions; the unified class runs its
/// instructions in step, with a counter for each pixel that says how many levels of flow control it sits out. It is
/// large: keep one and use it again.
class PixelCore {
 public:
  static constexpr unsigned kTemporaries = 128;
  static constexpr unsigned kOutputs = 4;

  explicit PixelCore(FaultList& faults) : faults_(faults) {}
  PixelCore(const PixelCore&) = delete;

  /// Where the caller puts the inputs before a run.
  LaneVector& registerAt(unsigned number) { return registers_[number % kTemporaries]; }

  /// Runs the first `laneCount` lanes; the lanes outside `covered` only serve the gradients of their quads. The
  /// sampler may be null for a program without texture instructions. False after a fault.
  bool run(const PixelProgram& program, TextureUnit* textures, unsigned laneCount, LaneMask covered = ~LaneMask{0});

  /// The colour that the last run exported to output `n`, or null. Channels that it left out hold (0, 0, 0, 1).
  const LaneVector* exported(unsigned n) const { return exported_[n] ? &outputs_[n] : nullptr; }
  const LaneRow* depth() const { return exportedDepth_ ? &depth_ : nullptr; }
  LaneMask killed() const { return killed_; }

 private:
  struct Loop {
    uint32_t remaining;
    int32_t index, step;
    LaneMask participants;
    bool entered;
  };

  bool runNodes(const PixelProgram& program);
  bool runUnified(const PixelProgram& program);
  bool runAlu(const PixelAlu& alu, LaneMask active);
  void readArguments(const PixelAlu& alu, const PixelAluUse& use);
  void computeAlpha(AlphaOp op, RgbOp rgbOp, const PixelAluUse& use);
  void computeRgb(RgbOp op, uint8_t channels);
  void landResults(const PixelAlu& alu, LaneMask active);
  bool runTexture(const PixelTexture& texture, LaneMask active);
  /// Sets `next` when the program goes elsewhere; false after a fault.
  bool runFlow(const PixelFlow& flow, uint32_t address, uint32_t& next);

  float fetch(const PixelSource& source, unsigned channel, unsigned lane) const;
  LaneVector& registerOf(const PixelRegister& r) {
    return registers_[static_cast<uint32_t>(r.number + (r.loopRelative ? loopIndex() : 0)) % kTemporaries];
  }
  int32_t loopIndex() const { return loops_.empty() ? 0 : loops_.back().index; }
  /// The pixels whose predicate lets a write of `channel` through.
  LaneMask predicateAllows(uint8_t select, bool inverted, unsigned channel) const;

  /// Which active pixels want a jump by the condition table.
  LaneMask wanting(const PixelFlow& flow) const;
  void act(CounterAction action, uint8_t popCount, LaneMask deactivated);

  FaultList& faults_;
  const PixelProgram* program_ = nullptr;
  TextureUnit* textures_ = nullptr;
  unsigned laneCount_ = 0;
  std::array<LaneVector, kTemporaries> registers_{};
  std::array<LaneVector, kOutputs> outputs_{};
  std::array<bool, kOutputs> exported_{};
  LaneRow depth_{};
  bool exportedDepth_ = false;
  LaneMask killed_ = 0;

  /// The pixels that neither sit out a level nor wait at a loop's end or exit.
  LaneMask activeLanes() const { return FirstLanes(laneCount_) & ~counted_ & ~parked(); }
  LaneMask parked() const { return parkedUntilEnd_ | parkedUntilExit_; }

  // The unified class's state of flow control and predicates. A pixel's counter is above 0 exactly where its bit of
  // `counted_` is set, so that the pixels that run are a few operations on masks away.
  std::array<uint16_t, kLaneCount> counters_{};
  LaneMask counted_ = 0;
  LaneMask parkedUntilEnd_ = 0, parkedUntilExit_ = 0;
  std::array<uint8_t, kLaneCount> parkedLevel_{};
  std::array<LaneMask, 4> predicates_{};  ///< Of x, y, z and w.
  LaneMask flowPredicate_ = 0;
  std::vector<Loop> loops_;
  std::vector<uint32_t> returns_;

  // Scratch for one instruction: where the arguments of a, b and c are read, by channel, the rows that hold what no
  // register holds (constants and pre-subtracts of the slots, modified arguments), and the results.
  std::array<std::array<const float*, 3>, 3> rgbArguments_{};
  std::array<const float*, 3> alphaArguments_{};
  std::array<std::array<LaneRow, 4>, 4> sourceValues_{};
  std::array<std::array<LaneRow, 3>, 3> rgbScratch_{};
  std::array<LaneRow, 3> alphaScratch_{};
  std::array<LaneRow, 3> rgbResult_{};
  LaneRow dot_{}, alphaResult_{};
  LaneVector coordinates_{}, gradientX_{}, gradientY_{}, texels_{};
};

}  // namespace vek::gpu::vorn
