// The software vertex path of one hardware context: the JIT context compiled for it, the programs made through it
// and the draw state that its software draws share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/program/software_vertex_path.h"
#include "jit/draw/batch_plan.h"
#include "jit/draw/batch_stream_buffer.h"
#include "jit/draw/draw_context.h"
#include "jit/draw/object_owner.h"
#include "jit/draw/ordered_maps.h"
#include "jit/draw/output_callbacks.h"
#include "jit/draw/texture_loans.h"

namespace vek::jit {

struct JitContext;

struct SoftVapCreation {
  device::HwContext* hardware = nullptr;
  uint8_t mode = 2;
  uint32_t options = kOptionBase;
  uint32_t deviceClass = 0;
};

/// What the context's programs point into: the JIT context and the object store that it keeps. It outlives its
/// `SoftVapContext` while any program made through it is alive, and goes with the last of them.
class SoftVapProgramOwner final : public JitObjectOwner {
 public:
  SoftVapProgramOwner() = default;
  ~SoftVapProgramOwner() override;

  uint32_t attachObject(JitObjectStore* store, uint32_t kind) override;
  uint32_t detachObject(JitObjectStore* store, uint32_t kind) override;

  /// Held by whoever uses the JIT context: the context's own thread while it builds programs or draws, and any thread
  /// that lets a program of it go, which for a shared program may be another context's. It nests, as a draw that the
  /// GPU takes over may build the bound program's twin.
  std::recursive_mutex jitLock;
  JitContext* jit = nullptr;
  JitObjectStore* store = nullptr;
  WordMap programs;
  FetchCodeMap fetchRecords;
  TripleKeyMap links;
  bool retired = false;  ///< Its context has gone.
};

class SoftVapFetchObject;

class SoftVapContext final : public device::SoftwareVertexPath {
 public:
  SoftVapContext();
  /// Gives its programs' owner up: at once, or once their last program has gone.
  ~SoftVapContext() override;

  /// True when the JIT context was compiled and the draw state set up.
  bool init(const SoftVapCreation& creation);

  std::unique_ptr<device::SoftwareVertexProgram> buildProgram(const shader::ShaderContents& contents,
                                                              const device::VertexInputTables& inputs) override;
  std::unique_ptr<device::SoftwareFetchObject> createFetchObject(
      std::span<const shader::FetchInputRecord> elements) override;
  void drawArrays(hw::HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount) override;
  void drawElements(hw::HwPrimitive primitive, const device::IndexRanges& ranges) override;
  device::SoftwareSelectionHit takeSelectionHit() override;
  std::array<float, 4> triangleCutFactors() override;

  /// A draw's batches with `program` over streams of `layout`; false when the GPU must draw all of it.
  /// The arrays through the processor, with the device drawing the processor's vertices meanwhile.
  bool processBalancedArrays(SoftVapProgram& program, const SoftVapFetchObject& layout, hw::HwPrimitive primitive,
                             uint32_t count);
  bool processArrays(SoftVapProgram& program, const SoftVapFetchObject& layout, hw::HwPrimitive mode, uint32_t count);
  bool processElements(SoftVapProgram& program, const SoftVapFetchObject& layout, hw::HwPrimitive mode,
                       const std::byte* indices, hw::HwIndexType type, uint32_t count);
  const SoftVapStreamState& streams() const { return streams_; }

  uint32_t optionWord() const { return options_; }
  uint32_t modeWord() const { return mode_; }
  bool legacyProcessor() const { return legacyProcessor_; }
  JitContext* jit() const { return owner_->jit; }
  const SoftVapProgramOwner& programOwner() const { return *owner_; }
  const SoftVapDrawContext& drawContext() const { return draw_; }

  /// Contexts alive in the process, and the program owners waiting for their last program.
  static uint32_t LiveCount();
  static uint32_t DeferredCount();

