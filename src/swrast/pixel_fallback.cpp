#include "swrast/pixel_fallback.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "context/names/object_lock.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/pixel/read_framebuffer.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/state/state_record.h"
#include "swrast/render_mode_sinks.h"
#include "swrast/sw_operation.h"
#include "swrast/sw_path.h"

namespace vek::swrast {

using context::ContextLinks;
using context::GlResult;
using context::WindowRect;
using gl::CopyBuffer;
using gl::ImageExtent;
using gl::PixelFormat;
using gl::PixelLayout;
using gl::PixelType;
using gl::PixelUse;
using gl::SourceImage;

namespace {

/// Where an image's first pixel has its corner in the window, and how large each pixel is there.
struct Placement {
  double x, y;
  double zoomX = 1, zoomY = 1;
};

/// A run of window columns or rows, with the image's column or row that covers the centre of each.
struct Mapping {
  int32_t first = 0;
  std::vector<int32_t> sources;

  Mapping(double origin, double zoom, int32_t count, int32_t low, int32_t high) {
    const double end = origin + zoom * count;
    if (!std::isfinite(end) || zoom == 0 || high <= low) return;
    const auto firstCentreFrom = [&](double edge) {
      return static_cast<int32_t>(std::clamp<double>(std::ceil(edge - 0.5), low, high));
    };
    first = firstCentreFrom(std::min(origin, end));
    for (int32_t at = first; at < firstCentreFrom(std::max(origin, end)); ++at)
      sources.push_back(
          static_cast<int32_t>(std::clamp<double>(Covering((at + 0.5 - origin) / zoom, zoom), 0, count - 1)));
  }

  /// The image's column or row `along` zoomed pixels from the origin. A centre on the edge between two of them belongs
  /// to the one whose left or bottom edge it is, which along a negative zoom is the one nearer the origin.
  static double Covering(double along, double zoom) { return zoom > 0 ? std::floor(along) : std::ceil(along) - 1; }
};

/// Calls `emit(x, y, value)` for each window pixel that an image covers. `loadRow(row, left, values)` gives the values
/// of the image's row from column `left` on; a row is loaded once, however many window rows it covers.
template <class Value>
void ForEachWindowPixel(ImageExtent extent, const Placement& at, const PixelBounds& bounds, auto loadRow, auto emit) {
  const Mapping columns(at.x, at.zoomX, extent.width, bounds.left, bounds.right);
  const Mapping rows(at.y, at.zoomY, extent.height, bounds.bottom, bounds.top);
  if (columns.sources.empty()) return;
  const auto [left, right] = std::minmax(columns.sources.front(), columns.sources.back());

  std::vector<Value> values(right - left + 1);
  for (size_t row = 0; row < rows.sources.size(); ++row) {
    if ((row == 0 || rows.sources[row] != rows.sources[row - 1]) && !loadRow(rows.sources[row], left, values)) return;
    int32_t x = columns.first;
    for (int32_t column : columns.sources) emit(x++, rows.first + static_cast<int32_t>(row), values[column - left]);
  }
}

/// Loads the rows of an image in memory for `ForEachWindowPixel`, converted to `valueFormat`.
template <class Value>
auto ConvertedRows(const gl::PixelPathState& path, PixelUse use, ImageExtent extent, SourceImage image,
                   PixelFormat valueFormat) {
  const gl::ImageLayout layout = gl::ComputeImageLayout(image.store, image.format, extent);
  const auto* const pixels = static_cast<const uint8_t*>(image.pixels);
  image.store.skipRows = 0;
  return [&path, use, image, pixels, valueFormat, layout](int32_t row, int32_t left, std::span<Value> values) mutable {
    image.pixels = pixels + layout.rowOffset(row);
    image.store.skipPixels = static_cast<int32_t>(layout.firstBit) + left;
    return gl::ConvertImage(path, use, {static_cast<int32_t>(values.size())}, image, {values.data(), valueFormat});
  };
}

SwVertex RasterVertex(const gl::GLStateRecord& state) {
  const gl::RasterPosGroup& raster = state.rasterPos;
  SwVertex vertex;
  vertex.clip[3] = raster.position[3];
  vertex.window = {raster.position[0], raster.position[1], raster.position[2], 1};
  vertex.varyings[kPrimaryColor] = state.visual.indexMode ? Vec4{raster.index, 0, 0, 1} : raster.color;
  vertex.varyings[kSecondaryColor] = raster.secondaryColor;
  vertex.varyings[kFogCoordinate] = {raster.distance, 0, 0, 1};
  std::copy(raster.texCoords.begin(), raster.texCoords.end(), &vertex.varyings[kTexCoord0]);
  return vertex;
}

/// True when that is all there is to do.
bool ReportUnlessRendering(const ContextLinks& links, GLenum feedbackToken) {
  const GLenum mode = links.state->renderMode.mode;
  if (mode == GL_FEEDBACK) FeedBackVertex(links, feedbackToken, RasterVertex(*links.state));
  return mode != GL_RENDER;
}

/// Turns pixels into fragments that have the raster position's other values.
class PixelWriter {
 public:
  explicit PixelWriter(const ContextLinks& links)
      : state_(*links.state), operation_(links), vertex_(RasterVertex(state_)) {}

