// The programs that a compiled context hands out: one variant per input layout and run mode that a draw asks for,
// each made of stage programs, and the fetch set-up that feeds their inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "il/program.h"
#include "jit/allocator.h"
#include "jit/fetch_format.h"
#include "jit/jit_instruction.h"
#include "jit/jit_memory.h"

namespace vek::jit {

struct JitContext;
struct JitTranslationState;

inline constexpr unsigned kStageCount = 4;

/// One entry of a switch's case table: its cases in order, then its default, then its end.
struct JitCaseEntry {
  enum class Kind : uint8_t { Value, Default, End };
  Kind kind = Kind::End;
  uint32_t owner = 0;   ///< The switch's instruction index.
  uint32_t target = 0;  ///< Where the case's code starts.
  JitSource value;      ///< For a value case: its constant.
};

/// A constant that the program defines for itself; it is stored before every run, over what the caller loaded.
struct JitDefinition {
  JitOperandWord dest;
  std::array<uint32_t, 4> bits{};
};

/// The vertex registers that receive the vertex and instance numbers, when the program reads them.
struct JitSystemValues {
  std::optional<JitOperandWord> vertexNumber;
  std::optional<JitOperandWord> fallbackVertexNumber;  ///< From il's vertex-index register.
  std::optional<JitOperandWord> instanceNumber;
};

/// A vertex input component that the program reads.
struct JitInputUse {
  JitOperandWord reg;  ///< With the component.
  uint8_t usage = 0;   ///< As the declaration says; 0 when there is none.
};

/// One stage of a variant as the interpreter runs it.
struct JitStageProgram {
  explicit JitStageProgram(const JitCallbacks& callbacks)
      : instructions(JitAllocator<IlInstruction>(callbacks)),
        cases(JitAllocator<JitCaseEntry>(callbacks)),
        literals(JitAllocator<std::array<uint32_t, 4>>(callbacks)),
        definitions(JitAllocator<JitDefinition>(callbacks)),
        inputs(JitAllocator<JitInputUse>(callbacks)),
        outputs(JitAllocator<JitOutputRecord>(callbacks)) {}

