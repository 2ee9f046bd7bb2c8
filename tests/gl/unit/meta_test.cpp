// The driver's own drawing between bare surfaces, down to the GPU model.
#include <cstring>

#include "context/compile_state.h"
#include "context/names/object_namespace.h"
#include "device/device_fixture.h"
#include "device/resource/stream_buffer.h"
#include "gl/back_end_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/meta/app_hook_operations.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/linear_copy.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/region_copy.h"
#include "gl/meta/resolve_programs.h"
#include "gl/meta/texture_transfer.h"
#include "jit/draw/soft_vap_context.h"
#include "shader/compile.h"

namespace vek {

using device::GpuSurface;
using device::GpuSurfaceRef;
using device::MapMode;
using device::Orientation;
using device::ResourceKind;
using device::UsageClass;
using gl::MetaProgram;
using gl::SampleFilter;
using gl::TexelRect;
using hw::HwRect;

namespace {

using Bytes = std::vector<uint8_t>;
using enum SurfaceFormat;

/// No two neighbouring bytes are alike, and none makes a float that is not a number.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  // The values run from 4 to 116. A step of 37 or 38 modulo 113 is never zero, which keeps
  // neighbours apart. A top byte of at most 0x74 cannot fill the exponent of a half or a full
  // float. The tests also rely on 0, 1 and 255 never occurring: they use them as backgrounds, so a
  // stray or missing byte shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(4 + (i * 37 + i / 251) % 113);
  return bytes;
}

// Joins the parts of a context by hand through ContextLinks, without a GL front end. Its helpers
// fill a surface with the pattern and read it back as raw bytes, so a test can work out the
// expected memory itself and compare the whole surface.
class MetaTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The links have to be complete before the compiler is set up through them.
    links = {
        .backEnd = &backEnd, .names = &names, .compile = &compile, .hw = context.get(), .renderState = state.get()};
    context::InitContextCompiler(links);
  }
  void TearDown() override {
    // Takes things down in the reverse order: the meta programs and surfaces go while the compiler
    // and the device are still there.
    gl::Meta(links).destroy();
    context::ReleaseContextCompiler(links);
    DeviceTest::TearDown();
  }

  GpuSurfaceRef make(SurfaceFormat format, uint32_t width, uint32_t height, ResourceKind kind = ResourceKind::Texture2D,
                     Orientation orientation = Orientation::BottomUp) {
    return device::CreateGpuSurface(
        *context, {format, width, height, 1, kind, UsageClass::AnyVideo, device::TileMode::Tiled, orientation});
  }

  // An element is one texel, or one block in a compressed format: a Dxt5 surface of 16 by 16 has 4
  // by 4 elements. The division drops a remainder, so the sides of compressed surfaces must be
  // multiples of the block width.
  static HwRect ElementsOf(const GpuSurface& surface) {
    const uint32_t block = GetSurfaceFormatInfo(surface.format).blockWidth;
    return {0, 0, static_cast<int32_t>(surface.width / block), static_cast<int32_t>(surface.height / block)};
  }
  static size_t RowBytes(const GpuSurface& surface) {
    return size_t{GetSurfaceFormatInfo(surface.format).bytesPerElement()} * ElementsOf(surface).width;
  }

  /// Returns what it has put there.
  Bytes fill(GpuSurface& surface) {
    const Bytes bytes = Pattern(RowBytes(surface) * ElementsOf(surface).height);
    // The rectangle is in texels while the byte counts go by elements. For Dxt5 at 16 by 16 that
    // is 4 rows of 64 bytes.
    const TexelRect whole{0, 0, static_cast<int32_t>(surface.width), static_cast<int32_t>(surface.height)};
    EXPECT_TRUE(gl::UploadImageRect(links, surface, whole, bytes.data(), RowBytes(surface)));
    return bytes;
  }

  /// In the order of memory.
  Bytes read(GpuSurface& surface) {
    Bytes bytes(RowBytes(surface) * ElementsOf(surface).height);
    // Has to stay open until copyMapped has read through it. Rows come back as they are stored, so
    // a top-down surface yields its top row first.
    const device::ResourceMapping mapping(*context, *surface.resource, MapMode::Read);
    EXPECT_TRUE(surface.resource->copyMapped(*context, hw::PixelDirection::Read, ElementsOf(surface),
                                             reinterpret_cast<std::byte*>(bytes.data())));
    return bytes;
  }

  // Stays ahead of names and backEnd, which are constructed from it; members are initialised in
  // the order of their declaration.
  context::ContextLinks links;
  context::ObjectNamespace names{links};
  shader::ShaderCompileState compile;
  gl::BackEndContext backEnd{links};
};

