#include "gl/meta/region_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/byte_buffer.h"
#include "context/context_links.h"
#include "device/device_properties.h"
#include "device/resource/gpu_copy.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/pieces.h"
#include "gl/meta/staged_image.h"
#include "gl/meta/target_passes.h"
#include "gl/state/drawable.h"

namespace vek::gl {

using context::ContextLinks;
using device::GpuSurfaceRef;
using device::HwContext;
using device::HwResource;
using hw::HwRect;

namespace {

using enum SurfaceFormat;

constexpr bool WritesDepth(MetaProgram program) {
  return program == MetaProgram::Depth || program == MetaProgram::DepthStencil;
}
constexpr bool WritesStencil(MetaProgram program) {
  return program == MetaProgram::Stencil || program == MetaProgram::DepthStencil;
}
constexpr bool IsFixed24(SurfaceFormat format) { return format == Depth24X8 || format == Depth24Stencil8; }

/// The colour format that has the bits of a depth format. That of 24-bit depth has the stencil byte in blue.
constexpr SurfaceFormat ColorTwinOf(SurfaceFormat depth) {
  switch (depth) {
    case Depth16: return Luminance16;
    case Depth16F: return Luminance16F;
    case Depth32F: return Luminance32F;
    default: return IsDepthFormat(depth) ? Bgra8 : Rgba8;
  }
}

constexpr bool HaveSameDepth(SurfaceFormat a, SurfaceFormat b) {
  return ColorTwinOf(a) == ColorTwinOf(b) && IsFixed24(a) == IsFixed24(b);
}

/// Which sides of a depth copy are to be seen as colours, because the chip cannot treat them as depth.
enum class DepthViews { None, Destination, Both };

DepthViews ChooseDepthViews(const HwContext& hw, MetaProgram program, const HwResource& source,
                            const HwResource& destination) {
  // A chip with a layout of its own for depth targets exports stencil, but draws depth only into that layout.
  const uint32_t caps = hw.caps().surface.format(Depth24Stencil8);
  const bool ownLayout = ExportsStencil(hw);
  const bool samples24 = ownLayout && (caps & format_caps::kSampledDirectly);
  const bool copies16 = hw.chipFamily() != 1 && hw.chipFamily() != 15;
  const bool to24 = ColorTwinOf(destination.format()) == Bgra8;

  if (!ownLayout && WritesStencil(program)) return DepthViews::Both;
  if (ownLayout && to24 && device::IsTextureKind(destination.kind())) return DepthViews::Both;
  if (ownLayout && destination.desc().tileMode == device::TileMode::Linear)
    return to24 ? DepthViews::Both : DepthViews::Destination;
  if (!samples24 && IsFixed24(source.format())) return DepthViews::Both;
  return !copies16 && source.format() == Depth16 && destination.format() == Depth16 ? DepthViews::Both
                                                                                    : DepthViews::None;
}

/// Formats whose elements come out of a copy drawn through the sampler and the colour unit bit for bit as they went in.
constexpr bool IsMovedUnchanged(SurfaceFormat format) {
  return format == Bgra8 || format == Rgba8 || format == Abgr8 || format == Bgra16 || format == Rgba16 ||
         format == Abgr16;
}

/// A rectangle in memory that starts and ends on whole elements, with its rows counted upwards.
std::optional<HwRect> WholeRows(MetaRect rect) {
  if (rect.height < 0) rect = {rect.x, rect.y + rect.height, rect.width, -rect.height};
  const auto whole = [](float value) { return value == std::floor(value) && std::abs(value) < 1 << 24; };
  if (!whole(rect.x) || !whole(rect.y) || !whole(rect.width) || !whole(rect.height) || rect.width <= 0) return {};
  return HwRect{static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y), static_cast<int32_t>(rect.width),
                static_cast<int32_t>(rect.height)};
}

}  // namespace

bool ExportsStencil(const HwContext& hw) {
  return hw.caps().surface.format(Depth24Stencil8) & format_caps::kDepthNeedsCopy;
}

