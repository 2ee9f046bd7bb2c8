/*
 * Checks the arguments of the glReadPixels, glDrawPixels, glCopyPixels and glBitmap commands and
 * passes valid ones on to the code that moves the pixels. The drawing commands report argument
 * errors first, then stop at an invalid raster position or in selection mode, and only then
 * validate the state to choose between the software renderer and the back end. Reading has no such
 * choice and ignores the raster position. Whatever result the chosen path returns goes to
 * `RecordGLError`. Bitmaps also move the raster position, which later drawing commands start from.
 */
#include "gl/state/commands/pixel_rectangles.h"

#include "context/context_root.h"
#include "context/state/enum_table.h"
#include "context/state/punt_state.h"
#include "gl/pixel/client_format.h"
#include "gl/pixel/pixel_back_ends.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/drawable.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/punt_evaluation.h"
#include "gl/state/punt/software_renderer.h"
#include "gl/state/state_record.h"
#include "gl/surface_calls.h"

namespace vek::gl {
namespace {

constexpr auto kCopyBuffers = context::MakeEnumTable<CopyBuffer>(GL_COLOR, GL_DEPTH, GL_DEPTH_STENCIL_EXT, GL_STENCIL);

/// Validates first: the fallback conditions follow from the applied state.
bool NeedsSoftwarePixels(GLStateRecord& state) {
  TakeWindowDepthForTests(state.links);
  ValidateDirtyState(state);
  return EvaluatePuntModeForPixels(*state.links.punt);
}

/// Of a pixel rectangle or a bitmap, selection counts the raster position alone: they add no hit and draw nothing.
bool Selecting(const GLStateRecord& state) { return state.renderMode.mode == GL_SELECT; }

// Shifts window x and y only: (10, 20) moved by (8, 0) becomes (18, 20). Depth and the valid flag
// stay, so a position that leaves the window this way is still valid.
void MoveRasterPos(GLStateRecord& state, float x, float y) {
  state.rasterPos.position[0] += x;
  state.rasterPos.position[1] += y;
}

}  // namespace

void ReadPixelsCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* pixels) {
  // The order of the checks decides which error is recorded. An unknown format with a negative
  // width gives GL_INVALID_ENUM here, but GL_INVALID_VALUE in `DrawPixelsCore`, which looks at the
  // size first.
  const std::optional<PixelFormat> client = FindPixelFormat(format, type, PixelCommands::Rectangles);
  if (!client) return RecordGLError(state, GL_INVALID_ENUM);
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  if (!DepthStencilTypeFits(*client)) return RecordGLError(state, GL_INVALID_OPERATION);
  if (!BitmapTypeFits(*client)) return RecordGLError(state, GL_INVALID_ENUM);
  if (!PackedColorTypeFits(*client, PackedBgr::Refused)) return RecordGLError(state, GL_INVALID_OPERATION);
  // A framebuffer of RGBA pixels holds no colour indices to read.
  if (client->layout == PixelLayout::ColorIndex && !state.visual.indexMode)
    return RecordGLError(state, GL_INVALID_OPERATION);
  UpdateFrontBufferMode(state.links.root->drawSurface);
  RecordGLError(state, ReadPixelsBackEnd(state.backEnd(), {x, y, width, height}, *client, pixels));
}

void DrawPixelsCore(GLStateRecord& state, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    const void* pixels) {
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  const std::optional<PixelFormat> client = FindPixelFormat(format, type, PixelCommands::Rectangles);
  if (!client) return RecordGLError(state, GL_INVALID_ENUM);
  if (!PackedColorTypeFits(*client, PackedBgr::Accepted) || !BitmapTypeFits(*client) || !DepthStencilTypeFits(*client))
    return RecordGLError(state, GL_INVALID_OPERATION);
  // An invalid raster position leaves nothing to draw, but the arguments are still the application's to get right.
  if (!state.rasterPos.valid || Selecting(state)) return;
  // Comes after the early return, so a call that draws nothing does not mark the stencil as
  // defined, and before `NeedsSoftwarePixels`, which validates the state for this draw.
  if (HasStencil(client->layout)) {
    state.framebuffer.stencilDefined = true;
    TakeWindowDepthForWrites(state.links);
  }
  RecordGLError(state, NeedsSoftwarePixels(state)
                           ? state.links.punt->software->drawPixels(*state.links.swPath, width, height, *client, pixels)
                           : DrawPixelsBackEnd(state.backEnd(), width, height, *client, pixels));
}

void CopyPixelsCore(GLStateRecord& state, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  const std::optional<CopyBuffer> buffer = kCopyBuffers.find(type);
  if (!buffer) return RecordGLError(state, GL_INVALID_ENUM);
  if (!state.rasterPos.valid || Selecting(state)) return;
  const context::WindowRect source = {x, y, width, height};
  RecordGLError(state, NeedsSoftwarePixels(state)
                           ? state.links.punt->software->copyPixels(*state.links.swPath, source, *buffer)
                           : CopyPixelsBackEnd(state.backEnd(), source, *buffer));
}

void BitmapCore(GLStateRecord& state, GLsizei width, GLsizei height, float xOrigin, float yOrigin, float xMove,
                float yMove, const GLubyte* bitmap) {
  // A size of 0 by 0 passes, so an application can use an empty bitmap just to move the raster
  // position.
  if (width < 0 || height < 0) return RecordGLError(state, GL_INVALID_VALUE);
  if (!state.rasterPos.valid) return;
  const BitmapImage image = {width, height, xOrigin, yOrigin, bitmap};
  // The origin is relative to the raster position before the move, so drawing has to come first.
  // The move follows in selection mode too, and even if drawing reported an error.
  if (!Selecting(state))
    RecordGLError(state, NeedsSoftwarePixels(state) ? state.links.punt->software->bitmap(*state.links.swPath, image)
                                                    : BitmapBackEnd(state.backEnd(), image));
  MoveRasterPos(state, xMove, yMove);
}

bool DrawListBitmap(GLStateRecord& state, const CachedBitmap& bitmap, float xOrigin, float yOrigin, float xMove,
                    float yMove) {
  if (!state.rasterPos.valid) return true;
  if (!Selecting(state)) {
    // Returns before the move, so a caller that then draws the bits through `BitmapCore` moves the
    // raster position once and not twice.
    if (NeedsSoftwarePixels(state)) return false;
    DrawCachedBitmap(state.backEnd(), bitmap, xOrigin, yOrigin);
  }
  MoveRasterPos(state, xMove, yMove);
  return true;
}

}  // namespace vek::gl