TEST_F(MetaTest, EveryProgramCompilesOnce) {
  gl::MetaProgramCache& programs = gl::Meta(links).renderer().programs();
  EXPECT_TRUE(programs.fetch());
  for (size_t index = 0; index < gl::kMetaProgramCount; ++index) {
    // The same program is asked for with two different slot masks, and for each mask the second
    // request must return the very same object.
    for (const uint32_t slots : {0b1, 0b1010}) {
      const gl::LoadedProgram* program = programs.fragment(MetaProgram(index), slots);
      EXPECT_TRUE(program) << index;
      EXPECT_EQ(programs.fragment(MetaProgram(index), slots), program);
    }
  }
  EXPECT_TRUE(programs.vertex());
  // The generated families: every resolve filter at every sample count, the mask combination and the raw fetch.
  std::vector<std::pair<gl::MetaProgramWriter, uint32_t>> members = {{gl::WriteMaskCombineProgram, 0},
                                                                     {gl::WriteRawFetchProgram, 0}};
  for (const SampleFilter filter :
       {SampleFilter::Box, SampleFilter::NarrowTent, SampleFilter::WideTent, SampleFilter::Cross}) {
    for (const uint32_t samples : {1u, 2u, 4u, 8u}) {
      // Tent filters are defined for just those sample counts that have a table of positions, so
      // the others are left out.
      const bool tent = filter == SampleFilter::NarrowTent || filter == SampleFilter::WideTent;
      if (!tent || !gl::TentSamplePositions(samples).empty())
        members.emplace_back(gl::WriteResolveProgram, gl::ResolveProgramOf(filter, samples));
    }
  }
  for (const auto& [write, member] : members) {
    const gl::LoadedProgram* program = programs.fragment(write, member);
    EXPECT_TRUE(program) << member;
    EXPECT_EQ(programs.fragment(write, member), program) << member;
  }
  // Asking for every member once more must find them all in the cache, so its size stays as it is.
  const size_t compiled = programs.size();
  for (const auto& [write, member] : members) programs.fragment(write, member);
  EXPECT_EQ(programs.size(), compiled);
}

TEST_F(MetaTest, UploadsArriveBitForBit) {
  for (const SurfaceFormat format : {Luminance8, Alpha8, Luminance8Alpha8, B5G6R5, Bgra8, Rgba16, Rgba16F, Rgba32F,
                                     Rgb9E5, Dxt1, Dxt5, Depth16, Depth24Stencil8}) {
    // The larger one does not fit the staging area.
    for (const uint32_t side : {12, 264}) {
      // The height is 4 less than the width, which keeps whole blocks for the Dxt formats and lets
      // swapped sides show.
      const GpuSurfaceRef surface = make(format, side, side - 4);
      const Bytes written = fill(*surface);
      EXPECT_TRUE(read(*surface) == written) << GetSurfaceFormatInfo(format).name << " " << side;
    }
  }
}