  uint32_t references = 1;
  uint16_t codeId = 0;
  uint8_t stage = 0;
  /// From the IL header: 0 for a vertex program; 2 for one that a chained run feeds with processed vertices.
  uint8_t ilStageMode = 0;
  /// 2 when the stage runs on the indexed road of chained runs, whose groups take their inputs from the gather
  /// routines below in place of a fetch routine.
  uint8_t indexedMode = 0;
  bool hasFlow = false;
  /// Split, the program's rest writes nothing: every slot runs the whole, which needs no parts.
  bool wholeOnly = false;
  /// The position that it computes depends on the outcome of a comparison.
  bool positionCompares = false;
  JitVector<IlInstruction> instructions;
  JitVector<JitCaseEntry> cases;
  /// Literal registers 1 on; register 0 stays zero.
  JitVector<std::array<uint32_t, 4>> literals;
  JitVector<JitDefinition> definitions;
  JitVector<JitInputUse> inputs;
  JitVector<JitOutputRecord> outputs;
  JitSystemValues systemValues;
  /// Bytes that one processed vertex of this stage takes when its outputs are packed in record order.
  uint32_t outputStride = 0;
  /// The stage routine's place in the state's code heap, given back with the stage; -1 when the interpreter runs it.
  int64_t codeOffset = -1;
  uint32_t codeSize = 0;
  /// With indexed mode 2 on the code road: the input routines of chained runs, by `JitGatherVariant`; -1 for none.
  /// Stages that read the same inputs share them.
  std::array<int64_t, 4> gatherCode{-1, -1, -1, -1};
  /// The key the variant cache knows the program by, when it was stored there.
  std::array<uint32_t, 9> cacheKey{};
  bool cached = false;
};

/// The stages that a variant request asks for.
enum JitVariantFlag : uint32_t {
  kVariantSlotMask = 0x3,
  kVariantPositionOnly = 0x4,  ///< With split stages: only the position stage.
  kVariantFloatColors = 0x8,   ///< Colours are written as floats, not bytes.
  kVariantPrebuilt = 0x20,
  kVariantWithFourthStage = 0x40,
  kVariantWholeOnly = 0x80,
  /// Set by the build: the position depends on the outcome of a comparison, which every stage that computes the
  /// position must then compute alike.
  kVariantPositionCompares = 0x8000,
};

/// One entry per constant slot, which every build with that slot changes by the program's hashes.
using JitVariantSignature = std::array<uint32_t, 4>;

struct JitVariant {
  std::array<JitStageProgram*, kStageCount> stages{};
  uint32_t stageMask = 0;
  bool prebuilt = false;
  void* extra = nullptr;  ///< The caller's bytes, as many as the request asked for; null for none.
  uint32_t extraSize = 0;
};

struct JitVariantRequest {
  JitContext* context = nullptr;
  std::span<JitVariantSignature, 4> signatures;
  uint32_t flags = 0;
  /// The unpatched IL stream.
  std::span<const il::Token> tokens;
  uint32_t extraBytes = 0;
  std::array<JitStageProgram*, kStageCount> prebuilt{};
  JitVariant* result = nullptr;  ///< Out.
};

/// One entry of a stage's input layout: a register component and the binding that feeds it.
struct JitInputLayoutEntry {
  uint8_t usage = 0;  ///< 3: the input needs no value at all.
  uint8_t flags = 0;
  uint16_t binding = 0;
  JitOperandWord reg;  ///< With the component.
};

/// A vertex stream element that a binding names.
struct JitInputBinding {
  bool enabled = false;
  uint8_t stream = 0;
  uint32_t offset = 0;
  uint32_t format = 0;
};

/// The fetch of one stage's inputs.
struct JitFetchStage {
  explicit JitFetchStage(const JitCallbacks& callbacks)
      : fetches(JitAllocator<AttribFetch>(callbacks)), usedStreams(JitAllocator<uint8_t>(callbacks)) {}