 private:
  /// The list of one batch, in list order, with its lowest and highest vertex.
  struct BatchList {
    hw::HwPrimitive pieceMode = hw::HwPrimitive::Points;  ///< The GL mode that the list was made from.
    hw::HwPrimitive drawnAs = hw::HwPrimitive::Points;
    const void* indices = nullptr;
    hw::HwIndexType type = hw::HwIndexType::Index16;
    uint32_t entries = 0;
    uint32_t lowest = 0;
    uint32_t highest = 0;
    /// A polygon too long for one batch is drawn in pieces: whether this one begins it and whether it ends it. Its
    /// outline runs on from piece to piece, and the sides to the first vertex that the pieces add do not show.
    bool beginsPolygon = true;
    bool endsPolygon = true;
  };
  enum class BatchResult { Drawn, Skipped, GiveUp };

  /// The bound program's software twin and the layout of its streams; false when there is none.
  bool boundProgram(SoftVapProgram*& program, const SoftVapFetchObject*& layout) const;
  /// Lends the images of the units that the program samples for this draw; false when the GPU must draw it.
  bool lendTextures(const SoftVapProgram& program);
  /// Before the draw's first piece.
  void startOutline(hw::HwPrimitive mode);
  /// `lastPiece` where no piece of the draw follows this one.
  bool processPiece(const SoftVapProgram& program, const SoftVapFetchObject& layout, hw::HwPrimitive mode,
                    const BatchPiece& piece, const std::byte* indices, hw::HwIndexType type, bool lastPiece);
  /// Vertices `inputFirst` + the list's range are processed; the list numbers them from `inputFirst`.
  BatchResult runBatch(SoftVapProgram& program, const SoftVapFetchObject& layout, hw::HwPrimitive mode,
                       const BatchList& list, uint32_t inputFirst);
  /// Makes the output streams that are missing; false when memory is too short for them.
  bool makeOutputStreams(bool staging);
  /// Reserves the batch's blocks; with `staging`, its vertices go to processor memory first, as the triangle loops read
  /// them back.
  bool prepareOutputStreams(uint32_t vertexBytes, uint32_t indexBytes, bool staging);

  device::HwContext* hardware_ = nullptr;
  uint32_t options_ = 0;
  uint32_t mode_ = 0;
  bool legacyProcessor_ = false;
  device::SoftwareSelectionHit selection_;
  SoftVapProgramOwner* owner_;
  SoftVapDrawContext draw_;
  SoftVapStreamState streams_;
  SoftVapBatchOutput batch_;
  /// The outline of a polygon drawn in pieces, from one piece's batch to the next.
  OutlineCarry pieceOutline_;
  /// The draw goes on with a polygon drawn before it: its first batch neither begins the polygon nor its outline.
  bool continuesDrawnPolygon_ = false;
  VertexTextureLoans textures_;
  /// Where the run writes the list of what it kept, before the callbacks copy it into the index stream.
  std::vector<std::byte> written_;
  /// The edge-flag bytes of the triangles that the run kept.
  std::vector<uint8_t> keptEdgeFlags_;
  std::vector<uint8_t> keptWindings_;
  std::vector<uint32_t> pieceList_;
};

/// The factory that the device calls for each hardware context: null when the path cannot be set up, and the context
/// then draws on the GPU alone.
std::unique_ptr<device::SoftwareVertexPath> CreateSoftVapPathForContext(device::HwContext& hardware);

/// Frees every waiting program owner whose programs are all gone.
void FlushDeferredSoftVapContexts();
/// For the programs of the path: the owner keeps its JIT context for as long as one of them lives, and goes with the
/// last when its context has gone already.
/// Guards every owner's maps: programs may go on another thread than their context's.
std::mutex& OwnerMutex();
void AdoptProgram(SoftVapProgramOwner& owner, uint32_t serial, SoftVapProgram* program);
void ReleaseOwnedProgram(SoftVapProgramOwner& owner, uint32_t serial);

}  // namespace vek::jit