TEST_F(MetaTest, RegionCopiesTouchOnlyTheirRectangle) {
  constexpr int kSide = 40;
  constexpr HwRect kFrom{3, 5, 10, 8};
  const struct {
    const char* name;
    HwRect to;
    gl::CopyOptions options;
    bool inPlace = false;
    Orientation orientation = Orientation::BottomUp;
  } cases[] = {
      {"offset", {20, 17, 10, 8}},
      {"mirrored", {20, 17, 10, 8}, {.flipX = true}},
      {"upside down", {20, 17, 10, 8}, {.flipY = true}},
      {"doubled", {9, 2, 20, 16}},
      {"overlapping", {5, 6, 10, 8}, {}, true},
      {"top-down", {20, 17, 10, 8}, {}, false, Orientation::TopDown},
      {"odd columns", {20, 17, 10, 8}, {.program = MetaProgram::OddColumns}},
  };
  for (const auto& c : cases) {
    const GpuSurfaceRef source = make(Luminance8, kSide, kSide);
    const GpuSurfaceRef target =
        c.inPlace ? source : make(Luminance8, kSide, kSide, ResourceKind::ColorTarget, c.orientation);
    // White goes in before the picture. When the copy is in place, target and source are one
    // surface, and the opposite order would wipe out the picture.
    ASSERT_TRUE(gl::FillSurfaceRect(links, {target}, {0, 0, kSide, kSide}, {1, 1, 1, 1}));
    const Bytes picture = fill(*source);
    // Worked out from the untouched picture. The overlapping case therefore demands a result as if
    // the whole source had been read before the first write.
    Bytes expected = c.inPlace ? picture : Bytes(picture.size(), 255);
    for (int y = 0; y < c.to.height; ++y) {
      for (int x = 0; x < c.to.width; ++x) {
        // The parity is that of the source column. At x = 0 the column is 3 and is copied; at x =
        // 1 it is 4 and the white stays.
        if (c.options.program == MetaProgram::OddColumns && (kFrom.x + x) % 2 == 0) continue;
        // Integer scaling takes the nearest source texel. Doubled, x = 7 reads column 7 * 10 / 20
        // = 3; mirrored, x = 0 reads column 9.
        const int u = (c.options.flipX ? c.to.width - 1 - x : x) * kFrom.width / c.to.width;
        const int v = (c.options.flipY ? c.to.height - 1 - y : y) * kFrom.height / c.to.height;
        // Regions count rows from the bottom. In a top-down surface, row 17 is therefore stored as
        // row 40 - 1 - 17 = 22.
        const int row = c.orientation == Orientation::TopDown ? kSide - 1 - (c.to.y + y) : c.to.y + y;
        expected[row * kSide + c.to.x + x] = picture[(kFrom.y + v) * kSide + kFrom.x + u];
      }
    }
    ASSERT_TRUE(CopySurfaceRegion(links, gl::RegionOf({source}, kFrom), gl::RegionOf({target}, c.to), c.options))
        << c.name;
    EXPECT_TRUE(read(*target) == expected) << c.name;
  }
}

// A copy into another format converts each texel as the GPU samples it: luminance becomes grey, opaque.
TEST_F(MetaTest, RegionCopiesConvertBetweenFormats) {
  constexpr int kSide = 24;
  constexpr HwRect kFrom{3, 5, 10, 8}, kTo{9, 2, 10, 8};
  const GpuSurfaceRef source = make(Luminance8, kSide, kSide);
  const GpuSurfaceRef target = make(Bgra8, kSide, kSide, ResourceKind::ColorTarget);
  ASSERT_TRUE(gl::FillSurfaceRect(links, {target}, {0, 0, kSide, kSide}, {1, 1, 1, 1}));
  const Bytes picture = fill(*source);
  Bytes expected(4 * kSide * kSide, 255);
  for (int y = 0; y < kTo.height; ++y) {
    for (int x = 0; x < kTo.width; ++x) {
      const uint8_t grey = picture[(kFrom.y + y) * kSide + kFrom.x + x];
      // Three bytes of each texel become grey, and the fourth, alpha, keeps the 255 it was filled
      // with.
      std::fill_n(expected.begin() + 4 * ((kTo.y + y) * kSide + kTo.x + x), 3, grey);
    }
  }
  ASSERT_TRUE(gl::CopySurfaceRegion(links, gl::RegionOf({source}, kFrom), gl::RegionOf({target}, kTo)));
  EXPECT_TRUE(read(*target) == expected);
}

