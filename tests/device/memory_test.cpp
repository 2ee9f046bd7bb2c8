#include <memory>
#include <optional>
#include <random>
#include <set>

#include "device/memory/range_arena.h"
#include "device/memory/temp_surface_cache.h"
#include "device/resource/stream_buffer.h"
#include "device_fixture.h"

namespace vek {

using device::GpuBufferPtr;
using device::GpuHeap;
using device::GpuSurfaceRef;
using device::HwRenderState;
using device::MapMode;
using device::ResourceKind;
using device::UsageClass;
using device::ViewMode;

namespace {

using Memory = DeviceTest;

TEST(RangeArena, NeverOverlapsAndFindsWhateverFits) {
  constexpr uint32_t kCapacity = 512;
  device::RangeArena arena(kCapacity);
  std::vector<bool> used(kCapacity);
  std::vector<std::pair<uint32_t, uint32_t>> live;
  std::mt19937 random(1);
  for (int step = 0; step < 3000; ++step) {
    uint32_t largest = 0, run = 0;
    for (const bool taken : used) largest = std::max(largest, run = taken ? 0 : run + 1);
    ASSERT_EQ(arena.largestFree(), largest);

    if (!live.empty() && random() % 2) {
      std::swap(live[random() % live.size()], live.back());
      arena.free(live.back().first, live.back().second);
      std::fill_n(used.begin() + live.back().first, live.back().second, false);
      live.pop_back();
      continue;
    }
    const uint32_t size = 1 + random() % 60;
    const auto offset = arena.allocate(size);
    ASSERT_EQ(offset.has_value(), size <= largest);
    if (!offset) continue;
    for (uint32_t byte = *offset; byte < *offset + size; ++byte) ASSERT_FALSE(used.at(byte));
    std::fill_n(used.begin() + *offset, size, true);
    live.emplace_back(*offset, size);
  }
}

TEST(ByteRanges, OnlyWhatWasWrittenIsMissing) {
  using Ranges = std::vector<device::ByteRanges::Range>;
  device::ByteRanges current;
  current.add({0, 100});
  current.remove({40, 60});
  current.add({120, 130});
  EXPECT_EQ(current.missing({10, 200}), (Ranges{{40, 60}, {100, 120}, {130, 200}}));
  current.add({30, 125});
  EXPECT_EQ(current.missing({0, 130}), Ranges());
}

TEST_F(Memory, RetiredStorageIsNotReusedBeforeItsFence) {
  kernel.deferExecution(true);
  GpuHeap heap(*device, {.blockSize = 1024, .persistentMap = true});
  const GpuBufferPtr anchor = heap.allocate(*context, UsageClass::System, 1);
  GpuBufferPtr first = heap.allocate(*context, UsageClass::System, 700);
  const std::byte* place = first->map(*context, MapMode::Persistent);
  EXPECT_EQ(place, anchor->map(*context, MapMode::Persistent) + 256);
  device::RetireGpuBuffer(*context, std::move(first));

  const GpuBufferPtr second = heap.allocate(*context, UsageClass::System, 1024);
  EXPECT_NE(&second->resource(), &anchor->resource());
  context->finish();
  EXPECT_EQ(heap.allocate(*context, UsageClass::System, 700)->map(*context, MapMode::Persistent), place);
  EXPECT_FALSE(heap.allocate(*context, UsageClass::Client, 16));
}

// Storage that one context retires while a second context of the device records: a heap of small blocks whose
// first byte stays taken, so that storage given back is found again at its own place.
class RetiredStorage : public Memory {
 protected:
  void SetUp() override {
    Memory::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    kernel.deferExecution(true);
    heap.emplace(*device, device::GpuHeapOptions{.blockSize = 1024, .persistentMap = true});
    anchor = heap->allocate(*context, UsageClass::System, 1);
    other = device::CreateHwContext(*device, nullptr);
    otherState = std::make_unique<HwRenderState>(*other);
    other->bindRenderState(otherState.get());
  }

  void TearDown() override {
    if (other) other->bindRenderState(nullptr);
    otherState.reset();
    other.reset();
    anchor = nullptr;
    heap.reset();
    Memory::TearDown();
  }