namespace {

/// Turns a copy into draws that the hardware can do, by choosing the views of both surfaces and the program.
class RegionCopy {
 public:
  RegionCopy(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination,
             const CopyOptions& options)
      : context_(context),
        hw_(*context.hw),
        options_(options),
        source_(source.surface->resource),
        sourceRegion_(source),
        sourceRect_(MetaRect::Of(source)),
        destination_(destination),
        target_(AttachmentOf(destination)) {
    draw_.shading = {.program = options.program, .parameters = options.parameters};
    draw_.writes = {.colorMask = options.colorMask, .scissor = options.scissor};
    draw_.area = MetaRect::Of(destination);
    selectSlice(*source.surface);
  }

  bool run() {
    if (!source_ || !stageUnsampled() || !chooseViews()) return false;
    chooseProgram();
    if (!copiesDepth() && target_.surface->pitch() > hw_.caps().maxColorTargetPitch) return writeByProcessor();
    // The copy-or-draw choice: what the copy engine refuses is drawn after all.
    if (const std::optional<EngineRows> rows = rowsForCopyEngine();
        rows && device::CopyTiledSurface(hw_, *source_, rows->from, *target_.surface, rows->into))
      return true;
    for (const DestinationPiece& to : destinationPieces()) {
      target_.surface = to.resource;
      draw_.shading.rotationDegrees = to.rotationDegrees;
      if (!drawPieces()) return false;
    }
    return true;
  }

 private:
  MetaProgram& program() { return draw_.shading.program; }
  bool copiesDepth() { return WritesDepth(program()) || WritesStencil(program()); }

  /// The slices of a volume can be interleaved, so one of them is sampled through the whole level.
  void selectSlice(const device::GpuSurface& surface) {
    if (surface.slice == 0 || !surface.root || surface.root->resource->kind() != device::ResourceKind::Texture3D)
      return;
    if (program() != MetaProgram::Copy) return;
    source_ = device::CreateHwSurfaceView(hw_, *surface.root->resource, device::ViewMode::Level, surface.baseLevel);
    if (!source_) return;
    program() = MetaProgram::CopyVolumeSlice;
    slice_ = (static_cast<float>(surface.slice) + 0.5f) / static_cast<float>(source_->description().depth);
  }

  /// The GPU cannot read what lives in the process's heap alone, so the rectangle goes through a staged image.
  bool stageUnsampled() {
    if (source_->inGpuMemory()) return true;
    const auto clip = [](float at, uint32_t side) { return std::clamp<int64_t>(std::trunc(at), 0, side); };
    const int64_t left = clip(sourceRect_.x, source_->width()), bottom = clip(sourceRect_.y, source_->height());
    const int64_t right = clip(sourceRect_.x + sourceRect_.width, source_->width());
    const int64_t top = clip(sourceRect_.y + sourceRect_.height, source_->height());
    if (right <= left || top <= bottom) return false;
    StagedImage staged(context_, source_->format(), static_cast<int32_t>(right - left),
                       static_cast<int32_t>(top - bottom));
    const device::ResourceMapping mapping(hw_, *source_, device::MapMode::Read);
    if (!staged || !mapping) return false;
    const size_t elementBytes = GetSurfaceFormatInfo(source_->format()).bytesPerElement();
    const size_t pitch = size_t{source_->pitch()} * elementBytes;
    for (int64_t row = bottom; row < top; ++row)
      std::memcpy(staged.row(static_cast<int32_t>(row - bottom)), mapping.data() + pitch * row + elementBytes * left,
                  elementBytes * (right - left));
    staged_ = staged.finish().surface;
    source_ = staged_->resource;
    sourceRect_.x -= static_cast<float>(left);
    sourceRect_.y -= static_cast<float>(bottom);
    return true;
  }

  bool viewAs(std::optional<SurfaceFormat> source, SurfaceFormat destination) {
    if (source) source_ = device::CreateHwFormatView(hw_, *source_, *source);
    target_ = {device::CreateHwFormatView(hw_, *target_.surface, destination)};
    return source_ && target_.surface;
  }