// A buffer of a context whose vertices the processor handles lives in the process's heap, where no GPU reads.
TEST_F(MetaTest, CopiesFromMemoryTheGpuCannotReadGoThroughStaging) {
  constexpr uint32_t kBytes = 64;
  // Set just while the buffer is created, to get it into the process's heap. The copy itself then
  // runs with the usual flags.
  context->pathFlags.set(device::VertexPath::SystemBuffers);
  const auto heapBytes = MakeRef<GpuSurface>();
  heapBytes->resource = makeBuffer(kBytes, device::ResourcePool::System);
  context->pathFlags.clear(device::VertexPath::SystemBuffers);
  ASSERT_TRUE(heapBytes->resource && !heapBytes->resource->inGpuMemory());
  // The surface is described by hand as one row of 64 texels of one byte, so that a byte offset in
  // the buffer is also an x coordinate.
  heapBytes->width = kBytes;
  heapBytes->height = 1;
  heapBytes->format = Luminance8;
  const Bytes bytes = Pattern(kBytes);
  std::memcpy(heapBytes->resource->map(*context, MapMode::ReadWrite), bytes.data(), kBytes);

  const GpuSurfaceRef target = make(Luminance8, 32, 4, ResourceKind::ColorTarget);
  ASSERT_TRUE(gl::FillSurfaceRect(links, {target}, {0, 0, 32, 4}, {0, 0, 0, 0}));
  ASSERT_TRUE(gl::CopySurfaceRegionAuto(links, gl::RegionOf({heapBytes}, {5, 0, 20, 1}),
                                        gl::RegionOf({target}, {2, 3, 20, 1})));
  Bytes expected(32 * 4, 0);
  // Source bytes 5 to 24 land in row 3 from column 2, at byte 3 * 32 + 2 = 98.
  std::copy_n(bytes.begin() + 5, 20, expected.begin() + 3 * 32 + 2);
  EXPECT_TRUE(read(*target) == expected);
}

TEST_F(MetaTest, BlockCopiesKeepBothOffsets) {
  const GpuSurfaceRef source = make(Dxt5, 16, 16);
  const GpuSurfaceRef target = make(Dxt5, 16, 16);
  const Bytes blocks = fill(*source);
  Bytes expected = fill(*target);
  constexpr size_t kBlock = 16;
  // In blocks, the texel rectangle at (4, 8) starts at column 1 of row 2 and is two blocks wide;
  // (8, 4) is column 2 of row 1. Blocks 9 and 10 thus go to 6 and 7. Both surfaces hold the same
  // pattern, so a copy that ignored both offsets would leave the target unchanged and fail.
  std::copy_n(blocks.begin() + (2 * 4 + 1) * kBlock, 2 * kBlock, expected.begin() + (1 * 4 + 2) * kBlock);
  ASSERT_TRUE(gl::CopySurfaceRect(links, *source, {4, 8, 8, 4}, *target, 8, 4));
  EXPECT_TRUE(read(*target) == expected);
}

TEST_F(MetaTest, DepthSurvivesTheLayoutOfTargets) {
  for (const SurfaceFormat format : {Depth16, Depth24Stencil8}) {
    const GpuSurfaceRef image = make(format, 48, 40);
    const GpuSurfaceRef target = make(format, 48, 40, ResourceKind::DepthTarget);
    // Gets no picture of its own, so what is read from it later must have come through the target.
    // For Depth24Stencil8 the comparison includes the stencil bytes.
    const GpuSurfaceRef back = make(format, 48, 40);
    const Bytes written = fill(*image);
    ASSERT_TRUE(gl::LoadDepthTarget(links, *image, *target));
    EXPECT_TRUE(read(*target) == written) << GetSurfaceFormatInfo(format).name;
    ASSERT_TRUE(gl::RestoreDepthTextureLayout(links, *target, *back));
    EXPECT_TRUE(read(*back) == read(*target)) << GetSurfaceFormatInfo(format).name;
  }
}

