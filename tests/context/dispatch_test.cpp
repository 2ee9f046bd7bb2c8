#include <algorithm>
#include <iterator>
#include <random>
#include <thread>

#include "context/context_root.h"
#include "context/dispatch/dispatch_state.h"
#include "context/dispatch/extension_entries.h"
#include "context/dispatch/icd_handle.h"
#include "context/table/command.h"
#include "context/table/default_entries.h"
#include "context/thread_binding.h"
#include "platform/process.h"

namespace vek {

using context::DispatchPair;
using context::DispatchZone;
using context::EntryFunction;
using context::RuntimeCaller;
using context::Slot;

namespace {

/// The runtime's side of publication.
struct Runtime {
  context::RuntimeEntries entries{};
  int callbacks = 0;
  bool allowsDirectWrites = true;
  RuntimeCaller caller = RuntimeCaller::Application;
} gRuntime;

context::RuntimeEntries* ThreadEntries() { return gRuntime.allowsDirectWrites ? &gRuntime.entries : nullptr; }
RuntimeCaller Caller() { return gRuntime.caller; }

Slot gReached;
std::vector<double> gArguments;

/// Notes its slot and its numeric arguments, and returns 77.
template <Slot S, class Signature>
struct Probe;
template <Slot S, class R, class... A>
struct Probe<S, R(A...)> {
  static R call([[maybe_unused]] A... args) {
    gReached = S;
    if constexpr ((std::is_arithmetic_v<A> && ...)) gArguments = {static_cast<double>(args)...};
    if constexpr (std::is_integral_v<R>) return 77;
    return R();
  }
};

/// The parameter says whether the driver may write the runtime's table.
class Dispatch : public testing::TestWithParam<bool> {
 protected:
  Dispatch() {
    gRuntime = {.allowsDirectWrites = GetParam()};
    platform::RegisterModule(platform::kRuntimeModule, [](const char* name) {
      return name == std::string_view(context::kCallerExport) ? reinterpret_cast<void*>(Caller)
                                                              : reinterpret_cast<void*>(ThreadEntries);
    });
    handle.emplace().setProcTable = [](const context::ProcTable* table) {
      gRuntime.entries = table->entries;
      ++gRuntime.callbacks;
    };
    dispatch.useThreadSlotThunks(GetParam());
    dispatch.push(*base, DispatchZone::Lower);
    dispatch.attachToThread(&*handle);
  }

