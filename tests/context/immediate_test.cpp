/*
 * Sends vertices and attributes through the immediate mode commands and checks the resulting
 * pixels, current values, errors and table entries. Each test runs once for every entry form,
 * after the fixture has patched that form's entries into the context's immediate table. Points are
 * mostly placed in the bottom row, so that `takeRow` shows the colour of vertex x at pixel x. The
 * tests on fast layouts compare function pointers read from the live table, because the driver
 * swaps entries as it learns which attributes a primitive uses.
 */
#include "canvas.h"
#include "context/dispatch/entry.h"
#include "gl/api/entry_templates.h"
#include "gl/immediate/immediate_commands.h"
#include "support/own_process.h"

namespace vek::test {

using context::Attribute;
using context::EntryFunction;
using context::Slot;

namespace {

using enum Slot;

/// Runs on the entries of each form, all of which can find the fixed record.
struct Immediate : Canvas, testing::WithParamInterface<context::EntryForm> {
  // As a member it is built before `SetUp` makes any context and outlives `TearDown`, so page
  // tracking is off for every context of the test.
  WithoutCaptureCache withoutCache;

  void SetUp() override {
    Canvas::SetUp();
    // A process whose thread slots were once refused never asks for them again.
    if (GetParam() == context::EntryForm::ThreadSlot && !context->usesThreadSlots) {
      if (SharesItsProcess()) return RunInOwnProcess();
      GTEST_SKIP() << "this process has no thread slots";
    }
    // The form comes from the test parameter, whatever form the context was itself created with.
    context->dispatch.patchTable(*context->immediateTable,
                                 context::DispatchTemplate(gl::ImmediateTemplates().of(GetParam())));
  }

  /// A point in the bottom row.
  static void Dot(int x) { Gl<Vertex2f>(x + 0.5f, 0.5f); }

  static void Triangle() {
    Gl<Begin>(GL_TRIANGLES);
    Gl<Vertex2f>(0, 0);
    Gl<Vertex2f>(2, 0);
    Gl<Vertex2f>(0, 2);
    Gl<End>();
  }