// The level is larger or smaller than the image. Whether the image arrives whole or a rectangle at a time, every texel
// of the level ends up with its nearest texel of the image, and nothing past the rectangle's rows is read.
TEST_F(MetaTest, ScaledUploadsTakeTheNearestTexel) {
  const struct {
    SurfaceFormat format;
    gl::ImageExtent image;
    uint32_t side;
  } cases[] = {{Luminance8, {6, 5}, 8}, {Rgba16, {6, 5}, 8}, {Bgra8, {12, 20}, 8}};
  for (const auto& c : cases) {
    const uint32_t texelBytes = GetSurfaceFormatInfo(c.format).bytesPerElement();
    const size_t rowBytes = size_t{texelBytes} * c.image.width;
    const Bytes image = Pattern(rowBytes * c.image.height);
    const GpuSurfaceRef level = make(c.format, c.side, c.side);
    // Two rectangles that share no row or column, then the rest.
    const TexelRect parts[] = {{0, 0, 2, 3},
                               {2, 3, c.image.width - 2, c.image.height - 3},
                               {2, 0, c.image.width - 2, 3},
                               {0, 3, 2, c.image.height - 3}};
    for (const TexelRect& part : parts) {
      // Just the rectangle's rows, so that a read past them would show.
      Bytes rows(rowBytes * part.height, 0);
      // The rows keep the full width of the image, as the pitch below is that of the image, and
      // the pointer moves on to the first column of the rectangle.
      std::copy_n(image.begin() + rowBytes * part.y, rows.size(), rows.begin());
      ASSERT_TRUE(UploadScaledImageRect(links, *level, c.image, part, rows.data() + texelBytes * part.x, rowBytes));
    }
    Bytes expected(size_t{texelBytes} * c.side * c.side);
    for (uint32_t y = 0; y < c.side; ++y) {
      for (uint32_t x = 0; x < c.side; ++x) {
        // Takes the image texel under the centre of the level's texel. From 6 columns to 8, x = 7
        // gives 15 * 6 / 16 = 5, and from 12 to 8, x = 1 gives 3 * 12 / 16 = 2.
        const uint32_t u = (2 * x + 1) * c.image.width / (2 * c.side), v = (2 * y + 1) * c.image.height / (2 * c.side);
        std::copy_n(image.begin() + v * rowBytes + u * texelBytes, texelBytes,
                    expected.begin() + (y * c.side + x) * texelBytes);
      }
    }
    EXPECT_TRUE(read(*level) == expected) << GetSurfaceFormatInfo(c.format).name;
  }
}