  std::optional<context::IcdContextHandle> handle;
  context::DispatchState dispatch;
  const context::Entries probes = context::MakeEntries<Probe>();
  context::DispatchTable* base = dispatch.createTable(context::DispatchTemplate(probes));
};
INSTANTIATE_TEST_SUITE_P(, Dispatch, testing::Bool());

TEST_P(Dispatch, RandomStackChangesMatchANaiveWalk) {
  constexpr Slot kSlots[] = {Slot::Begin, Slot::Vertex3f, Slot::Color4ub, Slot::Clear, Slot::BindBuffer};
  struct Table {
    context::DispatchTable* real;
    std::map<Slot, EntryFunction> model;
  };
  std::mt19937 random(7);
  const auto patch = [&](Table& table) {
    // Mostly immediate slots, so that both ways of publishing run. The functions are only compared, never called.
    const DispatchPair pair{kSlots[random() % (random() % 4 ? 3 : 5)], probes[random() % context::kSlotCount]};
    table.model[pair.slot] = pair.function;
    dispatch.patchTable(*table.real, {&pair, 1});
  };
  std::vector<Table> tables(5);
  for (Table& table : tables) table.real = dispatch.createTable({});
  std::vector<Table*> lower, upper;

  for (int step = 0; step < 5000; ++step) {
    // A runtime that lets its table be written may stop doing so, and must then be handed all of it.
    if (GetParam()) gRuntime.allowsDirectWrites = random() % 8 != 0;
    Table& table = tables[random() % tables.size()];
    const DispatchZone zone = random() % 2 ? DispatchZone::Lower : DispatchZone::Upper;
    std::vector<Table*>& layers = zone == DispatchZone::Lower ? lower : upper;
    switch (random() % 10) {
      case 0: patch(table); break;
      case 1:
        dispatch.destroyTable(table.real);
        std::erase(lower, &table);
        std::erase(upper, &table);
        table = {dispatch.createTable({})};
        patch(table);
        break;
      case 2:
        if (upper.empty()) break;
        ASSERT_TRUE(dispatch.replace(*upper.back()->real, *table.real));
        upper.back() = &table;
        break;
      case 3:
      case 4:
      case 5:
        dispatch.push(*table.real, zone);
        layers.push_back(&table);
        break;
      default: {
        // The topmost layer of the table goes, in whichever zone it lies.
        std::vector<Table*>& holder = std::ranges::find(upper, &table) != upper.end() ? upper : lower;
        const auto topmost = std::ranges::find(holder.rbegin(), holder.rend(), &table);
        ASSERT_EQ(dispatch.remove(*table.real), topmost != holder.rend());
        if (topmost != holder.rend()) holder.erase(std::next(topmost).base());
      }
    }

    for (const Slot slot : kSlots) {
      const size_t index = context::SlotIndex(slot);
      EntryFunction expected = probes[index];
      for (Table* layer : lower) expected = layer->model.contains(slot) ? layer->model[slot] : expected;
      ASSERT_EQ(dispatch.executeEntries()[index], expected) << step;
      for (Table* layer : upper) expected = layer->model.contains(slot) ? layer->model[slot] : expected;
      ASSERT_EQ(dispatch.currentEntries()[index], expected) << step;
      ASSERT_EQ((*context::tBinding.entries)[index], expected) << step;
      ASSERT_TRUE(index >= context::kRuntimeSlotCount || gRuntime.entries[index] == expected) << step;
    }
    // What the runtime is handed when the context is next made current.
    if (random() % 4 != 0) continue;
    context::DispatchState::settleCallingThread();
    for (const Slot slot : kSlots) {
      const size_t index = context::SlotIndex(slot);
      ASSERT_TRUE(index >= context::kRuntimeSlotCount || handle->procTable.entries[index] == gRuntime.entries[index])
          << step;
    }
  }
}

TEST_P(Dispatch, AStackChangeNeedsNoCallbackWhereTheRuntimeTableIsWritable) {
  const DispatchPair vertex[] = {context::MakePair<Slot::Vertex3f>([](float, float, float) {})};
  const DispatchPair clear[] = {context::MakePair<Slot::Clear>([](GLbitfield) {})};
  for (const std::span<const DispatchPair> pairs :
       {std::span<const DispatchPair>(vertex), std::span<const DispatchPair>(clear)}) {
    gRuntime.callbacks = 0;
    dispatch.push(*dispatch.createTable(pairs), DispatchZone::Upper);
    EXPECT_EQ(gRuntime.callbacks, GetParam() ? 0 : 1);
  }
  // The table that the runtime is handed when the context leaves the thread, or is next made current, holds both.
  context::DispatchState::detachThread();
  for (const Slot slot : {Slot::Vertex3f, Slot::Clear})
    EXPECT_EQ(handle->procTable.entries[context::SlotIndex(slot)], dispatch.currentEntries()[context::SlotIndex(slot)]);
}

template <class R, class... A>
Slot CallWithZeros(R (*function)(A...)) {
  gReached = Slot::NewList;
  if (function) function(A()...);
  return gReached;
}

TEST_P(Dispatch, EveryExtensionNameReachesItsSlot) {
  const auto check = [](const char* name, Slot expected, auto call) {
    EXPECT_EQ(call(context::FindExtensionProc(name)), expected) << name;
  };
  using Caller = Slot (*)(EntryFunction);
#define ALIAS(name, command)       \
  check("gl" #name, Slot::command, \
        Caller([](EntryFunction f) { return CallWithZeros(context::TypedEntry<Slot::command>(f)); }));
#define CMD(slot, name, ...) \
  if constexpr (slot >= context::kRuntimeSlotCount) ALIAS(name, name)
#include "context/table/aliases.def"
#include "context/table/commands.def"
  EXPECT_EQ(context::FindExtensionProc("glBegin"), nullptr);
  EXPECT_EQ(context::FindExtensionProc("glbindbuffer"), nullptr);

  context::TypedEntry<Slot::ColorFragmentOp3VEK>(context::FindExtensionProc("glColorFragmentOp3VEK"))(
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
  EXPECT_EQ(gArguments, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  context::TypedEntry<Slot::VertexAttrib3d>(context::FindExtensionProc("glVertexAttrib3dARB"))(5, 0.1, -1e300, 3);
  EXPECT_EQ(gArguments, (std::vector<double>{5, 0.1, -1e300, 3}));
  context::TypedEntry<Slot::SecondaryColor3b>(context::FindExtensionProc("glSecondaryColor3bEXT"))(-128, 0, 127);
  EXPECT_EQ(gArguments, (std::vector<double>{-128, 0, 127}));
}

TEST_P(Dispatch, AFetchedPointerFollowsTheCallingThread) {
  const auto isBuffer = context::TypedEntry<Slot::IsBuffer>(context::FindExtensionProc("glIsBuffer"));
  EXPECT_EQ(isBuffer(1), 77);
  std::thread([&] { EXPECT_EQ(isBuffer(1), GL_FALSE); }).join();

  context::DispatchState other;
  const DispatchPair identity[] = {context::MakePair<Slot::IsBuffer>([](GLuint name) { return GLboolean(name); })};
  other.attachToThread(nullptr);
  other.push(*other.createTable(identity), DispatchZone::Upper);
  EXPECT_EQ(isBuffer(5), 5);

  // Behind a front table the stack goes on changing, unseen by the application.
  dispatch.attachToThread(&*handle);
  dispatch.installFrontTable(*dispatch.createTable(context::DispatchTemplate(context::kDefaultEntries)));
  gRuntime.callbacks = 0;
  dispatch.push(*dispatch.createTable(identity), DispatchZone::Upper);
  EXPECT_EQ(isBuffer(5), GL_FALSE);
  EXPECT_EQ(context::Call<Slot::IsBuffer>(dispatch.currentEntries(), 5), 5);
  EXPECT_EQ(gRuntime.callbacks, 0);
  dispatch.removeFrontTable();
  EXPECT_EQ(isBuffer(5), 5);
}

TEST_P(Dispatch, TheRuntimesOwnFinishAndFlushAreDropped) {
  context::ContextRoot root;
  root.icdHandle = &*handle;
  const context::ScopedCurrentContext current(&root);
  const auto reaches = [](Slot slot, RuntimeCaller caller) {
    gRuntime.caller = caller;
    return CallWithZeros(gRuntime.entries[SlotIndex(slot)]) == slot;
  };
  EXPECT_TRUE(reaches(Slot::Finish, RuntimeCaller::Application));
  EXPECT_TRUE(reaches(Slot::Flush, RuntimeCaller::Application));
  EXPECT_FALSE(reaches(Slot::Finish, RuntimeCaller::Swap));
  EXPECT_FALSE(reaches(Slot::Flush, RuntimeCaller::ProcLookup));

  handle->wrapFinish = false;
  dispatch.attachToThread(&*handle);
  EXPECT_TRUE(reaches(Slot::Finish, RuntimeCaller::Swap));
}

}  // namespace
}  // namespace vek
