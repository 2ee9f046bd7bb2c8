#include "gpu/pipeline/tiler.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace vek::gpu {
namespace {

/// Bounds the copies that wait for their tiles: a draw of more primitives is drawn in runs of this many.
constexpr size_t kMostWaitingPrimitives = 4096;
/// Of a block of kept vertices, whatever their size.
constexpr size_t kVertexBlockBytes = size_t{64} << 10;
static_assert(alignof(Vertex) <= alignof(Float4) && offsetof(Vertex, varyings) % alignof(Vertex) == 0);
/// Below this many pixels to shade, waking the other workers would take longer than drawing the tiles. A worker that
/// draws a run's tiles also pulls every primitive of the run into its own cache, and the submitting thread then has to
/// win those lines back before it bins the next run into them: a run of primitives that shade next to nothing costs
/// more to hand over than to draw.
constexpr uint64_t kLeastSharedPixels = 4096;
/// From this many tiles on, a rectangle that overwrites what it covers is filled in bands rather than tile by tile.
constexpr uint64_t kLeastOverwrittenTiles = 64;

void Append(HeldFaults& to, const HeldFaults& from) {
  to.lines.insert(to.lines.end(), from.lines.begin(), from.lines.end());
}

int TileOf(int pixel) {
  return pixel >= 0 ? pixel / Tiler::kTileSide : -((Tiler::kTileSide - 1 - pixel) / Tiler::kTileSide);
}

}  // namespace

Tiler::Tiler(const DrawState& state, Programs& programs, WorkerPool& workers, FaultList& faults, TilerMemory& memory)
    : state_(state),
      programs_(programs),
      workers_(workers),
      faults_(faults),
      hold_(faults, submitted_),
      memory_(memory),
      runs_(memory.runs_) {
  // A kept vertex ends after the draw's varyings, and the next one starts there. The last in a block still has the
  // room of a whole vertex, so that nothing read through it lies outside the block.
  vertexBytes_ = offsetof(Vertex, varyings) + sizeof(Float4) * std::min(state.inputs.varyingCount, kMaxVaryings);
  verticesInBlock_ = (kVertexBlockBytes - (sizeof(Vertex) - vertexBytes_)) / vertexBytes_;
  const PixelRect& scissor = state.raster.scissor;
  if (scissor.empty()) return;
  firstColumn_ = TileOf(scissor.x0);
  firstRow_ = TileOf(scissor.y0);
  columns_ = TileOf(scissor.x1 - 1) - firstColumn_ + 1;
  rows_ = TileOf(scissor.y1 - 1) - firstRow_ + 1;
  for (Run& run : runs_) {
    run.begin.resize(static_cast<size_t>(columns_) * rows_);
    run.end.resize(run.begin.size());
  }
}

Tiler::Stage::Stage(const DrawState& state, PixelShader& shader)
    : backEnd(state, passedSamples), rasteriser(state, shader, backEnd, fragments) {}

Tiler::~Tiler() {
  if (drawing_) workers_.finish();
  faults_.pass(submitted_);
  memory_.giveBack();
}

PixelRect Tiler::tileRect(unsigned tile) const {
  const int x = (firstColumn_ + static_cast<int>(tile) % columns_) * kTileSide;
  const int y = (firstRow_ + static_cast<int>(tile) / columns_) * kTileSide;
  return {x, y, x + kTileSide, y + kTileSide};
}

/// Whether any edge leaves the whole tile on its outer side; the rasteriser asks the same of its blocks.
bool Tiler::touches(const ScreenPrimitive& primitive, const PixelRect& tile) const {
  for (const Edge& edge : std::span(primitive.edges).first(primitive.edgeCount)) {
    const int64_t corner = edge.at(int64_t{tile.x0} * kSubpixels, int64_t{tile.y0} * kSubpixels);
    const int64_t acrossX = edge.perX * kTileSide * kSubpixels;
    const int64_t acrossY = edge.perY * kTileSide * kSubpixels;
    if (corner + std::max<int64_t>(acrossX, 0) + std::max<int64_t>(acrossY, 0) < 0) return false;
  }
  return true;
}

