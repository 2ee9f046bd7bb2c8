#pragma once

#include <atomic>

#include "base/ref.h"
#include "gl/framebuffer/framebuffer_object.h"
#include "gl/framebuffer/renderbuffer.h"

namespace vek::gl {

struct GLStateRecord;

enum class FramebufferTarget : uint8_t { Both, Draw, Read };

/// The surfaces of the bound drawable that only the driver's own operations use.
struct WindowSurfaces {
  /// Receives the resolved read buffer.
  device::GpuSurfaceRef resolvedColor;
  /// Receives the image that several GPUs combine.
  device::GpuSurfaceRef combinedColor;
  /// For the destination of a resolve or a depth copy.
  device::GpuSurfaceRef companionA;
  device::GpuSurfaceRef companionB;
  device::GpuSurfaceRef resolveMaskTarget;
  device::GpuSurfaceRef resolveMaskSource;
};

/// Kept by a window and held by each context whose draw surface it is, which it counts while it holds it.
struct WindowDrawing : RefCounted {
  std::atomic<uint32_t> contexts = 0;
};

/// A context's framebuffer and renderbuffer bindings. Name 0 stands for two unnamed framebuffers, into which the window
/// platform puts the buffers of the draw and the read surface.
///
/// Every change keeps the render state's framebuffer, and whether draws are allowed, up to date. The methods take the
/// object lock; whoever looks into `draw()` or `read()` must hold it too.
class BackEndFramebufferState {
 public:
  explicit BackEndFramebufferState(const context::ContextLinks& links) : links_(links) {}
  void create();
  void destroy();

  FramebufferObject& draw() const { return *draw_; }
  FramebufferObject& read() const { return *read_; }
  FramebufferObject& windowDraw() const { return *windowDraw_; }
  FramebufferObject& windowRead() const { return *windowRead_; }
  /// `Both` means the draw framebuffer.
  FramebufferObject& bound(FramebufferTarget target) const {
    return target == FramebufferTarget::Read ? *read_ : *draw_;
  }
  bool isWindow(const FramebufferObject& framebuffer) const {
    return windowDraw_ == &framebuffer || windowRead_ == &framebuffer;
  }

  /// Creates the object on first use, and picks up images that changed while it was not bound.
  void bind(FramebufferTarget target, GLuint name);
  /// GL_FRAMEBUFFER_COMPLETE_EXT or the reason against it. A drawable's framebuffer is always complete.
  GLenum status(FramebufferTarget target) const;
  void setDrawBuffers(const context::DrawBufferSelection& selection);
  void setReadBuffer(context::ColorBuffer buffer);

  /// For the target's framebuffer objects. A null object detaches. False when the image does not fit the point.
  bool attach(FramebufferTarget target, AttachmentPoint point, AttachableObject* object,
              const ImageSelector& image = {});
  /// The object has new images: the bound framebuffers follow at once, others at their next bind.
  void refreshAttachmentsOf(const AttachableObject& object);
  /// The object's name is being deleted, which detaches it from the bound framebuffers only.
  void detachFromBound(const AttachableObject& object);

  /// A buffer of the drawable, for the draw side, the read side or both; empty surfaces take it away. False when the
  /// format does not fit.
  bool attachDrawableColor(FramebufferTarget side, context::ColorBuffer buffer, const TargetSurfaces& surfaces);
  bool attachDrawableDepth(FramebufferTarget side, const TargetSurfaces& surfaces);
  /// On linked GPUs, what those that draw now drew into a bound framebuffer object, colour, depth and stencil alike, is
  /// owed to the others once the object is no longer drawn to, and goes to them before another GPU takes over the
  /// frames (`OweToOtherGpus`).
  void shareDrawnImages();
  /// The images of a bound framebuffer object are held by the GPUs that draw now, which they are drawn on.
  void noteDrawingGpus();
  /// Before `image` of the read framebuffer is read: where the draw framebuffer object draws the same image, or drew it
  /// and let it go this turn, its view knows which GPUs hold what was drawn, and the read's view, taken by another
  /// object or before the draws, takes that over.
  void noteReadingGpus(device::GpuSurface& image) const;
  /// At a flush or a finish: the other contexts of a share group may draw their next frame on another GPU, and read
  /// what this one drew into a framebuffer object, so that goes to every GPU at once.
  void shareWithOtherContexts();

