/*
 * Drives the framebuffer object commands on a real context that has no surface, and checks the
 * reported status, the GL error and, in two tests, the draw block that stops drawing to an
 * incomplete framebuffer. The fixture binds framebuffer 1 before each test, and `Attach` adds
 * renderbuffers to whichever framebuffer is bound. Bindings carry over from step to step, so the
 * order of binds, attachments and storage calls is part of what is tested.
 */
#include "gl/driver_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "headless.h"

namespace vek::test {
namespace {

using enum context::Slot;

constexpr GLenum kColor0 = GL_COLOR_ATTACHMENT0_EXT;
constexpr GLenum kColor1 = GL_COLOR_ATTACHMENT1_EXT;
constexpr GLenum kDepth = GL_DEPTH_ATTACHMENT_EXT;
constexpr GLenum kStencil = GL_STENCIL_ATTACHMENT_EXT;
constexpr GLenum kComplete = GL_FRAMEBUFFER_COMPLETE_EXT;

struct Image {
  GLenum point;
  GLenum format;
  int size = 32;
  // Zero asks for ordinary single-sample storage, even though `Attach` always uses the multisample
  // command.
  int samples = 0;
};

struct FramebufferObjects : Headless {
  void SetUp() override {
    Headless::SetUp();
    // Borrowed: the fixture's context list keeps the context alive until `TearDown` destroys it.
    // `create` needs the device that the base `SetUp` opens.
    context = Use(create()).driver;
    // Framebuffer 0 takes no attachments, so a named one has to be bound before `Attach` is
    // called.
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  }

  /// Leaves the new renderbuffer bound.
  static GLuint Attach(const Image& image) {
    GLuint name = 0;
    Gl<GenRenderbuffersEXT>(1, &name);
    Gl<BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, name);
    // Errors are left pending here, so that a caller can expect one from an attachment that is
    // meant to be refused.
    Gl<RenderbufferStorageMultisampleEXT>(GL_RENDERBUFFER_EXT, image.samples, image.format, image.size, image.size);
    Gl<FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, image.point, GL_RENDERBUFFER_EXT, name);
    return name;
  }
  static GLenum Status(GLenum target = GL_FRAMEBUFFER_EXT) { return Gl<CheckFramebufferStatusEXT>(target); }
  static GLint RenderbufferParameter(GLenum name) {
    // No size or sample count is negative, so a query that writes nothing cannot pass for a real
    // answer.
    GLint value = -2;
    Gl<GetRenderbufferParameterivEXT>(GL_RENDERBUFFER_EXT, name, &value);
    return value;
  }

  gl::DriverContext* context = nullptr;
};

TEST_F(FramebufferObjects, ReportWhyTheyAreIncomplete) {
  // A depth buffer alone fails on the draw buffer, because colour 0 is selected by default and has
  // no image. In the last case a request for 3 samples fits beside 4: storage may hold more
  // samples than were asked for, as `RenderbuffersReportWhatTheyGot` shows with 1 becoming 2.
  const struct {
    std::vector<Image> images;
    GLenum status;
  } cases[] = {
      {{}, GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT},
      {{{kColor0, GL_RGBA8}, {kColor1, GL_RGB5}, {kDepth, GL_DEPTH_COMPONENT16}}, kComplete},
      {{{kDepth, GL_DEPTH_COMPONENT}}, GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT},
      {{{kColor0, GL_RGBA8}, {kDepth, GL_DEPTH_COMPONENT, 16}}, GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT},
      {{{kColor0, GL_RGBA8}, {kColor1, GL_RGBA16F_ARB}}, GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT},
      {{{kColor0, GL_RGBA8}, {kDepth, GL_DEPTH_COMPONENT}, {kStencil, GL_STENCIL_INDEX}},
       GL_FRAMEBUFFER_UNSUPPORTED_EXT},
      {{{kColor0, GL_RGBA8, 32, 4}, {kDepth, GL_DEPTH_COMPONENT}}, GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE_EXT},
      {{{kColor0, GL_RGBA8, 32, 4}, {kDepth, GL_DEPTH_COMPONENT, 32, 3}}, kComplete},
  };
  GLuint name = 1;
  for (const auto& c : cases) {
    // The increment comes first, so the cases use framebuffers 2, 3 and so on, and none inherits
    // an attachment from another.
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, ++name);
    for (const Image& image : c.images) Attach(image);
    // Being incomplete is a status and raises no error.
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR}) << name;
    EXPECT_EQ(Status(), c.status) << name;
    EXPECT_EQ(context->drawBlocks.any(gl::DrawBlock::IncompleteDrawFramebuffer), c.status != kComplete) << name;
  }
}