  bool chooseViews() {
    const SurfaceFormat from = source_->format();
    const SurfaceFormat to = target_.surface->format();
    if (copiesDepth()) return viewDepthAsColor(from, to);
    if (GetSurfaceFormatInfo(to).isCompressed()) return from == to && viewBlocks(GetSurfaceFormatInfo(to));
    if (to == Rgb9E5 && (from == to || !(hw_.caps().surface.format(to) & format_caps::kRenderable)))
      return from == to && viewAs(Rgba8, Rgba8);
    // Signed texels drawn through the colour unit come out as it writes them, unsigned on some chips: a copy within
    // the format moves their bits through the unsigned format of the same layout. So does a copy within a format
    // that the colour unit cannot write at all, which would leave the destination as it was.
    if (to == SignedRgb10A2 && from == to) return viewAs(Rgb10A2, Rgb10A2);
    if (to == DuDv8 && from == to && !(hw_.caps().surface.format(to) & format_caps::kRenderable))
      return viewAs(Luminance8Alpha8, Luminance8Alpha8);
    return true;
  }

  bool viewDepthAsColor(SurfaceFormat from, SurfaceFormat to) {
    const DepthViews views = ChooseDepthViews(hw_, program(), *source_, *target_.surface);
    if (views == DepthViews::None) return true;
    // What a fast clear left must be in the surface first, or its fill would later cover the bytes written here.
    const HwResource& destination = *target_.surface;
    if (!ExpandDepth(context_, destination_,
                     {0, 0, static_cast<int32_t>(destination.width()), static_cast<int32_t>(destination.height())}))
      return false;
    const SurfaceFormat twin = ColorTwinOf(to);
    if (twin == Bgra8) {
      const bool depth = WritesDepth(program());
      draw_.writes.colorMask = {depth, depth, WritesStencil(program()), depth};
    }
    program() = MetaProgram::Copy;
    if (views == DepthViews::Destination) return viewAs(std::nullopt, twin);
    // The upper half of a 24-bit depth word is its 16-bit depth.
    if (to == Depth16 && IsFixed24(from)) return viewAs(Luminance16Alpha16, Alpha16);
    return (HaveSameDepth(from, to) || !IsDepthFormat(to)) && viewAs(twin, twin);
  }

  bool viewBlocks(const SurfaceFormatInfo& info) {
    const auto blockWidth = static_cast<float>(info.blockWidth);
    const auto blockHeight = static_cast<float>(info.blockHeight);
    for (MetaRect* rect : {&sourceRect_, &draw_.area}) {
      *rect = {std::floor(rect->x / blockWidth), std::floor(rect->y / blockHeight), std::ceil(rect->width / blockWidth),
               std::ceil(rect->height / blockHeight)};
    }
    const SurfaceFormat block = BlockCarrierFormat(info);
    return viewAs(block, block);
  }

  void chooseProgram() {
    const SurfaceFormat from = source_->format();
    const HwResource& to = *target_.surface;
    if (const GpuSurfaceRef& palette = Meta(context_).palette; palette && from == Intensity8 && to.format() == B5G6R5) {
      program() = MetaProgram::Palette;
      draw_.shading.textures[1].resource = palette->resource;
    }
    // The two alpha bits of this format mean something to the display.
    if (to.isDrawable() && from == A2Bgr10 && to.format() == from) program() = MetaProgram::CopyOpaque;
    if (!copiesDepth()) return;
    draw_.shading.colorSlots = 0;
    if (WritesDepth(program())) draw_.writes.depth = 0;
    if (WritesStencil(program())) draw_.writes.stencilMask = UINT8_MAX;
  }

  /// The rectangles, in memory, that the copy engine moves between the two surfaces as they lie.
  struct EngineRows {
    HwRect from;
    HwRect into;
  };

  /// A copy that moves every element as it stands onto one of its own place, on one GPU, needs no drawing where the
  /// copy engine can take the two surfaces as they lie. None for a copy that must be drawn.
  std::optional<EngineRows> rowsForCopyEngine() const {
    const HwResource& to = *target_.surface;
    if (draw_.shading.program != MetaProgram::Copy || !IsMovedUnchanged(source_->format()) || options_.flipX ||
        options_.flipY || options_.scissor || options_.fromReadDrawable ||
        draw_.writes.colorMask != context::ColorMask{true, true, true, true} || to.supportsRotation() ||
        device::QueryDeviceProperty(hw_, device::DeviceProperty::ActiveGpuCount) > 1)
      return {};
    const std::optional<HwRect> from = WholeRows(InMemory(hw_, *source_, sourceRect_));
    const std::optional<HwRect> into = WholeRows(InMemory(hw_, to, draw_.area));
    if (!from || !into || source_->isTopDown() != to.isTopDown()) return {};
    return EngineRows{*from, *into};
  }