  /// While the driver draws into a framebuffer of its own for as long as a mode lasts, as the GPU's selection does, the
  /// GPU keeps drawing there whatever the application binds or selects to draw; null gives it the draw framebuffer.
  void divertDrawing(device::HwFramebuffer* framebuffer);
  bool drawingDiverted() const { return diverted_ != nullptr; }

  /// Where the draw surface's image lies; nothing while it has no buffers.
  std::optional<context::WindowRect> drawableRect() const;

  /// The context draws into the window that keeps `drawing`, or into none or a pbuffer for null.
  void drawIntoWindow(Ref<WindowDrawing> drawing);
  /// Whether other contexts draw into the window of the draw framebuffer as well, on threads of their own.
  bool sharesWindowDrawing() const;
  /// The draw framebuffer is a window's.
  bool drawsIntoWindow() const { return windowDrawing_ && draw_ == windowDraw_; }
  /// Where other contexts draw into the window too: waits until none of them keeps one of its buffers mapped. A
  /// context that had the window alone sends its mapped copy back whole before it lets the buffer go, so a context
  /// that has just been counted in finds that copy gone ahead of anything that it draws. Not under a surface's frame
  /// lock, which the one that maps may wait for.
  void awaitWindowMappings() const;

  WindowSurfaces windowSurfaces;
  /// The draw surface's accumulation buffer, once it has one.
  device::GpuSurfaceRef accumSurface;
  context::ObjectRef<RenderbufferObject> renderbuffer;
  /// The window framebuffer's depth override, as an application's behaviour last set it.
  uint32_t windowDepthOverride = 1;

 private:
  /// Before the image at `point` of the draw framebuffer object is replaced.
  void shareDrawnImageAt(AttachmentPoint point);
  template <class Visit>
  void forEachBoundObject(FramebufferTarget target, Visit visit);
  /// The images of the draw framebuffer, where it is an object of the application's and GPUs are linked.
  template <class Visit>
  void forEachDrawnImage(Visit visit);
  void rebind(context::ObjectRef<FramebufferObject>& binding, FramebufferObject* framebuffer);
  bool attachDrawable(FramebufferTarget side, AttachmentPoint point, const TargetSurfaces& surfaces);
  void revalidate();
  /// The render state draws into the draw framebuffer, or the one that drawing is diverted to.
  void attachDrawTarget();
  /// The fragment programs clamp by whether the target drawn to holds floats.
  void noteDrawnFormat();

  const context::ContextLinks& links_;
  context::ObjectRef<FramebufferObject> windowDraw_;
  context::ObjectRef<FramebufferObject> windowRead_;
  context::ObjectRef<FramebufferObject> draw_;
  context::ObjectRef<FramebufferObject> read_;
  device::HwFramebuffer* diverted_ = nullptr;
  Ref<WindowDrawing> windowDrawing_;
};

BackEndFramebufferState& Framebuffers(const context::ContextLinks& context);

/// The samples of what is drawn: the pixel format's, or those of the framebuffer object that is bound for drawing, 0
/// where that is single-sampled or has no image yet. Takes the object lock.
int32_t DrawTargetSamples(const GLStateRecord& state);

/// The bits of red, green, blue, alpha, depth and stencil of what is drawn: the pixel format's, or, with a framebuffer
/// object bound for drawing, those of its attachments, the colour of the first draw buffer's. Takes the object lock.
std::array<int32_t, 6> DrawTargetBits(const GLStateRecord& state);

/// Whether what is drawn holds floats: the pixel format's float mode, or, with a framebuffer object bound for drawing,
/// whether the first colour image that is drawn does, as fixed-only clamping takes it. Takes the object lock.
bool DrawTargetHoldsFloats(const GLStateRecord& state);

/// Whether GL_FRAMEBUFFER_SRGB_EXT encodes what is drawn: the pixel format's capability, or, with a framebuffer object
/// bound for drawing, whether the first colour image that is drawn has the eight unsigned bits a channel that the
/// chip's sRGB writes take. Takes the object lock.
bool DrawTargetTakesSrgbWrites(const GLStateRecord& state);

}  // namespace vek::gl
