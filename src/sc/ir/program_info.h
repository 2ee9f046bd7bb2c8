#pragma once

#include <algorithm>
#include <array>
#include <climits>

#include "sc/bit_vector.h"
#include "sc/ir/inst_data.h"

/// What translation learns about a program beyond its instructions.
namespace vek::sc {

class IRInst;

/// The exports that the targets treat specially; null when the program has none.
struct ExportRecords {
  IRInst* position = nullptr;
  IRInst* pointSize = nullptr;
  IRInst* targetIndex = nullptr;
  IRInst* viewportIndex = nullptr;
  IRInst* firstColor = nullptr;
  IRInst* depth = nullptr;
  IRInst* stencil = nullptr;
  IRInst* coverageMask = nullptr;
  IRInst* scatter = nullptr;
  /// What reserves the room for the parameters or colours, and for the positions.
  IRInst* allocation = nullptr;
  IRInst* positionAllocation = nullptr;
};

enum class ResourceType : uint8_t {
  Unknown = 0,
  Texture1D = 1,
  Texture2D = 2,
  Texture3D = 3,
  Cube = 4,
  Multisample2D = 5,
  FourCoordinates = 6,
  Buffer = 7,
  Array1D = 8,
  Array2D = 9,
  MultisampleArray2D = 10,
  CubeArray = 11,
};

struct ResourceRecord {
  ResourceType type = ResourceType::Unknown;
  CoordinateKind coordinates = CoordinateKind::Normalised;
  bool declared = false;
};

struct RegisterRange {
  int low = INT_MAX;
  int high = -1;

  bool empty() const { return high < low; }
  int size() const { return empty() ? 0 : high - low + 1; }
  bool contains(int number) const { return number >= low && number <= high; }
  void include(int number) {
    low = std::min(low, number);
    high = std::max(high, number);
  }
};

/// Registers that are addressed relatively, and so must lie side by side in the hardware.
struct IndexedRange {
  RegisterRange declared;
  RegisterRange active;  ///< Empty until something indexes the range.
  bool indexedByLoop = false;
  bool indexedByAddress = false;

  bool isIndexed() const { return indexedByLoop || indexedByAddress; }
  void activate() {
    if (active.empty()) active = declared;
  }
};

struct IndexedRanges {
  IndexedRange varyings;  ///< Pixel inputs, or vertex outputs.
  RegFile varyingFile = RegFile::None;
  IndexedRange vertexInputs;
  RegisterRange arrays;  ///< The indexed temporaries, on targets that keep them in registers.
};

/// The indexed arrays of temporaries, which lie one after another in scratch memory.
class TempArrays {
 public:
  explicit TempArrays(CompilerArena& arena) : used_(arena), excluded_(arena), sizes_(arena) {}

  int allocate();
  void use(int array, int size = 0);
  void free(int array);
  void setSize(int array, int size) { sizes_[array] = size; }
  int count() const { return static_cast<int>(sizes_.size()); }
  int size(int array) const { return array < count() ? sizes_[array] : 0; }
  int base(int array) const;
  int totalSize() const { return base(count()); }
  /// An excluded array stays in memory, and so do those behind it.
  void exclude(int array) { excluded_.set(array); }
  bool isExcluded(int array) const { return excluded_.test(array); }

 private:
  ArenaBitVector used_;
  ArenaBitVector excluded_;
  ArenaVector<int> sizes_;
};

enum class ThreadIdMode : uint8_t { Undecided, Derived, Native };

struct ComputeInfo {
  int sharedRegisters = 0;
  int threadCount = 0;
  int shareSize = 0;  ///< Words of local share for each thread.
  int shareMode = 0;
  int waveMultiple = 0;
  ThreadIdMode threadIds = ThreadIdMode::Undecided;
  IRInst* barrierTemplate = nullptr;
  /// A literal whose value the assembler fills in once it has sized the thread group.
  IRInst* groupPlaceholder = nullptr;
};

struct GeometryInfo {
  int inputPrimitive = 0;
  int outputTopology = 0;
  int maxOutputVertices = 1;
};

/// A vertex program that also computes the outputs of further vertices: its outputs in order, and for each further
/// vertex the instructions that become its copies of them, null where it takes none.
struct VertexCopies {
  static constexpr int kFurtherVertices = 3;

  explicit VertexCopies(CompilerArena& arena)
      : outputs(arena),
        placeholders{ArenaVector<IRInst*>(arena), ArenaVector<IRInst*>(arena), ArenaVector<IRInst*>(arena)} {}

  ArenaVector<IRInst*> outputs;
  /// Vertex k + 1 in element k.
  std::array<ArenaVector<IRInst*>, kFurtherVertices> placeholders;
};

/// What a temporary holds before its first write.
enum class DefaultValue : uint8_t { Undefined, Zero, One };

}  // namespace vek::sc