/// A point that holds a texture or a renderbuffer without the image it names is an incomplete attachment, whatever the
/// other points hold; the image made afterwards completes it, unless the texture's storage cannot hold it as its chain
/// runs, which leaves the framebuffer unsupported.
TEST_F(FramebufferObjects, AnAttachedImageThatIsNotThereIsAnIncompleteAttachment) {
  // Level n gets the side 32 >> n, so level 0 is 32 wide; an empty list gives a texture object
  // with no image at all. The null pointer still defines the image and only leaves its texels
  // undefined.
  const auto texture = [](std::initializer_list<int> levels) {
    GLuint name = 0;
    Gl<GenTextures>(1, &name);
    Gl<BindTexture>(GL_TEXTURE_2D, name);
    for (const int level : levels)
      Gl<TexImage2D>(GL_TEXTURE_2D, level, GL_RGBA8, 32 >> level, 32 >> level, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return name;
  };
  constexpr GLenum kUnsupported = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  // A chain from 32 runs 32, 16, 8, 4, 2, 1, which are levels 0 to 5, so level 7 lies beyond it.
  // Level 2 should be 8 wide: made at 8 it completes the framebuffer, made at 16 it does not fit
  // the chain.
  const struct {
    const char* name;
    GLuint texture;
    int level;
    bool withDepth;
    /// The side of the level that is made afterwards, and the status then.
    int side;
    GLenum made = kComplete;
  } cases[] = {
      {"a level beyond the chain", texture({0}), 7, false, 1, kUnsupported},
      {"a level of the chain not made", texture({0}), 2, false, 8},
      {"a level made at a size that the chain does not give", texture({0}), 2, false, 16, kUnsupported},
      {"a texture of no images", texture({}), 0, false, 32},
      {"a missing level beside a depth buffer", texture({0}), 1, true, 16},
  };
  GLuint name = 1;
  for (const auto& c : cases) {
    Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, ++name);
    // The depth buffer already has the side that the level will get, here 32 >> 1 = 16, so the
    // sizes agree once the level is made.
    if (c.withDepth) Attach({kDepth, GL_DEPTH_COMPONENT16, c.side});
    Gl<FramebufferTexture2DEXT>(GL_FRAMEBUFFER_EXT, kColor0, GL_TEXTURE_2D, c.texture, c.level);
    EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR}) << c.name;
    for (const GLenum target : {GL_DRAW_FRAMEBUFFER_EXT, GL_READ_FRAMEBUFFER_EXT})
      EXPECT_EQ(Status(target), GLenum{GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT}) << c.name;
    EXPECT_TRUE(context->drawBlocks.any(gl::DrawBlock::IncompleteDrawFramebuffer)) << c.name;

    // Every texture was made while the table was being filled, which left the last one bound, so
    // each case binds its own again.
    Gl<BindTexture>(GL_TEXTURE_2D, c.texture);
    // The texture is not attached again: the framebuffer has to notice the new image by itself.
    Gl<TexImage2D>(GL_TEXTURE_2D, c.level, GL_RGBA8, c.side, c.side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (const GLenum target : {GL_DRAW_FRAMEBUFFER_EXT, GL_READ_FRAMEBUFFER_EXT})
      EXPECT_EQ(Status(target), c.made) << c.name << ", once the level is made";
    EXPECT_EQ(context->drawBlocks.any(gl::DrawBlock::IncompleteDrawFramebuffer), c.made != kComplete) << c.name;
  }

  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, ++name);
  GLuint renderbuffer = 0;
  Gl<GenRenderbuffersEXT>(1, &renderbuffer);
  // Binding turns the generated name into a renderbuffer object; without it the attachment below
  // would be refused instead of being incomplete.
  Gl<BindRenderbufferEXT>(GL_RENDERBUFFER_EXT, renderbuffer);
  Gl<FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, kColor0, GL_RENDERBUFFER_EXT, renderbuffer);
  EXPECT_EQ(Status(), GLenum{GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT}) << "a renderbuffer without storage";
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(FramebufferObjects, CompletenessFollowsTheSelectedBuffers) {
  Attach({kColor1, GL_RGBA8});
  // Only colour 1 has an image, so selecting it satisfies the draw side. The read buffer still
  // names the empty colour 0, which the combined target reports.
  gl::Framebuffers(*context).setDrawBuffers({.buffers = {context::AttachmentBuffer(1)}});
  EXPECT_EQ(Status(GL_DRAW_FRAMEBUFFER_EXT), kComplete);
  EXPECT_EQ(Status(), GLenum{GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT});
  gl::Framebuffers(*context).setReadBuffer(context::ColorBuffer::None);
  EXPECT_EQ(Status(), kComplete);
}

