#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/matrix4.h"
#include "shader/tracked_state_layout.h"

namespace vek::program {

/// Every GL value that a program can bind, with the values derived from them.
///
/// An entry carries the stamp of its last change. A derived entry is computed when it is asked for and an input is
/// newer, so what no program binds costs nothing. The stamps have 64 bits and never wrap.
class TrackedStateCache {
 public:
  TrackedStateCache();

  /// For the entries that are neither matrices nor derived.
  void set(uint32_t entry, const Vec4& value);
  void setMatrix(shader::TrackedGroup group, int index, const Matrix4& matrix);

  /// Brings the entry up to date first.
  const Vec4& value(uint32_t entry) {
    refresh(entry);
    return values_[entry];
  }

  const Matrix4& matrix(shader::TrackedGroup group, int index = 0);

 private:
  using Stamp = uint64_t;

  static constexpr uint32_t kEntriesPerMatrix = 16;
  static constexpr uint32_t kMatrixEntries = shader::TrackedEntry(shader::TrackedGroup::Unassigned);
  static constexpr uint32_t kFirstDerivedVector = shader::TrackedEntry(shader::TrackedGroup::NormalMatrix);

  struct MatrixBlock {
    Matrix4 matrix;
    Matrix4 inverse;
    Stamp inverseStamp = 0;
  };

  void refresh(uint32_t entry) {
    if (entry < kMatrixEntries) refreshMatrixRow(entry);
    if (entry >= kFirstDerivedVector) refreshVector(entry);
  }
  void refreshMatrixRow(uint32_t entry);
  void refreshVector(uint32_t entry);
  void refreshLightProduct(uint32_t entry, int light, int face, int color);
  /// The inverse of the matrix from entry `base`: the identity when the matrix is singular.
  const Matrix4& inverseAt(uint32_t base);

  /// Brings the inputs up to date, and tells whether one of them is newer than `target`.
  bool isStale(uint32_t target, std::initializer_list<uint32_t> inputs);
  void store(uint32_t entry, const Vec4& value);
  void storeRows(uint32_t first, const Matrix4& matrix);
  void storeMatrix(uint32_t base, const Matrix4& matrix);

  Stamp clock_ = 1;
  std::array<Vec4, shader::kTrackedEntryCount> values_{};
  std::array<Stamp, shader::kTrackedEntryCount> stamps_{};
  std::array<MatrixBlock, kMatrixEntries / kEntriesPerMatrix> matrices_;
};

}  // namespace vek::program
