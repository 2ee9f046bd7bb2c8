/*
 * Keeps the colour, depth, accumulation and helper buffers of a drawable and hands them to the
 * contexts that use it. `ensureBuffers` creates them through the subclass, which may settle for
 * fewer samples; the describe methods decide the shape of each buffer and the allocate methods
 * make it together with its companions. `bindBuffers` attaches the result to the current context
 * and counts the hand-out, so that other contexts can see in `followBuffers` that theirs is out of
 * date. At the end of a frame a marker is issued and the subclass swaps. Nearly all of this works
 * on the current context.
 */
#include "wp/surface/surface.h"

#include <algorithm>

#include "config/application.h"
#include "config/settings.h"
#include "context/names/object_namespace.h"
#include "context/state/punt_state.h"
#include "gl/meta/clear_back_end.h"
#include "gl/meta/resolve.h"
#include "wp/display_device.h"
#include "wp/surface/surface_operations.h"

namespace vek::wp {

using device::DeviceProperty;
using device::GpuSurface;
using device::GpuSurfaceDesc;
using device::GpuSurfaceRef;
using device::Orientation;
using device::ResourceKind;
using device::TileMode;
using device::UsageClass;
using gl::FramebufferTarget;
using gl::TargetSurfaces;

namespace {

/// Beyond this size the hardware wants even sides.
constexpr int kLargestOddSide = 2048;
/// A multisampled buffer narrower or lower than this cannot be cleared fast.
constexpr int kSmallestFastClearSide = 32;
constexpr int kResolveMaskTileSide = 8;

/// Bits of a format's capability word: a resolve needs this companion for its destination.
constexpr uint32_t kResolvesWithTiles = 1u << 17;
constexpr uint32_t kResolvesWithFragments = 1u << 25;

// Kinds not named here pass whatever the settings say, `SharedDepthTiles` among them.
bool IsAllowedBySettings(ResourceKind kind) {
  if (kind == ResourceKind::ColorTiles) return config::CurrentSettings.ColorTileCompanions;
  if (kind == ResourceKind::DepthTiles) return config::CurrentSettings.DepthTileCompanions;
  return kind != ResourceKind::HierarchicalDepth || config::CurrentSettings.HierarchicalDepthCompanions;
}

bool IsColorBuffer(ResourceKind kind) {
  return kind == ResourceKind::ColorTarget || kind == ResourceKind::WindowBack || kind == ResourceKind::WindowFront;
}

}  // namespace

// Null means either that the settings forbid the kind or that there was no room, and callers
// cannot tell which. New colour buffers are cleared before they are returned; companions and depth
// buffers are not. `target` is the surface that a companion belongs to.
GpuSurfaceRef AllocWindowBuffer(const context::ContextLinks& context, const GpuSurfaceDesc& desc,
                                const GpuSurface* target) {
  if (!IsAllowedBySettings(desc.kind)) return nullptr;
  const context::NamespaceSection section(*context.names);
  GpuSurfaceRef surface = device::AllocGpuSurfaceEvicting(*context.hw, desc, 1, target);
  if (surface && IsColorBuffer(desc.kind)) gl::ClearNewColorSurface(context, {surface});
  return surface;
}

wpSurface::wpSurface(const context::VisualRecord& visual, context::DeviceHandle& device, HWND window)
    : visual_(visual), device_(device), window_(window), rect_{0, 0, visual.width, visual.height} {}

device::HwDevice& wpSurface::device() const { return *device_.device; }

// The larger of the visual's two counts, at least 1, held to the current limit: 4 and a forced 8
// under a limit of 6 give 6, or 8 when clamping is off.
int wpSurface::samples() const {
  const int asked = std::max({visual_.samples, visual_.forcedSamples, 1});
  return config::CurrentSettings.NoSampleClamp ? asked : std::min(asked, sampleLimit_);
}

// Lies between 1 and 65, so the ring of markers sized by it has at least one entry.
uint32_t wpSurface::framesInFlight() const {
  constexpr uint32_t kMost = 64;
  return std::min(config::CurrentSettings.BackBufferCount, kMost) + 1;
}

bool wpSurface::ensureBuffers() {
  if (created_) return true;
  // The markers are made on the first attempt only, while a failed creation is tried again on each
  // call.
  if (!std::exchange(initialised_, true)) {
    frameMarkers_.resize(framesInFlight());
    for (Ref<device::HwMarker>& marker : frameMarkers_) marker = MakeRef<device::HwMarker>();
  }
  // Memory may have come back since the last attempt, and with it room for all the samples asked for.
  sampleLimit_ = std::max(static_cast<int>(device::QueryDeviceProperty(Hw(), DeviceProperty::MaxSamples)), 1);
  noteBuffersCreated(createBuffers());
  return created_;
}

// A failure may leave some buffers behind, so they are destroyed here. The punt condition belongs
// to the context, and is touched only if that context draws to this surface.
void wpSurface::noteBuffersCreated(bool created) {
  created_ = created;
  if (!created) destroyBuffers();
  if (Context().drawSurface == this) Context().punt->setCondition(context::PuntBit::DrawBufferNotWritable, !created);
}

void wpSurface::noteBoundContext(const context::ContextRoot& context) {
  const context::ContextRoot* first = nullptr;
  // A failed exchange writes the stored pointer to `first`. Binding A, then A again, changes
  // nothing; binding B after that sets the flag, which is not cleared here.
  if (!firstContext_.compare_exchange_strong(first, &context) && first != &context)
    manyContexts_.store(true, std::memory_order_relaxed);
}

void wpSurface::detach() {
  if (initialised_) destroyBuffers();
  frameMarkers_.clear();
  // Memory is given back with a submission, and this context may not make another for a long time.
  Hw().finish();
}

// Finds the next lower count that the device supports: from 8, with 4 and 2 supported, the limit
// becomes 4. False once there is nothing below the present count.
bool wpSurface::lowerSampleCount() {
  for (int count = samples() - 1; count >= 1; --count) {
    if (!device::IsSampleCountSupported(device(), static_cast<uint32_t>(count))) continue;
    sampleLimit_ = count;
    return true;
  }
  return false;
}

bool wpSurface::allocateWithFewerSamples() {
  while (!device::IsSampleCountSupported(device(), static_cast<uint32_t>(samples())) || !allocateBuffers()) {
    // Without clamping, `samples()` ignores the limit, so lowering it would repeat the same
    // attempt for ever.
    if (config::CurrentSettings.NoSampleClamp || !lowerSampleCount()) return false;
    // What the failed attempt did get is given back, and the GPU finished with, before the smaller
    // one needs the room.
    destroyBuffers();
    Hw().finish();
  }
  return true;
}

GpuSurfaceDesc wpSurface::describe(ResourceKind kind, SurfaceFormat format) const {
  // Is 0 or 1, and `size & evenBit` then adds 1 to an odd side. A window of 2049 by 601 gets 2050
  // by 602; one of 2048 by 601 keeps its size, as does a surface without a window.
  const int evenBit = window_ && std::max(rect_.width, rect_.height) > kLargestOddSide;
  // A window without area keeps a pixel, so that there is always something to bind.
  const auto side = [&](int size) { return static_cast<uint32_t>(std::max(size + (size & evenBit), 1)); };
  const bool small = std::min(rect_.width, rect_.height) < kSmallestFastClearSide;
  return {.format = format,
          .width = side(rect_.width),
          .height = side(rect_.height),
          .kind = kind,
          .usage = device().gpuCount() > 1 ? UsageClass::AnyVideo : UsageClass::Anywhere,
          .tileMode = small && samples() > 1 ? TileMode::Tiled : TileMode::TiledFastClear,
          .orientation = Orientation::TopDown,
          .samples = static_cast<uint32_t>(samples())};
}

GpuSurfaceDesc wpSurface::describeColor(BufferSlot) const {
  GpuSurfaceDesc desc = describe(ResourceKind::ColorTarget, visual_.colorFormat);
  // With one sample there is no separate resolved buffer, so this buffer itself must be
  // displayable.
  if (samples() == 1) desc.orientation = Orientation::TopDownDisplayable;
  if (samples() == 1 && device().gpuCount() > 1) desc.usage = UsageClass::Video;
  desc.forceFloat = desc.format == SurfaceFormat::Bgra16F || desc.format == SurfaceFormat::Bgra32F;
  return desc;
}

// Follows the colour buffer so that format and size match for the resolve, but has one sample.
GpuSurfaceDesc wpSurface::describeResolved() const {
  GpuSurfaceDesc desc = describeColor(kBackLeft);
  desc.samples = 1;
  if (desc.orientation == Orientation::TopDown) desc.orientation = Orientation::TopDownDisplayable;
  if (window_ && device().gpuCount() > 1) desc.usage = UsageClass::Video;
  return desc;
}

GpuSurfaceDesc wpSurface::describeDepth() const {
  GpuSurfaceDesc desc = describe(ResourceKind::DepthTarget, visual_.depthFormat);
  // Replaces the tiling that `describe` chose, so the rule for small multisampled buffers does not
  // reach depth.
  const bool fast = config::CurrentSettings.DepthFastClearTiling &&
                    !(config::ApplicationId == config::Application::CityOfHeroes && samples() > 1);
  desc.tileMode = fast ? TileMode::TiledFastClear : TileMode::Tiled;
  return desc;
}

// A companion takes size, format and samples from its target, so `target` must be the description
// that the target was allocated with. A resolve mask differs: one sample and its own tiling.
GpuSurfaceDesc wpSurface::describeCompanion(ResourceKind kind, const GpuSurfaceDesc& target) const {
  const bool isMask = kind == ResourceKind::ResolveMask;
  return {.format = target.format,
          .width = target.width,
          .height = target.height,
          .kind = kind,
          .usage = UsageClass::Video,
          .tileMode = isMask ? TileMode::MicroTiled : target.tileMode,
          .orientation = Orientation::TopDown,
          .samples = isMask ? 1 : target.samples,
          .numberFormat = isMask || kind == ResourceKind::ColorTiles};
}

// Reports nothing. Missing tiles are tolerated; `allocateColor` checks for missing fragments, and
// only where the hardware has them.
void wpSurface::allocateColorCompanions(TargetSurfaces& target) {
  const GpuSurfaceDesc desc = describeColor(kBackLeft);
  target.companionA =
      AllocWindowBuffer(Context(), describeCompanion(ResourceKind::ColorTiles, desc), target.surface.get());
  if (HasProperty(DeviceProperty::FragmentSurfaces))
    target.companionB =
        AllocWindowBuffer(Context(), describeCompanion(ResourceKind::Fragments, desc), target.surface.get());
}

// The helpers are shared by all colour slots, and one that exists is kept, so calling this per
// slot allocates them once. The companions for the destination may fail without harm to the
// result, but a mask that is wanted and cannot be had makes it false.
bool wpSurface::allocateResolveHelpers(const GpuSurface& target) {
  gl::WindowSurfaces& helpers = buffers_.helpers;
  const auto ensure = [&](GpuSurfaceRef& helper, ResourceKind kind, const GpuSurfaceDesc& like,
                          const GpuSurface* parent) {
    if (!helper) helper = AllocWindowBuffer(Context(), describeCompanion(kind, like), parent);
    return helper != nullptr;
  };
  const uint32_t formatCode = hw::GetHwFormatCode(device().chipFamily(), visual_.colorFormat);
  if (formatCode & kResolvesWithFragments)
    ensure(helpers.companionB, ResourceKind::Fragments, describeColor(kBackLeft), &target);
  if (formatCode & kResolvesWithTiles)
    ensure(helpers.companionA, ResourceKind::ColorTiles, describeColor(kBackLeft), &target);

  const GpuSurface* depth = buffers_.depth.surface.get();
  const bool usesMasks = HasProperty(DeviceProperty::ResolveMasks) && HasProperty(DeviceProperty::MaskedResolve);
  // Without a depth buffer no masks are made, and that still counts as success, so depth has to be
  // allocated before colour for the masks to exist. A side of 8 is too small for them, and 9 is
  // enough.
  if (!usesMasks || !depth || std::min(rect_.width, rect_.height) <= kResolveMaskTileSide) return true;
  return ensure(helpers.resolveMaskTarget, ResourceKind::ResolveMask, describeDepth(), depth) &&
         ensure(helpers.resolveMaskSource, ResourceKind::ResolveMask, describeDepth(), depth);
}

// With `withTarget` false, only the resolved buffer is made, and with one sample nothing at all.
// On failure what was already made stays in `buffers_`, for the caller to destroy.
bool wpSurface::allocateColor(BufferSlot slot, bool withTarget) {
  SurfaceColorBuffer& buffer = buffers_.colors[slot];
  if (withTarget && !(buffer.target.surface = AllocWindowBuffer(Context(), describeColor(slot)))) return false;
  if (samples() == 1) return true;

  if (!(buffer.resolved = AllocWindowBuffer(Context(), describeResolved()))) return false;
  if (!withTarget) return true;
  allocateColorCompanions(buffer.target);
  if (HasProperty(DeviceProperty::FragmentSurfaces) && !buffer.target.companionB) return false;
  return allocateResolveHelpers(*buffer.target.surface);
}

void wpSurface::allocateDepthCompanions(TargetSurfaces& depth, const GpuSurfaceDesc& desc, bool tiles, bool hierarchy) {
  if (!depth) return;
  // The shared kind also gets past the setting that can turn `DepthTiles` off.
  const bool shared = desc.kind == ResourceKind::WindowDepth && !HasProperty(DeviceProperty::OnChipDepthTiles);
  const auto allocate = [&](ResourceKind kind) {
    return AllocWindowBuffer(Context(), describeCompanion(kind, desc), depth.surface.get());
  };
  if (tiles) depth.companionA = allocate(shared ? ResourceKind::SharedDepthTiles : ResourceKind::DepthTiles);
  if (hierarchy) depth.companionB = allocate(ResourceKind::HierarchicalDepth);
}

// True also when the visual has no accumulation buffer. A new one is given to the current
// framebuffer at once if this surface is drawn to, since no `bindBuffers` need follow.
bool wpSurface::ensureAccumBuffer() {
  if (visual_.accumRedBits == 0 || buffers_.accum) return true;
  GpuSurfaceDesc desc = describe(ResourceKind::ColorTarget, visual_.accumFormat);
  desc.usage = UsageClass::Anywhere;
  desc.samples = 1;
  desc.forceFloat = true;
  buffers_.accum = AllocWindowBuffer(Context(), desc);
  if (Context().drawSurface == this) gl::Framebuffers(Context()).accumSurface = accumTarget();
  return buffers_.accum != nullptr;
}

void wpSurface::bindBuffers() {
  context::ContextRoot& root = Context();
  // A new number tells every other context that its attachments are old. A context that merely
  // catches up must not raise it, or two contexts sharing the surface would keep putting each
  // other behind.
  if (!following_) ++handOuts_;
  if (root.drawSurface == this) {
    bindSide(FramebufferTarget::Draw);
    root.drawSurfaceBuffers = handOuts_;
  }
  if (root.readSurface == this) {
    bindSide(FramebufferTarget::Read);
    root.readSurfaceBuffers = handOuts_;
  }
}

// Compares the number that the context noted with the latest: one that noted 3 is behind once
// another context's hand-out made it 4. False when nothing had to be done or there are no buffers
// to bind.
bool wpSurface::followBuffers() {
  const context::ContextRoot& root = Context();
  const bool behind = (root.drawSurface == this && root.drawSurfaceBuffers != handOuts_) ||
                      (root.readSurface == this && root.readSurfaceBuffers != handOuts_);
  if (!behind || !created_) return false;
  following_ = true;
  bindBuffers();
  following_ = false;
  return true;
}

void wpSurface::bindSide(FramebufferTarget side) {
  gl::BackEndFramebufferState& framebuffers = gl::Framebuffers(Context());
  for (const BufferSlot slot : kBufferSlots)
    framebuffers.attachDrawableColor(side, context::AttachmentBuffer(slot), colorTarget(slot));
  framebuffers.attachDrawableDepth(side, depthTarget(side));
  if (side == FramebufferTarget::Draw) {
    framebuffers.accumSurface = accumTarget();
  } else {
    framebuffers.windowSurfaces = buffers_.helpers;
    // Reading resolved colour means the back buffer when there are two and the front buffer
    // otherwise.
    framebuffers.windowSurfaces.resolvedColor = buffers_.colors[SlotOf(!visual_.doubleBuffered)].resolved;
  }
}

// The source brings its own companions; those in the helpers belong to the destination. The whole
// extent is resolved, under the lock on names.
void wpSurface::resolveInto(const GpuSurfaceRef& destination, const TargetSurfaces& source) {
  const context::NamespaceSection section(*Context().names);
  gl::ResolveMultisampleRect(Context(), source, {destination, buffers_.helpers.companionA, buffers_.helpers.companionB},
                             extent(), gl::ResolveFor::Presenting);
}

void wpSurface::resolveColor(bool front) {
  for (const bool right : {false, true}) {
    const SurfaceColorBuffer& buffer = buffers_.colors[SlotOf(front, right)];
    // Slots without samples of their own, such as the right ones of a surface that is not stereo,
    // are passed over.
    if (buffer.hasOwnSamples()) resolveInto(buffer.resolved, buffer.target);
  }
}

// Target, companions and resolved buffer change places together, so each stays with the surface it
// was made for. No context is told here; that is the work of `bindBuffers`.
void wpSurface::exchangeFrontAndBack() {
  for (const bool right : {false, true})
    std::swap(buffers_.colors[SlotOf(true, right)], buffers_.colors[SlotOf(false, right)]);
}

void wpSurface::waitForSwapInterval() {
  if (created_) pacing_.wait(Hw().kernel());
}

void wpSurface::endFrame() {
  if (!created_) return;
  // Issued before the swap, so it marks the end of the frame's own drawing. The markers are used
  // in turn: with three, the fourth frame takes the first again.
  frameMarkers_[nextMarker_++ % frameMarkers_.size()]->issue(Hw());
  swap();
}

void wpSurface::select(const context::DrawBufferSelection& selection) {
  // The front buffer is updated while `selection_` still holds the old choice, and only if the
  // choice of buffers differs. Other changes are just stored.
  if (selection.buffers != selection_.buffers) updateFrontBuffer();
  selection_ = selection;
}

}  // namespace vek::wp