TEST_F(MetaTest, SlicesTakeTheirPartsOfTheImage) {
  constexpr int kSide = 4, kSlices = 3, kRunWidth = 64, kFirst = 5, kRowLength = 6;
  // The three slices lie one above the other in this surface.
  const GpuSurfaceRef bands = make(Rgba8, kSide, kSide * kSlices);
  // Holds one long run of pixels, broken after every 64. The last pixel that the retiled case
  // needs is 5 + 11 * 6 + 3 = 74, so the copy also has to carry on into the second row.
  const GpuSurfaceRef run = make(Rgba8, kRunWidth, 2);
  const Bytes banded = fill(*bands), pixels = fill(*run);
  const TexelRect rect = {0, 0, kSide, kSide};
  // First the scale, then the bias.
  constexpr std::array<Vec4, 2> kHalfAndQuarter = {Vec4{0.5f, 0.5f, 0.5f, 0.5f}, Vec4{0.25f, 0.25f, 0.25f, 0.25f}};
  const struct {
    const char* name;
    GpuSurface& source;
    gl::SliceCopy copy;
  } cases[] = {
      {"bands", *bands, {.rect = rect, .sliceCount = kSlices, .sourceWidth = kSide, .sourceHeight = kSide}},
      {"scaled", *bands, {rect, kSlices, kSide, kSide, kHalfAndQuarter}},
      {"retiled", *run, {.rect = rect, .sliceCount = kSlices, .retiled = gl::SliceCopy::Retiling{kFirst, kRowLength}}},
  };
  for (const auto& c : cases) {
    const GpuSurfaceRef volume = device::CreateGpuSurface(*context, {.format = Rgba8,
                                                                     .width = kSide,
                                                                     .height = kSide,
                                                                     .depth = kSlices,
                                                                     .kind = ResourceKind::Texture3D,
                                                                     .usage = UsageClass::AnyVideo,
                                                                     .tileMode = device::TileMode::Tiled});
    ASSERT_TRUE(CopyImageToTextureSlices(links, c.source, *volume, 0, 0, c.copy)) << c.name;
    for (int slice = 0; slice < kSlices; ++slice) {
      const GpuSurfaceRef view = device::CreateGpuSurfaceView(*context, *volume, device::ViewMode::Slice, slice);
      const Bytes got = read(*view);
      for (size_t byte = 0; byte < got.size(); ++byte) {
        const size_t pixel = byte / 4;
        // Finds a pixel in the run, with rows of 6 pixels of which 4 are used. Pixel 6 of slice 1
        // is in row 1, column 2, so its index is 5 + (4 + 1) * 6 + 2 = 37.
        const size_t index = kFirst + (slice * kSide + pixel / kSide) * kRowLength + pixel % kSide;
        const int from = c.copy.retiled ? pixels[index * 4 + byte % 4] : banded[slice * got.size() + byte];
        // With scale and bias, a byte of 100 becomes 50 + 63.75 = 113.75. The tolerance of 0.51
        // accepts rounding to the nearest byte.
        const double expected = c.copy.scaleAndBias ? (from / 255.0 * 0.5 + 0.25) * 255 : from;
        EXPECT_NEAR(got[byte], expected, 0.51) << c.name << " slice " << slice << " byte " << byte;
      }
    }
  }
}

// What the behaviours of particular applications call. This chip has no hierarchical depth, so there is nothing to
// save or to touch.
TEST_F(MetaTest, ApplicationHooksFindTheirSurfacesAndMemory) {
  gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(links);
  framebuffers.create();
  const gl::TargetSurfaces depth = {make(Depth24Stencil8, 16, 16, ResourceKind::DepthTarget)};
  ASSERT_TRUE(framebuffers.attachDrawableDepth(gl::FramebufferTarget::Draw, depth));
  EXPECT_EQ(gl::CreateSavedSurfaces(links), nullptr);
  const uint64_t draws = kernel.counter("draws");
  // Reports success although it draws nothing, as the unchanged counter confirms.
  EXPECT_TRUE(gl::DrawHookPointGrid(links));
  EXPECT_EQ(kernel.counter("draws"), draws);

  const device::HwFramebuffer& window = framebuffers.windowDraw().hardware();
  // Any value but zero switches the property on, so 3 reads back as 1. Repeated values must leave
  // it as it is.
  for (const auto& [value, on] : {std::pair{0u, 0u}, {0u, 0u}, {3u, 1u}, {1u, 1u}, {0u, 0u}}) {
    gl::SetWindowDepthOverride(links, value);
    EXPECT_EQ(window.targetProperty(device::TargetProperty::DepthOverride), on) << value;
  }

  // The probe keeps nothing.
  context->finish();
  const uint64_t live = kernel.counter("liveAllocations");
  EXPECT_FALSE(gl::DepthSurfacesFail(links));
  context->finish();
  EXPECT_EQ(kernel.counter("liveAllocations"), live);
  // The test created this state itself, so it also destroys it, before the fixture takes down the
  // context.
  framebuffers.destroy();
}

