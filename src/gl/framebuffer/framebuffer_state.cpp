#include "gl/framebuffer/framebuffer_state.h"

#include <algorithm>
#include <mutex>

#include "base/bits.h"
#include "context/names/object_namespace.h"
#include "device/device_properties.h"
#include "device/state/render_state.h"
#include "gl/back_end_context.h"
#include "gl/meta/meta_modules.h"
#include "gl/meta/multi_gpu.h"
#include "gl/pixel/span/convert_rows.h"
#include "gl/pixel/span/pixel_format.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/buffer_hooks.h"
#include "program/keys/key_setters.h"
#include "program/program_state.h"

namespace vek::gl {

using context::NamespaceSection;

using enum FramebufferTarget;

namespace {

/// Whether the first colour target that is drawn holds floats, which fixed-only clamping leaves unclamped.
bool DrawsFloats(const FramebufferObject& framebuffer) {
  for (const context::ColorBuffer buffer : framebuffer.drawBuffers().buffers) {
    const TargetSurfaces& target = framebuffer.color(buffer);
    if (!target) continue;
    const std::optional<PixelFormat> format = PixelFormatOfSurface(target.format());
    return format && IsFloatType(format->type);
  }
  return false;
}

}  // namespace

BackEndFramebufferState& Framebuffers(const context::ContextLinks& context) { return *context.backEnd->framebuffers; }

int32_t DrawTargetSamples(const GLStateRecord& state) {
  const NamespaceSection section(*state.links.names);
  const FramebufferObject& framebuffer = Framebuffers(state.links).draw();
  uint32_t samples = 1;
  if (state.framebufferObjects.drawFramebuffer != 0) {
    const TargetSurfaces& target = framebuffer.firstTarget();
    samples = target ? target.samples() : 1;
  } else {
    // A window's buffers have the larger of the counts that its format asks for and that the settings force, as many
    // as the GPU draws and its memory holds: its visual alone does not tell them. Its front buffer may be the shown,
    // single-sampled one, so the count is that of the buffer with the most.
    bool buffers = false;
    for (const AttachmentPoint point : kAttachmentPoints)
      if (const TargetSurfaces& surfaces = framebuffer.attachment(point).surfaces) {
        buffers = true;
        samples = std::max(samples, surfaces.samples());
      }
    if (!buffers) return state.visual.samples;
  }
  return samples > 1 ? static_cast<int32_t>(samples) : 0;
}

std::array<int32_t, 6> DrawTargetBits(const GLStateRecord& state) {
  const VisualGroup& visual = state.visual;
  if (state.framebufferObjects.drawFramebuffer == 0)
    return {visual.redBits, visual.greenBits, visual.blueBits, visual.alphaBits, visual.depthBits, visual.stencilBits};
  const NamespaceSection section(*state.links.names);
  const FramebufferObject& framebuffer = Framebuffers(state.links).draw();
  const auto bitsAt = [&](AttachmentPoint point) -> std::array<int32_t, 6> {
    const Attachment& attachment = framebuffer.attachment(point);
    return attachment.object ? attachment.object->componentBits(attachment.image) : std::array<int32_t, 6>{};
  };
  std::array<int32_t, 6> bits{};
  const context::ColorBuffer first = framebuffer.drawBuffers().buffers[0];
  if (first != context::ColorBuffer::None) std::copy_n(bitsAt(PointOf(first)).begin(), 4, bits.begin());
  bits[4] = bitsAt(AttachmentPoint::Depth)[4];
  bits[5] = bitsAt(AttachmentPoint::Stencil)[5];
  return bits;
}

bool DrawTargetHoldsFloats(const GLStateRecord& state) {
  if (state.framebufferObjects.drawFramebuffer == 0) return state.visual.floatColor;
  const NamespaceSection section(*state.links.names);
  return DrawsFloats(Framebuffers(state.links).draw());
}

bool DrawTargetTakesSrgbWrites(const GLStateRecord& state) {
  if (state.framebufferObjects.drawFramebuffer == 0) return state.visual.srgbCapable;
  if (!device::QueryDeviceProperty(*state.links.hw, device::DeviceProperty::SrgbFramebuffer)) return false;
  const NamespaceSection section(*state.links.names);
  const FramebufferObject& framebuffer = Framebuffers(state.links).draw();
  for (const context::ColorBuffer buffer : framebuffer.drawBuffers().buffers) {
    if (const TargetSurfaces& target = framebuffer.color(buffer)) return TakesSrgbWrites(target.format());
  }
  return false;
}

void BackEndFramebufferState::create() {
  const NamespaceSection section(*links_.names);
  windowDraw_ = links_.names->createUnnamed<FramebufferObject>(context::ObjectKind::Framebuffer, *links_.hw);
  windowRead_ = links_.names->createUnnamed<FramebufferObject>(context::ObjectKind::Framebuffer, *links_.hw);
  rebind(draw_, windowDraw_.get());
  rebind(read_, windowRead_.get());
  attachDrawTarget();
}

void BackEndFramebufferState::destroy() {
  const NamespaceSection section(*links_.names);
  diverted_ = nullptr;
  links_.renderState->setFramebuffer(nullptr);
  rebind(draw_, nullptr);
  rebind(read_, nullptr);
  windowDraw_ = windowRead_ = nullptr;
  renderbuffer = nullptr;
  windowSurfaces = {};
  drawIntoWindow(nullptr);
  accumSurface = nullptr;
}

void BackEndFramebufferState::bind(FramebufferTarget target, GLuint name) {
  const NamespaceSection section(*links_.names);
  FramebufferObject* named = name ? &links_.names->lookupOrCreate<FramebufferObject>(name, *links_.hw) : nullptr;
  // An object bound for drawing already holds its current images, and the views of them know which GPUs drew them
  // this frame: binding it for reading too keeps them.
  if (named && (target != Read || named != draw_.get())) named->refreshAttachments(links_);
  if (target != Draw) rebind(read_, named ? named : windowRead_.get());
  if (target == Read) return revalidate();
  FramebufferObject* const next = named ? named : windowDraw_.get();
  if (next != draw_.get()) shareDrawnImages();
  rebind(draw_, next);
  noteDrawingGpus();
  attachDrawTarget();
  // Stipples, sprites and a fragment's position depend on which way up the target is.
  links_.state->auxTexture.markChanged();
  program::MarkTrackedState(*links_.programs);
  setDrawBuffers(draw_->drawBuffers());
}

GLenum BackEndFramebufferState::status(FramebufferTarget target) const {
  const NamespaceSection section(*links_.names);
  const GLenum drawStatus = target == Read || isWindow(*draw_) ? GL_FRAMEBUFFER_COMPLETE_EXT : draw_->drawStatus();
  return drawStatus != GL_FRAMEBUFFER_COMPLETE_EXT || target == Draw || isWindow(*read_) ? drawStatus
                                                                                         : read_->readStatus();
}

void BackEndFramebufferState::setDrawBuffers(const context::DrawBufferSelection& selection) {
  const NamespaceSection section(*links_.names);
  draw_->setDrawBuffers(*links_.hw, selection);
  program::UpdateDrawBufferProgramKey(*links_.programs, selection);
  revalidate();
}

void BackEndFramebufferState::setReadBuffer(context::ColorBuffer buffer) {
  const NamespaceSection section(*links_.names);
  read_->setReadBuffer(buffer);
  revalidate();
}

template <class Visit>
void BackEndFramebufferState::forEachBoundObject(FramebufferTarget target, Visit visit) {
  const NamespaceSection section(*links_.names);
  if (target != Read && !isWindow(*draw_)) visit(*draw_);
  if (target != Draw && !isWindow(*read_) && (target == Read || read_ != draw_)) visit(*read_);
  revalidate();
}

bool BackEndFramebufferState::attach(FramebufferTarget target, AttachmentPoint point, AttachableObject* object,
                                     const ImageSelector& image) {
  // The image that leaves the draw framebuffer keeps what these GPUs drew into it, as it would at an unbind.
  if (target != Read) shareDrawnImageAt(point);
  bool attached = true;
  forEachBoundObject(target, [&](FramebufferObject& framebuffer) {
    attached = attached && framebuffer.attach(links_, point, object, image);
  });
  noteDrawingGpus();
  return attached;
}

void BackEndFramebufferState::refreshAttachmentsOf(const AttachableObject& object) {
  forEachBoundObject(Both, [&](FramebufferObject& framebuffer) { framebuffer.refreshAttachments(links_, &object); });
  // A new image is drawn by the GPUs that draw now, and on no other until it is shared, as an attached one.
  noteDrawingGpus();
  // Its samples and stencil bits, which the draw state follows, may be others than the old image's.
  if (!isWindow(*draw_)) MarkDirty(*links_.state, StateGroup::Framebuffer);
}

void BackEndFramebufferState::detachFromBound(const AttachableObject& object) {
  forEachBoundObject(Both, [&](FramebufferObject& framebuffer) {
    for (const AttachmentPoint point : kAttachmentPoints) {
      if (framebuffer.attachment(point).object == &object) framebuffer.attach(links_, point, nullptr);
    }
  });
}

bool BackEndFramebufferState::attachDrawableColor(FramebufferTarget side, context::ColorBuffer buffer,
                                                  const TargetSurfaces& surfaces) {
  return attachDrawable(side, PointOf(buffer), surfaces);
}

bool BackEndFramebufferState::attachDrawableDepth(FramebufferTarget side, const TargetSurfaces& surfaces) {
  return attachDrawable(side, AttachmentPoint::Depth, surfaces);
}

bool BackEndFramebufferState::attachDrawable(FramebufferTarget side, AttachmentPoint point,
                                             const TargetSurfaces& surfaces) {
  const NamespaceSection section(*links_.names);
  const bool attached = (side == Read || windowDraw_->attachSurfaces(*links_.hw, point, surfaces)) &&
                        (side == Draw || windowRead_->attachSurfaces(*links_.hw, point, surfaces));
  if (draw_.get() == windowDraw_.get()) noteDrawnFormat();
  return attached;
}

void BackEndFramebufferState::divertDrawing(device::HwFramebuffer* framebuffer) {
  const NamespaceSection section(*links_.names);
  diverted_ = framebuffer;
  attachDrawTarget();
  // The depth and stencil tests follow whether the framebuffer drawn into has their buffers.
  MarkDirty(*links_.state, StateGroup::Framebuffer);
}

void BackEndFramebufferState::attachDrawTarget() {
  links_.renderState->setFramebuffer(diverted_ ? diverted_ : &draw_->hardware());
}

std::optional<context::WindowRect> BackEndFramebufferState::drawableRect() const {
  return windowDraw_->rect(*links_.hw);
}

void BackEndFramebufferState::rebind(context::ObjectRef<FramebufferObject>& binding, FramebufferObject* framebuffer) {
  if (framebuffer) framebuffer->addBinding(links_);
  if (binding) binding->removeBinding(links_);
  binding = framebuffer;
}

template <class Visit>
void BackEndFramebufferState::forEachDrawnImage(Visit visit) {
  if (links_.hw->gpuCount() < 2 || !draw_ || isWindow(*draw_)) return;
  const context::NamespaceSection section(*links_.names);
  const device::GpuSurfaceRef& depth = draw_->attachment(AttachmentPoint::Depth).surfaces.surface;
  for (const AttachmentPoint point : kAttachmentPoints) {
    const TargetSurfaces& surfaces = draw_->attachment(point).surfaces;
    if (surfaces && (point != AttachmentPoint::Stencil || surfaces.surface != depth)) visit(surfaces);
  }
}

// Short of memory for a copy, the image stays held by these GPUs alone, and the application hears of it.
void BackEndFramebufferState::shareDrawnImages() {
  forEachDrawnImage([&](const TargetSurfaces& surfaces) { OweToOtherGpus(links_, surfaces); });
}

void BackEndFramebufferState::shareDrawnImageAt(AttachmentPoint point) {
  if (links_.hw->gpuCount() < 2 || !draw_ || isWindow(*draw_)) return;
  const context::NamespaceSection section(*links_.names);
  if (const TargetSurfaces& surfaces = draw_->attachment(point).surfaces) OweToOtherGpus(links_, surfaces);
}

void BackEndFramebufferState::noteDrawingGpus() {
  forEachDrawnImage([&](const TargetSurfaces& surfaces) { surfaces.surface->validGpuMask = Meta(links_).gpuMask; });
}

void BackEndFramebufferState::noteReadingGpus(device::GpuSurface& image) const {
  if (links_.hw->gpuCount() < 2 || draw_ == read_) return;
  const context::NamespaceSection section(*links_.names);
  for (const AttachmentPoint point : kAttachmentPoints) {
    const device::GpuSurfaceRef& drawn = isWindow(*draw_) ? nullptr : draw_->attachment(point).surfaces.surface;
    if (drawn && SameImage(*drawn, image)) {
      image.validGpuMask = uint32_t(drawn->validGpuMask);
      return;
    }
  }
  if (const device::GpuSurface* const owed = NewestOwedView(links_, image))
    image.validGpuMask = uint32_t(owed->validGpuMask);
}

void BackEndFramebufferState::shareWithOtherContexts() {
  if (!links_.names->isShared()) return;
  shareDrawnImages();
  // What is drawn after the flush is held again by these GPUs alone, until it is shared.
  noteDrawingGpus();
}

void BackEndFramebufferState::revalidate() {
  // One object bound to both targets must meet the rules of both; apart, each is held to its own target's.
  const bool one = draw_ == read_;
  SetDrawBlock(*links_.driver, DrawBlock::IncompleteDrawFramebuffer,
               status(one ? Both : Draw) != GL_FRAMEBUFFER_COMPLETE_EXT);
  SetDrawBlock(*links_.driver, DrawBlock::IncompleteReadFramebuffer,
               status(one ? Both : Read) != GL_FRAMEBUFFER_COMPLETE_EXT);
  noteDrawnFormat();
}

void BackEndFramebufferState::noteDrawnFormat() {
  // Links made for the driver's own drawing alone carry no program state, and no key to keep.
  if (draw_ && links_.programs)
    program::SetFragmentOption(*links_.programs, &program::FragmentOptions::floatTarget, DrawsFloats(*draw_));
}

void BackEndFramebufferState::drawIntoWindow(Ref<WindowDrawing> drawing) {
  if (drawing == windowDrawing_) return;
  if (windowDrawing_) windowDrawing_->contexts.fetch_sub(1, std::memory_order_acq_rel);
  windowDrawing_ = std::move(drawing);
  if (windowDrawing_) windowDrawing_->contexts.fetch_add(1, std::memory_order_acq_rel);
}

bool BackEndFramebufferState::sharesWindowDrawing() const {
  return drawsIntoWindow() && windowDrawing_->contexts.load(std::memory_order_acquire) > 1;
}

void BackEndFramebufferState::awaitWindowMappings() const {
  if (!windowDrawing_ || windowDrawing_->contexts.load(std::memory_order_acquire) < 2) return;
  for (const AttachmentPoint point : kAttachmentPoints) {
    const device::GpuSurfaceRef& surface = windowDraw_->attachment(point).surfaces.surface;
    if (surface && surface->resource) const std::lock_guard waited(surface->resource->windowMappingLock());
  }
}

}  // namespace vek::gl
