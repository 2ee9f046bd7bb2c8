#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gpu/fault_list.h"
#include "gpu/pipeline/rasteriser.h"
#include "gpu/pipeline/worker_pool.h"

namespace vek::gpu {

class TilerMemory;

/// Of the runs that a tiler drew: their primitives, the pixels of the primitives' boxes, and the fragments that their
/// tiles shaded.
struct BoxShading {
  uint64_t primitives = 0, boxedPixels = 0, shadedFragments = 0;
};

/// Splits a draw's pixels into square tiles of the window and draws them on the model's workers. Primitives arrive
/// from set-up in the order of the draw, and each tile takes those that touch it in that order, so every pixel sees
/// its fragments exactly as the serial rasteriser would show them. Tiles share nothing that they write: each has its
/// worker's rasteriser, back end and pixel stage, kept for the draw. A uniform primitive, and a triangle of one
/// fragment that meets several tiles, is shaded once as it is binned, and its tiles share that fragment.
///
/// A long draw is binned in runs: while the other workers draw one run, the submitting thread sets up the next.
class Tiler final : public PrimitiveSink {
 public:
  static constexpr int kTileSide = 32;

  /// Faults that the submitting thread records in `faults` are held while the tiler lives, and passed on after those
  /// of the tiles that came before them.
  /// The runs are binned in `memory`, which the tiler leaves empty when it ends.
  Tiler(const DrawState& state, Programs& programs, WorkerPool& workers, FaultList& faults, TilerMemory& memory);
  ~Tiler();

  void draw(const ScreenPrimitive& primitive) override;
  bool faulted() const override { return faulted_; }

  /// Draws every tile that has work, and returns when they are done.
  void flush();

  uint64_t fragments() const { return fragments_; }
  uint64_t passedSamples() const { return passedSamples_; }

 private:
  friend class TilerMemory;

  /// What a worker draws with, made on its first tile of the draw. Its counts grow over the tiles that it draws.
  struct Stage {
    Stage(const DrawState& state, PixelShader& shader);

    uint64_t fragments = 0, passedSamples = 0;
    BackEnd backEnd;
    Rasteriser rasteriser;
  };

  /// A primitive's one fragment, and what its shading recorded for the tile that meets it first in order.
  struct Shaded {
    UniformFragment uniform;
    HeldFaults faults;
    bool fillsBox = true;  ///< A uniform primitive; else a triangle whose pixels wholly inside it take the fragment.
    /// The first tile of the primitive in binning order, which speaks for what shading recorded without failing; a
    /// shading that failed speaks in every tile that meets it, and the earliest of those is heard.
    unsigned firstTile = 0;
  };

  struct TileResult {
    uint64_t fragments = 0;
    uint64_t passedSamples = 0;
    HeldFaults faults;
    uint32_t faultedAt = ~0u;  ///< The primitive that the tile was drawing when its pixel stage faulted.
  };

  /// Primitives binned together, and what their tiles did.
  struct Run {
    std::vector<ScreenPrimitive> primitives;
    /// Copies of what the primitives point at, since set-up reuses its vertices: in blocks, which stay for the next
    /// run. A copy takes only the varyings that the draw's pixels read (see `Tiler::keep`).
    std::vector<std::unique_ptr<Float4[]>> vertexBlocks;
    size_t vertexCount = 0;
    /// By primitive, where its shading is in `shaded`, or `kNotShaded`.
    std::vector<uint32_t> shadedAt;
    std::vector<Shaded> shaded;
    /// Each tile that a primitive touches, with the primitive's index in `primitives`, in the order of binning.
    struct Binned {
      uint32_t tile, primitive;
    };
    std::vector<Binned> binned;
    /// The indices of `binned` gathered by tile, once the run is full: those of tile t lie from `begin[t]` to
    /// `end[t]`. Until then `end[t]` counts them. Kept in one place, since a draw may touch thousands of tiles.
    std::vector<uint32_t> byTile, begin, end;
    std::vector<unsigned> busyTiles;
    uint64_t pixels = 0;  ///< Of the boxes of the primitives in the tiles, as a guess at their work.
    std::vector<TileResult> results;
  };

  PixelRect tileRect(unsigned tile) const;
  bool touches(const ScreenPrimitive& primitive, const PixelRect& tile) const;
  const Vertex* keep(Run& run, const Vertex* vertex, std::array<std::pair<const Vertex*, const Vertex*>, 4>& kept,
                     unsigned& count) const;
  static constexpr uint32_t kNotShaded = ~0u;

  void shadeIfUniform(Run& run, const ScreenPrimitive& primitive);
  bool overwriteAtOnce(Run& run, const ScreenPrimitive& primitive, const PixelRect& box);
  void shadeIfOneFragment(Run& run, const ScreenPrimitive& primitive);
  Stage& stageOf(unsigned worker);
  static void GatherByTile(Run& run);
  void drawTile(unsigned worker, const Run& run, unsigned tile, TileResult& result);
  uint64_t expectedFragments(const Run& run, bool more) const;
  /// `more` says that set-up goes on binning after this run.
  void startDrawing(bool more);
  void finishDrawing();
  /// Keeps the storage for the next primitives.
  static void Empty(Run& run);
  void passFaults(std::vector<TileResult>& results);

  const DrawState& state_;
  Programs& programs_;
  WorkerPool& workers_;
  FaultList& faults_;
  std::vector<PixelShader*> shaders_;  ///< By worker, for those that have drawn.
  /// By worker, as `shaders_`. Each is touched only by its own worker; the submitting thread, worker 0, also shades
  /// the uniform primitives with its stage while it bins them.
  std::vector<std::unique_ptr<Stage>> stages_;
  HeldFaults submitted_;
  FaultList::Hold hold_;
  int firstColumn_ = 0, firstRow_ = 0, columns_ = 0, rows_ = 0;
  /// Of a kept vertex in its block, and how many such a block holds.
  size_t vertexBytes_ = 0, verticesInBlock_ = 0;
  TilerMemory& memory_;
  std::array<Run, 2>& runs_;
  unsigned filling_ = 0;  ///< The run that set-up adds to; the other may be drawing.
  bool drawing_ = false;
  WorkerPool::Piece piece_;  ///< Of the run that is drawing.
  uint64_t fragments_ = 0;
  uint64_t passedSamples_ = 0;
  BoxShading drawn_;  ///< Of the runs drawn so far.
  bool faulted_ = false;
};

/// What a GPU's draws bin their runs into, kept from one draw to the next so that a draw neither allocates it nor
/// touches freshly mapped pages. One draw at a time borrows it, as it has the GPU's workers.
class TilerMemory {
 public:
  /// A run that needed more than this is given back when its draw ends, so that one large draw does not hold its
  /// peak. The runs of the bench's and the demo's draws stay below it.
  static constexpr size_t kKeptBytes = size_t{8} << 20;

  /// Of the storage that the runs keep.
  size_t bytes() const;

 private:
  friend class Tiler;

  /// Empties the runs, keeping their storage up to `kKeptBytes` each.
  void giveBack();
  static size_t BytesOf(const Tiler::Run& run);

  std::array<Tiler::Run, 2> runs_;
  BoxShading lastDraw_;  ///< Of the last draw that drew a run.
};

}  // namespace vek::gpu