  JitVector<AttribFetch> fetches;
  JitVector<uint8_t> usedStreams;  ///< Ascending.
  /// Bytes that the stage reads from one vertex of each stream.
  std::array<uint32_t, 32> streamBytes{};
  uint32_t flags = 0;
  /// The indexed stage's: the streams first move past the groups that its routine skipped.
  bool indexedRoad = false;
  int64_t codeOffset = -1;  ///< The fetch routine's place in the code heap; -1 on the interpreter road.
};

struct JitFetchResult {
  std::array<JitFetchStage*, kStageCount> stages{};
  uint32_t flags = 0;
  std::array<uint32_t, 32> streamBytes{};  ///< The largest need of any stage.
  void* extra = nullptr;
  uint32_t extraSize = 0;
};

struct JitFetchRequest {
  JitContext* context = nullptr;
  uint32_t stageMask = 1;
  std::array<std::span<const JitInputLayoutEntry>, kStageCount> layouts{};
  std::span<const JitInputBinding> bindings;
  /// Maps a layout entry's binding number, when not empty.
  std::span<const uint16_t> remap;
  uint32_t extraBytes = 0;
  /// The streams hold interleaved vertices; otherwise one four-lane vector per component.
  bool interleaved = true;
  JitFetchResult* result = nullptr;  ///< Out.
};

struct JitProgramSet;
/// The whole program, or the first stage built where a request asked for some stages only. A variant has one.
const JitStageProgram& LeadStage(const JitVariant& variant);
/// Points every slot of a draw's program set at a variant's stages and the fetches of a fetch set-up; a slot whose
/// stage was not built runs the lead stage.
void JitFillProgramSet(JitProgramSet& set, const JitVariant& variant, const JitFetchResult& fetch);

/// The published lookup2 hash with the program's own seed, over `bytes`; 0 for none.
uint32_t HashBytes(std::span<const std::byte> bytes);
/// The reflected CRC-32, continued from `initial`.
uint32_t Crc32(uint32_t initial, std::span<const std::byte> bytes);

/// The key under which a context's variant cache keeps a stage: the program's hashes and size, the colour form and
/// the stage.
using JitStageKey = std::array<uint32_t, 9>;

/// The stage as bytes that another context can take in with `JitImportStage`: its records and its routine.
std::vector<std::byte> JitExportStage(const JitContext& context, const JitStageProgram& stage);
/// Puts the stage of `image` into the context's variant cache under `key`, its routine copied into the context's code
/// buffer where the context's road can run it, so that a variant of that program finds it there in place of building
/// it. A key that the cache has already keeps its stage. Either way the stage is held once more for the caller, who
/// gives it back with `JitReleaseImportedStage`. Null, with nothing kept, when the image is not one that this build
/// wrote, the context keeps no cache, or memory runs out.
JitStageProgram* JitImportStage(JitContext& context, const JitStageKey& key, std::span<const std::byte> image);
void JitReleaseImportedStage(JitContext& context, JitStageProgram* stage);

JitResult InitTranslationState(JitTranslationState& state, JitContext& context);
void ReleaseTranslationState(JitTranslationState& state);
JitResult BuildVariant(JitTranslationState& state, JitVariantRequest& request);
void ReleaseVariant(JitTranslationState& state, JitVariant* variant);
JitResult BuildFetchCode(JitTranslationState& state, JitFetchRequest& request);
void ReleaseFetchCode(JitTranslationState& state, JitFetchResult* result);

/// Counters of the builds, for tests and the benches.
struct JitTranslationCounters {
  uint32_t variantsBuilt = 0;
  uint32_t variantsReleased = 0;
  uint32_t fetchBuilds = 0;
  uint32_t fetchReleases = 0;
  std::array<uint32_t, kStageCount> hits{};
  std::array<uint32_t, kStageCount> misses{};
};

/// The four input routines of a chained run: by index size, and by whether the run's primitives came from a strip.
/// The run operations expand a strip into a list of its primitives before a chained run, so a strip's routines are
/// the list's code, kept as entries of their own so that each run finds its routine by the same two questions.
enum JitGatherVariant : uint32_t {
  kGatherWordIndices = 0,
  kGatherLongIndices = 1,
  kGatherStrip = 2,
};
inline constexpr unsigned kGatherVariants = 4;
inline uint32_t GatherIndexSize(uint32_t variant) { return variant & kGatherLongIndices ? 4 : 2; }

/// The input components that a stage reads, bit 4i + c for component c of input register i.
using JitGatherInputs = std::array<uint32_t, 4>;

/// A gather routine that the state has built, found again by the inputs that it copies, the stage mode and the
/// variant: stages that read the same inputs share it, and it goes with the last of them.
struct JitGatherEntry {
  JitGatherInputs inputs{};
  uint32_t mode = 0;
  uint32_t variant = 0;
  int64_t codeOffset = -1;
  uint32_t references = 0;  ///< The stages that hold it.
};

/// The input components of `stage`, as its gather routines copy them.
JitGatherInputs GatherInputsOf(const JitStageProgram& stage);
/// Builds or finds the four gather routines of a stage whose indexed mode is 2; nothing for another stage or on the
/// interpreter road. 1 when a routine cannot be built, 3 when the cache cannot grow.
JitResult BuildGatherRoutines(JitTranslationState& state, JitStageProgram& stage);

struct JitTranslationState {
  JitContext* context = nullptr;
  uint32_t flags = 0;
  uint32_t generation = 1;
  void* variantCache = nullptr;  ///< From the caller's store service; null without it.
  JitTranslationCounters counters;
  /// `JitGatherEntry` records of the gather routines that live stages hold.
  JitBuffer gatherCache;
};

}  // namespace vek::jit
