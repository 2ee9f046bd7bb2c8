// The ordered maps of the software vertex path: the blobs of an object store, and the program manager's caches of
// fetch records, linked code and programs. Each keeps its keys in unsigned word order.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vek::jit {

/// A blob as its owner stored it; the map never copies or frees what it points to.
struct ObjectBlob {
  const void* data = nullptr;
  size_t size = 0;
};

/// Keys of one store all have the store's length, so the vector's own order is word by word, unsigned.
using JitObjectStoreMap = std::map<std::vector<uint32_t>, ObjectBlob>;

struct SoftVapFetchRecord;
struct SoftVapLinkedCode;
class SoftVapProgram;

/// One format byte per input slot, 0 for a slot that no input reads, compared as eight words.
using LayoutKey = std::array<uint32_t, 8>;
/// The records live in JIT entry blocks, which the owner frees.
using FetchCodeMap = std::map<LayoutKey, SoftVapFetchRecord*>;

/// A program and a fetch record linked for a set of inputs.
struct LinkKey {
  uint32_t programSerial = 0;
  uint32_t fetchSerial = 0;
  uint32_t mask = 0;
  bool positionStage = false;

  auto operator<=>(const LinkKey&) const = default;
};
using TripleKeyMap = std::map<LinkKey, std::unique_ptr<SoftVapLinkedCode>>;

/// Programs by serial.
using WordMap = std::map<uint32_t, SoftVapProgram*>;

}  // namespace vek::jit