TEST_F(FramebufferObjects, AttachmentsFollowTheirRenderbuffers) {
  const GLuint color = Attach({kColor0, GL_RGBA8});
  // A depth format cannot go to a colour point. The refusal must leave the earlier renderbuffer
  // attached.
  Attach({kColor0, GL_DEPTH_COMPONENT});
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_OPERATION});
  GLint attached = 0;
  Gl<GetFramebufferAttachmentParameterivEXT>(GL_FRAMEBUFFER_EXT, kColor0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT,
                                             &attached);
  EXPECT_EQ(GLuint(attached), color);

  const GLuint packed = Attach({kDepth, GL_DEPTH24_STENCIL8_EXT, 16});
  Gl<FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, kStencil, GL_RENDERBUFFER_EXT, packed);
  // `Attach` left the packed renderbuffer bound, so this resizes it from 16 to 32, the size of the
  // colour image, at both points that hold it.
  Gl<RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 32, 32);
  EXPECT_EQ(Status(), kComplete) << "new storage shows at once";
  Gl<FramebufferRenderbufferEXT>(GL_FRAMEBUFFER_EXT, kDepth, GL_RENDERBUFFER_EXT, 0);
  EXPECT_TRUE(Framebuffers(*context).draw().hardware().hasStencil()) << "the stencil point still holds the surface";

  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 0);
  // The renderbuffer binding is separate from the framebuffer binding, so the storage can change
  // while framebuffer 1 is not bound.
  Gl<RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 8, 8);
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 1);
  EXPECT_EQ(Status(), GLenum{GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT}) << "or at the next bind";
  // Deleting a renderbuffer detaches it from the bound framebuffer, so framebuffer 1 must be bound
  // here. Only the 32-wide colour image is left.
  Gl<DeleteRenderbuffersEXT>(1, &packed);
  EXPECT_EQ(Status(), kComplete);
  EXPECT_EQ(TakeError(), GLenum{GL_NO_ERROR});
}

TEST_F(FramebufferObjects, RenderbuffersReportWhatTheyGot) {
  Attach({kColor0, GL_ALPHA8, 20});
  // The query tells the format that was chosen, not the one requested: 8-bit alpha is held as a
  // 16-bit float.
  EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT_EXT), GL_ALPHA16F_ARB);
  EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_ALPHA_SIZE_EXT), 16);
  EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_SAMPLES_EXT), 0);
  // Only the first error is kept until it is read, so anything pending is dropped before the next
  // check.
  TakeError();
  Gl<RenderbufferStorageEXT>(GL_RENDERBUFFER_EXT, GL_RGBA8, -1, 4);
  EXPECT_EQ(TakeError(), GLenum{GL_INVALID_VALUE});
  // The refused call leaves the earlier storage in place.
  EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_WIDTH_EXT), 20);
  Attach({kColor0, GL_RGBA8, 20, 1});
  EXPECT_EQ(RenderbufferParameter(GL_RENDERBUFFER_SAMPLES_EXT), 2);
}

TEST_F(FramebufferObjects, ABlitIsCheckedWholeBeforeItDraws) {
  Attach({kColor0, GL_RGBA8, 32, 2});
  Attach({kDepth, GL_DEPTH_COMPONENT16, 32, 2});
  Gl<BindFramebufferEXT>(GL_FRAMEBUFFER_EXT, 2);
  Attach({kColor0, GL_RGBA8});
  Attach({kDepth, GL_DEPTH_COMPONENT24});
  // Only the read side moves to framebuffer 1, with two samples; drawing stays on the
  // single-sample framebuffer 2, so each blit is a resolve.
  Gl<BindFramebufferEXT>(GL_READ_FRAMEBUFFER_EXT, 1);
  // The source is 8 by 8. A side of 9 would scale a multisampled source, which is refused, while a
  // side of 0 draws nothing and raises no error. In the last case colour alone would pass, but
  // depth formats of 16 and 24 bits differ, so the whole blit fails.
  const struct {
    int destinationSize;
    GLbitfield mask;
    GLenum filter;
    GLenum error;
  } cases[] = {
      {0, GL_COLOR_BUFFER_BIT, GL_LINEAR, GL_NO_ERROR},
      {8, GL_ACCUM_BUFFER_BIT, GL_NEAREST, GL_INVALID_VALUE},
      {8, GL_COLOR_BUFFER_BIT, GL_REPEAT, GL_INVALID_ENUM},
      {8, GL_STENCIL_BUFFER_BIT, GL_LINEAR, GL_INVALID_OPERATION},
      {9, GL_COLOR_BUFFER_BIT, GL_NEAREST, GL_INVALID_OPERATION},
      {8, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST, GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    Gl<BlitFramebufferEXT>(0, 0, 8, 8, 0, 0, c.destinationSize, c.destinationSize, c.mask, c.filter);
    EXPECT_EQ(TakeError(), c.error) << &c - cases;
  }
}

}  // namespace
}  // namespace vek::test