  void drawImage(ImageExtent extent, const SourceImage& image, int32_t skippedColumns = 0, int32_t skippedRows = 0) {
    const Placement at = placement(skippedColumns, skippedRows);
    const auto draw = [&]<class Value>(PixelFormat format, void (PixelWriter::*write)(int32_t, int32_t, Value)) {
      ForEachWindowPixel<Value>(
          extent, at, operation_.fragments().bounds(),
          ConvertedRows<Value>(gl::PixelPath(state_), PixelUse::DrawPixels, extent, image, format),
          [&](int32_t x, int32_t y, const Value& value) { (this->*write)(x, y, value); });
    };

    using enum PixelLayout;
    const PixelLayout layout = image.format.layout;
    if (layout == DepthStencil) return draw({DepthStencil, PixelType::UnsignedInt248}, &PixelWriter::writeDepthStencil);
    if (layout == StencilIndex) return draw({StencilIndex, PixelType::UnsignedInt}, &PixelWriter::writeStencil);
    if (layout == Depth) return draw({Depth, PixelType::Float}, &PixelWriter::writeFloatDepth);
    if (layout == ColorIndex && state_.visual.indexMode)
      return draw({ColorIndex, PixelType::UnsignedInt}, &PixelWriter::writeIndex);
    draw({Rgba, PixelType::Float}, &PixelWriter::writeColor);
  }

  /// Depths that go to the fragments as they are, with no transfer, row by row.
  void drawDepths(ImageExtent extent, std::span<const double> depths, int32_t skippedColumns, int32_t skippedRows) {
    ForEachWindowPixel<double>(
        extent, placement(skippedColumns, skippedRows), operation_.fragments().bounds(),
        [&](int32_t row, int32_t left, std::span<double> values) {
          std::copy_n(&depths[size_t{static_cast<uint32_t>(row)} * extent.width + left], values.size(), values.data());
          return true;
        },
        [&](int32_t x, int32_t y, double depth) { writeDepth(x, y, depth); });
  }

  void drawBitmap(const gl::BitmapImage& bitmap, const SourceImage& bits) {
    const ImageExtent extent = {bitmap.width, bitmap.height};
    const Placement at = {std::floor(vertex_.window[0] - bitmap.xOrigin),
                          std::floor(vertex_.window[1] - bitmap.yOrigin)};
    ForEachWindowPixel<uint8_t>(
        extent, at, operation_.fragments().bounds(),
        ConvertedRows<uint8_t>(gl::PixelPath(state_), PixelUse::Plain, extent, bits, {PixelLayout::ColorIndex}),
        [&](int32_t x, int32_t y, uint8_t isSet) {
          if (isSet) emit(x, y);
        });
  }

 private:
  /// Where an image lies whose first columns and rows, as many as given, are left out.
  Placement placement(int32_t skippedColumns, int32_t skippedRows) const {
    const double zoomX = state_.pixel.zoomX, zoomY = state_.pixel.zoomY;
    return {vertex_.window[0] + skippedColumns * zoomX, vertex_.window[1] + skippedRows * zoomY, zoomX, zoomY};
  }

  void emit(int32_t x, int32_t y) {
    operation_.fragments().fragment(x, y, Interpolation::Constant(vertex_, shading_), {});
  }

  void writeColor(int32_t x, int32_t y, Vec4 color) {
    if (operation_.fragments().clampsColors()) {
      for (float& component : color) component = std::clamp(component, 0.0f, 1.0f);
    }
    vertex_.varyings[kPrimaryColor] = color;
    emit(x, y);
  }
  void writeIndex(int32_t x, int32_t y, uint32_t index) {
    vertex_.varyings[kPrimaryColor][0] = static_cast<float>(index & state_.visual.indexMax());
    emit(x, y);
  }
  /// The depth reaches the fragment whole, past the vertex's window z, which would round it to a float.
  void writeDepth(int32_t x, int32_t y, double depth) {
    vertex_.window[2] = 0;
    shading_.depthOffset = std::clamp(depth, 0.0, 1.0);
    emit(x, y);
  }
  void writeFloatDepth(int32_t x, int32_t y, float depth) { writeDepth(x, y, depth); }
  void writeStencil(int32_t x, int32_t y, uint32_t value) { operation_.fragments().writeStencil(x, y, value & 0xFF); }
  /// Both values go past the tests.
  void writeDepthStencil(int32_t x, int32_t y, uint32_t packed) {
    operation_.fragments().writeDepth(x, y, (packed >> 8) / double{0xFFFFFF});
    writeStencil(x, y, packed);
  }

