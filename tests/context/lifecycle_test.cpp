#include "context/driver_context.h"
#include "context/names/object_lock.h"
#include "headless.h"
#include "platform/fixed_slots.h"

namespace vek::test {
namespace {

using Lifecycle = Headless;
using enum Slot;

TEST_F(Lifecycle, EachFormFindsItsOwnContext) {
  ContextRoot& fixed = create();
  ContextRoot& threadSlot = create();
  EXPECT_EQ(fixed.driver->form, EntryForm::FixedContext);
  EXPECT_EQ(threadSlot.driver->form, EntryForm::ThreadSlot);

  Use(fixed);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 7);
  Use(threadSlot);
  EXPECT_FALSE(Gl<IsBuffer>(7));
  Use(fixed);
  EXPECT_TRUE(Gl<IsBuffer>(7));

  destroy(fixed);
  EXPECT_EQ(CurrentContextRoot(), nullptr);
  EXPECT_FALSE(Gl<IsBuffer>(7));
  EXPECT_EQ(create().driver->form, EntryForm::FixedContext);
}

struct RefusedSlots : Headless {
  RefusedSlots() { platform::RefuseFixedTlsSlots(true); }
};

TEST_F(RefusedSlots, LeaveTheWindowContextForm) {
  CurrentSettings.NoFixedContext = true;
  EXPECT_EQ(Use(create()).driver->form, EntryForm::WindowContext);
  Gl<BindBuffer>(GL_TEXTURE_2D, 1);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_ENUM});
}

TEST_F(Lifecycle, OtherContextsComeAndGoWithoutDisturbingTheCurrentOne) {
  ContextRoot& current = Use(create());
  destroy(create());
  EXPECT_EQ(CurrentContextRoot(), &current);
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 1);
  EXPECT_TRUE(Gl<IsBuffer>(1));

  // Without a surface every command is ignored, until there is one again.
  MakeCurrentCore(&current, nullptr, nullptr, nullptr);
  EXPECT_FALSE(Gl<IsBuffer>(1));
  Use(current);
  EXPECT_TRUE(Gl<IsBuffer>(1));
}

TEST_F(Lifecycle, SharedObjectsOutliveTheContextThatMadeThem) {
  ContextRoot& source = Use(create());
  ContextRoot& joining = create();
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 3);
  Gl<BufferData>(GL_ARRAY_BUFFER, 4, nullptr, GL_STREAM_DRAW);
  std::memcpy(Gl<MapBuffer>(GL_ARRAY_BUFFER, GL_WRITE_ONLY), "abc", 4);
  Gl<UnmapBuffer>(GL_ARRAY_BUFFER);

  EXPECT_FALSE(ShareListsCore(source, joining)) << "the joining context has used names";
  EXPECT_TRUE(ShareListsCore(joining, source));
  EXPECT_TRUE(ShareListsCore(joining, source));
  destroy(source);

  Use(joining);
  char text[4] = {};
  Gl<BindBuffer>(GL_ARRAY_BUFFER, 3);
  Gl<GetBufferSubData>(GL_ARRAY_BUFFER, 0, 4, text);
  EXPECT_STREQ(text, "abc");
  EXPECT_FALSE(IsMultiContextMode()) << "while one thread draws, no section takes the object lock";
}

}  // namespace
}  // namespace vek::test