  std::vector<DestinationPiece> destinationPieces() {
    if (program() == MetaProgram::Palette) return SplitDestinationPieces(hw_, *target_.surface);
    return {{target_.surface}};
  }

  /// The row in memory of row `y` of the resource's image.
  int32_t memoryRow(const HwResource& resource, int32_t y) const {
    return resource.isTopDown() ? resource.originRect(hw_).height - 1 - y : y;
  }

  /// The chip draws into no target whose rows are longer than its pitch holds. The copy is drawn into a surface of
  /// the target's format instead, and the processor writes its rows into the mapped target.
  bool writeByProcessor() {
    HwResource& target = *target_.surface;
    const std::optional<HwRect> area = WholeRows(draw_.area);
    if (!area || options_.scissor || draw_.writes.colorMask != context::ColorMask{true, true, true, true}) return false;
    const GpuSurfaceRef staging = device::AllocGpuSurfaceEvicting(hw_, {.format = target.format(),
                                                                        .width = static_cast<uint32_t>(area->width),
                                                                        .height = static_cast<uint32_t>(area->height),
                                                                        .kind = device::ResourceKind::Texture2D,
                                                                        .usage = device::UsageClass::Anywhere});
    // A staging surface laid out as long as the target (a forced layout can do that) would come back here for ever.
    if (!staging || staging->resource->pitch() > hw_.caps().maxColorTargetPitch) return false;
    const SurfaceRegion drawn{{staging}, 0, 0, draw_.area.width, draw_.area.height};
    if (!RegionCopy(context_, sourceRegion_, drawn, options_).run()) return false;

    const size_t rowBytes = size_t{GetSurfaceFormatInfo(target.format()).bytesPerElement()} * area->width;
    ByteBuffer rows;
    if (!rows.allocate(rowBytes * area->height)) return false;
    const auto row = [&](int32_t r) { return reinterpret_cast<std::byte*>(rows.data() + rowBytes * r); };
    HwResource& from = *staging->resource;
    {
      const device::ResourceMapping mapping(hw_, from, device::MapMode::Read);
      for (int32_t r = 0; r < area->height; ++r)
        if (!mapping ||
            !from.copyMapped(hw_, hw::PixelDirection::Read, {0, memoryRow(from, r), area->width, 1}, row(r)))
          return false;
    }
    // Contexts on threads of their own map a window's buffers in turn.
    std::unique_lock<std::recursive_mutex> windowMapping;
    if (target.isDrawable()) windowMapping = std::unique_lock(target.windowMappingLock());
    const device::ResourceMapping mapping(hw_, target, device::MapMode::ReadWrite);
    for (int32_t r = 0; r < area->height; ++r) {
      const HwRect line{area->x, memoryRow(target, area->y + r), area->width, 1};
      if (!mapping || !target.copyMapped(hw_, hw::PixelDirection::Write, line, row(r))) return false;
    }
    return true;
  }

  /// The source's rectangle, y upwards, with the sides that the copy mirrors negative.
  MetaRect mirroredSource() const {
    MetaRect rect = sourceRect_;
    if (options_.flipX) rect.x += std::exchange(rect.width, -rect.width);
    if (options_.flipY) rect.y += std::exchange(rect.height, -rect.height);
    return rect;
  }

  std::vector<TargetPiece> targetPieces() {
    // A scissor box belongs to the target's own image.
    if (options_.scissor) return {{target_.surface, mirroredSource(), draw_.area}};
    return SplitTargetPieces(hw_, *target_.surface, mirroredSource(), draw_.area);
  }

  std::vector<SourcePiece> sourcePieces(const MetaRect& rect, const MetaRect& area) {
    std::optional<ReadFromReadDrawable> readDrawable;
    if (options_.fromReadDrawable && source_->isDrawable()) readDrawable.emplace(context_);
    return SplitSourcePieces(hw_, *source_, rect, area);
  }

