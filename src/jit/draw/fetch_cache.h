// How the inputs of a draw reach a software program: the formats of the bound streams, a fetch record for each set
// of formats that the program's inputs read, and the fetch code linked for each program and record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "device/program/software_vertex_path.h"
#include "jit/draw/ordered_maps.h"
#include "jit/state.h"
#include "shader/compile.h"

namespace vek::jit {

class SoftVapProgram;
class SoftVapProgramOwner;
struct JitFetchResult;
struct JitEntryBlock;

/// A vertex layout as the hardware's fetch program declares it: element n is read from stream n.
class SoftVapFetchObject final : public device::SoftwareFetchObject {
 public:
  explicit SoftVapFetchObject(std::span<const shader::FetchInputRecord> elements);

  /// By the vertex input that an element fills, as the hardware program's input semantics name them: 0 for one that
  /// no element fills, or one that the processor cannot read.
  std::array<uint8_t, 32> formatOfStream{};
  std::array<uint32_t, 32> strideOfStream{};
  /// The device's stream that holds the element of each input.
  std::array<uint8_t, 32> deviceStream{};

  /// The per-vertex edge flags, which only the processor reads: the device's stream that holds them, and how.
  struct EdgeFlagStream {
    uint8_t deviceStream = 0;
    uint32_t stride = 0;
    shader::FetchDataType type = shader::FetchDataType::Float;
  };
  std::optional<EdgeFlagStream> edgeFlags;
};

/// The formats that one program's inputs read, whichever streams they come from. It lives in the extra area of a JIT
/// entry block whose entries are the fetches of the inputs up to the highest that reads a stream: {1, the input, 0,
/// its fetch format}, and all zero for an input that reads none.
struct SoftVapFetchRecord {
  JitEntryBlock* block = nullptr;
  uint32_t serial = 0;
  LayoutKey key{};
};

/// What a batch runs: the program's variant fed through a fetch record.
struct SoftVapLinkedCode {
  JitFetchResult* fetch = nullptr;
  JitProgramSet set;
};

/// The record for the formats that `program`'s inputs read from `layout`; made on the first use of those formats.
/// Null when the JIT has no memory for it.
const SoftVapFetchRecord* SelectFetchCode(SoftVapProgramOwner& owner, const SoftVapProgram& program,
                                          const SoftVapFetchObject& layout);
/// Null when the JIT cannot build the fetch code. With `positionStage`, the set runs the program's position stage.
const SoftVapLinkedCode* LinkProgramFetch(SoftVapProgramOwner& owner, const SoftVapProgram& program,
                                          const SoftVapFetchRecord& record, bool positionStage = false);
/// Gives back the fetch code of every link of the program with serial `serial`; the owner's lock is held.
void ReleaseProgramLinks(SoftVapProgramOwner& owner, uint32_t serial);
/// Frees every fetch record of the owner, before its JIT context goes.
void ReleaseFetchRecords(SoftVapProgramOwner& owner);

}  // namespace vek::jit