const Vertex* Tiler::keep(Run& run, const Vertex* vertex, std::array<std::pair<const Vertex*, const Vertex*>, 4>& kept,
                          unsigned& count) const {
  if (vertex == nullptr) return nullptr;
  for (unsigned i = 0; i < count; ++i)
    if (kept[i].first == vertex) return kept[i].second;
  if (run.vertexCount == run.vertexBlocks.size() * verticesInBlock_)
    run.vertexBlocks.push_back(std::make_unique_for_overwrite<Float4[]>(kVertexBlockBytes / sizeof(Float4)));
  auto* const block = reinterpret_cast<std::byte*>(run.vertexBlocks[run.vertexCount / verticesInBlock_].get());
  Vertex& copy = *reinterpret_cast<Vertex*>(block + run.vertexCount % verticesInBlock_ * vertexBytes_);
  ++run.vertexCount;
  // Only the varyings that the pixels read, which are all that the copy has room for.
  copy.position = vertex->position;
  copy.pointSize = vertex->pointSize;
  std::copy_n(vertex->varyings.begin(), state_.inputs.varyingCount, copy.varyings.begin());
  kept[count] = {vertex, &copy};
  return kept[count++].second;
}

void Tiler::draw(const ScreenPrimitive& primitive) {
  const PixelRect box = primitive.box & state_.raster.scissor;
  if (faulted_ || box.empty() || columns_ == 0) return;
  Run& run = runs_[filling_];
  const auto index = static_cast<uint32_t>(run.primitives.size());
  ScreenPrimitive& copy = run.primitives.emplace_back(primitive);
  std::array<std::pair<const Vertex*, const Vertex*>, 4> kept;
  unsigned keptCount = 0;
  for (const Vertex*& vertex : copy.vertices) vertex = keep(run, vertex, kept, keptCount);
  copy.provoking = keep(run, copy.provoking, kept, keptCount);
  shadeIfUniform(run, copy);
  if (overwriteAtOnce(run, copy, box)) return;

  unsigned tiles = 0, firstTile = 0;
  for (int row = TileOf(box.y0); row <= TileOf(box.y1 - 1); ++row) {
    for (int column = TileOf(box.x0); column <= TileOf(box.x1 - 1); ++column) {
      const auto tile = static_cast<unsigned>((row - firstRow_) * columns_ + column - firstColumn_);
      const PixelRect part = box & tileRect(tile);
      if (!touches(copy, part)) continue;
      run.pixels += static_cast<uint64_t>(part.x1 - part.x0) * static_cast<uint64_t>(part.y1 - part.y0);
      if (run.end[tile]++ == 0) run.busyTiles.push_back(tile);
      run.binned.push_back({tile, index});
      if (tiles++ == 0) firstTile = tile;
    }
  }
  if (tiles > 1) shadeIfOneFragment(run, copy);
  if (const uint32_t at = run.shadedAt.back(); at != kNotShaded) run.shaded[at].firstTile = firstTile;
  if (run.primitives.size() < kMostWaitingPrimitives) return;
  if (drawing_) finishDrawing();
  startDrawing(true);
}

/// Worker 0 is the submitting thread, whose stage is free while the other workers draw a run: only it shades. Until
/// the first run starts no worker draws, so its shader and stage may be made then.
void Tiler::shadeIfUniform(Run& run, const ScreenPrimitive& primitive) {
  if (shaders_.empty()) {
    shaders_.push_back(&programs_.pixelShader(0));
    stages_.resize(1);
  }
  Rasteriser& rasteriser = stageOf(0).rasteriser;
  if (!rasteriser.isUniform(primitive)) {
    run.shadedAt.push_back(kNotShaded);
    return;
  }
  run.shadedAt.push_back(static_cast<uint32_t>(run.shaded.size()));
  Shaded& shaded = run.shaded.emplace_back();
  const FaultList::Hold hold(faults_, shaded.faults);
  shaded.uniform = rasteriser.shadeUniform(primitive);
}

