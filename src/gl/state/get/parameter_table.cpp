/*
 * Holds the answers to glGet parameters as a table in which a row pairs a GL enum with a reader. A
 * reader gets the state record, an index and a ParameterValues to fill, and works the answer out
 * from live state on each call. Most rows are lambdas that the macros build from expressions; the
 * rest name a function, where a query can fail or several enums share the work. The rows are
 * written by subject, sorted by enum during compilation and handed out by ParameterTable. A reader
 * in this table that records an error adds no values.
 */
#include "gl/state/get/parameter_table.h"

#include <algorithm>

#include "context/names/object_lock.h"
#include "device/hw_context.h"
#include "device/video_memory_info.h"
#include "gl/dlist/list_state.h"
#include "gl/driver_context.h"
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/pixel/pixel_path_state.h"
#include "gl/state/attrib/attrib_stacks.h"
#include "gl/state/commands/matrices.h"
#include "gl/state/conversions.h"
#include "gl/state/evaluators/evaluator_state.h"
#include "gl/state/get/typed_get.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/render_mode_state.h"
#include "shader/compile.h"

namespace vek::gl {
namespace {

// The length of the run from GL_DRAW_BUFFER0 to GL_DRAW_BUFFER15, which one row covers. The run is
// a matter of the enums and not of the device: ReadDrawBuffer turns down the indices that the
// device lacks.
constexpr unsigned kDrawBufferEnumCount = 16;

// Relies on the color buffers after None being numbered from 1 in the order of the attachments. A
// buffer with the value 3 becomes GL_COLOR_ATTACHMENT0_EXT + 2, which is attachment 2. None needs
// its own case, because GL_NONE lies outside that run.
GLenum AttachmentEnum(context::ColorBuffer buffer) {
  return buffer == context::ColorBuffer::None ? GL_NONE : GL_COLOR_ATTACHMENT0_EXT + ToUnderlying(buffer) - 1;
}

// Serves both GL_DRAW_BUFFER and the GL_DRAW_BUFFER0 run. The index is the position within a row's
// run, so the row for GL_DRAW_BUFFER, which has no count, is meant to arrive here with 0.
void ReadDrawBuffer(GLStateRecord& state, int index, ParameterValues& out) {
  // Comes before both array reads below, which do no check of their own. With a limit of 4,
  // GL_DRAW_BUFFER5 is a known enum but still ends here, with GL_INVALID_OPERATION instead of
  // GL_INVALID_ENUM.
  if (index >= state.limits.maxDrawBuffers) return RecordGLError(state, GL_INVALID_OPERATION);
  // Name 0 is the window's framebuffer. Its draw buffers are held in the context's own state as GL
  // enums already, so they need neither the section below nor a translation.
  if (state.framebufferObjects.drawFramebuffer == 0) return out.add(state.framebuffer.drawBuffers[index]);
  // Lives until the function returns, so that finding the framebuffer object and reading its
  // buffer both happen inside the same section.
  const context::NamespaceSection section(*state.links.names);
  out.add(AttachmentEnum(Framebuffers(state.links).draw().drawBuffers().buffers[index]));
}

// Takes no index, as a framebuffer has a single read buffer. It goes by the read framebuffer,
// which can be bound apart from the draw framebuffer that ReadDrawBuffer goes by.
GLenum ReadBuffer(GLStateRecord& state) {
  if (state.framebufferObjects.readFramebuffer == 0) return state.pixel.readBuffer;
  // The enum is worked out before this local is destroyed, so nothing of the framebuffer object is
  // touched outside the section.
  const context::NamespaceSection section(*state.links.names);
  return AttachmentEnum(Framebuffers(state.links).read().readBuffer());
}

// One body for the current texture coordinates and for those of the raster position. The two rows
// choose by the template argument, and the index is unnamed because neither row spans a run of
// enums.
template <bool Raster>
void ReadTexCoords(GLStateRecord& state, int, ParameterValues& out) {
  // The active unit may be one that has an image but no coordinates. The test also has to come
  // before the unit is used as an index into the coordinates below.
  if (!state.texture.activeUnitHasCoords()) return RecordGLError(state, GL_INVALID_OPERATION);
  const int unit = state.texture.activeUnit;
  // A plain conditional, so both arms are compiled in both instances and have to agree on a common
  // type.
  out.add(Raster ? state.rasterPos.texCoords[unit] : CurrentValue(state.driver(), context::TexCoordAttribute(unit)));
}

// The values index the array of ids in ReadMatrix, so a new entry or a change of order has to be
// made in both places.
enum class WhichMatrix { Modelview, Projection, Texture, Current };
// Values and Transpose add the elements of the matrix on top of the stack, while Depth adds one
// number.
enum class MatrixQuery { Values, Transpose, Depth };

// The four matrices and three queries make twelve rows, each naming its own instance. As a
// template argument can't be passed at run time, the choice costs the table no extra field.
template <WhichMatrix Which, MatrixQuery Query>
void ReadMatrix(GLStateRecord& state, int, ParameterValues& out) {
  // In the order of WhichMatrix. The list is built anew on each call because its last two entries
  // depend on the state: the texture matrix is that of the active unit, and the current one is
  // whatever matrix commands act on at the moment.
  const context::MatrixId ids[] = {{context::MatrixKind::Modelview, 0},
                                   {context::MatrixKind::Projection, 0},
                                   {context::MatrixKind::Texture, state.texture.activeUnit},
                                   state.transform.matrices.current};
  context::MatrixStack* stack = GetMatrixStack(state, ids[ToUnderlying(Which)]);
  // With no stack to read, the query ends without a value, and this function records no error of
  // its own.
  if (!stack) return;
  // Has to return here, or the elements would be added after the depth.
  if (Query == MatrixQuery::Depth) return out.add(stack->depth());
  // The transposed form is made at query time from the same stack top, so the two kinds of row
  // can't drift apart.
  out.add(Query == MatrixQuery::Values ? stack->top().m : Transposed(stack->top()).m);
}

// Shared by the vertex buffer, texture and renderbuffer rows, which therefore give the same
// answer: the query is made for the device's video memory as a whole and doesn't look at which
// enum was asked for.
void ReadFreeMemory(GLStateRecord& state, int, ParameterValues& out) {
  // When the device can't tell, a default VideoMemoryInfo stands in, so the query still answers
  // with values and raises no GL error. The temporary lives until add has returned, since it
  // belongs to the same full expression.
  out.add(device::QueryVideoMemoryInfo(*state.links.hw, device::VideoMemoryKind::FreeAndLargest)
              .value_or(device::VideoMemoryInfo{})
              .freeKibibytes());
}

// Gives the whole four-component value. Rows for attributes with one component, such as the color
// index, the fog coordinate and the edge flag, pick out element 0 themselves.
const Vec4& Current(GLStateRecord& state, context::Attribute attribute) {
  return CurrentValue(state.driver(), attribute);
}
// Drops the fourth component, so the current normal answers with three values. The secondary color
// goes through here too, but its row then appends 1.0f, which makes four values with a fixed
// alpha.
Vec3 Xyz(const Vec4& v) { return LoadVec3(v.data()); }

// Used by the vertex array rows for every kind of array, not just texture coordinates, so it
// relies on forClientUnit leaving the other attributes as they are. With client unit 2 active,
// GL_TEXTURE_COORD_ARRAY_SIZE answers for unit 2 and GL_NORMAL_ARRAY_TYPE still answers for the
// one normal array.
const ArrayDescriptor& Array(GLStateRecord& state, context::Attribute array) {
  const ClientArrayBlock& arrays = state.driver().arrays;
  return arrays[arrays.forClientUnit(array)];
}

// The order is the one in which glViewport and glScissor take their arguments, and the application
// gets the four numbers back in it. Converting here also keeps the answer independent of how the
// struct lays out its members.
std::array<int32_t, 4> Elements(const context::WindowRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }
// The smaller bound goes first, as the application reads the pair by position.
std::array<float, 2> Elements(SizeRange range) { return {range.min, range.max}; }
// GL_MAP2_GRID_DOMAIN adds two of these, u before v, so grids with the default axes answer 0, 1,
// 0, 1. The number of segments is left out because it has enums of its own.
std::array<float, 2> Domain(const GridAxis& axis) { return {axis.start, axis.end}; }
// Dereferences without a test, so the context's evaluators have to exist before a grid row is
// read.
const EvaluatorState& Evaluators(GLStateRecord& state) { return *state.driver().evaluators; }
// For limits that are worked out in the row itself instead of being read from the stored limits.
// GL_MAX_VARYING_FLOATS, for example, counts single floats where the hardware counts interpolators
// of four: 7 interpolators give 4 * (7 + 1) = 32.
const hw::HwLayerCaps& Caps(GLStateRecord& state) { return state.links.hw->caps(); }
// Decides for several pixel format rows whether the window's visual applies. With a framebuffer
// object bound for drawing, the index, double-buffer and stereo rows give false, the index and
// accumulation bits give 0, and GL_RGBA_MODE gives true, even if the window itself differs. It
// looks at the draw binding only; the read binding has no say.
bool DrawsToWindow(const GLStateRecord& state) { return state.framebufferObjects.drawFramebuffer == 0; }

// A row lists the values of its parameter as expressions in the state record `s`.
#define READER(color, ...)                                                              \
  [](GLStateRecord& s [[maybe_unused]], int i [[maybe_unused]], ParameterValues& out) { \
    out.isColor = color;                                                                \
    out.addAll(__VA_ARGS__);                                                            \
  }
// Makes a row for a single enum. The expressions are evaluated each time the row is read and added
// in the order written, so one row can mix sources, as GL_MAP2_GRID_SEGMENTS does with the u and
// the v axis. The lambda captures nothing, which lets it be a constant in the table; an expression
// can use just `s`, `i` and names visible here. Rows with a run of enums are spelled out in braces
// with READER, since this macro has no place for the count.
#define VALUE(pname, ...) \
  { pname, READER(false, __VA_ARGS__) }
// Differs from VALUE in the flag alone. The flag is for values that an integer query maps onto the
// whole integer range instead of rounding: in GL a fog color component of 1.0 reads as 2147483647
// through glGetIntegerv, while a fog density of 1.0 reads as 1. That is why the current normal,
// the depth range and the depth clear value use it although they are not colors. Readers that are
// named functions leave the flag as they find it.
#define COLOR(pname, ...) \
  { pname, READER(true, __VA_ARGS__) }

// clang-format off
constexpr ParameterRow kRows[] = {
    // Current values
    COLOR(GL_CURRENT_COLOR, Current(s, context::Attribute::Color)),
    COLOR(GL_CURRENT_SECONDARY_COLOR, Xyz(Current(s, context::Attribute::SecondaryColor)), 1.0f),
    COLOR(GL_CURRENT_NORMAL, Xyz(Current(s, context::Attribute::Normal))),
    VALUE(GL_CURRENT_INDEX, Current(s, context::Attribute::ColorIndex)[0]),
    VALUE(GL_CURRENT_FOG_COORDINATE, Current(s, context::Attribute::FogCoord)[0]),
    VALUE(GL_EDGE_FLAG, Current(s, context::Attribute::EdgeFlag)[0] != 0),
    {GL_CURRENT_TEXTURE_COORDS, ReadTexCoords<false>},
    {GL_CURRENT_RASTER_TEXTURE_COORDS, ReadTexCoords<true>},
    COLOR(GL_CURRENT_RASTER_COLOR, s.rasterPos.color),
    COLOR(GL_CURRENT_RASTER_SECONDARY_COLOR, s.rasterPos.secondaryColor),
    VALUE(GL_CURRENT_RASTER_INDEX, TruncateToInt(s.rasterPos.index)),
    VALUE(GL_CURRENT_RASTER_POSITION, s.rasterPos.position),
    VALUE(GL_CURRENT_RASTER_POSITION_VALID, s.rasterPos.valid),
    VALUE(GL_CURRENT_RASTER_DISTANCE, s.rasterPos.distance),

    // Vertex arrays
    VALUE(GL_VERTEX_ARRAY_SIZE, Array(s, context::Attribute::Position).size),
    VALUE(GL_VERTEX_ARRAY_TYPE, Array(s, context::Attribute::Position).type),
    VALUE(GL_VERTEX_ARRAY_STRIDE, Array(s, context::Attribute::Position).stride),
    VALUE(GL_VERTEX_ARRAY_COUNT_EXT, Array(s, context::Attribute::Position).count),
    VALUE(GL_VERTEX_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::Position).bufferName),
    VALUE(GL_NORMAL_ARRAY_TYPE, Array(s, context::Attribute::Normal).type),
    VALUE(GL_NORMAL_ARRAY_STRIDE, Array(s, context::Attribute::Normal).stride),
    VALUE(GL_NORMAL_ARRAY_COUNT_EXT, Array(s, context::Attribute::Normal).count),
    VALUE(GL_NORMAL_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::Normal).bufferName),
    VALUE(GL_COLOR_ARRAY_SIZE, Array(s, context::Attribute::Color).size),
    VALUE(GL_COLOR_ARRAY_TYPE, Array(s, context::Attribute::Color).type),
    VALUE(GL_COLOR_ARRAY_STRIDE, Array(s, context::Attribute::Color).stride),
    VALUE(GL_COLOR_ARRAY_COUNT_EXT, Array(s, context::Attribute::Color).count),
    VALUE(GL_COLOR_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::Color).bufferName),
    VALUE(GL_INDEX_ARRAY_TYPE, Array(s, context::Attribute::ColorIndex).type),
    VALUE(GL_INDEX_ARRAY_STRIDE, Array(s, context::Attribute::ColorIndex).stride),
    VALUE(GL_INDEX_ARRAY_COUNT_EXT, Array(s, context::Attribute::ColorIndex).count),
    VALUE(GL_INDEX_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::ColorIndex).bufferName),
    VALUE(GL_TEXTURE_COORD_ARRAY_SIZE, Array(s, context::Attribute::TexCoord0).size),
    VALUE(GL_TEXTURE_COORD_ARRAY_TYPE, Array(s, context::Attribute::TexCoord0).type),
    VALUE(GL_TEXTURE_COORD_ARRAY_STRIDE, Array(s, context::Attribute::TexCoord0).stride),
    VALUE(GL_TEXTURE_COORD_ARRAY_COUNT_EXT, Array(s, context::Attribute::TexCoord0).count),
    VALUE(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::TexCoord0).bufferName),
    VALUE(GL_EDGE_FLAG_ARRAY_STRIDE, Array(s, context::Attribute::EdgeFlag).stride),
    VALUE(GL_EDGE_FLAG_ARRAY_COUNT_EXT, Array(s, context::Attribute::EdgeFlag).count),
    VALUE(GL_EDGE_FLAG_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::EdgeFlag).bufferName),
    VALUE(GL_FOG_COORDINATE_ARRAY_TYPE, Array(s, context::Attribute::FogCoord).type),
    VALUE(GL_FOG_COORDINATE_ARRAY_STRIDE, Array(s, context::Attribute::FogCoord).stride),
    VALUE(GL_FOG_COORDINATE_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::FogCoord).bufferName),
    VALUE(GL_SECONDARY_COLOR_ARRAY_SIZE, Array(s, context::Attribute::SecondaryColor).size),
    VALUE(GL_SECONDARY_COLOR_ARRAY_TYPE, Array(s, context::Attribute::SecondaryColor).type),
    VALUE(GL_SECONDARY_COLOR_ARRAY_STRIDE, Array(s, context::Attribute::SecondaryColor).stride),
    VALUE(GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING, Array(s, context::Attribute::SecondaryColor).bufferName),
    VALUE(GL_CLIENT_ACTIVE_TEXTURE, GL_TEXTURE0 + s.driver().arrays.clientActiveUnit),
    VALUE(GL_ARRAY_ELEMENT_LOCK_FIRST_EXT, s.driver().arrays.lockFirst),
    VALUE(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, s.driver().arrays.lockCount),

    // Bindings
    VALUE(GL_ARRAY_BUFFER_BINDING, s.buffers.name(BufferTarget::Array)),
    VALUE(GL_ELEMENT_ARRAY_BUFFER_BINDING, s.buffers.name(BufferTarget::ElementArray)),
    VALUE(GL_PIXEL_PACK_BUFFER_BINDING, s.buffers.name(BufferTarget::PixelPack)),
    VALUE(GL_PIXEL_UNPACK_BUFFER_BINDING, s.buffers.name(BufferTarget::PixelUnpack)),
    VALUE(GL_ACTIVE_TEXTURE, GL_TEXTURE0 + s.texture.activeUnit),
    VALUE(GL_TEXTURE_BINDING_1D, s.texture.active().boundName(shader::TextureTarget::Texture1D)),
    VALUE(GL_TEXTURE_BINDING_2D, s.texture.active().boundName(shader::TextureTarget::Texture2D)),
    VALUE(GL_TEXTURE_BINDING_3D, s.texture.active().boundName(shader::TextureTarget::Texture3D)),
    VALUE(GL_TEXTURE_BINDING_RECTANGLE_ARB, s.texture.active().boundName(shader::TextureTarget::Rectangle)),
    VALUE(GL_TEXTURE_BINDING_CUBE_MAP, s.texture.active().boundName(shader::TextureTarget::CubeMap)),
    VALUE(GL_FRAMEBUFFER_BINDING_EXT, s.framebufferObjects.drawFramebuffer),
    VALUE(GL_READ_FRAMEBUFFER_BINDING_EXT, s.framebufferObjects.readFramebuffer),
    VALUE(GL_RENDERBUFFER_BINDING_EXT, s.framebufferObjects.renderbuffer),
    VALUE(GL_CURRENT_PROGRAM, s.program.currentProgram),
    VALUE(GL_PROGRAM_ERROR_POSITION_ARB, s.program.errorPosition),

    // Transformation
    VALUE(GL_MATRIX_MODE, s.transform.matrixMode),
    VALUE(GL_VIEWPORT, Elements(s.transform.viewport)),
    COLOR(GL_DEPTH_RANGE, s.transform.depthRange.zNear, s.transform.depthRange.zFar),
    {GL_MODELVIEW_MATRIX, ReadMatrix<WhichMatrix::Modelview, MatrixQuery::Values>},
    {GL_PROJECTION_MATRIX, ReadMatrix<WhichMatrix::Projection, MatrixQuery::Values>},
    {GL_TEXTURE_MATRIX, ReadMatrix<WhichMatrix::Texture, MatrixQuery::Values>},
    {GL_CURRENT_MATRIX_ARB, ReadMatrix<WhichMatrix::Current, MatrixQuery::Values>},
    {GL_TRANSPOSE_MODELVIEW_MATRIX, ReadMatrix<WhichMatrix::Modelview, MatrixQuery::Transpose>},
    {GL_TRANSPOSE_PROJECTION_MATRIX, ReadMatrix<WhichMatrix::Projection, MatrixQuery::Transpose>},
    {GL_TRANSPOSE_TEXTURE_MATRIX, ReadMatrix<WhichMatrix::Texture, MatrixQuery::Transpose>},
    {GL_TRANSPOSE_CURRENT_MATRIX_ARB, ReadMatrix<WhichMatrix::Current, MatrixQuery::Transpose>},
    {GL_MODELVIEW_STACK_DEPTH, ReadMatrix<WhichMatrix::Modelview, MatrixQuery::Depth>},
    {GL_PROJECTION_STACK_DEPTH, ReadMatrix<WhichMatrix::Projection, MatrixQuery::Depth>},
    {GL_TEXTURE_STACK_DEPTH, ReadMatrix<WhichMatrix::Texture, MatrixQuery::Depth>},
    {GL_CURRENT_MATRIX_STACK_DEPTH_ARB, ReadMatrix<WhichMatrix::Current, MatrixQuery::Depth>},
    VALUE(GL_TESSELLATION_MODE_QELX, s.buffers.tessellationMode),
    VALUE(GL_TESSELLATION_FACTOR_QELX, TruncateToInt(s.buffers.tessellationFactor)),

    // Colouring
    VALUE(GL_SHADE_MODEL, s.fogShade.shadeModel),
    COLOR(GL_FOG_COLOR, ClampedForQuery(s, s.fogShade.fogColor)),
    VALUE(GL_FOG_INDEX, s.fogShade.fogIndex),
    VALUE(GL_FOG_DENSITY, s.fogShade.fogDensity),
    VALUE(GL_FOG_START, s.fogShade.fogStart),
    VALUE(GL_FOG_END, s.fogShade.fogEnd),
    VALUE(GL_FOG_MODE, s.fogShade.fogMode),
    VALUE(GL_FOG_COORDINATE_SOURCE, s.fogShade.fogCoordinateSource),
    COLOR(GL_LIGHT_MODEL_AMBIENT, s.lighting.modelAmbient),
    VALUE(GL_LIGHT_MODEL_LOCAL_VIEWER, s.lighting.localViewer),
    VALUE(GL_LIGHT_MODEL_TWO_SIDE, s.lighting.twoSide),
    VALUE(GL_LIGHT_MODEL_COLOR_CONTROL, s.lighting.colorControl),
    VALUE(GL_COLOR_MATERIAL_FACE, s.lighting.colorMaterial.face),
    VALUE(GL_COLOR_MATERIAL_PARAMETER, s.lighting.colorMaterial.parameter),
    VALUE(GL_CLAMP_VERTEX_COLOR_ARB, context::kColorClamps.glEnum(s.lighting.vertexClamp)),
    VALUE(GL_CLAMP_FRAGMENT_COLOR_ARB, context::kColorClamps.glEnum(PixelPath(s).fragmentClamp)),
    VALUE(GL_CLAMP_READ_COLOR_ARB, context::kColorClamps.glEnum(PixelPath(s).readClamp)),

    // Rasterisation
    VALUE(GL_POINT_SIZE, s.raster.pointSize),
    VALUE(GL_POINT_SIZE_MIN, s.raster.pointSizeMin),
    VALUE(GL_POINT_SIZE_MAX, s.raster.pointSizeMax),
    VALUE(GL_POINT_FADE_THRESHOLD_SIZE, s.raster.pointFadeThreshold),
    VALUE(GL_POINT_DISTANCE_ATTENUATION, s.raster.pointDistanceAttenuation),
    VALUE(GL_POINT_SPRITE_COORD_ORIGIN, s.raster.pointSpriteOrigin),
    VALUE(GL_LINE_WIDTH, s.raster.lineWidth),
    VALUE(GL_LINE_STIPPLE_PATTERN, s.raster.lineStipple.pattern),
    VALUE(GL_LINE_STIPPLE_REPEAT, s.raster.lineStipple.repeat),
    VALUE(GL_POLYGON_MODE, s.raster.polygonMode),
    VALUE(GL_POLYGON_OFFSET_FACTOR, s.raster.polygonOffset.factor),
    VALUE(GL_POLYGON_OFFSET_UNITS, s.raster.polygonOffset.units),
    VALUE(GL_CULL_FACE_MODE, s.raster.cullFace),
    VALUE(GL_FRONT_FACE, s.raster.frontFace),
    COLOR(GL_SAMPLE_COVERAGE_VALUE, s.multisample.coverageValue),
    VALUE(GL_SAMPLE_COVERAGE_INVERT, s.multisample.coverageInvert),

    // Per-fragment operations
    VALUE(GL_SCISSOR_BOX, Elements(s.fragmentOps.scissor)),
    VALUE(GL_ALPHA_TEST_FUNC, s.fragmentOps.alphaTest.func),
    VALUE(GL_ALPHA_TEST_REF, ClampedForQuery(s, {s.fragmentOps.alphaTest.ref})[0]),
    VALUE(GL_STENCIL_FUNC, s.fragmentOps.stencilTest[context::kFront].func),
    VALUE(GL_STENCIL_REF, s.fragmentOps.stencilTest[context::kFront].ref),
    VALUE(GL_STENCIL_VALUE_MASK, s.fragmentOps.requestedStencilTest[context::kFront].valueMask),
    VALUE(GL_STENCIL_FAIL, s.fragmentOps.stencilOps[context::kFront].fail),
    VALUE(GL_STENCIL_PASS_DEPTH_FAIL, s.fragmentOps.stencilOps[context::kFront].depthFail),
    VALUE(GL_STENCIL_PASS_DEPTH_PASS, s.fragmentOps.stencilOps[context::kFront].depthPass),
    VALUE(GL_STENCIL_BACK_FUNC, s.fragmentOps.stencilTest[context::kBack].func),
    VALUE(GL_STENCIL_BACK_REF, s.fragmentOps.stencilTest[context::kBack].ref),
    VALUE(GL_STENCIL_BACK_VALUE_MASK, s.fragmentOps.requestedStencilTest[context::kBack].valueMask),
    VALUE(GL_STENCIL_BACK_FAIL, s.fragmentOps.stencilOps[context::kBack].fail),
    VALUE(GL_STENCIL_BACK_PASS_DEPTH_FAIL, s.fragmentOps.stencilOps[context::kBack].depthFail),
    VALUE(GL_STENCIL_BACK_PASS_DEPTH_PASS, s.fragmentOps.stencilOps[context::kBack].depthPass),
    VALUE(GL_DEPTH_FUNC, s.fragmentOps.depthFunc),
    VALUE(GL_BLEND_SRC, s.fragmentOps.blendFactors.srcRgb),
    VALUE(GL_BLEND_DST, s.fragmentOps.blendFactors.dstRgb),
    VALUE(GL_BLEND_SRC_RGB, s.fragmentOps.blendFactors.srcRgb),
    VALUE(GL_BLEND_DST_RGB, s.fragmentOps.blendFactors.dstRgb),
    VALUE(GL_BLEND_SRC_ALPHA, s.fragmentOps.blendFactors.srcAlpha),
    VALUE(GL_BLEND_DST_ALPHA, s.fragmentOps.blendFactors.dstAlpha),
    VALUE(GL_BLEND_EQUATION, s.fragmentOps.blendEquations.rgb),
    VALUE(GL_BLEND_EQUATION_ALPHA, s.fragmentOps.blendEquations.alpha),
    COLOR(GL_BLEND_COLOR, ClampedForQuery(s, s.fragmentOps.blendColor)),
    VALUE(GL_LOGIC_OP_MODE, s.fragmentOps.logicOp),

    // The framebuffer
    {GL_DRAW_BUFFER, ReadDrawBuffer},
    {GL_DRAW_BUFFER0, ReadDrawBuffer, kDrawBufferEnumCount},
    VALUE(GL_READ_BUFFER, ReadBuffer(s)),
    VALUE(GL_COLOR_WRITEMASK, s.framebuffer.colorMask),
    VALUE(GL_DEPTH_WRITEMASK, s.framebuffer.depthMask),
    VALUE(GL_INDEX_WRITEMASK, s.framebuffer.indexWriteMask),
    VALUE(GL_STENCIL_WRITEMASK, s.framebuffer.requestedStencilWriteMask[context::kFront]),
    VALUE(GL_STENCIL_BACK_WRITEMASK, s.framebuffer.requestedStencilWriteMask[context::kBack]),
    VALUE(GL_COLOR_CLEAR_VALUE, s.framebuffer.clearColor),
    VALUE(GL_INDEX_CLEAR_VALUE, s.framebuffer.clearIndex),
    COLOR(GL_DEPTH_CLEAR_VALUE, s.framebuffer.clearDepth),
    VALUE(GL_STENCIL_CLEAR_VALUE, s.framebuffer.requestedClearStencil),
    COLOR(GL_ACCUM_CLEAR_VALUE, s.framebuffer.clearAccum),

    // Pixels
    VALUE(GL_UNPACK_SWAP_BYTES, PixelPath(s).unpack.swapBytes),
    VALUE(GL_UNPACK_LSB_FIRST, PixelPath(s).unpack.lsbFirst),
    VALUE(GL_UNPACK_ROW_LENGTH, PixelPath(s).unpack.rowLength),
    VALUE(GL_UNPACK_IMAGE_HEIGHT, PixelPath(s).unpack.imageHeight),
    VALUE(GL_UNPACK_SKIP_PIXELS, PixelPath(s).unpack.skipPixels),
    VALUE(GL_UNPACK_SKIP_ROWS, PixelPath(s).unpack.skipRows),
    VALUE(GL_UNPACK_SKIP_IMAGES, PixelPath(s).unpack.skipImages),
    VALUE(GL_UNPACK_ALIGNMENT, PixelPath(s).unpack.alignment),
    VALUE(GL_PACK_SWAP_BYTES, PixelPath(s).pack.swapBytes),
    VALUE(GL_PACK_LSB_FIRST, PixelPath(s).pack.lsbFirst),
    VALUE(GL_PACK_ROW_LENGTH, PixelPath(s).pack.rowLength),
    VALUE(GL_PACK_IMAGE_HEIGHT, PixelPath(s).pack.imageHeight),
    VALUE(GL_PACK_SKIP_PIXELS, PixelPath(s).pack.skipPixels),
    VALUE(GL_PACK_SKIP_ROWS, PixelPath(s).pack.skipRows),
    VALUE(GL_PACK_SKIP_IMAGES, PixelPath(s).pack.skipImages),
    VALUE(GL_PACK_ALIGNMENT, PixelPath(s).pack.alignment),
    VALUE(GL_MAP_COLOR, PixelPath(s).transfer.mapColor),
    VALUE(GL_MAP_STENCIL, PixelPath(s).transfer.mapStencil),
    VALUE(GL_INDEX_SHIFT, PixelPath(s).transfer.indexShift),
    VALUE(GL_INDEX_OFFSET, PixelPath(s).transfer.indexOffset),
    VALUE(GL_RED_SCALE, PixelPath(s).transfer.colorScale[0]),
    VALUE(GL_GREEN_SCALE, PixelPath(s).transfer.colorScale[1]),
    VALUE(GL_BLUE_SCALE, PixelPath(s).transfer.colorScale[2]),
    VALUE(GL_ALPHA_SCALE, PixelPath(s).transfer.colorScale[3]),
    VALUE(GL_DEPTH_SCALE, PixelPath(s).transfer.depthScale),
    VALUE(GL_RED_BIAS, PixelPath(s).transfer.colorBias[0]),
    VALUE(GL_GREEN_BIAS, PixelPath(s).transfer.colorBias[1]),
    VALUE(GL_BLUE_BIAS, PixelPath(s).transfer.colorBias[2]),
    VALUE(GL_ALPHA_BIAS, PixelPath(s).transfer.colorBias[3]),
    VALUE(GL_DEPTH_BIAS, PixelPath(s).transfer.depthBias),
    VALUE(GL_POST_COLOR_MATRIX_RED_SCALE, PixelPath(s).transfer.postColorMatrixScale[0]),
    VALUE(GL_POST_COLOR_MATRIX_GREEN_SCALE, PixelPath(s).transfer.postColorMatrixScale[1]),
    VALUE(GL_POST_COLOR_MATRIX_BLUE_SCALE, PixelPath(s).transfer.postColorMatrixScale[2]),
    VALUE(GL_POST_COLOR_MATRIX_ALPHA_SCALE, PixelPath(s).transfer.postColorMatrixScale[3]),
    VALUE(GL_POST_COLOR_MATRIX_RED_BIAS, PixelPath(s).transfer.postColorMatrixBias[0]),
    VALUE(GL_POST_COLOR_MATRIX_GREEN_BIAS, PixelPath(s).transfer.postColorMatrixBias[1]),
    VALUE(GL_POST_COLOR_MATRIX_BLUE_BIAS, PixelPath(s).transfer.postColorMatrixBias[2]),
    VALUE(GL_POST_COLOR_MATRIX_ALPHA_BIAS, PixelPath(s).transfer.postColorMatrixBias[3]),
    VALUE(GL_ZOOM_X, s.pixel.zoomX),
    VALUE(GL_ZOOM_Y, s.pixel.zoomY),
    {GL_PIXEL_MAP_I_TO_I_SIZE, READER(false, PixelPath(s).maps.size(static_cast<PixelMap>(i))), kPixelMapCount},

    // Hints
    VALUE(GL_PERSPECTIVE_CORRECTION_HINT, s.hints.perspectiveCorrection),
    VALUE(GL_POINT_SMOOTH_HINT, s.hints.pointSmooth),
    VALUE(GL_LINE_SMOOTH_HINT, s.hints.lineSmooth),
    VALUE(GL_POLYGON_SMOOTH_HINT, s.hints.polygonSmooth),
    VALUE(GL_FOG_HINT, s.hints.fog),
    VALUE(GL_GENERATE_MIPMAP_HINT, s.hints.generateMipmap),
    VALUE(GL_TEXTURE_COMPRESSION_HINT, s.hints.textureCompression),
    VALUE(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, s.hints.fragmentShaderDerivative),

    // Lists, stacks, evaluators, selection and feedback
    VALUE(GL_LIST_BASE, s.driver().lists->base),
    VALUE(GL_LIST_INDEX, s.driver().lists->compilingName),
    VALUE(GL_LIST_MODE, s.driver().lists->compileMode),
    VALUE(GL_ATTRIB_STACK_DEPTH, s.driver().attribStacks->server.size()),
    VALUE(GL_CLIENT_ATTRIB_STACK_DEPTH, s.driver().attribStacks->client.size()),
    VALUE(GL_MAP1_GRID_DOMAIN, Domain(Evaluators(s).grid1)),
    VALUE(GL_MAP1_GRID_SEGMENTS, Evaluators(s).grid1.segments),
    VALUE(GL_MAP2_GRID_DOMAIN, Domain(Evaluators(s).grid2U), Domain(Evaluators(s).grid2V)),
    VALUE(GL_MAP2_GRID_SEGMENTS, Evaluators(s).grid2U.segments, Evaluators(s).grid2V.segments),
    VALUE(GL_RENDER_MODE, s.renderMode.mode),
    VALUE(GL_FEEDBACK_BUFFER_SIZE, s.renderMode.feedbackSize),
    VALUE(GL_FEEDBACK_BUFFER_TYPE, s.renderMode.feedbackType),
    VALUE(GL_SELECTION_BUFFER_SIZE, s.driver().renderMode->selectionBufferSize),
    VALUE(GL_NAME_STACK_DEPTH, s.driver().renderMode->nameStack.size()),

    // The pixel format
    // A framebuffer object is RGBA, single-buffered and not stereo and has no accumulation buffer, whatever the window
    // is.
    VALUE(GL_RGBA_MODE, DrawsToWindow(s) ? s.visual.rgbaMode : true),
    VALUE(GL_INDEX_MODE, DrawsToWindow(s) && s.visual.indexMode),
    VALUE(GL_DOUBLEBUFFER, DrawsToWindow(s) && s.visual.doubleBuffered),
    VALUE(GL_STEREO, DrawsToWindow(s) && s.visual.stereo),
    VALUE(GL_RGBA_FLOAT_MODE_ARB, DrawTargetHoldsFloats(s)),
    VALUE(GL_RGBA_SIGNED_COMPONENTS_EXT, s.visual.signedChannels),
    VALUE(GL_FRAMEBUFFER_SRGB_CAPABLE_EXT, DrawTargetTakesSrgbWrites(s)),
    VALUE(GL_SAMPLE_BUFFERS, DrawsToWindow(s) ? s.visual.multisampled : DrawTargetSamples(s) > 0),
    VALUE(GL_SAMPLES, DrawTargetSamples(s)),
    VALUE(GL_AUX_BUFFERS, 0),
    VALUE(GL_RED_BITS, DrawTargetBits(s)[0]),
    VALUE(GL_GREEN_BITS, DrawTargetBits(s)[1]),
    VALUE(GL_BLUE_BITS, DrawTargetBits(s)[2]),
    VALUE(GL_ALPHA_BITS, DrawTargetBits(s)[3]),
    VALUE(GL_INDEX_BITS, DrawsToWindow(s) ? s.visual.indexBits : 0),
    VALUE(GL_DEPTH_BITS, DrawTargetBits(s)[4]),
    VALUE(GL_STENCIL_BITS, DrawTargetBits(s)[5]),
    {GL_ACCUM_RED_BITS, READER(false, DrawsToWindow(s) ? s.visual.accumBits[i] : 0), 4},

    // Limits of the device
    VALUE(GL_SUBPIXEL_BITS, s.limits.subPixelBits),
    VALUE(GL_MAX_TEXTURE_SIZE, s.limits.maxTextureSize),
    VALUE(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, s.limits.maxTextureSize),
    VALUE(GL_MAX_3D_TEXTURE_SIZE, s.limits.max3DTextureSize),
    VALUE(GL_MAX_CUBE_MAP_TEXTURE_SIZE, s.limits.maxCubeMapTextureSize),
    VALUE(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, s.limits.maxAnisotropy),
    VALUE(GL_MAX_VIEWPORT_DIMS, s.limits.maxViewportDims),
    VALUE(GL_MAX_RENDERBUFFER_SIZE_EXT, s.limits.maxRenderbufferSize),
    VALUE(GL_MAX_SAMPLES_EXT, s.limits.maxSamples),
    VALUE(GL_MAX_DRAW_BUFFERS, s.limits.maxDrawBuffers),
    VALUE(GL_MAX_ELEMENTS_INDICES, s.limits.maxElementIndices),
    VALUE(GL_ALIASED_POINT_SIZE_RANGE, Elements(s.limits.aliasedPointSizeRange)),
    VALUE(GL_POINT_SIZE_RANGE, Elements(s.limits.smoothPointSizeRange)),
    VALUE(GL_POINT_SIZE_GRANULARITY, s.limits.sizeGranularity),
    VALUE(GL_ALIASED_LINE_WIDTH_RANGE, Elements(s.limits.aliasedLineWidthRange)),
    VALUE(GL_LINE_WIDTH_RANGE, Elements(s.limits.smoothLineWidthRange)),
    VALUE(GL_LINE_WIDTH_GRANULARITY, s.limits.sizeGranularity),
    VALUE(GL_MAX_VERTEX_UNIFORM_COMPONENTS, 4 * s.links.compile->vertexLimits.parameters.native),
    VALUE(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 4 * s.links.compile->fragmentLimits.parameters.native),
    VALUE(GL_MAX_VARYING_FLOATS, 4 * (hw::VaryingInterpolators(Caps(s).pixel) + 1)),
    VALUE(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, Caps(s).vertex.maxTextureUnits),
    VALUE(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, std::max(Caps(s).vertex.maxTextureUnits, Caps(s).texture.maxUnits)),
    {GL_VBO_FREE_MEMORY_VEK, ReadFreeMemory},
    {GL_TEXTURE_FREE_MEMORY_VEK, ReadFreeMemory},
    {GL_RENDERBUFFER_FREE_MEMORY_VEK, ReadFreeMemory},

    // Fixed limits
    VALUE(GL_MAX_LIGHTS, context::kMaxLights),
    VALUE(GL_MAX_CLIP_PLANES, context::kMaxClipPlanes),
    VALUE(GL_MAX_MODELVIEW_STACK_DEPTH, context::kMaxModelviewStackDepth),
    VALUE(GL_MAX_PROJECTION_STACK_DEPTH, context::kMaxProjectionStackDepth),
    VALUE(GL_MAX_TEXTURE_STACK_DEPTH, context::kMaxTextureStackDepth),
    VALUE(GL_MAX_PROGRAM_MATRICES_ARB, context::kProgramMatrixCount),
    VALUE(GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB, context::kMaxProgramMatrixStackDepth),
    VALUE(GL_MAX_ATTRIB_STACK_DEPTH, context::kMaxAttribStackDepth),
    VALUE(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, context::kMaxClientAttribStackDepth),
    VALUE(GL_MAX_NAME_STACK_DEPTH, context::kMaxNameStackDepth),
    VALUE(GL_MAX_LIST_NESTING, context::kMaxListNesting),
    VALUE(GL_MAX_EVAL_ORDER, context::kMaxEvalOrder),
    VALUE(GL_MAX_PIXEL_MAP_TABLE, context::kMaxPixelMapTable),
    VALUE(GL_MAX_ELEMENTS_VERTICES, context::kMaxElementVertices),
    VALUE(GL_MAX_VERTEX_ATTRIBS, context::kMaxVertexAttribs),
    VALUE(GL_MAX_TEXTURE_UNITS, context::kMaxTextureCoordUnits),
    VALUE(GL_MAX_TEXTURE_COORDS, context::kMaxTextureCoordUnits),
    VALUE(GL_MAX_TEXTURE_IMAGE_UNITS, context::kMaxTextureImageUnits),
    VALUE(GL_MAX_TEXTURE_LOD_BIAS, context::kMaxTextureLodBias),
    VALUE(GL_MAX_COLOR_ATTACHMENTS_EXT, context::kMaxColorAttachments),
    VALUE(GL_QUERY_COUNTER_BITS, 0),
    VALUE(GL_NUM_COMPRESSED_TEXTURE_FORMATS, 0),
    VALUE(GL_COMPRESSED_TEXTURE_FORMATS, std::span<const GLenum>()),
    VALUE(GL_NUM_FRAGMENT_REGISTERS_VEK, 6),
    VALUE(GL_NUM_FRAGMENT_CONSTANTS_VEK, 8),
    VALUE(GL_NUM_PASSES_VEK, 2),
    VALUE(GL_NUM_INSTRUCTIONS_PER_PASS_VEK, 8),
    VALUE(GL_NUM_INSTRUCTIONS_TOTAL_VEK, 16),
    VALUE(GL_NUM_INPUT_INTERPOLATOR_COMPONENTS_VEK, 3),
    VALUE(GL_NUM_LOOPBACK_COMPONENTS_VEK, 3),
    VALUE(GL_COLOR_ALPHA_PAIRING_VEK, true),
};
// clang-format on

#undef COLOR
#undef VALUE
#undef READER

// Lets the rows above stay grouped by subject while users of the table get them in ascending
// order, fit for a binary search. A row with a count takes part by its first enum alone, so its
// run must not reach into another row. The pixel map sizes and the accumulation bits are such
// runs: their readers use `i` directly, as a PixelMap or as a position from red to alpha, so those
// orders have to match that of the GL enums.
constexpr auto kSortedRows = [] {
  // A copy is needed because kRows is constant and can't be sorted in place.
  auto rows = std::to_array(kRows);
  // Compares the first enum and nothing else. The sort isn't stable, so two rows for the same enum
  // value would end up next to each other in an unspecified order; an enum should have one row,
  // also where GL gives it two names.
  std::ranges::sort(rows, {}, &ParameterRow::first);
  return rows;
}();

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run of the
// program and callers may keep it. The table itself needs no lock, as it never changes; what the
// readers take from the state is another matter.
std::span<const ParameterRow> ParameterTable() { return kSortedRows; }

}  // namespace vek::gl
