/*
 * Implements the GL commands for buffer regions and swap hints, and an entry that passes a
 * parameter block to the window, then adds them to the entry templates. The bodies that need a
 * surface take the draw surface of the context they are given. Region commands report a zero name
 * or a bad type as a GL error, while the swap hint and the parameter entry ignore input that they
 * cannot use.
 */
#include <cstring>

#include "gl/api/entry_frame.h"
#include "gl/driver_context.h"
#include "gl/surface_calls.h"
#include "wp/surface/buffer_region.h"
#include "wp/surface/window_surface.h"

namespace vek {
namespace {

constexpr GLint kMultiGpuParameter = 0x12B062;
constexpr GLenum kRegionTypeCount = 4;

// These commands are installed only while the context has a draw surface.
wpSurface& DrawSurface(const DriverContext& context) { return *context.root->drawSurface; }

wpWindowSurface* DrawWindow(const DriverContext& context) {
  return DrawSurface(context).window() ? static_cast<wpWindowSurface*>(&DrawSurface(context)) : nullptr;
}

// Zero is the value that a failed creation returns, so it is never a region. Other names pass
// unchecked to the region code.
bool IsRegionName(DriverContext& context, GLuint region) {
  if (region == 0) RecordGLError(context, GL_INVALID_VALUE);
  return region != 0;
}

// The type is a bit index, checked before the shift: type 2 asks for mask 4, and type 4 is out of
// range and gives GL_INVALID_ENUM. A valid type whose region could not be made gives
// GL_INVALID_OPERATION. Both return 0.
GLuint NewBufferRegionCore(DriverContext& context, GLenum type) {
  const GLuint region = type < kRegionTypeCount ? NewBufferRegion(context, DrawSurface(context), 1u << type) : 0;
  if (region == 0) RecordGLError(context, type < kRegionTypeCount ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
  return region;
}

void DeleteBufferRegionCore(DriverContext& context, GLuint region) {
  if (IsRegionName(context, region)) DeleteBufferRegion(context, region);
}

void ReadBufferRegionCore(DriverContext& context, GLuint region, GLint x, GLint y, GLsizei width, GLsizei height) {
  if (IsRegionName(context, region)) ReadBufferRegion(context, DrawSurface(context), region, {x, y, width, height});
}

void DrawBufferRegionCore(DriverContext& context, GLuint region, GLint x, GLint y, GLsizei width, GLsizei height,
                          GLint toX, GLint toY) {
  if (IsRegionName(context, region))
    DrawBufferRegion(context, DrawSurface(context), region, {x, y, width, height}, toX, toY);
}

GLuint BufferRegionEnabledCore(DriverContext&) { return GL_TRUE; }

void AddSwapHintRectCore(DriverContext& context, GLint x, GLint y, GLsizei width, GLsizei height) {
  // One negative value drops the whole hint without an error; zero sizes pass through.
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (wpWindowSurface* window = DrawWindow(context)) window->addSwapHint({x, y, width, height});
}

// Returns 0 on every path, so a caller learns the outcome only from the block, which is
// overwritten with the request after the window has handled it.
GLint SetSurfaceParameter(DriverContext& context, GLint parameter, GLint, GLint* block) {
  wpWindowSurface* window = DrawWindow(context);
  if (parameter != kMultiGpuParameter || !window || !block) return 0;
  wpWindowSurface::MultiGpuRequest request;
  std::memcpy(&request, block, sizeof request);
  window->requestMultiGpu(request);
  std::memcpy(block, &request, sizeof request);
  // Submits what the request may have recorded before control returns to the caller.
  context.hw->flush();
  return 0;
}

}  // namespace

void InstallSurfaceEntries(EntryTemplates& templates) {
  AddCommand<Slot::NewBufferRegion, NewBufferRegionCore>(templates);
  AddCommand<Slot::DeleteBufferRegion, DeleteBufferRegionCore>(templates);
  AddCommand<Slot::ReadBufferRegion, ReadBufferRegionCore>(templates);
  AddCommand<Slot::DrawBufferRegion, DrawBufferRegionCore>(templates);
  AddCommand<Slot::BufferRegionEnabled, BufferRegionEnabledCore>(templates);
  AddCommand<Slot::AddSwapHintRectWIN, AddSwapHintRectCore>(templates);
  AddCommand<Slot::ODEEXT, SetSurfaceParameter>(templates);
}

}  // namespace vek