/// A large uniform rectangle that comes first in its run and writes every sample whatever it holds, as a clear does,
/// needs no tiles: the pixels that its tiles would fill are filled at once, in bands that the workers share.
bool Tiler::overwriteAtOnce(Run& run, const ScreenPrimitive& primitive, const PixelRect& box) {
  if (run.primitives.size() != 1 || run.shadedAt.back() == kNotShaded) return false;
  const Shaded& shaded = run.shaded[run.shadedAt.back()];
  if (shaded.uniform.faulted || !shaded.uniform.fragment) return false;
  const auto tiles =
      static_cast<uint64_t>(TileOf(box.x1 - 1) - TileOf(box.x0) + 1) * (TileOf(box.y1 - 1) - TileOf(box.y0) + 1);
  if (tiles < kLeastOverwrittenTiles) return false;
  Stage& stage = stageOf(0);
  if (!stage.backEnd.overwritesEverything(*shaded.uniform.fragment)) return false;
  if (drawing_) finishDrawing();
  if (faulted_) {
    Empty(run);
    return true;
  }
  // The pixels of the primitive in the tiles that meet the box, as drawing those tiles would fill them.
  const PixelRect hull{TileOf(box.x0) * kTileSide, TileOf(box.y0) * kTileSide, (TileOf(box.x1 - 1) + 1) * kTileSide,
                       (TileOf(box.y1 - 1) + 1) * kTileSide};
  const PixelRect rect = primitive.box & hull;
  const uint64_t passedBefore = stage.passedSamples;
  stage.backEnd.overwriteInBands(workers_, rect, *shaded.uniform.fragment);
  passedSamples_ += stage.passedSamples - passedBefore;
  fragments_ += uint64_t{1} * (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
  faults_.pass(shaded.faults);
  Empty(run);
  return true;
}

/// A triangle of one fragment in several tiles would otherwise be shaded once in each. It is shaded where the whole
/// triangle would have been, so that every tile gets the bits that drawing it alone gives.
void Tiler::shadeIfOneFragment(Run& run, const ScreenPrimitive& primitive) {
  Rasteriser& rasteriser = stageOf(0).rasteriser;
  if (run.shadedAt.back() != kNotShaded || !rasteriser.hasConstantInputs(primitive)) return;
  Shaded shaded{.fillsBox = false};
  {
    const FaultList::Hold hold(faults_, shaded.faults);
    const std::optional<UniformFragment> inside = rasteriser.shadeInside(primitive);
    if (!inside) return;
    shaded.uniform = *inside;
  }
  run.shadedAt.back() = static_cast<uint32_t>(run.shaded.size());
  run.shaded.push_back(std::move(shaded));
}

Tiler::Stage& Tiler::stageOf(unsigned worker) {
  std::unique_ptr<Stage>& stage = stages_[worker];
  if (!stage) stage = std::make_unique<Stage>(state_, *shaders_[worker]);
  return *stage;
}

/// A stable counting sort of the run's bins by tile, so that each tile meets its primitives in the order of the draw.
void Tiler::GatherByTile(Run& run) {
  uint32_t next = 0;
  for (const unsigned tile : run.busyTiles) {
    run.begin[tile] = next;
    next += std::exchange(run.end[tile], next);
  }
  run.byTile.resize(run.binned.size());
  for (const Run::Binned& binned : run.binned) run.byTile[run.end[binned.tile]++] = binned.primitive;
}

void Tiler::drawTile(unsigned worker, const Run& run, unsigned tile, TileResult& result) {
  const FaultList::Hold hold(faults_, result.faults);
  // Handed over at the end: the results of tiles that other workers draw lie beside this one's.
  Stage& stage = stageOf(worker);
  const uint64_t fragmentsBefore = stage.fragments, passedBefore = stage.passedSamples;
  Rasteriser& rasteriser = stage.rasteriser;
  rasteriser.restart();
  const PixelRect area = tileRect(tile);
  const auto list = std::span(run.byTile).subspan(run.begin[tile], run.end[tile] - run.begin[tile]);
  for (const uint32_t index : list) {
    const ScreenPrimitive& primitive = run.primitives[index];
    const uint32_t at = run.shadedAt[index];
    if (at == kNotShaded) {
      rasteriser.draw(primitive, area);
    } else if (const Shaded& shaded = run.shaded[at]; !shaded.fillsBox) {
      rasteriser.draw(primitive, area, shaded.uniform);
      if (rasteriser.stoppedAtShadedFault() || (tile == shaded.firstTile && !rasteriser.faulted()))
        Append(result.faults, shaded.faults);
    } else {
      // The quads before it are shaded first, and may fault before its own shading would have.
      rasteriser.flush();
      if (!rasteriser.faulted() && (shaded.uniform.faulted || tile == shaded.firstTile))
        Append(result.faults, shaded.faults);
      rasteriser.fill(primitive, area, shaded.uniform);
    }
    if (rasteriser.faulted()) {
      result.faultedAt = index;
      break;
    }
  }
  if (!rasteriser.faulted()) {
    rasteriser.flush();
    if (rasteriser.faulted()) result.faultedAt = list.back();
  }
  result.fragments = stage.fragments - fragmentsBefore;
  result.passedSamples = stage.passedSamples - passedBefore;
}

/// Hands the run that set-up has filled to the workers, and lets set-up fill the other.
void Tiler::startDrawing(bool more) {
  Run& run = runs_[filling_];
  filling_ ^= 1;
  if (faulted_) Empty(run);
  const auto count = static_cast<unsigned>(run.busyTiles.size());
  const unsigned most = expectedFragments(run, more) < kLeastSharedPixels ? 1 : workers_.size();
  while (shaders_.size() < std::min({count, most, workers_.size()}))
    shaders_.push_back(&programs_.pixelShader(static_cast<unsigned>(shaders_.size())));
  stages_.resize(shaders_.size());
  GatherByTile(run);
  run.results.assign(count, {});
  piece_ = [this, &run](unsigned worker, unsigned i) { drawTile(worker, run, run.busyTiles[i], run.results[i]); };
  workers_.start(count, piece_, most);
  drawing_ = true;
}

/// The run's pixels as its boxes count them, scaled by what the draw's runs before it shaded of theirs: the boxes of
/// thin or tiny primitives can hold many pixels that no fragment covers, and those of one draw tend to be alike. The
/// first run of a long draw goes by the last draw that drew a run where their boxes are of a size, as a long draw
/// tends to follow one like it; a draw of one run keeps its boxes' guess. Never more than that guess.
uint64_t Tiler::expectedFragments(const Run& run, bool more) const {
  const BoxShading& last = memory_.lastDraw_;
  const auto boxesAlike = [&] {
    const double here = static_cast<double>(run.pixels) * static_cast<double>(last.primitives);
    const double there = static_cast<double>(last.boxedPixels) * static_cast<double>(run.primitives.size());
    return here <= 2 * there && there <= 2 * here;
  };
  const BoxShading& drawn = drawn_.boxedPixels != 0 || !more || !boxesAlike() ? drawn_ : last;
  if (drawn.boxedPixels == 0 || drawn.shadedFragments >= drawn.boxedPixels) return run.pixels;
  return static_cast<uint64_t>(static_cast<double>(run.pixels) * static_cast<double>(drawn.shadedFragments) /
                               static_cast<double>(drawn.boxedPixels));
}

void Tiler::finishDrawing() {
  workers_.finish();
  drawing_ = false;
  Run& run = runs_[filling_ ^ 1];
  drawn_.boxedPixels += run.pixels;
  drawn_.primitives += run.primitives.size();
  for (const TileResult& result : run.results) {
    fragments_ += result.fragments;
    drawn_.shadedFragments += result.fragments;
    passedSamples_ += result.passedSamples;
  }
  passFaults(run.results);
  Empty(run);
}

void Tiler::Empty(Run& run) {
  for (const unsigned tile : run.busyTiles) run.end[tile] = 0;
  run.binned.clear();
  run.busyTiles.clear();
  run.primitives.clear();
  run.shadedAt.clear();
  run.shaded.clear();
  run.vertexCount = 0;
  run.pixels = 0;
}

void Tiler::flush() {
  if (drawing_) finishDrawing();
  startDrawing(false);
  finishDrawing();
  if (drawn_.boxedPixels != 0) memory_.lastDraw_ = drawn_;
  // What the submitting thread recorded came after every primitive that was binned.
  faults_.pass(submitted_);
  submitted_.lines.clear();
}

/// The serial rasteriser stops at the first primitive whose pixels fault, so only the tile that faulted earliest
/// in the draw's order speaks, once for all the tiles that met the same fault.
void Tiler::passFaults(std::vector<TileResult>& results) {
  std::vector<TileResult*> speaking;
  for (TileResult& result : results)
    if (!result.faults.lines.empty() || result.faultedAt != ~0u) speaking.push_back(&result);
  std::ranges::stable_sort(speaking,
                           [](const TileResult* a, const TileResult* b) { return a->faultedAt < b->faultedAt; });
  for (const TileResult* result : speaking) {
    faults_.pass(result->faults);
    if (result->faultedAt != ~0u) {
      faulted_ = true;
      break;
    }
  }
}

namespace {

template <class T>
size_t CapacityOf(const std::vector<T>& storage) {
  return storage.capacity() * sizeof(T);
}

}  // namespace

size_t TilerMemory::BytesOf(const Tiler::Run& run) {
  return CapacityOf(run.primitives) + CapacityOf(run.vertexBlocks) + run.vertexBlocks.size() * kVertexBlockBytes +
         CapacityOf(run.shadedAt) + CapacityOf(run.shaded) + CapacityOf(run.binned) + CapacityOf(run.byTile) +
         CapacityOf(run.begin) + CapacityOf(run.end) + CapacityOf(run.busyTiles) + CapacityOf(run.results);
}

size_t TilerMemory::bytes() const {
  size_t bytes = 0;
  for (const Tiler::Run& run : runs_) bytes += BytesOf(run);
  return bytes;
}

void TilerMemory::giveBack() {
  for (Tiler::Run& run : runs_) {
    Tiler::Empty(run);
    run.results.clear();
    if (BytesOf(run) > kKeptBytes) run = {};
  }
}

}  // namespace vek::gpu