  const gl::GLStateRecord& state_;
  SwOperation operation_;
  SwVertex vertex_;
  Shading shading_;
};

/// Calls `draw` with the application's image, wherever the unpack state says that it lies.
context::GlResult WithClientImage(const ContextLinks& links, ImageExtent extent, PixelFormat format, const void* pixels,
                                  auto draw) {
  if (extent.empty()) return context::GlResult::Ok;
  const gl::PixelStoreRecord store = gl::PixelPath(*links.state).unpack.withoutImages();
  const CheckedSize size = gl::ComputeImageLayout(store, format, extent).end;
  if (!size.valid()) return context::GlResult::InvalidOperation;
  const context::NamespaceSection section(*links.names);
  const gl::PixelMemory memory(links, gl::BufferTarget::PixelUnpack, pixels, size, format.type);
  if (memory.status() == context::GlResult::Ok && memory.data()) draw(SourceImage{memory.data(), format, store});
  return memory.status();
}

PixelFormat CopyFormatOf(CopyBuffer buffer, bool indexMode) {
  using enum PixelLayout;
  switch (buffer) {
    case CopyBuffer::Depth: return {Depth, PixelType::Float};
    case CopyBuffer::DepthStencil: return {DepthStencil, PixelType::UnsignedInt248};
    case CopyBuffer::Stencil: return {StencilIndex};
    default: return indexMode ? PixelFormat{ColorIndex} : PixelFormat{Rgba, PixelType::Float};
  }
}

/// Whether copied depths reach the fragments as the buffer holds them: no scale or bias changes them, and the
/// rounding of a float would.
bool KeepsDepths(const gl::PixelPathState& path) {
  using enum PixelLayout;
  return gl::TransferOpsFor(path, PixelUse::DrawPixels, Depth, Depth).none();
}

/// The part of `area` that lies in the read framebuffer.
gl::TexelRect ReadablePart(const ContextLinks& links, const context::WindowRect& area) {
  const context::NamespaceSection section(*links.names);
  const context::WindowRect all = gl::ReadFramebufferBounds(links);
  return area.within(all.width, all.height);
}

}  // namespace

context::GlResult SwDrawPixels(SwPathRecord& path, int width, int height, PixelFormat format, const void* pixels) {
  if (ReportUnlessRendering(path.links, GL_DRAW_PIXEL_TOKEN)) return context::GlResult::Ok;
  if (const context::GlResult refused = gl::CheckPixelDrawTarget(path.links, {width, height}, format.layout);
      refused != context::GlResult::Ok)
    return refused;
  return WithClientImage(path.links, {width, height}, format, pixels, [&](const SourceImage& image) {
    PixelWriter(path.links).drawImage({width, height}, image);
  });
}

context::GlResult SwBitmap(SwPathRecord& path, const gl::BitmapImage& bitmap) {
  if (ReportUnlessRendering(path.links, GL_BITMAP_TOKEN)) return context::GlResult::Ok;
  return WithClientImage(path.links, {bitmap.width, bitmap.height}, {PixelLayout::ColorIndex, PixelType::Bitmap},
                         bitmap.bits,
                         [&](const SourceImage& bits) { PixelWriter(path.links).drawBitmap(bitmap, bits); });
}

/// The source is read whole before anything is drawn, so the two may overlap. Depths that no transfer changes are
/// copied as they are stored.
context::GlResult SwCopyPixels(SwPathRecord& path, const context::WindowRect& source, CopyBuffer buffer) {
  const ContextLinks& links = path.links;
  if (ReportUnlessRendering(links, GL_COPY_PIXEL_TOKEN)) return context::GlResult::Ok;
  const PixelFormat format = CopyFormatOf(buffer, links.state->visual.indexMode);
  if (const context::GlResult refused = gl::CheckPixelDrawTarget(links, {source.width, source.height}, format.layout);
      refused != context::GlResult::Ok)
    return refused;
  const gl::TexelRect part = ReadablePart(links, source);
  const ImageExtent extent = {part.width, part.height};
  if (extent.empty()) return context::GlResult::Ok;

  const size_t pixels = size_t{static_cast<uint32_t>(extent.width)} * static_cast<uint32_t>(extent.height);
  if (buffer == CopyBuffer::Depth && KeepsDepths(gl::PixelPath(*links.state))) {
    std::vector<double> depths(pixels);
    const context::GlResult result = gl::ReadFramebufferDepths(links, part, depths);
    if (result == context::GlResult::Ok)
      PixelWriter(links).drawDepths(extent, depths, part.x - source.x, part.y - source.y);
    return result;
  }
  std::vector<std::byte> copy(format.bytesPerPixel() * pixels);
  const context::GlResult result = gl::ReadFramebufferPixels(links, PixelUse::Plain, part, {copy.data(), format});
  if (result == context::GlResult::Ok)
    PixelWriter(links).drawImage(extent, {copy.data(), format}, part.x - source.x, part.y - source.y);
  return result;
}

}  // namespace vek::swrast
