/*
 * Keeps blob pointers in an ordered map behind an opaque store pointer, copying the caller's key
 * words on each call to search by value.
 */
#include "jit/draw/jit_object_store.h"

#include <new>

#include "jit/draw/object_owner.h"

namespace vek::jit {
namespace {

JitObjectStore& StoreOf(void* store) { return *static_cast<JitObjectStore*>(store); }

// Reads exactly `keyWords` words, so `key` must point to at least that many.
std::vector<uint32_t> KeyOf(const JitObjectStore& store, const uint32_t* key) {
  return std::vector<uint32_t>(key, key + store.keyWords);
}

}  // namespace

void* CreateObjectStore(void* owner, uint32_t keyBytes, uint32_t kind) {
  // The division drops a partial word: 16 and 18 bytes both give 4 words.
  auto* store = new (std::nothrow) JitObjectStore{keyBytes / 4, kind, {}};
  if (store && owner) static_cast<JitObjectOwner*>(owner)->attachObject(store, kind);
  return store;
}

void ReleaseObjectStore(void* store, void* owner, uint32_t kind) {
  // Detached before the delete, so the owner is handed a store that still exists.
  if (owner) static_cast<JitObjectOwner*>(owner)->detachObject(static_cast<JitObjectStore*>(store), kind);
  delete static_cast<JitObjectStore*>(store);
}

void StoreObjectBlob(void* store, const void* data, size_t size, const uint32_t* key) {
  JitObjectStore& objects = StoreOf(store);
  objects.blobs[KeyOf(objects, key)] = {data, size};
}

void* LookupObjectBlob(void* store, const uint32_t* key) {
  JitObjectStore& objects = StoreOf(store);
  const auto found = objects.blobs.find(KeyOf(objects, key));
  // Only the pointer comes back, not the stored size.
  return found == objects.blobs.end() ? nullptr : const_cast<void*>(found->second.data);
}

void RemoveObjectBlob(void* store, const uint32_t* key) {
  JitObjectStore& objects = StoreOf(store);
  objects.blobs.erase(KeyOf(objects, key));
}

}  // namespace vek::jit
