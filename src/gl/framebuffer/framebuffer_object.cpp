/*
 * Keeps what each of six attachment points holds and mirrors it into a hardware framebuffer.
 * attach asks an object for its surfaces, attachSurfaces checks the format and notes what cannot
 * be drawn to, and setSurfaces stores the result and updates the hardware slots. The status
 * methods work out completeness afresh from the surfaces and two bit masks. A count of bindings
 * decides when attached objects hear that rendering into them begins or ends, so addBinding and
 * removeBinding have to come in pairs.
 */
#include "gl/framebuffer/framebuffer_object.h"

#include <algorithm>

#include "base/bits.h"
#include "context/context_links.h"
#include "device/hw_context.h"

namespace vek::gl {

using context::ContextLinks;
using device::HwContext;

namespace {

using enum AttachmentPoint;

/// Never destroyed: threads that are still drawing while the process exits read it.
const TargetSurfaces& kNoSurfaces = *new TargetSurfaces;

bool IsColorPoint(AttachmentPoint point) { return point < Depth; }

bool IsFormatAttachable(AttachmentPoint point, const TargetSurfaces& surfaces) {
  if (!surfaces) return true;
  const SurfaceFormat format = surfaces.format();
  // Fits when exactly one side is true: a depth format at Color0 gives true and true and is
  // refused, a colour format at Depth gives false and false and is refused too.
  return IsColorPoint(point) != IsDepthFormat(format);
}

device::TargetAttachment ToHardware(const TargetSurfaces& surfaces) {
  const auto resource = [](const device::GpuSurfaceRef& surface) { return surface ? surface->resource : nullptr; };
  return {resource(surfaces.surface), resource(surfaces.companionA), resource(surfaces.companionB)};
}

bool SameSize(const TargetSurfaces& a, const TargetSurfaces& b) {
  return a.surface->width == b.surface->width && a.surface->height == b.surface->height;
}

}  // namespace

FramebufferObject::FramebufferObject(HwContext& hw) : hardware_(MakeRef<device::HwFramebuffer>(hw)) {
  setDrawBuffers(hw, {.buffers = {context::AttachmentBuffer(0)}});
}

const TargetSurfaces& FramebufferObject::color(context::ColorBuffer buffer) const {
  // None has no point, so it is answered before PointOf could turn it into an index outside the
  // array.
  return buffer == context::ColorBuffer::None ? kNoSurfaces : attachment(PointOf(buffer)).surfaces;
}

const TargetSurfaces& FramebufferObject::depthStencil() const {
  return attachment(attachment(Depth).surfaces ? Depth : Stencil).surfaces;
}

bool FramebufferObject::hasStencilBuffer(const HwContext& hw) const {
  if (attachment(Stencil).surfaces) return true;
  const Attachment& depth = attachment(Depth);
  // A drawable's points have surfaces but no object, and its combined surface sits at Depth alone,
  // so the format tells of the stencil bits. A packed texture that the application attached to
  // Depth only does not count.
  return !depth.object && depth.surfaces && (hw.caps().surface.format(depth.surfaces.format()) & format_caps::kStencil);
}

const TargetSurfaces& FramebufferObject::firstTarget() const {
  for (const Attachment& attachment : attachments_) {
    if (attachment.surfaces) return attachment.surfaces;
  }
  return kNoSurfaces;
}

std::optional<context::WindowRect> FramebufferObject::rect(const HwContext& hw) const {
  const TargetSurfaces& target = firstTarget();
  if (!target) return std::nullopt;
  return device::GetHwResourceRect(hw, *target.surface->resource);
}

void FramebufferObject::setDrawBuffers(HwContext& hw, const context::DrawBufferSelection& selection) {
  drawBuffers_ = selection;
  device::DrawBufferMap map{};
  std::ranges::transform(selection.buffers, map.begin(),
                         [](context::ColorBuffer buffer) { return static_cast<uint8_t>(buffer); });
  hardware_->setDrawBuffers(hw, map);
}

bool FramebufferObject::attach(const ContextLinks& context, AttachmentPoint point, AttachableObject* object,
                               const ImageSelector& image) {
  const std::optional<TargetSurfaces> surfaces = object ? object->acquireRenderTarget(context, image) : kNoSurfaces;
  // Everything that can refuse comes before the first change of the attachment, so a failed call
  // leaves the old object and image in place.
  if (!surfaces || !attachSurfaces(*context.hw, point, *surfaces)) return false;

  Attachment& attachment = attachments_[static_cast<size_t>(point)];
  attachment.image = object ? image : ImageSelector{};
  if (attachment.object == object) return true;
  // setRendering finds its object through the point, so the old one is told before it is replaced
  // and the new one after. An unbound framebuffer leaves this to addBinding.
  if (bindingCount_ > 0) setRendering(context, point, false);
  if (attachment.object) attachment.object->onDetached();
  attachment.object = object;
  if (object) object->onAttached();
  if (bindingCount_ > 0) setRendering(context, point, true);
  return true;
}

bool FramebufferObject::attachSurfaces(HwContext& hw, AttachmentPoint point, const TargetSurfaces& surfaces) {
  if (!IsFormatAttachable(point, surfaces)) return false;
  // A colour format that the hardware cannot draw to stays attached, but is given no surfaces: the framebuffer is then
  // unsupported, however its caps word came to lack the bit.
  // An image that its object cannot give as a target is unsupported in the same way.
  const bool drawable =
      !surfaces.undrawable &&
      (!IsColorPoint(point) || !surfaces || (hw.caps().surface.format(surfaces.format()) & format_caps::kRenderable));
  const uint32_t bit = 1u << static_cast<uint32_t>(point);
  // Both bits are written on every success, so a drawable image clears what an earlier one left.
  // For Color2 the bit is 1 << 2, or 4.
  undrawablePoints_ = drawable ? undrawablePoints_ & ~bit : undrawablePoints_ | bit;
  unheldPoints_ = surfaces.undrawable ? unheldPoints_ | bit : unheldPoints_ & ~bit;
  setSurfaces(hw, point, drawable ? surfaces : kNoSurfaces);
  return true;
}

void FramebufferObject::refreshAttachments(const ContextLinks& context, const AttachableObject* only) {
  for (const AttachmentPoint point : kAttachmentPoints) {
    const Attachment& current = attachment(point);
    if (!current.object || (only && current.object != only)) continue;
    const std::optional<TargetSurfaces> surfaces = current.object->acquireRenderTarget(context, current.image);
    // The object stays attached with no surfaces, so a later refresh can fill the point again.
    if (!surfaces || !attachSurfaces(*context.hw, point, *surfaces)) setSurfaces(*context.hw, point, kNoSurfaces);
  }
}

void FramebufferObject::addBinding(const ContextLinks& context) {
  // Only the step from 0 to 1 tells the objects. A framebuffer bound for both drawing and reading
  // counts 2, and stays in rendering until both are gone.
  if (bindingCount_++ > 0) return;
  for (const AttachmentPoint point : kAttachmentPoints) setRendering(context, point, true);
}

void FramebufferObject::removeBinding(const ContextLinks& context) {
  if (--bindingCount_ > 0) return;
  for (const AttachmentPoint point : kAttachmentPoints) setRendering(context, point, false);
}

bool FramebufferObject::lacksAnImage() const {
  // A point that the hardware cannot draw to is given no surfaces either, but counts as unsupported.
  for (const AttachmentPoint point : kAttachmentPoints) {
    const Attachment& held = attachment(point);
    if (held.object && !held.surfaces && !ExtractBits(undrawablePoints_, static_cast<uint32_t>(point), 1)) return true;
  }
  return false;
}

bool FramebufferObject::hasIncompleteAttachment() const {
  if (lacksAnImage()) return true;
  // A depth image at the stencil point would be bound as the one depth target and draw depth into it, where the
  // application asked for stencil only.
  const Attachment& stencil = attachment(Stencil);
  // Element 5 is the stencil size, after red, green, blue, alpha and depth; 0 there means an image
  // without stencil.
  return stencil.object && stencil.surfaces && stencil.object->componentBits(stencil.image)[5] == 0;
}

GLenum FramebufferObject::readStatus() const {
  // Reading asks for no equal sizes, formats or sample counts, and only unheldPoints_ makes it
  // unsupported, not a format that merely cannot be drawn to.
  if (unheldPoints_ != 0) return GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  if (hasIncompleteAttachment()) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT;
  if (!firstTarget()) return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT;
  if (readBuffer_ != context::ColorBuffer::None && !readColor()) return GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT;
  return GL_FRAMEBUFFER_COMPLETE_EXT;
}

GLenum FramebufferObject::drawStatus() const {
  // Tested first because such a point has no surfaces, and the tests below could take it for a
  // missing attachment or draw buffer.
  if (undrawablePoints_ != 0) return GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  if (hasIncompleteAttachment()) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT;
  const TargetSurfaces& first = firstTarget();
  if (!first) return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT;
  for (const context::ColorBuffer buffer : drawBuffers_.buffers) {
    if (buffer != context::ColorBuffer::None && !color(buffer)) return GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT;
  }

  // Only noted in the loop, so that a size or format mismatch at a later point is reported ahead
  // of it.
  bool samplesDiffer = false;
  for (const AttachmentPoint point : kAttachmentPoints) {
    const TargetSurfaces& surfaces = attachment(point).surfaces;
    if (!surfaces) continue;
    if (!SameSize(surfaces, first)) return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT;
    if (IsColorPoint(point) && surfaces.format() != first.format()) return GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT;
    samplesDiffer |= surfaces.samples() != first.samples();
  }

  const AttachableObject* depth = attachment(Depth).object.get();
  const AttachableObject* stencil = attachment(Stencil).object.get();
  // The hardware has one depth target for both points, so depth and stencil from two objects
  // cannot work together, while one packed object at both points passes.
  if (depthStencil() && depth && stencil && depth != stencil) return GL_FRAMEBUFFER_UNSUPPORTED_EXT;
  return samplesDiffer ? GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE_EXT : GL_FRAMEBUFFER_COMPLETE_EXT;
}

void FramebufferObject::releaseStorage(const ContextLinks& context) {
  for (const AttachmentPoint point : kAttachmentPoints) attach(context, point, nullptr);
  // Goes last, as detaching still writes to the hardware slots.
  hardware_ = nullptr;
}

void FramebufferObject::setSurfaces(HwContext& hw, AttachmentPoint point, const TargetSurfaces& surfaces) {
  TargetSurfaces& held = attachments_[static_cast<size_t>(point)].surfaces;
  if (held == surfaces) return;
  held = surfaces;
  using namespace device::attachment_index;
  // The depth and the stencil point share the one depth target, which holds whichever of them has surfaces.
  const bool color = IsColorPoint(point);
  const uint32_t target = color ? static_cast<uint32_t>(point) : 0;
  // Read after the new surfaces are stored. If Depth is emptied while Stencil still holds
  // surfaces, the target gets those and is not cleared.
  const device::TargetAttachment attachment = ToHardware(color ? held : depthStencil());
  bindSlot(hw, color ? kColor + target : kDepth, attachment.surface.get());
  bindSlot(hw, color ? kColorFirstCompanion + target : kDepthFirstCompanion, attachment.firstCompanion.get());
  bindSlot(hw, color ? kColorSecondCompanion + target : kDepthSecondCompanion, attachment.secondCompanion.get());
}

void FramebufferObject::bindSlot(HwContext& hw, uint32_t index, device::HwResource* resource) {
  if (hardware_->getAttachment(index) != resource) hardware_->setAttachment(hw, index, resource);
}

void FramebufferObject::setRendering(const ContextLinks& context, AttachmentPoint point, bool on) {
  AttachableObject* object = attachment(point).object.get();
  if (!object) return;
  // Stencil counts as depth here, so an object at both points gets two begins and, later, two
  // ends.
  const bool depth = !IsColorPoint(point);
  if (on) {
    object->beginRendering(context);
    if (depth) object->beginDepthRendering(context);
  } else {
    if (depth) object->endDepthRendering(context);
    object->endRendering(context);
  }
}

}  // namespace vek::gl
