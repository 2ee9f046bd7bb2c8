#pragma once

#include <array>

#include "context/state/framebuffer_group.h"
#include "context/state/window_rect.h"
#include "device/state/framebuffer.h"
#include "gl/framebuffer/attachable_object.h"

namespace vek::gl {

enum class AttachmentPoint : uint8_t { Color0, Color1, Color2, Color3, Depth, Stencil };
inline constexpr AttachmentPoint kAttachmentPoints[] = {AttachmentPoint::Color0, AttachmentPoint::Color1,
                                                        AttachmentPoint::Color2, AttachmentPoint::Color3,
                                                        AttachmentPoint::Depth,  AttachmentPoint::Stencil};

/// Not for `ColorBuffer::None`.
constexpr AttachmentPoint PointOf(context::ColorBuffer buffer) { return AttachmentPoint(static_cast<int>(buffer) - 1); }

struct Attachment {
  /// Null for nothing, and for the buffers of a window or pbuffer.
  context::ObjectRef<AttachableObject> object;
  ImageSelector image;
  TargetSurfaces surfaces;
};

/// A set of render targets: one that the application named, or an unnamed one that holds a drawable's buffers.
/// Change a bound one only through `BackEndFramebufferState`.
class FramebufferObject final : public context::GLObjectHeader {
 public:
  static constexpr context::ObjectKind kKind = context::ObjectKind::Framebuffer;

  explicit FramebufferObject(device::HwContext& hw);

  device::HwFramebuffer& hardware() const { return *hardware_; }
  const Attachment& attachment(AttachmentPoint point) const { return attachments_[static_cast<size_t>(point)]; }
  /// Empty for `ColorBuffer::None`.
  const TargetSurfaces& color(context::ColorBuffer buffer) const;
  /// Depth and stencil are one surface to the hardware.
  const TargetSurfaces& depthStencil() const;
  /// Whether the framebuffer has a depth buffer, and a stencil buffer. An object has what its depth and stencil points
  /// hold, though the one surface may keep bits of both; a drawable has what its surface keeps.
  bool hasDepthBuffer() const { return static_cast<bool>(attachment(AttachmentPoint::Depth).surfaces); }
  bool hasStencilBuffer(const device::HwContext& hw) const;
  const TargetSurfaces& readColor() const { return color(readBuffer_); }
  /// The first colour surface, else the depth surface; it stands for the size of all.
  const TargetSurfaces& firstTarget() const;
  /// Where the image lies in that surface, counted from its lower left corner. Nothing without a surface.
  std::optional<context::WindowRect> rect(const device::HwContext& hw) const;

  const context::DrawBufferSelection& drawBuffers() const { return drawBuffers_; }
  void setDrawBuffers(device::HwContext& hw, const context::DrawBufferSelection& selection);
  context::ColorBuffer readBuffer() const { return readBuffer_; }
  void setReadBuffer(context::ColorBuffer buffer) { readBuffer_ = buffer; }

  // Both refuse, and change nothing, when the point cannot hold the surface's format.
  /// A null object detaches.
  bool attach(const context::ContextLinks& context, AttachmentPoint point, AttachableObject* object,
              const ImageSelector& image = {});
  bool attachSurfaces(device::HwContext& hw, AttachmentPoint point, const TargetSurfaces& surfaces);
  /// Picks up images that were specified anew: those of one object, or of all. One that no longer fits leaves a gap.
  void refreshAttachments(const context::ContextLinks& context, const AttachableObject* only = nullptr);

  /// Counts the bindings, of all contexts.
  void addBinding(const context::ContextLinks& context);
  void removeBinding(const context::ContextLinks& context);

  /// GL_FRAMEBUFFER_COMPLETE_EXT or the reason against it.
  GLenum drawStatus() const;
  GLenum readStatus() const;

 private:
  void releaseStorage(const context::ContextLinks& context) override;
  /// Some point holds an object whose image is not there: a texture level or a renderbuffer that has no storage.
  bool lacksAnImage() const;
  /// Whether an attached image cannot serve its point: it is not there, or the stencil point holds one with no stencil.
  bool hasIncompleteAttachment() const;
  void setSurfaces(device::HwContext& hw, AttachmentPoint point, const TargetSurfaces& surfaces);
  /// Puts a surface or a companion into its slot of the hardware framebuffer, unless the slot holds it already.
  void bindSlot(device::HwContext& hw, uint32_t index, device::HwResource* resource);
  /// Tells the object at `point` that a context has bound the framebuffer, or that none has it bound any longer.
  void setRendering(const context::ContextLinks& context, AttachmentPoint point, bool on);

  Ref<device::HwFramebuffer> hardware_;
  std::array<Attachment, std::size(kAttachmentPoints)> attachments_;
  context::DrawBufferSelection drawBuffers_;
  context::ColorBuffer readBuffer_ = context::AttachmentBuffer(0);
  int bindingCount_ = 0;
  /// The points, one bit each, whose colour format the hardware cannot draw to, or whose image cannot be drawn to.
  uint32_t undrawablePoints_ = 0;
  /// Of those, the points whose image is there but cannot be drawn to by its object.
  uint32_t unheldPoints_ = 0;
};

}  // namespace vek::gl
