// What the device needs of the path on which the processor transforms vertices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "device/state/draw.h"
#include "shader/binary/records.h"

namespace vek::shader {
struct ShaderContents;
}  // namespace vek::shader

namespace vek::device {

class HwFetchProgram;

/// How a vertex program's input registers are fed.
struct VertexInputTables {
  uint32_t sourceMask = 0;
  uint32_t slotMask = 0;
  std::array<uint32_t, 32> sourceOfSlot{};
};

/// A vertex program as the processor runs it.
class SoftwareVertexProgram {
 public:
  /// Where its transformed vertices lie, and how the hardware reads them.
  struct Output {
    HwFetchProgram* fetch = nullptr;
    std::span<const uint32_t> description;  ///< For `setInterpolatorControl`.
    HwResource* buffer = nullptr;
    uint32_t baseOffset = 0;
    std::span<const uint32_t> streamOffsets;
  };

  virtual ~SoftwareVertexProgram() = default;
  virtual uint32_t outputCount() const = 0;
  virtual Output output(bool forPassThroughProgram) const = 0;
};

/// A fetch program as the processor runs it.
class SoftwareFetchObject {
 public:
  virtual ~SoftwareFetchObject() = default;
};

/// What the path's draws in selection mode would have drawn: the window depths, as unsigned fractions of the
/// range, of the nearest and the farthest vertex.
struct SoftwareSelectionHit {
  bool hit = false;
  uint32_t minDepth = UINT32_MAX;
  uint32_t maxDepth = 0;
  /// A draw found no memory for the path's streams: what it would have hit is missing.
  bool incomplete = false;

  bool operator==(const SoftwareSelectionHit&) const = default;
};

class SoftwareVertexPath {
 public:
  SoftwareVertexPath();
  virtual ~SoftwareVertexPath() = default;

  /// Tells this path from every other of the process, also from one made later in its place: the programs that a path
  /// builds run only on it.
  uint64_t serial() const { return serial_; }

  /// Null when the program cannot be built.
  virtual std::unique_ptr<SoftwareVertexProgram> buildProgram(const shader::ShaderContents& contents,
                                                              const VertexInputTables& inputs) = 0;
  virtual std::unique_ptr<SoftwareFetchObject> createFetchObject(
      std::span<const shader::FetchInputRecord> elements) = 0;

  virtual void drawArrays(hw::HwPrimitive primitive, uint32_t vertexCount, uint32_t instanceCount) = 0;
  virtual void drawElements(hw::HwPrimitive primitive, const IndexRanges& ranges) = 0;

  /// The hit since the last call, which starts the next one.
  virtual SoftwareSelectionHit takeSelectionHit() = 0;

  /// Where the path would cut a filled triangle drawn with the state as it is now, as multiples of the viewport's half
  /// size from its centre: the left, right, bottom and top sides. Whatever else draws into the same frame meets the
  /// path's triangles where it cuts its own there.
  virtual std::array<float, 4> triangleCutFactors() = 0;

 private:
  uint64_t serial_;
};

/// The path lies above the device, so it is handed in: contexts created from now on get theirs from `factory`.
using SoftwareVertexPathFactory = std::unique_ptr<SoftwareVertexPath> (*)(HwContext& context);
void SetSoftwareVertexPathFactory(SoftwareVertexPathFactory factory);
/// Null while there is no factory.
std::unique_ptr<SoftwareVertexPath> CreateSoftwareVertexPath(HwContext& context);

}  // namespace vek::device
