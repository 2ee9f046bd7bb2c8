#pragma once

#include <cstdint>
#include <optional>

#include "sc/compile_error.h"

namespace vek::sc {

class CompilerContext;

/// The recompile policy. A program that does not fit is compiled again from its IL with settings
/// that trade speed for registers or size; the passes read the settings from here.
struct CompileRetryState {
  static constexpr int kMaxRetries = 32;

  int retryCount = 0;
  bool retry = false;
  /// The step chosen changes nothing that the failed attempt did, so that the attempt would fail the same way again.
  bool repeatsAttempt = false;

  bool minimiseRegisters = false;    ///< The scheduler never takes its priority mode.
  bool maximiseParallelism = false;  ///< The scheduler always takes it.
  bool unrollLoops = false;
  bool allowNewConstants = true;  ///< Folding may make constants that need a register.
  bool spillInputs = false;       ///< Declared inputs may exceed the register limit.
  bool keepFetchOrder = false;
  bool arraysInRegisters = false;
  /// Loop-invariant code moves in front of its loop, where it holds its registers through the whole loop.
  bool hoistInvariants = true;
  /// Spilled values whose times never meet share a slot of scratch memory, where their slots would not fit it. The last
  /// step, so that a program that fits any other way keeps the code it had.
  bool shareSpillSlots = false;

  int unrolledLoops = 0;            ///< Raised by the unroller.
  int hoistedInstructions = 0;      ///< Raised by the hoisting of loop invariants.
  int unrollLimit = 0;              ///< How many loops it may unroll.
  int64_t largestUnrolledSize = 0;  ///< The most that the copies of one loop have cost.
  int spilledRanges = 0;            ///< Raised by the register allocator.
  /// Raised where the declared inputs would have gone to memory, had spilling them been on.
  int spillableInputs = 0;
  int arraysMovedToRegisters = 0;  ///< Raised as each indexed array is given registers in place of memory.
  /// Raised by the scheduler for each block that it orders for registers in its priority mode, and for each register
  /// that it places itself: what minimising registers would give up.
  int registerChoices = 0;

  /// What an attempt that succeeded with spills had, before the policy gave it up to spill less. Should the attempt
  /// without it fail (a nest of loops that only unrolling made shallow enough, say), the compile goes back to these
  /// and keeps its spills.
  struct SpillingSettings {
    bool minimiseRegisters, maximiseParallelism, arraysInRegisters, unrollLoops;
    int unrollLimit;
  };
  std::optional<SpillingSettings> lastSuccess;
  bool spillsAccepted = false;

  /// Takes the first attempt's settings from the options.
  void seed(const CompilerContext& context);
  /// Decides whether to try again, and with what. `None` asks about an attempt that succeeded.
  void onError(CompileError error, bool targetCanSpill);

 private:
  void chooseStep(CompileError error, bool targetCanSpill);
};

}  // namespace vek::sc
