#include "mt/layers.h"

#include <memory>
#include <optional>
#include <utility>

#include "config/settings.h"
#include "context/dispatch/dispatch_state.h"
#include "context/thread_binding.h"
#include "gl/driver_context.h"
#include "gl/vertex/arrays/pointer_commands.h"
#include "mt/activation.h"
#include "mt/call_forms.h"
#include "mt/client_shadow.h"
#include "mt/locked_arrays.h"
#include "mt/marshallers.h"

namespace vek::mt {

using context::Attribute;
using context::SignatureOf;
using context::Slot;
using gl::DriverContext;

namespace {

using enum Slot;

MtQueue& WritersQueue() { return *context::tBinding.context->queue; }
MtClientShadow& Shadow() { return *WritersQueue().shadow; }

/// The queue's own entry, under the layer that calls it.
template <Slot S, class... A>
auto Forward(A... a) {
  return context::Call<S>(QueueEntries(), a...);
}

/// The array that a pointer command describes, and what the command gives it; none for a generic index that names no
/// array, or for a format that the command refuses and so leaves the array as it was.
template <Slot S, class... A>
std::optional<std::pair<context::Attribute, MtArrayRecord>> PointerOf(const MtClientShadow& shadow, A... a) {
  using enum context::Attribute;
  const auto accepted = [](context::Attribute rules, context::Attribute array,
                           MtArrayRecord record) -> std::optional<std::pair<context::Attribute, MtArrayRecord>> {
    if (!gl::ArrayFormatAccepted(rules, record.size, record.type, record.stride)) return std::nullopt;
    return std::pair(array, record);
  };
  if constexpr (S == VertexAttribPointer) {
    const GLuint index = context::Nth<0>(a...);
    if (index >= context::kGenericAttributeCount) return std::nullopt;
    return accepted(Generic0, context::GenericAttribute(static_cast<int>(index)),
                    {context::Nth<5>(a...), context::Nth<1>(a...), context::Nth<2>(a...), context::Nth<4>(a...)});
  } else if constexpr (S == EdgeFlagPointer) {
    return accepted(EdgeFlag, EdgeFlag, {context::Nth<1>(a...), 1, GL_UNSIGNED_BYTE, context::Nth<0>(a...)});
  } else if constexpr (S == NormalPointer || S == FogCoordPointer || S == IndexPointer) {
    constexpr context::Attribute kArray = S == NormalPointer ? Normal : S == FogCoordPointer ? FogCoord : ColorIndex;
    return accepted(kArray, kArray,
                    {context::Nth<2>(a...), kArray == Normal ? 3 : 1, context::Nth<0>(a...), context::Nth<1>(a...)});
  } else {
    static_assert(S == VertexPointer || S == ColorPointer || S == TexCoordPointer || S == SecondaryColorPointer);
    constexpr context::Attribute kRules = S == VertexPointer     ? Position
                                          : S == ColorPointer    ? Color
                                          : S == TexCoordPointer ? TexCoord0
                                                                 : SecondaryColor;
    const context::Attribute array = kRules == TexCoord0 ? context::TexCoordAttribute(shadow.clientActiveUnit) : kRules;
    return accepted(kRules, array,
                    {context::Nth<3>(a...), context::Nth<0>(a...), context::Nth<1>(a...), context::Nth<2>(a...)});
  }
}

/// Notes where the array now lies, then queues the command.
template <Slot S, class Signature = SignatureOf<S>>
struct KeepsPointer;

template <Slot S, class... A>
struct KeepsPointer<S, void(A...)> {
  static void call(A... a) {
    MtClientShadow& shadow = Shadow();
    if (const auto pointer = PointerOf<S>(shadow, a...)) shadow.pointerGiven(pointer->first, pointer->second);
    Forward<S>(a...);
  }
};

/// A command that changes the arrays in ways that the shadow does not follow: the next draw looks for itself.
template <Slot S, class Signature = SignatureOf<S>>
struct MarksShadowStale;

template <Slot S, class R, class... A>
struct MarksShadowStale<S, R(A...)> {
  static R call(A... a) {
    Shadow().stale = true;
    return Forward<S>(a...);
  }
};

template <bool On>
void SetClientState(GLenum name) {
  MtClientShadow& shadow = Shadow();
  if (const std::optional<context::Attribute> array = gl::ClientStateArray(name))
    shadow.setEnabled(
        *array == context::Attribute::TexCoord0 ? context::TexCoordAttribute(shadow.clientActiveUnit) : *array, On);
  Forward<On ? EnableClientState : DisableClientState>(name);
}

template <bool On>
void SetVertexAttribArray(GLuint index) {
  if (index < context::kGenericAttributeCount)
    Shadow().setEnabled(context::GenericAttribute(static_cast<int>(index)), On);
  Forward<On ? EnableVertexAttribArray : DisableVertexAttribArray>(index);
}

void KeepClientActiveTexture(GLenum texture) {
  // A unit past the last is the real command's error, and leaves the active unit as it was.
  if (const GLenum unit = texture - GL_TEXTURE0; unit < context::kTexCoordAttributeCount)
    Shadow().clientActiveUnit = static_cast<int>(unit);
  Forward<ClientActiveTexture>(texture);
}

/// Makes the shadow fit to decide with, draining first when it may be out of date.
MtClientShadow& FreshShadow(DriverContext& context) {
  MtClientShadow& shadow = *context.queue->shadow;
  if (shadow.stale) {
    QueueKickWorker(*context.queue);
    SnapshotClientArrays(context);
  }
  return shadow;
}

/// Gives the queue up for good when positions come from client memory in a context that never locked its arrays: such
/// an application would drain the queue at every draw. The worker runs what was queued before it goes.
bool AbandonedForClientPositions(DriverContext& context) {
  const MtClientShadow& shadow = FreshShadow(context);
  if (shadow.lockSeen || !shadow.positionsInClientMemory()) return false;
  context.queue->abandon = true;
  ActivateContext(context);
  return true;
}

void KeepLockArrays(GLint first, GLsizei count) {
  MtClientShadow& shadow = Shadow();
  shadow.lockSeen = true;
  // As the real command: a range that it refuses, or a second lock, changes nothing.
  if (first >= 0 && count > 0 && !shadow.locked) {
    shadow.locked = true;
    shadow.lockFirst = first;
    shadow.lockCount = count;
    shadow.copied = 0;
  }
  Forward<LockArraysEXT>(first, count);
}

void KeepUnlockArrays() {
  MtClientShadow& shadow = Shadow();
  shadow.lockSeen = true;
  shadow.locked = false;
  shadow.copied = 0;
  Forward<UnlockArraysEXT>();
}

void LockedArrayBegin(GLenum mode) {
  DriverContext& context = *context::tBinding.context;
  if (AbandonedForClientPositions(context)) return context::Call<Begin>(context.dispatch.currentEntries(), mode);
  // Copied once for each lock, so that the elements between here and glEnd can be queued.
  CopyLockedArrays(context);
  Forward<Begin>(mode);
}

/// Queued only while every enabled array lies in a buffer object, since the worker would read client arrays after the
/// call has returned. Indices from a bound element buffer are an offset, queued as it is; client indices are copied.
void QueuedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const MtClientShadow& shadow = FreshShadow(*context::tBinding.context);
  if (!shadow.arraysInBuffers()) return SyncEncoder<DrawElements>::call(mode, count, type, indices);
  if (shadow.elementBuffer != 0) return AsyncEncoder<DrawElements>::call(mode, count, type, indices);
  Marshaller<DrawElements>::call(mode, count, type, indices);
}

/// Queued on the same condition as the indexed draws: with every enabled array in a buffer object the draw reads
/// nothing of the caller's memory.
void QueuedDrawArrays(GLenum mode, GLint first, GLsizei count) {
  const MtClientShadow& shadow = FreshShadow(*context::tBinding.context);
  if (!shadow.arraysInBuffers()) return SyncEncoder<DrawArrays>::call(mode, first, count);
  AsyncEncoder<DrawArrays>::call(mode, first, count);
}

/// Queued also while the arrays of client memory are locked and copied, as long as the indices stay in the locked
/// range. The indices of a bound element buffer cannot be checked here, so with copied arrays such a draw runs at once.
void LockedArrayDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  DriverContext& context = *context::tBinding.context;
  if (AbandonedForClientPositions(context))
    return context::Call<DrawElements>(context.dispatch.currentEntries(), mode, count, type, indices);
  const std::optional<uint32_t> lent = CopyLockedArrays(context);
  if (lent == 0u) return QueuedDrawElements(mode, count, type, indices);
  if (!lent || context.queue->shadow->elementBuffer != 0 ||
      !QueueElementsFromCopies(context, *lent, mode, count, type, indices))
    SyncEncoder<DrawElements>::call(mode, count, type, indices);
}

