/*
 * Checks how object names are handed out, how long the objects behind them live, and which threads
 * a share group's lock keeps apart. NameTable is tried by itself first. The later tests go through
 * Context, whose ObjectNamespace creates Objects that report their end to a Fate the test still
 * holds. Contexts share objects once one joins another, and a NamespaceSection holds the group's
 * lock for its own lifetime, which the tests cut short with std::optional.
 */
#include <atomic>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "context/context_links.h"
#include "context/names/object_namespace.h"
#include "support/own_process.h"

namespace vek {

using context::ContextLinks;
using context::NamespaceSection;
using context::ObjectKind;

namespace {

TEST(NameTable, HandsNamesOutUpwardThenFromHolesThenBeyondTheLimit) {
  context::NameTable table(8);
  EXPECT_EQ(table.generateRange(3), 1u);
  table.remove(2);
  table.assign(5, nullptr);
  table.assign(9, nullptr);
  // Names 1, 3, 5 and 9 are taken here. Below the limit of 8 the table goes on from 5 to 6 and 7,
  // then fills the holes 2 and 4, then takes the lowest free names from 8 on, stepping over 9 to
  // 10.
  for (const uint32_t expected : {6, 7, 2, 4, 8, 10}) EXPECT_EQ(table.generate(), expected);

  table.remove(7);
  table.remove(8);
  table.assign(13, nullptr);
  // A range must be unbroken: 7 and 8 are free, as are 11 and 12, but three in a row begin only
  // after 13. The single names asked for next still fill those gaps.
  EXPECT_EQ(table.generateRange(3), 14u);
  for (const uint32_t expected : {7, 8, 11}) EXPECT_EQ(table.generate(), expected);

  table.assign(UINT32_MAX, nullptr);
  // Zero means failure, and a failed request takes no names: from 16 on the list holds just the
  // end of the last range and UINT32_MAX.
  EXPECT_EQ(table.generateRange(INT32_MAX), 0u);
  EXPECT_EQ(table.namesInUse(16), (std::vector<uint32_t>{16, UINT32_MAX}));
}

TEST(NameTable, RandomUseMatchesASet) {
  std::mt19937 random(3);
  context::NameTable table(32);
  std::set<uint32_t> model;
  for (int step = 0; step < 4000; ++step) {
    // Names up to 96 fall on both sides of the limit of 32. Six steps in eight remove, which keeps
    // opening holes for generateRange.
    const uint32_t name = 1 + random() % 96;
    if (step % 8 == 0) {
      const uint32_t count = 1 + random() % 4;
      const uint32_t first = table.generateRange(count);
      ASSERT_NE(first, 0u);
      for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(model.insert(first + i).second) << step;
    } else if (step % 8 == 1) {
      table.assign(name, nullptr);
      model.insert(name);
    } else {
      table.remove(name);
      model.erase(name);
    }
    ASSERT_EQ(table.namesInUse(), std::vector<uint32_t>(model.begin(), model.end())) << step;
  }
}

// links stands first because names is built from it; members are destroyed in reverse, so links
// also outlives names.
struct Context {
  ContextLinks links;
  context::ObjectNamespace names{links};
};

struct Fate {
  const ContextLinks* releasedBy = nullptr;
  bool destroyed = false;
};

struct Object : context::GLObjectHeader {
  static constexpr ObjectKind kKind = ObjectKind::Texture;
  explicit Object(Fate& fate) : fate(fate) {}
  ~Object() override { fate.destroyed = true; }
  void releaseStorage(const ContextLinks& context) override { fate.releasedBy = &context; }
  Fate& fate;
};

TEST(ObjectNamespace, ADeletedObjectLivesUntilItsLastBindingGoes) {
  Fate fate, glslFate;
  Context context;
  context::ObjectRef<Object> binding = &context.names.lookupOrCreate<Object>(5, fate);
  context.names.deleteName(ObjectKind::Texture, 5);
  EXPECT_FALSE(context.names.table(ObjectKind::Texture).isInUse(5));
  EXPECT_FALSE(fate.destroyed);
  binding.reset();
  EXPECT_TRUE(fate.destroyed);
  EXPECT_EQ(fate.releasedBy, &context.links);

  binding = &context.names.lookupOrCreate<Object>(ObjectKind::GlslShader, 1, glslFate);
  EXPECT_FALSE(context.names.isObjectName(ObjectKind::GlslProgram, 1));
  // The name holds through both marks while the binding lives, so a second mark must not give up a
  // reference again.
  binding->markDeleted();
  binding->markDeleted();
  EXPECT_TRUE(context.names.isObjectName(ObjectKind::GlslShader, 1));
  binding.reset();
  EXPECT_TRUE(glslFate.destroyed);
  EXPECT_FALSE(context.names.table(ObjectKind::GlslProgram).isInUse(1));
}

TEST(ObjectNamespace, SharedObjectsGoWithTheLastContext) {
  Fate named, unnamed, outliving;
  Context source, joining;
  source.names.lookupOrCreate<Object>(1, named);
  context::ObjectRef<Object> outside = &source.names.lookupOrCreate<Object>(5000, outliving);
  context::ObjectRef<Object> own = joining.names.createUnnamed<Object>(ObjectKind::Texture, unnamed);
  EXPECT_TRUE(source.names.hasNonInitialTables());
  EXPECT_FALSE(joining.names.hasNonInitialTables());

  joining.names.join(source.names);
  // joining still shares the objects, so this must release nothing. The last context of the group
  // does it, and is the one that releasedBy records.
  source.names.releaseUnsharedObjects();
  source.names.leave();
  EXPECT_NE(joining.names.lookup<Object>(1), nullptr);
  EXPECT_EQ(unnamed.releasedBy, nullptr);

  joining.names.releaseUnsharedObjects();
  EXPECT_TRUE(named.destroyed);
  joining.names.leave();
  // Storage is released with the last context even where a reference such as outside remains; the
  // object itself waits for that reference.
  for (const Fate* fate : {&named, &unnamed, &outliving}) EXPECT_EQ(fate->releasedBy, &joining.links);
  outside.reset();
  EXPECT_TRUE(outliving.destroyed);
}

TEST(ObjectLock, ASecondThreadTurnsLockingOn) {
  // Locking stays on for the rest of the process once an earlier test has turned it on.
  if (context::IsMultiContextMode() && test::SharesItsProcess()) return test::RunInOwnProcess();
  Context first, second;
  second.names.join(first.names);
  context::NoteBindingThread();
  context::NoteBindingThread();
  EXPECT_FALSE(context::IsMultiContextMode());

  // A plain int, so reaching 40000, two threads times 20000 rounds, depends on the sections
  // shutting each other out.
  int unguarded = 0;
  Fate fate;
  const auto churn = [&](Context& context) {
    context::NoteBindingThread();
    for (uint32_t i = 0; i < 20000; ++i) {
      const NamespaceSection section(context.names);
      // Declared after section, so the reference is dropped while the lock is still held.
      const context::ObjectRef<Object> binding = &context.names.lookupOrCreate<Object>(1 + i % 3, fate);
      context.names.deleteName(ObjectKind::Texture, 1 + i % 2);
      ++unguarded;
    }
  };
  std::thread other(churn, std::ref(second));
  churn(first);
  other.join();
  // The rounds delete names 1 and 2 but not 3. The objects refer to fate, which is destroyed
  // before the contexts, so they must be gone by then.
  first.names.deleteName(ObjectKind::Texture, 3);
  first.names.deleteName(ObjectKind::Texture, 2);
  first.names.deleteName(ObjectKind::Texture, 1);
  EXPECT_TRUE(context::IsMultiContextMode());
  EXPECT_EQ(unguarded, 40000);
}

// A thread that lets the lock go and asks for it again at once comes after one that was waiting.
TEST(ObjectLock, IsGivenInTheOrderAskedFor) {
  Context first, second;
  second.names.join(first.names);
  context::EnterMultiContextMode();
  std::vector<const Context*> order;
  std::optional<NamespaceSection> holding(std::in_place, first.names);
  std::thread waiting([&] {
    const NamespaceSection section(second.names);
    order.push_back(&second);
  });
  while (context::ThreadsWaitingForObjectLock(first.names) == 0) std::this_thread::yield();
  // The other thread is known to be waiting by now. Asking again right after this must queue
  // behind it, so &second is pushed first; the lock itself guards order.
  holding.reset();
  {
    const NamespaceSection again(first.names);
    order.push_back(&first);
  }
  waiting.join();
  EXPECT_EQ(order, (std::vector<const Context*>{&second, &first}));
}

/// How many of `count` sections of `names` another thread goes through before `letGo` runs, which is as soon as the
/// thread has gone through them all or waits for the lock.
template <class LetGo>
int SectionsPassedBefore(LetGo letGo, context::ObjectNamespace& names, int count) {
  std::atomic<int> passed = 0;
  std::thread other([&] {
    for (int i = 0; i < count; ++i) {
      const NamespaceSection section(names);
      ++passed;
    }
  });
  while (passed < count && context::ThreadsWaitingForObjectLock(names) == 0) std::this_thread::yield();
  // Read before letGo, since a waiting thread moves on as soon as the lock is free. letGo must
  // give up what blocks the thread, or the join below would not return.
  const int before = passed;
  letGo();
  other.join();
  return before;
}

TEST(ObjectLock, ThreadsWaitOnlyForSectionsOfTheirOwnShareGroup) {
  Context first, second, joined;
  joined.names.join(second.names);
  context::EnterMultiContextMode();
  constexpr int kSections = 1000;
  std::optional<NamespaceSection> outer, inner;
  const auto letGo = [&] {
    inner.reset();
    outer.reset();
  };

  outer.emplace(first.names);
  EXPECT_EQ(SectionsPassedBefore(letGo, second.names, kSections), kSections) << "a context that shares nothing";
  outer.emplace(joined.names);
  EXPECT_EQ(SectionsPassedBefore(letGo, second.names, kSections), 0) << "a context of the same group";
  // The section entered last belongs to the group that the other thread wants, so an outer section
  // of a different group must not hide it.
  outer.emplace(first.names);
  inner.emplace(joined.names);
  EXPECT_EQ(SectionsPassedBefore(letGo, second.names, kSections), 0) << "a section nested in another group's";
}

// As an eviction does, which may come from a context that shares nothing with the texture's.
TEST(ObjectLock, AThreadOfAnotherGroupReachesIntoAnObjectOnlyWhenItsGroupIsFree) {
  Context mine, theirs;
  context::EnterMultiContextMode();
  Fate fate;
  const context::ObjectRef<Object> object = &theirs.names.lookupOrCreate<Object>(1, fate);
  std::optional<NamespaceSection> own(std::in_place, mine.names), reaching;
  const auto letGo = [&] {
    reaching.reset();
    own.reset();
  };

  std::atomic<bool> inside = false, done = false;
  std::thread user([&] {
    const NamespaceSection section(theirs.names);
    inside = true;
    while (!done) std::this_thread::yield();
  });
  while (!inside) std::this_thread::yield();
  // own is held here while the other thread sits in the second group, so the attempt has to fail
  // at once instead of waiting.
  EXPECT_FALSE(NamespaceSection(object->groupLock(), std::try_to_lock).entered()) << "while a thread of theirs is in";
  done = true;
  user.join();

  reaching.emplace(object->groupLock(), std::try_to_lock);
  EXPECT_TRUE(reaching->entered());
  EXPECT_EQ(SectionsPassedBefore(letGo, theirs.names, 1000), 0) << "their threads wait meanwhile";
}

// It keeps the stores that it gave up, which those that joined it still use.
TEST(ObjectLock, ContextsThatJoinedOneThatJoinsAnotherGroupFollowIt) {
  Context early, late, source, apart;
  early.names.join(late.names);
  late.names.join(source.names);
  // Groups are compared by the address of their lock. early joined before late moved on, so it has
  // to be carried along.
  EXPECT_EQ(&early.names.groupLock(), &source.names.groupLock());
  EXPECT_EQ(&late.names.groupLock(), &source.names.groupLock());
  EXPECT_NE(&apart.names.groupLock(), &source.names.groupLock());
}

}  // namespace
}  // namespace vek
