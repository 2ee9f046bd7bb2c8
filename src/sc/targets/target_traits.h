#pragma once

#include <climits>

#include "sc/ir/channels.h"

namespace vek::sc {

/// The constant answers of a target. The defaults are those of the simplest machine.
struct TargetTraits {
  // Operations.
  bool hasClampModifier = true;
  bool clampsIntegerOps = false;
  bool hasAbsModifier = true;
  bool strictFloat = false;  ///< Has the IEEE forms, and keeps signed zeros and NaNs apart.
  bool litHasOneSource = false;
  bool twoSourcePredicateSets = false;
  bool derivativesInAlu = false;
  bool twoSourceBranches = false;  ///< Branches on IR_CMP2.
  bool noEqualCompare = false;
  /// Has no SIN and COS: the IL's trigonometric operations become series.
  bool expandsTrigonometry = false;
  /// Runs the IL's lighting coefficients as one LIT_V, which reads x, y and w of its three sources.
  bool hasLitInstruction = false;
  bool replicatesScalarResults = true;  ///< Otherwise such an operation writes one channel only.
  bool separateScalarUnit = false;
  /// A partial move and the value it continues, one of them of a single channel, may become one select.
  bool allowsSelectMerge = true;
  bool foldsLiteralSources = true;
  /// The target reads the sources of the MIX instructions that its instructions can take as they stand; its
  /// legalisation lowers the others.
  bool hasMixSources = false;
  /// A partial write and the value it continues may become one instruction, its operands routed through MIX
  /// instructions that give the other part neutral values.
  bool mergesPartialWrites = false;
  /// An export may write the constants 0.0 and 1.0 into channels of its own.
  bool exportsConstantChannels = false;
  /// Value numbering may let sources of instructions with fixed destinations, or pinned ones, read other definitions.
  bool rebindsSourcesOfFixedDefs = true;
  bool rebindsSourcesOfPinnedDests = true;
  /// A scale that the inline constants cannot hold becomes a result shift.
  bool foldsScaleIntoShift = false;
  /// Keeps 0 >= (|p - q| > 0) a compare of the difference rather than p == q.
  bool keepsAbsoluteDifferenceTests = false;

  // Fetches and memory.
  bool projectedTextures = false;
  bool fetchSourceSwizzles = false;
  bool fetchResultSwizzles = false;  ///< Also: a texture kill tests single channels.
  bool lodFetchesNeedQuad = false;
  bool noDerivativePlacement = false;
  bool arraysInRegisters = false;
  bool loadsThroughFetchUnit = false;
  bool initialisesArrays = false;

  // Inputs and outputs.
  bool fogInLastInterpolant = false;
  bool vertexInputsInOwnFile = false;
  bool adjustsDepthExport = false;
  /// Exports stay in the exit block, behind the allocation of their area. Otherwise one allocation opens the program,
  /// and the instructions that compute an exported value write the output themselves.
  bool pinsFixedDestinations = true;
  /// The positions and the other exports each wait for an allocation of their own class.
  bool allocatesExportsByClass = false;
  /// An instruction may read an output that the program has written, as it reads a temporary.
  bool readsOutputs = false;
  /// An instruction may write the output whose number adds the hardware's loop counter to its own.
  bool writesOutputsByLoop = false;
  bool tracksExportSlots = false;
  WriteMask fogMask = WriteMask("w");
  WriteMask depthMask = WriteMask("w");
  WriteMask coverageMask = WriteMask("w");
  WriteMask stencilMask = WriteMask::all();

  // Scheduling and register allocation.
  bool packsByChannel = false;  ///< An issue group has one slot for each channel.
  bool canSpill = false;
  bool pairsPhiCopies = false;
  bool indexesWithAddressLoad = false;
  bool needsBothAddressLoads = false;
  bool spillsByChannel = false;
};

struct TargetLimits {
  int boolConstants = 0;
  int intConstants = 0;
  int floatConstants = 0;
  int resources = 0;
  int instructions = 0;
  int loopDepth = 0;
  int unrolledLoops = INT_MAX;
  int unrolledInstructions = 512;
  int fetchChainDepth = INT_MAX;
  /// With more exports than this, their allocation stays at the end of the program.
  int hoistedExports = 0;
  int minResultShift = 0;
  int maxResultShift = 0;
  int constantBanksPerClause = 0;
  int constantsPerBank = 0;
  int localShareWords = 0;
  /// Elements of scratch memory that a thread may use, for the program's arrays and its spilled values together.
  int scratchElements = INT_MAX;
  /// Registers below this one are filled by the hardware before a vertex program starts.
  int firstVertexInputRegister = 0;
};

}  // namespace vek::sc
