/*
 * Gives a context its names and objects through one store per kind, with both GLSL kinds on the
 * same store. Joining switches the shared kinds to the source's stores, yet the context remains a
 * holder of those it gave up. Leaving removes it from all of them, and no kind can be looked up
 * afterwards.
 */
#include "context/names/object_namespace.h"

#include <algorithm>

namespace vek::context {
namespace {

struct KindProperties {
  ObjectKind kind;
  /// 0 for a kind that uses the table of the one before it.
  uint32_t directLimit;
  bool shared = true;
};

// The order must match the values of `ObjectKind`, which index `stores_`. A limit of 0 reuses
// entry i - 1, so the first entry needs its own: GlslShader at 8 takes GlslProgram's store at 7.
constexpr KindProperties kKinds[kObjectKindCount] = {
    {ObjectKind::Texture, 2048},
    {ObjectKind::Buffer, 4096},
    {ObjectKind::Renderbuffer, 32},
    {ObjectKind::Framebuffer, 16},
    {ObjectKind::DisplayList, 1024},
    {.kind = ObjectKind::BufferRegion, .directLimit = 16, .shared = false},
    {.kind = ObjectKind::ArbProgram, .directLimit = 2048},
    {ObjectKind::GlslProgram, 256},
    {ObjectKind::GlslShader, 0},
    {ObjectKind::VekFragmentShader, 256},
    {ObjectKind::ExtVertexShader, 256},
};

}  // namespace

ObjectNamespace::ObjectNamespace(const ContextLinks& links) : links_(links), groupLock_(new ShareGroupLock) {
  for (size_t i = 0; i < kObjectKindCount; ++i) {
    stores_[i] = kKinds[i].directLimit ? new ObjectStore(kKinds[i].directLimit) : stores_[i - 1];
    hold(*stores_[i]);
  }
}

ObjectNamespace::~ObjectNamespace() { leave(); }

void ObjectNamespace::generateNames(ObjectKind kind, std::span<uint32_t> names) {
  for (uint32_t& name : names) name = store(kind).table.generate();
}

bool ObjectNamespace::sharesWith(const ObjectNamespace& other) const {
  return &store(ObjectKind::Texture) == &other.store(ObjectKind::Texture);
}

bool ObjectNamespace::hasNonInitialTables() const {
  return std::ranges::any_of(kKinds, [&](const auto& k) { return !table(k.kind).isInitial(); });
}

// Those that joined this context's group before come along: this one keeps the stores that it gives up, for its own
// unnamed objects, and every holder of a store must take one lock.
void ObjectNamespace::join(ObjectNamespace& source) {
  // Namespaces already in one group have the same lock, which must not be merged into itself.
  if (&groupLock() != &source.groupLock()) groupLock().mergeInto(source.groupLock());
  for (size_t i = 0; i < kObjectKindCount; ++i) {
    if (!kKinds[i].shared) continue;
    stores_[i] = source.stores_[i];
    hold(*stores_[i]);
  }
}

void ObjectNamespace::releaseUnsharedObjects() {
  NamespaceSection section(*this);
  for (const Ref<ObjectStore>& store : held_) {
    if (store->holderCount() > 1) continue;
    for (const uint32_t name : store->table.namesInUse()) store->deleteName(name);
  }
}

void ObjectNamespace::leave() {
  NamespaceSection section(*this);
  // The references in `held_` keep the stores alive while they retire objects. A repeated call
  // finds the list empty.
  for (const Ref<ObjectStore>& store : held_) store->removeHolder(*this);
  held_.clear();
  stores_.fill(nullptr);
}

bool ObjectNamespace::holds(const ObjectStore& store) const {
  return std::ranges::any_of(held_, [&](const auto& held) { return held.get() == &store; });
}

void ObjectNamespace::hold(ObjectStore& store) {
  // Both GLSL kinds pass the same store, which must count this namespace once, since a count above
  // 1 means shared.
  if (holds(store)) return;
  held_.emplace_back(&store);
  store.addHolder(*this);
}

}  // namespace vek::context
