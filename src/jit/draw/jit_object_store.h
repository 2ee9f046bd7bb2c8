// The stores in which a JIT context keeps compiled objects by key, and the callbacks through which it reaches them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jit/draw/ordered_maps.h"

namespace vek::jit {

class JitObjectOwner;

struct JitObjectStore {
  uint32_t keyWords = 0;
  uint32_t kind = 0;
  JitObjectStoreMap blobs;
};

/// Null when the store cannot be made; the owner, when there is one, is told of a store that was.
void* CreateObjectStore(void* owner, uint32_t keyBytes, uint32_t kind);
void ReleaseObjectStore(void* store, void* owner, uint32_t kind);
/// A key that is present keeps its entry and takes the new blob.
void StoreObjectBlob(void* store, const void* data, size_t size, const uint32_t* key);
/// Null when no key is equal.
void* LookupObjectBlob(void* store, const uint32_t* key);
void RemoveObjectBlob(void* store, const uint32_t* key);

}  // namespace vek::jit