/// Queued on the same condition as the draws; otherwise it runs at once, and the drain makes the shadow fresh.
void QueuedArrayElement(GLint index) {
  DriverContext& context = *context::tBinding.context;
  MtClientShadow& shadow = *context.queue->shadow;
  if (shadow.arraysInBuffers()) return AsyncEncoder<ArrayElement>::call(index);
  Forward<ArrayElement>(index);
  if (shadow.stale) SnapshotClientArrays(context);
}

void LockedArrayElement(GLint index) {
  DriverContext& context = *context::tBinding.context;
  const std::optional<uint32_t> lent = context.queue->shadow->stale ? std::nullopt : CopyLockedArrays(context);
  if (lent && *lent != 0 && QueueArrayElementFromCopies(context, *lent, index)) return;
  QueuedArrayElement(index);
}

void FrameStampingBeginQuery(GLenum target, GLuint id) {
  MtQueue& queue = WritersQueue();
  queue.shadow->queryFrames[id] = queue.writer.framesQueued.load(std::memory_order_relaxed);
  Forward<BeginQuery>(target, id);
}

/// A query counts as available once enough frames have been presented since it began, without asking the GL. Any
/// other answer is read after a drain, since the worker may still be running the query's commands, and by the
/// ordinary read, so that a name that is no query, or the active one, gets its error here as on the direct road.
void FrameCountedQueryRead(GLuint id, GLenum pname, GLint* params) {
  MtQueue& queue = WritersQueue();
  if (pname != GL_QUERY_RESULT_AVAILABLE) return SyncEncoder<GetQueryObjectiv>::call(id, pname, params);
  const uint32_t begun = queue.shadow->queryFrames[id];
  const uint32_t presented = queue.shared.framesPresented.load(std::memory_order_acquire);
  if (params) *params = presented - begun >= config::CurrentSettings.BackBufferCount + 2;
}

