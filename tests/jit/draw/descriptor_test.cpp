/*
 * Tests the setup and the memory handling around a compile. A processor class, a feature word and
 * option bits go in, and the descriptor's mask, tuning code, flags and chip code are compared with
 * tables; the allocation callbacks and a compile on a failing heap are then exercised directly.
 * The last test covers the keyed blob stores and the owner that is told when a store comes or
 * goes.
 */
#include "jit/draw/descriptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "jit/draw/jit_object_store.h"
#include "jit/draw/object_owner.h"
#include "jit/run.h"

namespace vek::jit {
namespace {

TEST(JitDescriptor, FeatureMaskIsTheFirstRowThatTheProcessorHas) {
  struct Case {
    uint32_t processorClass;
    uint32_t word;
    uint32_t mask;
    uint32_t tuning;
  };
  // The word decides the mask and the class the tuning code: the first two rows share class 22 and
  // tuning 1, while the top bit of the word adds 0x800000 to the mask.
  constexpr Case kCases[] = {
      {22, 0x7, 0x3, 1},              // MMX, SSE and SSE2
      {22, 0x80000007, 0x800003, 1},  // the same with 64-bit code
      {8, 0x82, 0x1, 4},              // SSE wins over the two-lane extension
      {9, 0x80, 0x10, 5},             // the two-lane extension alone
      {18, 0x17F, 0x87, 2},
      {24, 0x3FF, 0x187, 3},  // extended operations keep the bit that the emitter needs
      {0, 0x7, 0x3, 0},       // an unclassified processor keeps its features, with no tuning
      {5, 0x0, 0x0, 0},
  };
  for (const Case& c : kCases) {
    JitDescriptor descriptor;
    SelectProcessorFeatures(c.processorClass, c.word, descriptor);
    EXPECT_EQ(descriptor.featureMask, c.mask) << std::hex << c.word;
    EXPECT_EQ(descriptor.tuningCode, c.tuning) << c.processorClass;
  }
}

TEST(JitDescriptor, FlagsFollowTheProcessorTheOptionsAndTheChip) {
  struct Case {
    uint32_t sourceOptions;
    uint32_t options;
    uint8_t chip;
    uint32_t word;
    uint32_t flags;
    uint32_t chipCode;
    uint32_t callerFlagsAfter;
  };
  // The first two rows differ only in bit 0x40 of sourceOptions, which takes kCompileHookSelectA
  // away. In the last row the feature word is 0, and the caller's flags lose bit 0x8, going from
  // 0xF to 0x7.
  constexpr Case kCases[] = {
      // Balanced callers on the code road split the position off.
      {0x100, 0x100, 0, 0x80000007, kCompileHookSelectA | kCompileSplitStages, 0, 0xF},
      {0x140, 0x100, 0, 0x80000007, kCompileSplitStages, 0, 0xF},  // no compiler hooks
      {0x100, 0x180, 5, 0x7, kCompileHookSelectA | kCompileInterpreter, 24576, 0xF},
      {0x100, 0x30000, 0xC5, 0x3, kCompileInterpreter | 0x30000, 0x6E00, 0xF},  // no SSE2
      {0x100, 0x0, 8, 0x0, kCompileInterpreter, 512, 0x7},                      // no features: not balanced
  };
  for (const Case& c : kCases) {
    // The descriptor is filled through pointers to these two, and callerFlags can be changed on
    // the way, so each case starts from fresh copies.
    uint32_t callerFlags = 0xF;
    uint32_t options = c.options;
    const JitDescriptor descriptor = FillJitDescriptor({.sourceOptions = c.sourceOptions,
                                                        .chipByte = c.chip,
                                                        .callerFlags = &callerFlags,
                                                        .callerOptions = &options,
                                                        .processorClass = 22,
                                                        .featureWord = c.word});
    EXPECT_EQ(descriptor.flags, c.flags) << std::hex << c.options << " " << c.word;
    EXPECT_EQ(descriptor.chipCode, c.chipCode) << int{c.chip};
    EXPECT_EQ(callerFlags, c.callerFlagsAfter);
    EXPECT_EQ(descriptor.limits.floatConstCount, 256u);
    EXPECT_EQ(descriptor.limits.tempRegCount, 4096u);
  }
}

TEST(JitDescriptor, EmptyAllocationsShareOneBlockThatIsNeverFreed) {
  EXPECT_EQ(JitAllocPlainCallback(0), SharedEmptyBlock());
  EXPECT_EQ(JitAllocExecCallback(0), SharedEmptyBlock());
  // Freeing the shared block or a null pointer must do nothing; a real free would break the next
  // empty allocation, which gets the same address.
  JitFreeCallback(SharedEmptyBlock(), 0);
  JitFreeExecCallback(SharedEmptyBlock(), 0);
  JitFreeCallback(nullptr, 0);

  auto* plain = static_cast<uint8_t*>(JitAllocPlainCallback(100));
  ASSERT_NE(plain, nullptr);
  // The block has to arrive zero-filled.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(plain[i], 0);
  JitFreeCallback(plain, 100);

  // Executable memory is written while it is writable and run once it is runnable, never both at once; a return
  // instruction is enough to show it.
  auto* code = static_cast<uint8_t*>(JitAllocExecCallback(16));
  ASSERT_NE(code, nullptr);
  code[0] = 0xC3;
  ASSERT_TRUE(JitProtectExecCallback(code, 16, true));
  reinterpret_cast<void (*)()>(code)();
  // The block must be made writable again before the next store, which would otherwise fault on a
  // page that is only runnable.
  ASSERT_TRUE(JitProtectExecCallback(code, 16, false));
  code[0] = 0xC3;
  // The shared block is no executable allocation, so a request to change its protection is
  // refused.
  EXPECT_FALSE(JitProtectExecCallback(SharedEmptyBlock(), 0, true));
  JitFreeExecCallback(code, 16);
}

/// Counts what it gives and takes, and refuses from the n-th allocation on.
struct FailingHeap {
  // The state is static because the callbacks are plain functions with no object to carry it; each
  // run therefore has to set failAt and calls anew.
  static inline uint32_t failAt = 0;
  static inline uint32_t calls = 0;
  static inline int64_t live = 0;
  static void* Allocate(size_t size) {
    // The count goes up before the comparison, so failAt = 1 refuses the very first call, and each
    // later call is refused too. Only blocks that were really given count as live.
    if (++calls >= failAt) return nullptr;
    ++live;
    return std::calloc(1, size ? size : 1);
  }
  static void Free(void* block, size_t) {
    if (!block) return;
    --live;
    std::free(block);
  }
};

TEST(JitDescriptor, ACompileThatRunsOutOfMemoryAnswersThreeAndKeepsNothing) {
  JitDescriptor probe = FillJitDescriptor({.featureWord = 0x80000007});
  probe.callbacks.allocate = FailingHeap::Allocate;
  probe.callbacks.free = FailingHeap::Free;
  // With a limit that is not reached, this first compile just counts the allocations that it
  // needs.
  FailingHeap::failAt = UINT32_MAX;
  FailingHeap::calls = 0;
  ASSERT_EQ(JitCompile(probe), JitResult::Ok);
  const uint32_t needed = FailingHeap::calls;
  JitDestroy(probe.result);
  ASSERT_EQ(FailingHeap::live, 0);

  // Fails each allocation in turn, from the first to the last that the counting run made.
  // Whichever one fails, the compile must give back what it already holds, so live returns to 0.
  for (uint32_t n = 1; n <= needed; ++n) {
    JitDescriptor descriptor = probe;
    // Cleared so that the check below tells what this compile left there, not what the copied
    // descriptor brought along.
    descriptor.result = nullptr;
    FailingHeap::failAt = n;
    FailingHeap::calls = 0;
    EXPECT_EQ(JitCompile(descriptor), JitResult::OutOfMemory) << n;
    EXPECT_EQ(descriptor.result, nullptr);
    EXPECT_EQ(FailingHeap::live, 0) << n;
  }
}

/// Keeps what it is told, as the path's owners do.
class RecordingOwner final : public JitObjectOwner {
 public:
  uint32_t attachObject(JitObjectStore* store, uint32_t kind) override {
    if (kind == kKeptKind) kept = store;
    return 1;
  }
  uint32_t detachObject(JitObjectStore* store, uint32_t kind) override {
    // Forgets the store only if it is the one being kept, so detaching another store of the same
    // kind leaves the pointer alone.
    if (kind == kKeptKind && kept == store) kept = nullptr;
    return 1;
  }
  JitObjectStore* kept = nullptr;
};

TEST(JitObjectStores, KeepBlobsByKeyInUnsignedWordOrder) {
  // Owners made elsewhere may be alive, so the counts are compared with this starting value; the
  // inner block ends the owner's life before the last check.
  const uint32_t owners = JitObjectOwner::LiveCount();
  {
    RecordingOwner owner;
    EXPECT_EQ(JitObjectOwner::LiveCount(), owners + 1);
    void* other = CreateObjectStore(&owner, 8, 2);
    EXPECT_EQ(owner.kept, nullptr);
    void* store = CreateObjectStore(&owner, 8, 1);
    EXPECT_EQ(owner.kept, store);

    const int a = 1, b = 2, c = 3;
    // Keys are two 32-bit words, 8 bytes as passed to CreateObjectStore. They differ in the second
    // word, where 0xFFFFFFFF must sort after 1; a signed comparison would read it as -1 and put it
    // first.
    const uint32_t low[] = {7, 1}, high[] = {7, 0xFFFFFFFF}, absent[] = {7, 2};
    StoreObjectBlob(store, &a, sizeof a, high);
    StoreObjectBlob(store, &b, sizeof b, low);
    StoreObjectBlob(store, &c, sizeof c, low);  // an equal key takes the new blob
    const auto& blobs = static_cast<JitObjectStore*>(store)->blobs;
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs.begin()->first[1], 1u);
    EXPECT_EQ(blobs.rbegin()->first[1], 0xFFFFFFFFu);
    // The store hands back the very pointer that it was given, not a copy of the bytes, so a blob
    // has to outlive its entry.
    EXPECT_EQ(LookupObjectBlob(store, low), &c);
    // The absent key {7, 2} lies between the two stored ones, so a search that stops at the next
    // greater key without testing for equality would wrongly answer &a.
    EXPECT_EQ(LookupObjectBlob(store, absent), nullptr);  // even with a greater key present
    RemoveObjectBlob(store, low);
    RemoveObjectBlob(store, absent);
    EXPECT_EQ(LookupObjectBlob(store, low), nullptr);
    EXPECT_EQ(LookupObjectBlob(store, high), &a);

    ReleaseObjectStore(other, &owner, 2);
    ReleaseObjectStore(store, &owner, 1);
    EXPECT_EQ(owner.kept, nullptr);
  }
  EXPECT_EQ(JitObjectOwner::LiveCount(), owners);
}

}  // namespace
}  // namespace vek::jit