TEST_F(MetaTest, BytesAreDrawnIntoBuffersAtAnyOffset) {
  constexpr uint32_t kSize = 40000;
  const struct {
    uint64_t offset;
    size_t size;
  } cases[] = {{0, 3}, {259, 700}, {512, 20000}, {77, kSize - 77}};
  // The offsets and sizes range from 3 bytes at the very start to 39923 bytes that end exactly at
  // the end of the buffer.
  for (const auto& c : cases) {
    const GpuSurfaceRef buffer =
        device::CreateGpuSurface(*context, {.format = Luminance8, .width = kSize, .kind = ResourceKind::Buffer});
    Bytes expected(kSize, 1);
    // Fills the buffer with ones, so that the comparison of all 40000 bytes catches anything
    // written before or after the range.
    ASSERT_TRUE(gl::UploadThroughStaging(links, *buffer, 0, std::as_bytes(std::span(expected)), false, {}));
    const Bytes bytes = Pattern(c.size);
    std::ranges::copy(bytes, expected.begin() + c.offset);
    ASSERT_TRUE(gl::UploadThroughTempSurface(links, *buffer, kSize, c.offset, std::as_bytes(std::span(bytes))))
        << c.offset;
    const device::ResourceMapping mapping(*context, *buffer->resource, MapMode::Read);
    EXPECT_EQ(std::memcmp(mapping.data(), expected.data(), kSize), 0) << c.offset;
  }
}

/// The processor's vertex path keeps a copy of each buffer in video memory, and copies again only what it hears has
/// changed.
class MetaTestWithBufferCopies : public MetaTest {
 protected:
  config::DeviceOptionRecord deviceOptions() const override { return {.softVapPunt = true}; }
  void SetUp() override {
    // Installed before the base class creates the context, and removed after the context is gone,
    // so that later tests do not inherit it.
    device::SetSoftwareVertexPathFactory(jit::CreateSoftVapPathForContext);
    MetaTest::SetUp();
    // Without the pipeline there would be no processor's copy to test.
    ASSERT_TRUE(context->softVapPipeline());
  }
  void TearDown() override {
    MetaTest::TearDown();
    device::SetSoftwareVertexPathFactory(nullptr);
  }
};

TEST_F(MetaTestWithBufferCopies, BytesCopiedBetweenBuffersReachTheProcessorsCopy) {
  constexpr uint32_t kSize = 6000;
  const auto buffer = [&](const Bytes& bytes) {
    const GpuSurfaceRef made = device::CreateGpuSurface(
        *context, {.format = Luminance8, .width = kSize, .kind = ResourceKind::Buffer, .usage = UsageClass::Video});
    EXPECT_TRUE(made && gl::UploadThroughStaging(links, *made, 0, std::as_bytes(std::span(bytes)), false, {}));
    return made;
  };
  const Bytes before(kSize, 1), copied = Pattern(kSize);
  const GpuSurfaceRef from = buffer(copied), to = buffer(before);
  ASSERT_TRUE(from && to);
  const auto shown = [&] {
    Bytes bytes(kSize);
    const std::byte* copy = device::SyncStreamBuffer(*context, *to->resource, {0, kSize}, true);
    // A failed sync gives an empty vector, which matches neither of the expected contents.
    return copy ? (std::memcpy(bytes.data(), copy, kSize), bytes) : Bytes();
  };
  // This first sync is part of the test: it makes the processor's copy with the old bytes.
  // Otherwise the sync after the copy would fetch everything for the first time and pass even if
  // the change had not been reported.
  ASSERT_EQ(shown(), before);

  // Bytes 100 to 3099 go to 2051 to 5050. The ones on both sides of the target range must survive.
  constexpr uint64_t kFrom = 100, kTo = 2051, kBytes = 3000;
  ASSERT_TRUE(gl::CopyLinearRange(links, *from, kFrom, *to, kTo, kBytes));
  Bytes expected = before;
  std::copy_n(copied.begin() + kFrom, kBytes, expected.begin() + kTo);
  EXPECT_EQ(shown(), expected);
}

}  // namespace
}  // namespace vek