bool Drained(const MtQueue& queue) { return queue.writer.drained.load(std::memory_order_relaxed); }

/// Runs at once while nothing is pending, which costs no drain.
template <Slot S, class Signature = SignatureOf<S>>
struct DirectWhenDrained;

template <Slot S, class... A>
struct DirectWhenDrained<S, void(A...)> {
  static void call(A... a) {
    DriverContext& context = *context::tBinding.context;
    if (Drained(*context.queue)) return context::Call<S>(context.dispatch.currentEntries(), a...);
    Forward<S>(a...);
  }
};

void DirectBindBuffer(GLenum target, GLuint buffer) {
  DriverContext& context = *context::tBinding.context;
  if (!Drained(*context.queue)) return Forward<BindBuffer>(target, buffer);
  NoteBufferBinding(*context.queue, target, buffer);
  context::Call<BindBuffer>(context.dispatch.currentEntries(), target, buffer);
}

void NoOpFinish() {}

/// glGetError that answers only while nothing is pending, and never drains.
GLenum ErrorWhenDrained() {
  DriverContext& context = *context::tBinding.context;
  if (!Drained(*context.queue)) return GL_NO_ERROR;
  return context::Call<GetError>(context.dispatch.currentEntries());
}

template <Slot...>
struct SlotList {};

