/*
 * Checks the arguments of the buffer region, swap hint and surface parameter commands and forwards
 * them to the functions that InstalledSurfaceCalls gives, with the context's draw surface where
 * one is needed. Region 0 stands for no region: creation returns it on failure, and the commands
 * that take a region refuse it.
 */
#include "context/context_root.h"
#include "device/hw_context.h"
#include "gl/api/entry_frame.h"
#include "gl/driver_context.h"
#include "gl/surface_calls.h"

namespace vek::gl {

using context::Slot;

namespace {

constexpr GLint kMultiGpuParameter = 0x12B062;
constexpr GLenum kRegionTypeCount = 4;

// These commands are installed only while the context has a draw surface.
wp::wpSurface& DrawSurface(const DriverContext& context) { return *context.root->drawSurface; }

bool IsRegionName(DriverContext& context, GLuint region) {
  if (region == 0) RecordGLError(context, GL_INVALID_VALUE);
  return region != 0;
}

GLuint NewBufferRegionCore(DriverContext& context, GLenum type) {
  // The type is a bit number: 0 to 3 become the masks 1, 2, 4 and 8. The shift is reached only for
  // a type below 4.
  const GLuint region =
      type < kRegionTypeCount ? InstalledSurfaceCalls().newBufferRegion(context, DrawSurface(context), 1u << type) : 0;
  // A type of 4 or more gives GL_INVALID_ENUM; a known type whose region could not be made gives
  // GL_INVALID_OPERATION.
  if (region == 0) RecordGLError(context, type < kRegionTypeCount ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
  return region;
}

void DeleteBufferRegionCore(DriverContext& context, GLuint region) {
  if (IsRegionName(context, region)) InstalledSurfaceCalls().deleteBufferRegion(context, region);
}

void ReadBufferRegionCore(DriverContext& context, GLuint region, GLint x, GLint y, GLsizei width, GLsizei height) {
  if (IsRegionName(context, region))
    InstalledSurfaceCalls().readBufferRegion(context, DrawSurface(context), region, {x, y, width, height});
}

void DrawBufferRegionCore(DriverContext& context, GLuint region, GLint x, GLint y, GLsizei width, GLsizei height,
                          GLint toX, GLint toY) {
  if (IsRegionName(context, region))
    InstalledSurfaceCalls().drawBufferRegion(context, DrawSurface(context), region, {x, y, width, height}, toX, toY);
}

GLuint BufferRegionEnabledCore(DriverContext&) { return GL_TRUE; }

void AddSwapHintRectCore(DriverContext& context, GLint x, GLint y, GLsizei width, GLsizei height) {
  // A rectangle with a negative part is dropped without an error; an empty one still goes through.
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  InstalledSurfaceCalls().addSwapHint(DrawSurface(context), {x, y, width, height});
}

GLint SetSurfaceParameter(DriverContext& context, GLint parameter, GLint, GLint* block) {
  if (parameter != kMultiGpuParameter || !block) return 0;
  // Flushes only when the request returns true. The command gives 0 either way, so its caller
  // cannot tell from that whether the request was taken.
  if (InstalledSurfaceCalls().requestMultiGpu(DrawSurface(context), block)) context.hw->flush();
  return 0;
}

}  // namespace

void InstallSurfaceEntries(context::EntryTemplates& templates) {
  AddCommand<Slot::NewBufferRegion, NewBufferRegionCore>(templates);
  AddCommand<Slot::DeleteBufferRegion, DeleteBufferRegionCore>(templates);
  AddCommand<Slot::ReadBufferRegion, ReadBufferRegionCore>(templates);
  AddCommand<Slot::DrawBufferRegion, DrawBufferRegionCore>(templates);
  AddCommand<Slot::BufferRegionEnabled, BufferRegionEnabledCore>(templates);
  AddCommand<Slot::AddSwapHintRectWIN, AddSwapHintRectCore>(templates);
  AddCommand<Slot::ODEEXT, SetSurfaceParameter>(templates);
}

}  // namespace vek::gl
