#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "context/fwd.h"
#include "context/state/attribute.h"
#include "vek/gl.h"

namespace vek::context {
class DispatchTable;
}  // namespace vek::context

namespace vek::gl {

class DisplayList;
struct BatchEntry;
struct ListDrawBatch;

/// What a call taken in turn does with the setters that end its list.
enum class TurnSetters : uint8_t {
  /// Its list ends with none.
  None,
  /// Copied, and of every attribute that the held setters can be of by then: they only replace them.
  Replacing,
  /// Copied; held setters of other attributes run first.
  Copied,
  /// Too many to copy: they run from the list, which a call in turn does not read.
  FromList,
};

/// What a call in turn reads of the entry that it names, one for each entry of a built batch.
struct TurnEntry {
  GLuint name;
  TurnSetters setters;
};

/// Names no list that can be called in turn: a call of list 0 only records an error, and the setters fail the quick
/// test, so such a call is never taken there. Ends the turns of a batch, and stands where none is expected.
inline constexpr TurnEntry kNoTurn{0, TurnSetters::FromList};

/// Learns the order in which a program calls lists that are one draw each, merges their vertices and indices, and
/// from then on draws each unbroken run of that order with one draw. The calls that it takes are drawn before the next
/// command of any other kind: while it holds some, a dispatch layer of its own stands in front of every entry.
/// The most bytes of closing setters that a batch copies for a list.
constexpr size_t kMostHeldSetterBytes = 256;

class ListDrawBatcher {
 public:
  ListDrawBatcher();
  ~ListDrawBatcher();
  ListDrawBatcher(const ListDrawBatcher&) = delete;
  ListDrawBatcher& operator=(const ListDrawBatcher&) = delete;

  /// Batching needs a board that asks for it, and the setting.
  void create(DriverContext& context);
  /// Gives back every batch; the lists that belonged to them are told. Needs a `NamespaceSection`.
  void destroy();

  /// True when the call of `list` was taken, to be drawn later, with the setters that end the list. Needs a
  /// `NamespaceSection`.
  bool takeCall(GLuint name, DisplayList& list);
  /// The same for the call that comes next in the learned order while calls are held, of a list called from no other
  /// and outside a captured frame: since the last call nothing else ran, so it only moves on, and is counted with the
  /// others before anything else runs. Reads only what this batcher keeps, so it needs no section: another context
  /// that changes a list of the batch only marks the batch as dead, and the batch has its own copy of each list's
  /// closing setters. Most calls of a batched list come here, so it is inline and tests only what such a call must
  /// pass; a call that fails any of it goes to `takeCallInTurnSlowly`, which may still take it.
  bool takeCallInTurn(GLuint name) {
    const TurnEntry* const entry = inTurn_;
    if (entry->name != name || entry->setters > quickInTurnUpTo_ || deadBatches_.load(std::memory_order_relaxed))
        [[unlikely]]
      return false;
    inTurn_ = entry + 1;
    return true;
  }
  /// A call that `takeCallInTurn` left: one in turn whose setters must be held at once, since they are of other
  /// attributes than the held ones; false for any other, and where colour material is on or the setters run from the
  /// list.
  bool takeCallInTurnSlowly(GLuint name);
  /// Calls of a built batch are held, and the next call is held against the learned order.
  bool takesCallsInTurn() const { return inTurn_ != &kNoTurn; }
  /// Draws the calls taken so far, and runs the setters held from them. Every flush comes here, and most find
  /// nothing taken, held or marked, so that test is inline.
  void processDeferredWork() {
    if (current_ || trapped_ || heldBatch_ || heldBytes_ != 0 || heldAttributes_ != 0 || takesCallsInTurn() ||
        deadBatches_.load(std::memory_order_relaxed))
      runDeferredWork();
  }
  /// The list is about to change: its batch goes, after the calls of it that were taken are drawn. A batch of another
  /// context's batcher is only marked, for that batcher to draw and let go. Needs a `NamespaceSection`.
  static void DissolveBatchOf(DriverContext& caller, DisplayList& list);

 private:
  enum class Outcome { Added, Dissolve, Never, Restart };
  /// What drawing the pending calls came to.
  enum class Round { Complete, Partial, Unusable };

  void runDeferredWork();
  /// The calls taken in turn since the last of these move the batch on and are counted, and the setters of the last
  /// of them that has any are held: each one's cover the held ones, which they replace. Comes before anything that
  /// reads the batch's place, the counters or the held setters.
  void settleCallsInTurn();
  void stopTakingInTurn();
  bool takeCallChecked(GLuint name, DisplayList& list);
  /// After a call was taken, the entry that the next call in turn names, if any.
  void expectNextInTurn();
  /// The setters that end a taken list run when the batch is drawn, unless the next call's overwrite them first.
  /// Setters that the batch could not copy run at once, from `list`.
  void holdSettersOf(const BatchEntry& entry, const DisplayList& list);
  void holdCopiedSetters(const BatchEntry& entry);
  void runHeldSetters();
  void copyHeldSetters();
  ListDrawBatch* newBatch();
  /// Lets go of the batches whose lists changed in another context.
  void sweep();
  Outcome add(ListDrawBatch& batch, DisplayList& list, GLuint name);
  Round drawPending(ListDrawBatch& batch);
  bool build(ListDrawBatch& batch);
  /// The batch goes; with `replay`, the calls that it took and did not draw are made again one by one.
  void dissolve(ListDrawBatch& batch, bool replay);
  void trap();
  void untrap();

  DriverContext* context_ = nullptr;
  bool disabled_ = true;
  std::list<std::unique_ptr<ListDrawBatch>> batches_;
  ListDrawBatch* current_ = nullptr;
  context::DispatchTable* trapTable_ = nullptr;
  bool trapped_ = false;
  /// The entry that the next call in turn must name. While calls are held and the current batch was built, one of
  /// its turns (the last of which names no list); `kNoTurn` otherwise, and always when a list runs from another.
  const TurnEntry* inTurn_ = &kNoTurn;
  /// The first call taken in turn that is not settled yet.
  const TurnEntry* unsettled_ = &kNoTurn;
  /// Colour material was on at the last call that was taken in full.
  bool colorsTracked_ = false;
  /// The entries whose calls in turn only move on go up to this.
  TurnSetters quickInTurnUpTo_{};
  /// Another context, perhaps on another thread, marked one of the batches as dead.
  std::atomic<bool> deadBatches_ = false;
  /// The batch whose copy of some setters is held, `heldSize_` bytes from `heldOffset_`. Before the batch goes they are
  /// copied, as whole nodes, to `heldCopy_`.
  const ListDrawBatch* heldBatch_ = nullptr;
  uint32_t heldOffset_ = 0;
  uint32_t heldSize_ = 0;
  alignas(8) std::array<std::byte, kMostHeldSetterBytes> heldCopy_;
  size_t heldBytes_ = 0;
  context::AttributeMask heldAttributes_ = 0;
};

}  // namespace vek::gl
