/*
 * Keeps each value in a numbered slot beside a stamp drawn from one rising clock, and works out
 * derived slots by comparing stamps. Writes store a value under a new stamp. Reads go through
 * refresh, which leads to refreshMatrixRow or refreshVector; these bring the inputs up to date
 * first, recursively, and recompute only if one is newer than the result. Matrices are held twice,
 * whole for arithmetic and as rows for reading, and storeMatrix keeps the two in step.
 */
#include "program/tracked/tracked_state_cache.h"

#include <algorithm>
#include <cmath>

namespace vek::program {

using shader::LightEntry;
using shader::MaterialEntry;
using shader::MatrixVariant;
using shader::TrackedGroup;

namespace {

using enum TrackedGroup;

constexpr uint32_t kMvp = shader::TrackedEntry(ModelviewProjection);
constexpr uint32_t kProjection = shader::TrackedEntry(Projection);
constexpr uint32_t kModelview = shader::TrackedEntry(Modelview);

struct EntryPlace {
  TrackedGroup group;
  int instance;
  int offset;
};

EntryPlace Locate(uint32_t entry) {
  // Finds the last group that starts at or before the entry, so the table must be sorted by
  // `first` and follow the order of TrackedGroup. In a group that starts at 100 with stride 3,
  // entry 107 is 7 within: instance 2, offset 1.
  const auto layout =
      std::ranges::upper_bound(shader::kTrackedStateGroupTable, entry, {}, &shader::TrackedGroupLayout::first) - 1;
  const int within = static_cast<int>(entry) - layout->first;
  return {static_cast<TrackedGroup>(layout - shader::kTrackedStateGroupTable.begin()), within / layout->stride,
          within % layout->stride};
}

float SquaredLength(const Vec4& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

/// Scales x, y and z to unit length, and leaves w. The zero vector stays zero.
Vec4 Normalized(const Vec4& v) {
  const float squaredLength = SquaredLength(v);
  // Put as a negation so that a NaN length takes this branch too.
  if (!(squaredLength > 0)) return {0, 0, 0, v[3]};
  const float scale = 1 / std::sqrt(squaredLength);
  return {v[0] * scale, v[1] * scale, v[2] * scale, v[3]};
}

// With w taken as 0 the translation drops out. The result's w is cleared because a matrix with a
// projective last row could make it nonzero.
Vec4 TransformDirection(const Matrix4& matrix, const Vec4& v) {
  Vec4 result = matrix * Vec4{v[0], v[1], v[2], 0};
  result[3] = 0;
  return result;
}

}  // namespace

TrackedStateCache::TrackedStateCache() {
  // Derived vectors keep stamp 0, so these inputs count as newer and the first read computes them
  // even if nothing was set.
  std::fill(&stamps_[kMatrixEntries], &stamps_[kFirstDerivedVector], clock_);
  // Only the plain rows of each matrix are stamped, which leaves the other variants to be derived
  // at their first read.
  for (uint32_t base = 0; base < kMatrixEntries; base += kEntriesPerMatrix) storeMatrix(base, {});
  set(shader::TrackedEntry(ConstantOne), {1, 1, 1, 1});
}

void TrackedStateCache::set(uint32_t entry, const Vec4& value) {
  // An equal value keeps its old stamp, so nothing that depends on it is recomputed. Matrices get
  // no such test.
  if (!SameBits(values_[entry], value)) store(entry, value);
}

void TrackedStateCache::setMatrix(TrackedGroup group, int index, const Matrix4& matrix) {
  storeMatrix(shader::TrackedEntry(group, index), matrix);
}

const Matrix4& TrackedStateCache::matrix(TrackedGroup group, int index) {
  const uint32_t base = shader::TrackedEntry(group, index);
  refresh(base);
  return matrices_[base / kEntriesPerMatrix].matrix;
}

const Matrix4& TrackedStateCache::inverseAt(uint32_t base) {
  refresh(base);
  MatrixBlock& block = matrices_[base / kEntriesPerMatrix];
  // The stamp of the first row stands for the whole matrix. The constructor has stamped each
  // matrix above 0, so the first request inverts.
  if (StoreIfChanged(block.inverseStamp, stamps_[base])) block.inverse = InvertMatrix4(block.matrix);
  return block.inverse;
}

void TrackedStateCache::refreshMatrixRow(uint32_t entry) {
  const uint32_t base = entry - entry % kEntriesPerMatrix;
  // The product is stored after both factors were stamped, so its own stamp is the higher one
  // until either factor is set again.
  if (base == kMvp && std::max(stamps_[kProjection], stamps_[kModelview]) > stamps_[kMvp])
    storeMatrix(kMvp, matrix(Projection) * matrix(Modelview));

  const uint32_t first = entry - entry % 4;
  // Rows are stored in rising order, so first rows can be compared. Plain rows stamped 20 to 23
  // and transposed rows 24 to 27 are in step; a new matrix at 28 makes the transpose stale. For
  // the plain rows both stamps are the same one, and this returns.
  if (stamps_[base] <= stamps_[first]) return;
  switch (static_cast<MatrixVariant>((entry - base) / 4)) {
    case MatrixVariant::Plain: break;
    case MatrixVariant::Transpose: storeRows(first, Transposed(matrices_[base / kEntriesPerMatrix].matrix)); break;
    case MatrixVariant::InverseTranspose: storeRows(first, Transposed(inverseAt(base))); break;
    case MatrixVariant::Inverse: storeRows(first, inverseAt(base)); break;
  }
}

void TrackedStateCache::refreshVector(uint32_t entry) {
  const auto [group, i, offset] = Locate(entry);
  switch (group) {
    case NormalMatrix:
      if (isStale(entry, {kModelview})) {
        const Matrix4 normalMatrix = InvertLinearPart(matrix(Modelview));
        // A request for one row stores all three, so the others are then up to date as well.
        for (int r = 0; r < 3; ++r) store(shader::TrackedEntry(NormalMatrix, 0, r), normalMatrix.row(r));
      }
      break;
    case NormalRescale:
      if (isStale(entry, {kModelview})) {
        const float factor = NormalRescaleFactor(inverseAt(kModelview));
        store(entry, {factor, factor, factor, 0});
      }
      break;
    case SceneColor: {
      const uint32_t model = shader::TrackedEntry(LightModelAmbient),
                     ambient = shader::TrackedEntry(Material, i, MaterialEntry::Ambient),
                     emission = shader::TrackedEntry(Material, i, MaterialEntry::Emission),
                     diffuse = shader::TrackedEntry(Material, i, MaterialEntry::Diffuse);
      if (!isStale(entry, {model, ambient, emission, diffuse})) break;
      Vec4 product, scene;
      for (int c = 0; c < 4; ++c) {
        product[c] = values_[model][c] * values_[ambient][c];
        // Colour is model ambient times material ambient plus emission, for example 0.2 * 0.5 +
        // 0.1 = 0.2. Alpha comes from the diffuse material alone.
        scene[c] = c < 3 ? product[c] + values_[emission][c] : values_[diffuse][c];
      }
      store(shader::TrackedEntry(SceneColor, i, 0), product);
      store(shader::TrackedEntry(SceneColor, i, 1), scene);
      break;
    }
    case LightDirection:
    case SpotDirection: {
      const uint32_t source =
          shader::TrackedEntry(Light, i, group == LightDirection ? LightEntry::Position : LightEntry::SpotDirection);
      // Normalized leaves w, so the position's w and the cutoff cosine reach the derived entry.
      if (isStale(entry, {source})) store(entry, Normalized(values_[source]));
      break;
    }
    case HalfVector: {
      const uint32_t direction = shader::TrackedEntry(LightDirection, i);
      // Must stay a reference: isStale may rewrite this slot before it is read.
      const Vec4& v = values_[direction];
      // Adds the eye direction (0, 0, 1): a light along (1, 0, 0) gives about (0.707, 0, 0.707). A
      // light along (0, 0, -1) gives the zero vector.
      if (isStale(entry, {direction})) store(entry, Normalized({v[0], v[1], v[2] + 1, 1}));
      break;
    }
    case LightObjectDirection:
    case ObjectHalfVector: {
      const uint32_t source = shader::TrackedEntry(group == LightObjectDirection ? LightDirection : HalfVector, i);
      if (isStale(entry, {source, kModelview}))
        store(entry, TransformDirection(inverseAt(kModelview), values_[source]));
      break;
    }
    // Instances count both faces of a light before the next light: 5 is light 2, face 1.
    case LightProduct: refreshLightProduct(entry, i / 2, i % 2, offset); break;
    default: break;
  }
}

/// `color` counts ambient, diffuse, specular.
void TrackedStateCache::refreshLightProduct(uint32_t entry, int light, int face, int color) {
  // Adding `color` relies on ambient, diffuse and specular being consecutive entries, for lights
  // and materials alike.
  const uint32_t ofLight = shader::TrackedEntry(Light, light, LightEntry::Ambient) + color;
  const uint32_t ofMaterial = shader::TrackedEntry(Material, face, MaterialEntry::Ambient) + color;
  if (!isStale(entry, {ofLight, ofMaterial})) return;
  const Vec4 &l = values_[ofLight], &m = values_[ofMaterial];
  store(entry, {l[0] * m[0], l[1] * m[1], l[2] * m[2], m[3]});
}

bool TrackedStateCache::isStale(uint32_t target, std::initializer_list<uint32_t> inputs) {
  bool stale = false;
  for (uint32_t input : inputs) {
    // No early exit: callers read the inputs from values_ directly, so each must be refreshed even
    // after one proved newer. The stamp is read afterwards because the refresh may raise it.
    refresh(input);
    stale |= stamps_[input] > stamps_[target];
  }
  return stale;
}

void TrackedStateCache::store(uint32_t entry, const Vec4& value) {
  values_[entry] = value;
  // Incremented before use, so each store is newer than all earlier ones, including the inputs it
  // was computed from.
  stamps_[entry] = ++clock_;
}

void TrackedStateCache::storeRows(uint32_t first, const Matrix4& matrix) {
  for (int r = 0; r < 4; ++r) store(first + r, matrix.row(r));
}

void TrackedStateCache::storeMatrix(uint32_t base, const Matrix4& matrix) {
  matrices_[base / kEntriesPerMatrix].matrix = matrix;
  storeRows(base, matrix);
}

}  // namespace vek::program