  std::optional<GpuHeap> heap;
  GpuBufferPtr anchor;
  std::unique_ptr<device::HwContext> other;
  std::unique_ptr<HwRenderState> otherState;
};

// Another context that has recorded since it last submitted may name the range in a stream that it has not sent, so
// the range waits for that context's next submission as well as for the fence of the one that retired it.
TEST_F(RetiredStorage, RetiredStorageWaitsForEveryContextThatIsRecording) {
  GpuBufferPtr first = heap->allocate(*context, UsageClass::System, 700);
  const std::byte* place = first->map(*context, MapMode::Persistent);

  device::RetireGpuBuffer(*context, std::move(first));
  context->finish();
  GpuBufferPtr meanwhile = heap->allocate(*context, UsageClass::System, 700);
  const std::byte* elsewhere = meanwhile->map(*context, MapMode::Persistent);
  EXPECT_NE(elsewhere, place);
  other->finish();
  const GpuBufferPtr again = heap->allocate(*context, UsageClass::System, 700);
  EXPECT_EQ(again->map(*context, MapMode::Persistent), place);

  // Once it has sent all that it recorded, it holds nothing back.
  device::RetireGpuBuffer(*context, std::move(meanwhile));
  context->finish();
  EXPECT_EQ(heap->allocate(*context, UsageClass::System, 700)->map(*context, MapMode::Persistent), elsewhere);
}

// A context that records again after a submission may again name the range in a stream not yet sent: marking it
// after the submission cleared its mark counts, however often it was marked before.
TEST_F(RetiredStorage, AContextThatRecordsAgainAfterASubmissionKeepsRetiredStorageBackAgain) {
  GpuBufferPtr first = heap->allocate(*context, UsageClass::System, 700);
  const std::byte* place = first->map(*context, MapMode::Persistent);
  for (int i = 0; i < 3; ++i) other->kernelContext().markActive();
  other->finish();
  other->kernelContext().markActive();

  context->kernelContext().markActive();
  device::RetireGpuBuffer(*context, std::move(first));
  context->finish();
  GpuBufferPtr meanwhile = heap->allocate(*context, UsageClass::System, 700);
  EXPECT_NE(meanwhile->map(*context, MapMode::Persistent), place);
  other->finish();
  EXPECT_EQ(heap->allocate(*context, UsageClass::System, 700)->map(*context, MapMode::Persistent), place);
}

// A thread that only lets go of retired storage through its context records nothing by that, so the context, which
// has sent all that it recorded, keeps back nothing that another thread retires afterwards.
TEST_F(RetiredStorage, AContextThatOnlyFreesRetiredStorageKeepsNothingBack) {
  GpuBufferPtr first = heap->allocate(*context, UsageClass::System, 700);
  const std::byte* place = first->map(*context, MapMode::Persistent);
  other->finish();

  device->sharedHeap().freeDeferredStorage(*other);
  context->kernelContext().markActive();
  device::RetireGpuBuffer(*context, std::move(first));
  context->finish();
  EXPECT_EQ(heap->allocate(*context, UsageClass::System, 700)->map(*context, MapMode::Persistent), place);
}

// A draw that another context is in the middle of keeps, past the streams that it sends part-way, only the storage
// that it has looked up; what it names goes as soon as the draw ends, not at whatever the context sends next.
TEST_F(RetiredStorage, AHeldDrawKeepsOnlyTheRetiredStorageThatItNames) {
  GpuBufferPtr named = heap->allocate(*context, UsageClass::System, 256);
  GpuBufferPtr unnamed = heap->allocate(*context, UsageClass::System, 512);
  const std::byte* namedPlace = named->map(*context, MapMode::Persistent);
  const std::byte* unnamedPlace = unnamed->map(*context, MapMode::Persistent);

  std::vector<GpuBufferPtr> taken;
  const auto placeOfNext = [&](uint64_t size) {
    taken.push_back(heap->allocate(*context, UsageClass::System, size));
    return taken.back()->map(*context, MapMode::Persistent);
  };
  {
    const device::SubmissionWaitHold drawing(*other);
    const device::GpuBufferStorage* const reads[] = {named.get()};
    other->kernelContext().nameHeldStorage(reads);
    // As on the thread of the context that gives the storage up.
    context->kernelContext().markActive();
    device::RetireGpuBuffer(*context, std::move(named));
    device::RetireGpuBuffer(*context, std::move(unnamed));
    other->flush();
    context->finish();
    EXPECT_EQ(placeOfNext(512), unnamedPlace);
    EXPECT_NE(placeOfNext(256), namedPlace);
    placeOfNext(768);  // The rest of the block that took it.
  }
  context->finish();
  EXPECT_EQ(placeOfNext(256), namedPlace);
}

TEST_F(Memory, AStreamThatTakesAWholeBlockForEachDrawFindsItAgain) {
  GpuHeap heap(*device, {.blockSize = 1024, .persistentMap = true});
  const auto streamDraws = [&](uint64_t size) {
    const uint64_t made = kernel.counter("allocationsMade");
    for (int draw = 0; draw < 4; ++draw) {
      device::RetireGpuBuffer(*context, heap.allocate(*context, UsageClass::System, size));
      context->flush();
    }
    return kernel.counter("allocationsMade") - made;
  };
  EXPECT_EQ(streamDraws(1000), 1u);
  EXPECT_EQ(streamDraws(3000), 1u);
  // A pool does not hold on to a block many times the standard size.
  EXPECT_EQ(streamDraws(20000), 4u);
  heap.empty(*context);
}

struct Texture final : device::SurfaceEvictor {
  uint64_t evict(device::HwContext&) override { return std::exchange(surface, nullptr)->resource->storageSize(); }
  Ref<device::EvictableGpuSurface> surface;
};

TEST_F(Memory, TheLeastRecentlyUsedSurfacesOfLowPriorityAreEvicted) {
  kernel.setMemoryBudget({.videoBytes = 9 << 19});
  const device::GpuSurfaceDesc kOneMegabyte{
      .width = 512, .height = 512, .kind = ResourceKind::Texture2D, .usage = UsageClass::Video};
  std::array<Texture, 6> textures;
  const auto load = [&](size_t index, float priority) {
    textures[index].surface = device::AllocGpuSurfaceWithRetry(*context, kOneMegabyte, &textures[index], priority);
  };
  const auto resident = [&] {
    std::string marks;
    for (const Texture& texture : textures) marks += texture.surface ? 'x' : '-';
    return marks;
  };
  for (size_t index = 0; index < 4; ++index) load(index, index == 1 ? 1.0f : 0.5f);
  textures[0].surface->markUsed();
  load(4, 0.5f);
  EXPECT_EQ(resident(), "xx-xx-");
  load(5, 0.25f);
  EXPECT_EQ(resident(), "xx-xx-");

  device::GpuSurfaceDesc impossible = kOneMegabyte;
  impossible.width = impossible.height = 8192;
  EXPECT_FALSE(AllocGpuSurfaceEvicting(*context, impossible));
}

TEST_F(Memory, ViewsShowTheirPartAndKeepItAlive) {
  GpuSurfaceRef cube = device::CreateGpuSurface(
      *context,
      {.width = 100, .height = 100, .kind = ResourceKind::TextureCube, .usage = UsageClass::Video, .mipmapped = true});
  ASSERT_EQ(cube->levelCount, 8u);
  const hw::SurfaceDescription whole = cube->resource->description();
  const auto view = [&](const GpuSurfaceRef& source, ViewMode mode, uint32_t argument) {
    return device::CreateGpuSurfaceView(*context, *source, mode, argument);
  };

  const GpuSurfaceRef levelFirst = view(view(view(cube, ViewMode::Level, 1), ViewMode::Level, 3), ViewMode::Slice, 2);
  const GpuSurfaceRef faceFirst = view(view(cube, ViewMode::Slice, 2), ViewMode::Level, 3);
  EXPECT_FALSE(view(cube, ViewMode::Slice, 6));
  EXPECT_FALSE(view(cube, ViewMode::Level, 8));
  EXPECT_FALSE(view(cube, ViewMode::Format, static_cast<uint32_t>(SurfaceFormat::Rgba16)));
  EXPECT_EQ(view(cube, ViewMode::Format, static_cast<uint32_t>(SurfaceFormat::Bgra8))->format, SurfaceFormat::Bgra8);
  EXPECT_FALSE(
      CreateGpuSurfaceLike(*context, *cube->resource, cube->resource->storageSize() - 256, {.width = 64, .height = 2}));

  cube.reset();
  for (const GpuSurfaceRef& part : {levelFirst, faceFirst}) {
    EXPECT_EQ(part->width, 12u);
    EXPECT_EQ(part->resource->description().memory.offset, whole.levels[3].offset + 2 * whole.levels[3].sliceBytes);
    EXPECT_TRUE(part->resource->getStorage());
  }
}

TEST_F(Memory, TemporarySurfacesNeverShareBytesThatTheGpuMayRead) {
  kernel.deferExecution(true);
  device::TempSurfaceCache cache(*context);
  EXPECT_FALSE(cache.subAllocate(cache.capacity() + 1));
  std::set<const std::byte*> places;
  for (uint32_t made = 0; made < 3 * cache.capacity(); made += 64 * 16 * 4) {
    const GpuSurfaceRef surface =
        cache.getCachedTempSurface({.width = 64, .height = 16, .kind = ResourceKind::Texture2D});
    ASSERT_TRUE(surface);
    EXPECT_EQ(device::ResourceMapping(*context, *surface->resource, MapMode::Discard).data(), cache.lastCpuAddress());
    EXPECT_TRUE(places.insert(cache.lastCpuAddress()).second);
  }
}

TEST_F(Memory, AnUploadThatCannotBeDoneSaysSo) {
  const Ref<device::HwResource> texture =
      device::CreateHwResource(*context, {.kind = ResourceKind::Texture2D}, SurfaceFormat::Rgba8, {8, 8});
  const uint32_t texels[4] = {};
  const auto upload = [&](uint32_t height, uint32_t level) {
    return device::UploadToHwResource(
        *context, *texture,
        {.data = texels, .format = SurfaceFormat::Rgba8, .width = 2, .height = height, .level = level});
  };
  EXPECT_EQ(upload(1, 0), device::ResourceResult::Ok);
  EXPECT_EQ(upload(1, 1), device::ResourceResult::Unsupported);
  EXPECT_EQ(upload(2, 0), device::ResourceResult::Unsupported);
}

}  // namespace
}  // namespace vek