  Image takeRow(size_t count) {
    // Rows are stored from the bottom up, so the first pixels of the image are the left end of the
    // row that `Dot` draws in.
    Image image = takeImage();
    image.resize(count);
    return image;
  }
};

TEST_P(Immediate, EveryFamilyConvertsItsArguments) {
  using enum context::Attribute;
  // Read as normalized, these give 1, 0 and 0.5 for the first three. Read as plain numbers,
  // UINT32_MAX rounds to 2^32 as a float.
  static constexpr GLuint kUints[] = {UINT32_MAX, 0, 1u << 31, 7};
  // Normalized signed values follow (2c + 1) / (2^b - 1): 32767 gives 65535 / 65535 = 1, -32768
  // gives -1, 0 gives 1 / 65535 and 1 gives 3 / 65535. Zero therefore does not map to exactly
  // zero.
  static constexpr GLshort kShorts[] = {32767, -32768, 0, 1};
  // Components that a command does not take become 0, 0, 1 for the second, third and fourth.
  // Floating-point colours such as 2 and -3 are stored without clamping.
  const struct {
    void (*give)();
    context::Attribute attribute;
    Vec4 expected;
  } cases[] = {
      {[] { Gl<Color3b>(127, -128, 0); }, Color, {1, -1, 0.0039215689f, 1}},
      {[] { Gl<Color4ub>(255, 0, 255, 0); }, Color, {1, 0, 1, 0}},
      {[] { Gl<Color3d>(2, -3, 0.1); }, Color, {2, -3, 0.1f, 1}},
      {[] { Gl<SecondaryColor3uiv>(kUints); }, SecondaryColor, {1, 0, 0.5f, 1}},
      {[] { Gl<Normal3i>(INT32_MAX, INT32_MIN, 0); }, Normal, {1, -1, 0x1p-32f, 1}},
      {[] { Gl<TexCoord2s>(-7, 9); }, TexCoord0, {-7, 9, 0, 1}},
      {[] { Gl<MultiTexCoord1f>(GL_TEXTURE7, 2); }, context::TexCoordAttribute(7), {2, 0, 0, 1}},
      {[] { Gl<Indexub>(200); }, ColorIndex, {200, 0, 0, 1}},
      {[] { Gl<FogCoordd>(-0.5); }, FogCoord, {-0.5f, 0, 0, 1}},
      {[] { Gl<VertexAttrib4uiv>(15, kUints); }, context::GenericAttribute(15), {0x1p32f, 0, 0x1p31f, 7}},
      {[] { Gl<VertexAttrib4Nsv>(1, kShorts); }, context::GenericAttribute(1), {1, -1, 1.5259022e-5f, 4.5777066e-5f}},
      {[] { Gl<VariantsvEXT>(2, kShorts); }, context::GenericAttribute(2), {32767, -32768, 0, 1}},
  };
  for (const bool inside : {false, true}) {
    for (const auto& [give, attribute, expected] : cases) {
      // No expected value contains a 5, so a component that the command fails to write shows up.
      context->batch.current[ToUnderlying(attribute)] = {5, 5, 5, 5};
      // No vertex follows inside the primitive, so the value has to become current without one.
      if (inside) Gl<Begin>(GL_POINTS);
      give();
      if (inside) Gl<End>();
      EXPECT_EQ(CurrentValue(*context, attribute), expected) << int{ToUnderlying(attribute)} << " inside " << inside;
    }
  }
}

TEST_P(Immediate, WideningLeavesEarlierVerticesAsTheyWere) {
  // 0.2 * 255 = 51 = 0x33 in the low red byte and 0.4 * 255 = 102 = 0x66 in the high alpha byte,
  // which gives the first expected pixel, 0x66000033.
  Gl<Color4f>(0.2f, 0, 0, 0.4f);
  Gl<Begin>(GL_POINTS);
  Dot(0);
  // The three-component form sets alpha to 1; it does not keep the 0.4 given before.
  Gl<Color3f>(0, 1, 0);
  Dot(1);
  // Dividing by w = 2 puts this at (2.5, 0.5), which is pixel 2. The position grows from two
  // components to four while the earlier vertices are still held.
  Gl<Vertex4f>(5, 1, 0, 2);
  Gl<Color4ub>(0, 0, 255, 255);
  Dot(3);
  // Generic attribute 0 stands for the position, so this emits a vertex, at pixel 4.
  Gl<VertexAttrib2f>(0, 4.5f, 0.5f);
  Gl<End>();
  EXPECT_EQ(takeRow(5), (Image{0x66000033, kGreen, kGreen, kBlue, kBlue}));

  // Bytes cannot hold the second colour, which stays current although no vertex takes it.
  Gl<Begin>(GL_POINTS);
  Gl<Color4ub>(255, 0, 0, 255);
  Dot(0);
  Gl<Color3f>(3, 0.5f, 0);
  Gl<End>();
  EXPECT_EQ(takeRow(1), Image{kRed});
  EXPECT_EQ(CurrentValue(*context, context::Attribute::Color), (Vec4{3, 0.5f, 0, 1}));
}

TEST_P(Immediate, AnAttributeCarriesOverFullBlocks) {
  useSmallLimits();
  // Three coordinates take the entries of a fast layout.
  for (const bool threeCoordinates : {false, true}) {
    // Reset for each pass, so that both kinds of vertex have to show a split of their own.
    context->batch.splitPrimitives = 0;
    Gl<Begin>(GL_POINTS);
    Gl<Color3f>(0, 1, 0);
    // The integer division puts 100 points on each of the pixels 0 to 4. The colour was given
    // once, before the first point, so each block begun later has to carry it along.
    for (int k = 0; k < 500; ++k) threeCoordinates ? Gl<Vertex3f>(k / 100 + 0.5f, 0.5f, 0) : Dot(k / 100);
    Gl<End>();
    EXPECT_EQ(takeRow(5), Image(5, kGreen));
    EXPECT_GT(context->batch.splitPrimitives, 0u);
  }
}

TEST_P(Immediate, AResumedPrimitiveGoesOnFromTheVerticesGivenToIt) {
  // Must match the layout below byte for byte, four colour bytes and then two floats, because the
  // records are passed as raw bytes.
  struct Record {
    uint8_t color[4];
    float xy[2];
  };
  gl::VertexLayout layout;
  layout.set(context::Attribute::Color, {gl::ComponentType::UnsignedByte, 4, true});
  layout.set(context::Attribute::Position, gl::AttributeFormat::Floats(2));
  ASSERT_EQ(layout.stride(), sizeof(Record));
  // Two corners, and the vertex being assembled, whose colour the last corner takes. Flat shading shows that colour.
  const Record records[] = {{{255, 0, 0, 255}, {0, 0}}, {{255, 0, 0, 255}, {32, 0}}, {{0, 0, 255, 255}, {7, 7}}};
  Gl<ShadeModel>(GL_FLAT);
  // The third record is not yet a vertex: its position (7, 7) is never drawn, and only its colour
  // goes on to the next vertex.
  gl::ResumePrimitiveCore(*context, GL_TRIANGLES, layout, std::as_bytes(std::span(records)));
  ASSERT_TRUE(context->insideBeginEnd);
  // Completes the triangle (0, 0), (32, 0), (0, 32). Pixel (4, 4) lies inside it and (28, 28) lies
  // beyond its long edge.
  Gl<Vertex2f>(0, 32);
  Gl<End>();
  const Image image = takeImage();
  EXPECT_EQ(image[kSize * 4 + 4], kBlue);
  EXPECT_EQ(image[kSize * 28 + 28], kBlack);
  EXPECT_EQ(CurrentValue(*context, context::Attribute::Color), (Vec4{0, 0, 1, 1}));

  // With no vertices it is glBegin.
  gl::ResumePrimitiveCore(*context, GL_POINTS, layout, {});
  Dot(3);
  Gl<End>();
  EXPECT_EQ(takeRow(4), (Image{kBlack, kBlack, kBlack, kBlue}));
}

TEST_P(Immediate, MaterialsChangeFromTheNextVertexOn) {
  const float black[] = {0, 0, 0, 1}, red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1};
  const GLint blue[] = {0, 0, INT32_MAX, INT32_MAX};
  Gl<Enable>(GL_LIGHTING);
  // With no light enabled, this leaves emission as the only source of colour. The default scene
  // ambient would add a little grey.
  Gl<LightModelfv>(GL_LIGHT_MODEL_AMBIENT, black);
  Gl<Materialfv>(GL_FRONT, GL_EMISSION, red);
  Gl<Begin>(GL_POINTS);
  Dot(0);
  Gl<End>();
  Gl<Begin>(GL_POINTS);
  Dot(1);
  // Given inside the primitive, it must apply to point 2 and leave point 1 red.
  Gl<Materialiv>(GL_FRONT_AND_BACK, GL_EMISSION, blue);
  Dot(2);
  Gl<End>();
  for (const int x : {3, 4}) {
    Gl<Begin>(GL_POINTS);
    Dot(x);
    Gl<End>();
    // Set after the point was given, so point 3 has to stay blue even if it has not been drawn
    // yet; point 4 is the first green one.
    Gl<Materialfv>(GL_FRONT, GL_EMISSION, green);
  }
  EXPECT_EQ(takeRow(5), (Image{kRed, kRed, kBlue, kBlue, kGreen}));
}

TEST_P(Immediate, SmallPrimitivesShareOneDraw) {
  const auto triangles = [](int count) {
    return CountOf("draws", [count] {
      // The colour command between the triangles must not end the shared draw. Only the 513th
      // triangle starts a second one.
      for (int k = 0; k < count; ++k) {
        Gl<Color3f>(1, 1, 0);
        Triangle();
      }
    });
  };
  EXPECT_EQ(triangles(512), 1u);
  EXPECT_EQ(triangles(513), 2u);
}

TEST_P(Immediate, TheLastArrayElementBecomesCurrent) {
  const struct {
    Pixel color;
    float x, y;
  } vertices[] = {{kRed, 0.5f, 0.5f}, {kGreen, 1.5f, 0.5f}};
  // Stride 0 means tightly packed, which the struct matches with four colour bytes and two floats.
  // The array is read by the calls below and has to live until then.
  Gl<InterleavedArrays>(GL_C4UB_V2F, 0, vertices);
  Gl<Begin>(GL_POINTS);
  Gl<ArrayElement>(1);
  // Element 0 comes last, so its red becomes current although element 1 has the higher index.
  Gl<ArrayElement>(0);
  Gl<End>();
  EXPECT_EQ(CurrentValue(*context, context::Attribute::Color), (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(takeRow(2), (Image{kRed, kGreen}));
}

TEST_P(Immediate, EachFastLayoutTakesOverItsCommandsAndKeepsEveryValue) {
  // Reads the table anew at each call, so a swapped entry shows as a different pointer.
  const auto vertexEntry = [] { return (*context::tBinding.entries)[context::SlotIndex(Slot::Vertex3f)]; };
  const EntryFunction general = vertexEntry();
  const Pixel colors[] = {kRed, kGreen, kBlue, kWhite};
  // Bit 0 adds a normal and bit 1 a texture coordinate. The upper two bits choose the colour:
  // none, three floats, four floats or four bytes. Layout 13, binary 1101, has a normal, no
  // texture coordinate and a byte colour.
  for (unsigned layout = 0; layout < 16; ++layout) {
    SCOPED_TRACE(testing::Message() << "layout " << layout);
    // Layouts 0 to 3 give no colour of their own and expect white points, so the blue left by an
    // earlier layout must not stay current.
    Gl<Color4f>(1, 1, 1, 1);
    Gl<Flush>();
    // Each form of each command once; the colour is left out of the third vertex, which keeps the second's.
    const auto attributes = [&](int k) {
      const GLdouble normal[] = {0.1 * k, 2, -3};
      const GLfloat texCoord[] = {float(k), 0.5f};
      if (layout & 1) k % 2 ? Gl<Normal3dv>(normal) : Gl<Normal3f>(float(normal[0]), 2, -3);
      if (layout & 2) k % 2 ? Gl<TexCoord2fv>(texCoord) : Gl<TexCoord2d>(k, 0.5);
      // Comes after the normal and the texture coordinate, so only the colour is skipped.
      if (k == 2) return;
      const auto* bytes = reinterpret_cast<const GLubyte*>(&colors[k]);
      const float r = bytes[0] / 255.0f, g = bytes[1] / 255.0f, b = bytes[2] / 255.0f;
      if (layout >> 2 == 1) k % 2 ? Gl<Color3d>(r, g, b) : Gl<Color3f>(r, g, b);
      if (layout >> 2 == 2) k % 2 ? Gl<Color4fv>(std::array{r, g, b, 1.0f}.data()) : Gl<Color4d>(r, g, b, 1);
      if (layout >> 2 == 3) k % 2 ? Gl<Color4ubv>(bytes) : Gl<Color4ub>(bytes[0], bytes[1], bytes[2], bytes[3]);
    };
    const GLfloat place[] = {3.5f, 0.5f, 0};
    const GLdouble doubles[] = {4.5, 0.5, 0};
    Gl<Begin>(GL_POINTS);
    attributes(0);
    Gl<Vertex3f>(1.5f, 0.5f, 0);
    // The attributes given before the first vertex determine the layout, and its entries are in
    // force once that vertex has been taken.
    EXPECT_NE(vertexEntry(), general);
    attributes(1);
    Gl<Vertex3d>(2.5, 0.5, 0);
    attributes(2);
    Gl<Vertex3fv>(place);
    attributes(3);
    Gl<Vertex3dv>(doubles);
    Gl<End>();
    // Outside a primitive the position is not taken.
    Gl<Vertex3f>(0.5f, 0.5f, 0);
    const bool colored = layout >> 2 != 0;
    EXPECT_EQ(takeRow(5), colored ? (Image{kBlack, kRed, kGreen, kGreen, kWhite})
                                  : (Image{kBlack, kWhite, kWhite, kWhite, kWhite}));
    if (layout & 1) {
      // Vertex 3 is odd and used the double form, so the expected value is the double product
      // narrowed to float.
      EXPECT_EQ(CurrentValue(*context, context::Attribute::Normal), (Vec4{float(0.1 * 3), 2, -3, 1}));
    }
    if (layout & 2) {
      EXPECT_EQ(CurrentValue(*context, context::Attribute::TexCoord0), (Vec4{3, 0.5f, 0, 1}));
    }

    // Between primitives the entries stay, and set the current values.
    Gl<Begin>(GL_POINTS);
    attributes(0);
    Gl<Vertex3f>(1.5f, 0.5f, 0);
    Gl<End>();
    if (layout & 1) Gl<Normal3f>(0.75f, 2, -3);
    if (layout & 2) Gl<TexCoord2f>(5, 0.5f);
    if (layout >> 2 == 1) Gl<Color3f>(0, 0, 1);
    if (layout >> 2 == 2) Gl<Color4f>(0, 0, 1, 1);
    if (layout >> 2 == 3) Gl<Color4ub>(0, 0, 255, 255);
    EXPECT_NE(vertexEntry(), general);
    if (layout & 1) {
      EXPECT_EQ(CurrentValue(*context, context::Attribute::Normal), (Vec4{0.75f, 2, -3, 1}));
    }
    if (layout & 2) {
      EXPECT_EQ(CurrentValue(*context, context::Attribute::TexCoord0), (Vec4{5, 0.5f, 0, 1}));
    }
    if (colored) {
      EXPECT_EQ(CurrentValue(*context, context::Attribute::Color), (Vec4{0, 0, 1, 1}));
    }
    takeImage();

    // Another attribute ends the fast entries until the next flush.
    Gl<Begin>(GL_POINTS);
    // Fog is part of none of the sixteen layouts, so the vertex after it has to go through the
    // general entry.
    Gl<FogCoordf>(1);
    Gl<Vertex3f>(0.5f, 0.5f, 0);
    EXPECT_EQ(vertexEntry(), general);
    Gl<End>();
    takeImage();
  }
}

TEST_P(Immediate, FastEntriesComeOnlyWhileTheyAreAllowed) {
  const auto vertexEntry = [] { return (*context::tBinding.entries)[context::SlotIndex(Slot::Vertex3f)]; };
  const EntryFunction general = vertexEntry();
  for (const bool allowed : {false, true}) {
    context->batch.allowFastPaths(allowed);
    Gl<Begin>(GL_POINTS);
    Gl<Vertex3f>(0.5f, 0.5f, 0);
    // The pointer changes only when fast paths are allowed, while the pixels below must be the
    // same either way.
    EXPECT_EQ(vertexEntry() != general, allowed);
    Gl<Vertex3f>(1.5f, 0.5f, 0);
    Gl<End>();
    EXPECT_EQ(takeRow(2), Image(2, kWhite));
  }
}

TEST_P(Immediate, AWiderValueMovesToTheEntriesOfTheWiderLayout) {
  Gl<Begin>(GL_POINTS);
  Gl<Color3f>(1, 0, 0);
  Gl<Vertex3f>(0.5f, 0.5f, 0);
  // Taken after the first vertex, when the entries for a three-float colour are in force.
  const EntryFunction threeFloats = (*context::tBinding.entries)[context::SlotIndex(Slot::Color3f)];
  // Bytes do not hold the floats of the first vertex: the colour becomes four floats.
  Gl<Color4ub>(0, 255, 0, 255);
  Gl<Vertex3f>(1.5f, 0.5f, 0);
  // The entry for three floats changes as well, because it now has to fill a colour of four.
  EXPECT_NE((*context::tBinding.entries)[SlotIndex(Slot::Color3f)], threeFloats);
  Gl<Color4f>(0, 0, 1, 1);
  Gl<Vertex3f>(2.5f, 0.5f, 0);
  Gl<End>();
  EXPECT_EQ(takeRow(3), (Image{kRed, kGreen, kBlue}));
}

TEST_P(Immediate, MisuseIsRefused) {
  // The cases run in order and share state: the fourth opens a primitive, those after it run
  // inside it and the last one closes it. The values lie just past a limit, such as mode 10 after
  // GL_POLYGON, attribute 16 after 15 and texture unit 8 after 7. The null pointers require the
  // index to be refused before any data is read.
  const std::pair<GLenum, void (*)()> cases[] = {
      {GL_INVALID_OPERATION, [] { Gl<End>(); }},
      {GL_INVALID_ENUM, [] { Gl<Begin>(10); }},
      {GL_NO_ERROR, [] { Gl<Vertex2f>(0.5f, 0.5f); }},
      {GL_NO_ERROR, [] { Gl<Begin>(GL_POINTS); }},
      {GL_INVALID_OPERATION, [] { Gl<Begin>(GL_LINES); }},
      {GL_INVALID_OPERATION, [] { Gl<DrawArrays>(GL_POINTS, 0, 1); }},
      {GL_INVALID_VALUE, [] { Gl<VertexAttrib4fv>(16, nullptr); }},
      {GL_INVALID_VALUE, [] { Gl<MultiTexCoord2fv>(GL_TEXTURE8, nullptr); }},
      {GL_INVALID_VALUE, [] { Gl<Materialf>(GL_FRONT, GL_SHININESS, 200); }},
      {GL_INVALID_ENUM, [] { Gl<Materialf>(GL_FRONT, GL_AMBIENT, 1); }},
      {GL_NO_ERROR, [] { Dot(1), Gl<End>(); }},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].second();
    // Reading the error clears it. Left pending, it would hide the error of the next case.
    EXPECT_EQ(TakeError(), cases[i].first) << "case " << i;
  }
  // Pixel 0 stays black because its vertex was given outside a primitive. Pixel 1 shows that the
  // refused calls left the open primitive usable.
  EXPECT_EQ(takeRow(2), (Image{kBlack, kWhite}));
}

INSTANTIATE_TEST_SUITE_P(Forms, Immediate,
                         testing::Values(context::EntryForm::WindowContext, context::EntryForm::ThreadSlot,
                                         context::EntryForm::FixedContext));

}  // namespace
}  // namespace vek::test