  bool drawPieces() {
    for (const TargetPiece& to : targetPieces()) {
      MetaDraw draw = draw_;
      (copiesDepth() ? draw.target.depthStencil : draw.target.color) =
          to.resource == target_.surface ? target_ : device::TargetAttachment{to.resource};
      if (!drawSourcePieces(draw, sourcePieces(to.source, to.area))) return false;
    }
    return true;
  }

  bool drawSourcePieces(MetaDraw& draw, std::vector<SourcePiece> pieces) {
    for (SourcePiece& piece : pieces) {
      if (program() == MetaProgram::Average) {
        const float across = 0.5f / static_cast<float>(piece.texture.resource->width());
        const float up = 0.5f / static_cast<float>(piece.texture.resource->height());
        draw.shading.parameters[0] = {across, up, -across, -up};
      }
      if (program() == MetaProgram::GatherRgb || program() == MetaProgram::GatherBgr)
        draw.shading.parameters[0] = {1 / static_cast<float>(piece.texture.resource->width()), 0, 0, 0};
      if (program() == MetaProgram::OddColumns || program() == MetaProgram::EvenColumns)
        draw.shading.parameters[0] = {0.5f * static_cast<float>(piece.texture.resource->width()), 0, 0, 0};
      piece.texture.slice = slice_;
      piece.texture.linear = options_.linear;
      draw.shading.textures[0] = std::move(piece.texture);
      draw.area = piece.area;
      if (!Meta(context_).draw(draw)) return false;
    }
    return true;
  }

  const ContextLinks& context_;
  HwContext& hw_;
  const CopyOptions& options_;
  Ref<HwResource> source_;
  SurfaceRegion sourceRegion_;
  GpuSurfaceRef staged_;
  MetaRect sourceRect_;
  float slice_ = 0;
  TargetSurfaces destination_;
  device::TargetAttachment target_;
  MetaDraw draw_;
};

/// A pixel that is copied onto itself is read before it is written; any other overlap is a race.
bool OverlapsHarmfully(const SurfaceRegion& a, const SurfaceRegion& b, const CopyOptions& options) {
  const bool meet = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  const bool inPlace =
      a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && !options.flipX && !options.flipY;
  return a.surface->resource == b.surface->resource && meet && !inPlace;
}

bool CopyThroughTemporary(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination,
                          CopyOptions options) {
  const GpuSurfaceRef surface =
      device::AllocGpuSurfaceEvicting(*context.hw, {.format = source.format(),
                                                    .width = static_cast<uint32_t>(source.width),
                                                    .height = static_cast<uint32_t>(source.height),
                                                    .kind = device::ResourceKind::Texture2D,
                                                    .usage = device::UsageClass::Anywhere});
  const SurfaceRegion temporary{{surface}, 0, 0, source.width, source.height};
  const CopyOptions plain{.program = CopyProgramFor(*context.hw, source.format()),
                          .fromReadDrawable = std::exchange(options.fromReadDrawable, false)};
  return surface && RegionCopy(context, source, temporary, plain).run() &&
         RegionCopy(context, temporary, destination, options).run();
}

}  // namespace

MetaProgram CopyProgramFor(const HwContext& hw, SurfaceFormat format) {
  if (!IsDepthFormat(format)) return MetaProgram::Copy;
  return hw.caps().surface.format(format) & format_caps::kStencil ? MetaProgram::DepthStencil : MetaProgram::Depth;
}

bool CopySurfaceRegion(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination,
                       const CopyOptions& options) {
  if (!source || !destination || !source.surface->resource || !destination.surface->resource) return false;
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) return true;
  const bool done = OverlapsHarmfully(source, destination, options)
                        ? CopyThroughTemporary(context, source, destination, options)
                        : RegionCopy(context, source, destination, options).run();
  if (!done) return false;
  // Contexts on several threads copy from and into a window's buffers: a mask that holds already is not written.
  const uint32_t mask = Meta(context).gpuMask;
  for (device::GpuSurface* surface : {source.surface.get(), destination.surface.get()})
    if (surface->validGpuMask != mask) surface->validGpuMask = mask;
  return true;
}

bool CopySurfaceRegionAuto(const ContextLinks& context, const SurfaceRegion& source, const SurfaceRegion& destination) {
  return source && source.surface->resource &&
         CopySurfaceRegion(context, source, destination, {.program = CopyProgramFor(*context.hw, source.format())});
}

}  // namespace vek::gl