void AddDrawLayers(context::DispatchTemplate& layers) {
  layers.set<DrawElements>(&QueuedDrawElements);
  layers.set<DrawArrays>(&QueuedDrawArrays);
  layers.set<ArrayElement>(&QueuedArrayElement);
  [&]<Slot... S>(SlotList<S...>) { (layers.set<S>(&KeepsPointer<S>::call), ...); }
  (SlotList<VertexPointer, NormalPointer, ColorPointer, TexCoordPointer, SecondaryColorPointer, FogCoordPointer,
            EdgeFlagPointer, IndexPointer, VertexAttribPointer>());
  [&]<Slot... S>(SlotList<S...>) { (layers.set<S>(&MarksShadowStale<S>::call), ...); }
  (SlotList<InterleavedArrays, PopClientAttrib, DeleteBuffers, ColorPointerEXT, EdgeFlagPointerEXT, IndexPointerEXT,
            NormalPointerEXT, TexCoordPointerEXT, VertexPointerEXT, VariantPointerEXT>());
  layers.set<EnableClientState>(&SetClientState<true>);
  layers.set<DisableClientState>(&SetClientState<false>);
  layers.set<EnableVertexAttribArray>(&SetVertexAttribArray<true>);
  layers.set<DisableVertexAttribArray>(&SetVertexAttribArray<false>);
  layers.set<ClientActiveTexture>(&KeepClientActiveTexture);
}

}  // namespace

void NoteBufferBinding(MtQueue& queue, GLenum target, GLuint buffer) {
  // Image data may be an offset into a buffer once one is bound to the unpack target.
  if (target == GL_PIXEL_UNPACK_BUFFER && buffer != 0) queue.unpackBufferSeen = true;
  if (!queue.shadow) return;
  if (target == GL_ARRAY_BUFFER) queue.shadow->arrayBuffer = buffer;
  if (target == GL_ELEMENT_ARRAY_BUFFER) queue.shadow->elementBuffer = buffer;
}

void PatchQueueLayers(context::DispatchState& dispatch, MtQueue& queue) {
  const Flags<MtProfileFlag> profile = queue.profile;
  // Every layer that queues draws keeps the shadow, without which none could tell a draw from buffers.
  const bool queuesDraws = profile.any(MtProfileFlag::ClientIndexDraws | MtProfileFlag::ElementBufferDraws |
                                       MtProfileFlag::BufferOnlyDraws | MtProfileFlag::LockedArrayDraws);
  if (queuesDraws || profile.any(MtProfileFlag::FrameCountedQueries)) queue.shadow = std::make_unique<MtClientShadow>();
  context::DispatchTemplate layers;
  if (queuesDraws) AddDrawLayers(layers);
  if (profile.any(MtProfileFlag::LockedArrayDraws)) {
    queue.copies = std::make_unique<MtArrayCopies>();
    layers.set<Begin>(&LockedArrayBegin);
    layers.set<DrawElements>(&LockedArrayDrawElements);
    layers.set<ArrayElement>(&LockedArrayElement);
    layers.set<LockArraysEXT>(&KeepLockArrays);
    layers.set<UnlockArraysEXT>(&KeepUnlockArrays);
  }
  if (profile.any(MtProfileFlag::FrameCountedQueries)) {
    layers.set<BeginQuery>(&FrameStampingBeginQuery);
    layers.set<GetQueryObjectiv>(&FrameCountedQueryRead);
  }
  if (profile.any(MtProfileFlag::DirectBufferObjects)) {
    layers.set<BindBuffer>(&DirectBindBuffer);
    layers.set<BufferData>(&DirectWhenDrained<BufferData>::call);
    layers.set<BufferSubData>(&DirectWhenDrained<BufferSubData>::call);
  }
  if (profile.any(MtProfileFlag::ErrorWhenDrained)) layers.set<GetError>(&ErrorWhenDrained);
  if (profile.any(MtProfileFlag::NoOpFinish)) layers.set<Finish>(&NoOpFinish);
  dispatch.patchTable(*queue.table, layers);
}

}  // namespace vek::mt
