/*
 * Follows the buffers of a display list to GPU memory and back out of the count. The fixture
 * compiles a list, hangs two buffers on it by hand and marks them as pending; CallList then has to
 * upload them once, or give up once if there is no memory.
 */
#include <cstring>

#include "context/names/object_namespace.h"
#include "device/hw_context.h"
#include "device/memory/gpu_heap.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"
#include "support/state_context.h"

namespace vek::test {

using gl::DisplayList;

namespace {

using enum context::Slot;

/// A list with the buffers that the optimisation of a finished list gives it.
class ListBuffers : public StateContext {
 protected:
  DisplayList& compileWithBuffers() {
    Gl<NewList>(1, GL_COMPILE);
    Gl<Translatef>(1, 0, 0);
    Gl<EndList>();
    const context::NamespaceSection section(*root->names);
    DisplayList& list = *root->names->lookup<DisplayList>(1);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = std::byte(i);
    std::memcpy(list.newBuffer(list.vertexBuffers, vertices.size())->data, vertices.data(), vertices.size());
    std::memcpy(list.newBuffer(list.indexBuffers, 10)->data, vertices.data(), 10);
    // Without this mark the next call would have no upload to do.
    list.uploadPending = true;
    return list;
  }

  int64_t uploadedBytes() const { return root->driver->lists->counters.uploadedBytes.value(); }

  std::array<std::byte, 100> vertices{};
};

TEST_F(ListBuffers, GoToTheGpuAtTheFirstCallAndAreCountedUntilTheListGoes) {
  DisplayList* list = &compileWithBuffers();
  Gl<CallList>(1);
  ASSERT_TRUE(list->uploaded);
  // 100 vertex bytes and 10 index bytes.
  EXPECT_EQ(uploadedBytes(), 110);
  device::GpuBufferStorage& storage = *list->vertexBuffers.head->memory;
  const std::byte* copy = storage.map(*root->hw, device::MapMode::Read);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, vertices.data(), vertices.size()), 0);
  storage.unmap(*root->hw);

  Gl<CallList>(1);
  EXPECT_EQ(uploadedBytes(), 110);
  // Ends the life of the list, so neither list nor storage may be used below.
  Gl<DeleteLists>(1, 1);
  EXPECT_EQ(uploadedBytes(), 0);
}

TEST_F(ListBuffers, StayInTheListWhenTheGpuHasNoRoomForThem) {
  DisplayList* list = &compileWithBuffers();
  kernel::KernelDriver::Instance().setMemoryBudget({.videoBytes = 0, .systemBytes = 0});
  Gl<CallList>(1);
  // The budget is back before the second call, so a retry would succeed and show up in the checks
  // below.
  kernel::KernelDriver::Instance().setMemoryBudget({});
  EXPECT_FALSE(list->uploaded || list->uploadPending);
  EXPECT_EQ(list->vertexBuffers.head->memory, nullptr);
  EXPECT_EQ(uploadedBytes(), 0);
  // No second try.
  Gl<CallList>(1);
  EXPECT_FALSE(list->uploaded);
  EXPECT_EQ(Gl<GetError>(), GLenum{GL_NO_ERROR});
}

}  // namespace
}  // namespace vek::test
