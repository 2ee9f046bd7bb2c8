// Every name in the GL and WGL extension strings, each tried once through its own entry points and enums.

#include <cmath>
#include <map>
#include <sstream>

#include "renderer_test.h"

/// An entry point by the name that an extension gives it: `NAMED(ActiveTexture, "glActiveTextureARB")`.
#define NAMED(command, name) ::vek::test::Proc<::vek::context::SignatureOf<::vek::context::Slot::command>*>(name)

namespace vek::test {
namespace {

/// What a row may need of the window.
struct Window {
  // The device context that the WGL entry points and SwapBuffers are given.
  HDC dc;
  // CurrentRead makes this context current again, with dc as both its draw and its read surface.
  HGLRC context;
  // Pixel format numbers start at 1. CreatePbuffer makes its pbuffers in this same format, so it
  // has to allow drawing to a pbuffer; both fixtures below ask for that in their options.
  int pixelFormat;
};

using Exercise = void (*)(const Window&);

/// Every row finds texture 1 bound to GL_TEXTURE_2D; these names are free for other targets.
constexpr GLuint kOtherTexture = 100;

// The value starts at -1 so that a query that GL rejects, and so leaves unwritten, is not taken
// for a real 0. Use it for names with a single value: glGetIntegerv writes as many integers as the
// name has, and there is room for one.
GLint Integer(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// NAN compares unequal to everything and fails every ordering, so a rejected query fails both
// EXPECT_EQ and EXPECT_GE in the callers.
float Float(GLenum name) {
  GLfloat value = NAN;
  glGetFloatv(name, &value);
  return value;
}

// Acts on the texture bound to the target on the active unit. If GL does not know the name or the
// value, the set and the read leave a mismatch here or a GL error, which TryEveryAdvertisedName
// looks for after the row.
void ExpectTexParameter(GLenum target, GLenum name, GLint value) {
  glTexParameteri(target, name, value);
  GLint got = -1;
  glGetTexParameteriv(target, name, &got);
  EXPECT_EQ(got, value) << std::hex << name;
}

// The comparison is exact, so pass values that a float holds exactly, as the callers do with 0.5,
// 2 and 2.5.
void ExpectTexParameterf(GLenum name, float value) {
  glTexParameterf(GL_TEXTURE_2D, name, value);
  GLfloat got = NAN;
  glGetTexParameterfv(GL_TEXTURE_2D, name, &got);
  EXPECT_EQ(got, value) << std::hex << name;
}

// Sets and checks the S direction alone; the other directions keep their modes.
void ExpectWrap(GLint mode) { ExpectTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode); }

// Texture environment state belongs to the active unit, apart from the point sprite and filter
// control targets' own names, and the target is passed through so that PointSprites can use this
// too. Values go through the integer calls, so fractions need another way, as in LodBias.
void ExpectTexEnv(GLenum target, GLenum name, GLint value) {
  glTexEnvi(target, name, value);
  GLint got = -1;
  glGetTexEnviv(target, name, &got);
  EXPECT_EQ(got, value) << std::hex << name;
}

// The combine function has an effect only while the environment mode is GL_COMBINE, so the mode is
// set along with it.
void ExpectCombine(GLint rgb) {
  ExpectTexEnv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  ExpectTexEnv(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgb);
}

/// A 4 x 4 image of the format keeps its internal format.
void ExpectTextureFormat(GLenum target, GLint internal, GLenum format = GL_RGBA, GLenum type = GL_FLOAT) {
  // The null pointer allocates the image and leaves its texels undefined. GL still checks that
  // format and type suit the internal format, which is why depth formats must be passed with a
  // depth format instead of the default GL_RGBA. The target may be one face of a cube map.
  glTexImage2D(target, 0, internal, 4, 4, 0, format, type, nullptr);
  GLint got = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &got);
  EXPECT_EQ(got, internal) << std::hex << internal;
}

// A 4 x 4 image is exactly one block, so the size of the whole image must equal blockBytes: 8 for
// DXT1, 16 for DXT5. GL raises an error if the size passed does not fit the format. The block is
// all zeros, as its contents are not looked at.
void ExpectCompressedFormat(GLenum format, GLsizei blockBytes) {
  const std::vector<uint8_t> block(blockBytes);
  NAMED(CompressedTexImage2D, "glCompressedTexImage2DARB")(GL_TEXTURE_2D, 0, format, 4, 4, 0, blockBytes, block.data());
  GLint compressed = 0, size = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
  EXPECT_TRUE(compressed && size == blockBytes) << std::hex << format;
}

void ExpectTexGen(GLint mode) {
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
  GLint got = 0;
  glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &got);
  EXPECT_EQ(got, mode);
}

// Leaves the equation set, since BlendMinimum and BlendSubtract go on to draw with it. The
// attribute stack in TryEveryAdvertisedName puts it back.
void ExpectBlendEquation(GLenum equation) {
  NAMED(BlendEquation, "glBlendEquationEXT")(equation);
  EXPECT_EQ(Integer(GL_BLEND_EQUATION), static_cast<GLint>(equation));
}

/// Draws the window full with `color`, blended onto `below` as the state says.
void DrawOver(const Color& below, const Color& color) {
  // The clear comes first because it writes the destination colour that blending reads. The
  // rectangle fills the window only while the matrices are the identity, so a row that changes
  // them has to put them back. White is set again at the end for whatever is drawn next.
  ClearTo(below);
  glColor4fv(color.data());
  glRectf(-1, -1, 1, 1);
  glColor4f(1, 1, 1, 1);
}

// Leaves the new program bound to the target, so that the caller has only to enable the target and
// draw. The text is passed with its length and needs no terminating zero.
bool LoadsProgram(GLenum target, std::string_view text) {
  GLuint name = 0;
  GL_PROC(GenProgramsARB)(1, &name);
  GL_PROC(BindProgramARB)(target, name);
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  // GL sets the error position to -1 when a program string loads, and to the offset of the error
  // when it does not. The test for the name comes after the bind, because a generated name becomes
  // a program object when it is first bound.
  GLint error = 0;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error);
  return error == -1 && GL_PROC(IsProgramARB)(name);
}

/// Through the entry points of the shader-object extension.
GLhandleARB ObjectOf(GLenum stage, const char* text) {
  const GLhandleARB shader = NAMED(CreateShader, "glCreateShaderObjectARB")(stage);
  // With a null array of lengths GL reads the text up to its terminating zero.
  NAMED(ShaderSource, "glShaderSourceARB")(shader, 1, &text, nullptr);
  NAMED(CompileShader, "glCompileShaderARB")(shader);
  GLint compiled = 0;
  GL_PROC(GetObjectParameterivARB)(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
  // A failed compile is recorded with the source text, but the object is still returned, so the
  // caller goes on and may fail again at the link.
  EXPECT_TRUE(compiled) << text;
  return shader;
}

// Links the given stages into one program and makes it current. A stage that is not given stays
// with the fixed-function pipeline, which VertexShaders and FragmentShaders rely on. The current
// program is not part of the attribute stack, so the caller must set program 0 when it is done.
void UseShaders(std::initializer_list<std::pair<GLenum, const char*>> shaders) {
  const GLhandleARB program = NAMED(CreateProgram, "glCreateProgramObjectARB")();
  for (const auto& [stage, text] : shaders) NAMED(AttachShader, "glAttachObjectARB")(program, ObjectOf(stage, text));
  NAMED(LinkProgram, "glLinkProgramARB")(program);
  NAMED(UseProgram, "glUseProgramObjectARB")(program);
  // The link status is not asked for directly: using a program that failed to link is an error and
  // leaves the former program current, so the handles differ here.
  EXPECT_EQ(GL_PROC(GetHandleARB)(GL_PROGRAM_OBJECT_ARB), program);
}

// The 0 after the format is the main plane, and the 1 is the number of attributes asked for. If
// the call fails, value stays at -1, which no caller accepts.
int PixelFormatAttribute(const Window& window, int format, int attribute) {
  int value = -1;
  Proc<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB")(window.dc, format, 0, 1, &attribute,
                                                                            &value);
  return value;
}

/// The first format that has these attribute pairs, or 0.
int ChooseFormat(const Window& window, std::vector<int> attributes) {
  // The attribute list ends with a zero. The vector is taken by value so that the zero can be
  // appended without touching the caller's list.
  attributes.push_back(0);
  int format = 0;
  UINT count = 0;
  const bool found = Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB")(window.dc, attributes.data(),
                                                                                     nullptr, 1, &format, &count);
  // The call can succeed and still match nothing, with a count of 0, so both results are needed
  // before format means anything.
  return found && count ? format : 0;
}

// Makes an 8 x 8 pbuffer in the window's own format. The result is null on failure, so callers
// check it before use, and they must hand it to DestroyPbuffer afterwards.
HPBUFFERARB CreatePbuffer(const Window& window, std::vector<int> attributes) {
  attributes.push_back(0);
  return Proc<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB")(window.dc, window.pixelFormat, 8, 8,
                                                                 attributes.data());
}

int QueryPbuffer(HPBUFFERARB pbuffer, int attribute) {
  int value = -1;
  Proc<PFNWGLQUERYPBUFFERARBPROC>("wglQueryPbufferARB")(pbuffer, attribute, &value);
  return value;
}

void DestroyPbuffer(HPBUFFERARB pbuffer) {
  EXPECT_TRUE(Proc<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB")(pbuffer));
}

// Tries one texture target from creation to release. The texture format and target have to be
// given when the pbuffer is created, because binding its colour buffer as a texture image depends
// on them.
void RenderTexture(const Window& window, int target) {
  const HPBUFFERARB pbuffer =
      CreatePbuffer(window, {WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB, WGL_TEXTURE_TARGET_ARB, target});
  // A failed ASSERT returns from this function, so the calls below do not run on a null handle.
  ASSERT_TRUE(pbuffer);
  EXPECT_EQ(QueryPbuffer(pbuffer, WGL_TEXTURE_TARGET_ARB), target);
  EXPECT_TRUE(Proc<PFNWGLBINDTEXIMAGEARBPROC>("wglBindTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
  // The colour buffer is released from the texture before the pbuffer is destroyed, so that no
  // texture still refers to it.
  EXPECT_TRUE(Proc<PFNWGLRELEASETEXIMAGEARBPROC>("wglReleaseTexImageARB")(pbuffer, WGL_BACK_LEFT_ARB));
  DestroyPbuffer(pbuffer);
}

// Takes one texture name through its whole life. The name counts as a texture only after its first
// bind, so the bind must come before the first check. What glAreTexturesResidentEXT says is not
// checked, since residency is the implementation's choice. Deleting the bound texture sets the
// binding back to 0.
void TextureObjects(const Window&) {
  GLuint name = 0;
  NAMED(GenTextures, "glGenTexturesEXT")(1, &name);
  NAMED(BindTexture, "glBindTextureEXT")(GL_TEXTURE_2D, name);
  EXPECT_TRUE(NAMED(IsTexture, "glIsTextureEXT")(name));
  const GLclampf priority = 0.5f;
  NAMED(PrioritizeTextures, "glPrioritizeTexturesEXT")(1, &name, &priority);
  GLboolean resident = GL_FALSE;
  NAMED(AreTexturesResident, "glAreTexturesResidentEXT")(1, &name, &resident);
  NAMED(DeleteTextures, "glDeleteTexturesEXT")(1, &name);
  EXPECT_FALSE(NAMED(IsTexture, "glIsTextureEXT")(name));
}

void Rectangles(const Window&) {
  // A texture object keeps the target of its first bind, and binding it to another target is an
  // error. Texture 1 is already two-dimensional, so rectangles have their own name here and cube
  // maps the next one; both names are used again when a second extension runs the same row.
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, kOtherTexture);
  ExpectTextureFormat(GL_TEXTURE_RECTANGLE_ARB, GL_RGBA8);
  EXPECT_GE(Integer(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB), 2048);
}

void CubeMaps(const Window&) {
  glBindTexture(GL_TEXTURE_CUBE_MAP, kOtherTexture + 1);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(kOtherTexture + 1));
  // The image goes to one face, while the binding above is made on the cube map target as a whole.
  // The other five faces stay undefined, which is enough for reading back a format.
  ExpectTextureFormat(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_RGBA8);
  ExpectTexGen(GL_NORMAL_MAP);
}

void Reflections(const Window&) { ExpectTexGen(GL_REFLECTION_MAP); }
void EdgeClamp(const Window&) { ExpectWrap(GL_CLAMP_TO_EDGE); }
void EnvironmentAdd(const Window&) { ExpectTexEnv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); }
void Combine(const Window&) { ExpectCombine(GL_INTERPOLATE); }
void Dot3(const Window&) { ExpectCombine(GL_DOT3_RGBA); }
void FloatTextures(const Window&) { ExpectTextureFormat(GL_TEXTURE_2D, GL_RGBA32F_ARB); }

// The command's name is a parameter because two extensions export the same command under different
// spellings; DrawBuffers does the same. 2.5 is exact in a float, so the comparison can be exact.
void PointParameters(const char* name) {
  NAMED(PointParameterf, name)(GL_POINT_SIZE_MIN, 2.5f);
  EXPECT_EQ(Float(GL_POINT_SIZE_MIN), 2.5f);
}

void DrawBuffers(const char* name) {
  EXPECT_GE(Integer(GL_MAX_DRAW_BUFFERS), 4);
  const GLenum buffers[] = {GL_BACK_LEFT};
  NAMED(DrawBuffers, name)(1, buffers);
  EXPECT_EQ(Integer(GL_DRAW_BUFFER0), GL_BACK_LEFT);
}

// The two faces get different comparisons, GL_NEVER in front and GL_LESS behind, so the read-back
// shows that they are kept apart. The operations are set for the back face alone: GL_INCR_WRAP for
// a depth failure and GL_DECR_WRAP for a depth pass, and it is the latter that is read.
void SeparateStencil(const Window&) {
  GL_PROC(StencilFuncSeparateVEK)(GL_NEVER, GL_LESS, 3, 0xFF);
  NAMED(StencilOpSeparate, "glStencilOpSeparateVEK")(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_DECR_WRAP);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_FUNC), GL_LESS);
  EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_NEVER);
  EXPECT_EQ(Integer(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_DECR_WRAP);
}

/// One colour operation that copies a constant: the window shows the constant.
void FragmentShaderOps(const Window&) {
  const GLuint shader = GL_PROC(GenFragmentShadersVEK)(1);
  GL_PROC(BindFragmentShaderVEK)(shader);
  GL_PROC(BeginFragmentShaderVEK)();
  GL_PROC(ColorFragmentOp1VEK)(GL_MOV_VEK, GL_REG_0_VEK, GL_NONE, GL_NONE, GL_CON_0_VEK, GL_NONE, GL_NONE);
  GL_PROC(AlphaFragmentOp1VEK)(GL_MOV_VEK, GL_REG_0_VEK, GL_NONE, GL_CON_0_VEK, GL_NONE, GL_NONE);
  GL_PROC(EndFragmentShaderVEK)();
  const Color constant = {0.25f, 0.5f, 0.75f, 1};
  // The constant is given after the definition has ended, so the draw shows it only if the shader
  // reads the constant when it runs and not when it is defined.
  GL_PROC(SetFragmentShaderConstantVEK)(GL_CON_0_VEK, constant.data());
  glEnable(GL_FRAGMENT_SHADER_VEK);
  // The rectangle is red, so a draw that bypassed the shader would show red instead of the
  // constant.
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, constant);
  glDisable(GL_FRAGMENT_SHADER_VEK);
  GL_PROC(DeleteFragmentShaderVEK)(shader);
}

void BumpMapping(const Window&) {
  GLint units = 0;
  GL_PROC(GetTexBumpParameterivVEK)(GL_BUMP_NUM_TEX_UNITS_VEK, &units);
  EXPECT_GT(units, 0);
  // A scale by one half, exact in a float; the first element stands for the whole matrix in the
  // check below.
  const GLfloat matrix[4] = {0.5f, 0, 0, 0.5f};
  GL_PROC(TexBumpParameterfvVEK)(GL_BUMP_ROT_MATRIX_VEK, matrix);
  GLfloat got[4] = {};
  GL_PROC(GetTexBumpParameterfvVEK)(GL_BUMP_ROT_MATRIX_VEK, got);
  EXPECT_EQ(got[0], 0.5f);
  ExpectCombine(GL_BUMP_ENVMAP_VEK);
  // The target can be set, but glGetTexEnv does not report it.
  glTexEnvi(GL_TEXTURE_ENV, GL_BUMP_TARGET_VEK, GL_TEXTURE1);
}

void BufferRegions(const Window&) {
  constexpr GLenum kBackColorRegion = 1;
  EXPECT_EQ(NAMED(BufferRegionEnabled, "glBufferRegionEnabledEXT")(), 1u);
  const GLuint region = NAMED(NewBufferRegion, "glNewBufferRegionEXT")(kBackColorRegion);
  // Returns here if no region was made, before the calls that need its name.
  ASSERT_NE(region, 0u);
  ClearTo(kRed);
  // Saves the lower left 8 x 8 pixels while they are red. After the blue clear the restore brings
  // them back at the same place, so pixel (3, 3) is red, while (9, 9) lies outside the region and
  // stays blue.
  NAMED(ReadBufferRegion, "glReadBufferRegionEXT")(region, 0, 0, 8, 8);
  ClearTo(kBlue);
  NAMED(DrawBufferRegion, "glDrawBufferRegionEXT")(region, 0, 0, 8, 8, 0, 0);
  EXPECT_PIXEL(3, 3, kRed);
  EXPECT_PIXEL(9, 9, kBlue);
  NAMED(DeleteBufferRegion, "glDeleteBufferRegionEXT")(region);
}

void PerformanceMonitors(const Window&) {
  GLint groups = 0;
  // With a size of 0 and a null list the call reports just the number of groups.
  GL_PROC(GetPerfMonitorGroupsQEL)(&groups, 0, nullptr);
  EXPECT_GT(groups, 0);
  GLuint monitor = 0;
  GL_PROC(GenPerfMonitorsQEL)(1, &monitor);
  // The monitor is started and stopped with no counters selected, so this tries the calls and
  // their order, not any measured result.
  GL_PROC(BeginPerfMonitorQEL)(monitor);
  GL_PROC(EndPerfMonitorQEL)(monitor);
  GL_PROC(DeletePerfMonitorsQEL)(1, &monitor);
}

// The factor is set to 4.5 but read through the integer query, where it must come back as 4; a 5
// fails. The shader is compiled, not linked or drawn with: its require directive makes the compile
// fail if the compiler does not know the extension, and it reads the built-in variable that the
// extension adds.
void Tessellation(const Window&) {
  GL_PROC(TessellationModeQELX)(GL_CONTINUOUS_QELX);
  GL_PROC(TessellationFactorQELX)(4.5f);
  EXPECT_EQ(Integer(GL_TESSELLATION_MODE_QELX), GL_CONTINUOUS_QELX);
  EXPECT_EQ(Integer(GL_TESSELLATION_FACTOR_QELX), 4);
  const GLhandleARB shader = ObjectOf(GL_VERTEX_SHADER,
                                      "#extension GL_QELX_vertex_shader_tessellator : require\n"
                                      "void main() { gl_Position = vec4(gl_BarycentricCoord, 1.0); }");
  GL_PROC(DeleteObjectARB)(shader);
}

void SwapControl(const Window&) {
  // 2 is used because 1 is the usual default, and a call without effect would go unnoticed with
  // it. The interval is not on the attribute stack, so the last line sets it back to 1 by hand.
  EXPECT_TRUE(Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(2));
  EXPECT_EQ(Proc<PFNWGLGETSWAPINTERVALEXTPROC>("wglGetSwapIntervalEXT")(), 2);
  Proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT")(1);
}

void BlendSquare(const Window&) {
  glEnable(GL_BLEND);
  // The result is source times destination plus destination times source, or twice their product.
  // Over 0.5 that gives the source colour back: 2 x 0.5 x 0.5 = 0.5 in red and 2 x 1 x 0.5 = 1 in
  // green. Alpha reaches 2 and is clamped to 1. The wider tolerance leaves room for 0.5 being
  // rounded in the buffer before it is multiplied.
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  DrawOver({0.5f, 0.5f, 0.5f, 1}, {0.5f, 1, 0, 1});
  EXPECT_PIXEL(3, 3, {0.5f, 1, 0, 1}, 2.5f / 255);
}

void WindowPosition(const Window&) {
  // Window coordinates skip the matrices and the viewport, so the raster position must be exactly
  // the integers given.
  NAMED(WindowPos2i, "glWindowPos2iARB")(3, 4);
  GLfloat position[4] = {};
  glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
  EXPECT_TRUE(position[0] == 3 && position[1] == 4);
}

void OcclusionQueries(const Window&) {
  GLuint query = 0;
  NAMED(GenQueries, "glGenQueriesARB")(1, &query);
  NAMED(BeginQuery, "glBeginQueryARB")(GL_SAMPLES_PASSED, query);
  // From -1 to 0 in both directions this covers a quarter of the 64 x 64 window, 32 x 32 = 1024
  // pixels. The query counts samples, so the exact count below also needs one sample to a pixel
  // and no test that discards fragments.
  glRectf(-1, -1, 0, 0);
  NAMED(EndQuery, "glEndQueryARB")(GL_SAMPLES_PASSED);
  GLuint samples = 0;
  // Asking for GL_QUERY_RESULT waits until the count is ready, so there is no need to poll first.
  NAMED(GetQueryObjectuiv, "glGetQueryObjectuivARB")(query, GL_QUERY_RESULT, &samples);
  EXPECT_EQ(samples, 32u * 32u);
  NAMED(DeleteQueries, "glDeleteQueriesARB")(1, &query);
}

void BufferObjects(const Window&) {
  GLuint buffer = 0;
  NAMED(GenBuffers, "glGenBuffersARB")(1, &buffer);
  NAMED(BindBuffer, "glBindBufferARB")(GL_ARRAY_BUFFER, buffer);
  const float data[4] = {1, 2, 3, 4};
  NAMED(BufferData, "glBufferDataARB")(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  GLint size = 0;
  NAMED(GetBufferParameteriv, "glGetBufferParameterivARB")(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  // Four floats of four bytes, so 16.
  EXPECT_EQ(size, static_cast<GLint>(sizeof data));
  const auto* mapped = static_cast<const float*>(NAMED(MapBuffer, "glMapBufferARB")(GL_ARRAY_BUFFER, GL_READ_ONLY));
  // The null test comes first, so a failed map is reported and not read through. The last float is
  // checked because it shows that the data arrived up to its end.
  EXPECT_TRUE(mapped && mapped[3] == 4);
  // Unmapping returns false if the contents were lost while mapped, so its result is checked as
  // well.
  EXPECT_TRUE(NAMED(UnmapBuffer, "glUnmapBufferARB")(GL_ARRAY_BUFFER));
  NAMED(DeleteBuffers, "glDeleteBuffersARB")(1, &buffer);
}

void PixelBuffers(const Window&) {
  GLuint buffer = 0;
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GL_PROC(GenBuffers)(1, &buffer);
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, buffer);
  EXPECT_EQ(Integer(GL_PIXEL_PACK_BUFFER_BINDING), static_cast<GLint>(buffer));
  // Four bytes hold the single RGBA pixel read below. The storage has to exist before the read,
  // which fails if the data would not fit in the buffer.
  GL_PROC(BufferData)(GL_PIXEL_PACK_BUFFER, 4, nullptr, GL_STREAM_READ);
  PresentBeforeTheFirstRead();
  // With a pack buffer bound, the last argument is an offset into that buffer and not an address,
  // so null means its first byte.
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  uint8_t pixel[4] = {};
  GL_PROC(GetBufferSubData)(GL_PIXEL_PACK_BUFFER, 0, 4, pixel);
  EXPECT_TRUE(pixel[0] == 255 && pixel[1] == 0);
  // While a pack buffer is bound, glReadPixels and glGetTexImage take the caller's pointer for an
  // offset, so the binding is undone before anything else reads into client memory.
  GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
  GL_PROC(DeleteBuffers)(1, &buffer);
}

void ReadsIn(GLenum format, const uint8_t (&expected)[4]) {
  // Four different channels show the order in which the format puts them. As bytes they are 51,
  // 102, 153 and 204, so GL_BGRA must give 153, 102, 51, 204, and GL_ABGR_EXT the four from alpha
  // down to red. A difference of 1 is allowed for rounding.
  ClearTo({0.2f, 0.4f, 0.6f, 0.8f});
  uint8_t pixel[4] = {};
  PresentBeforeTheFirstRead();
  glReadPixels(0, 0, 1, 1, format, GL_UNSIGNED_BYTE, pixel);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixel[i], expected[i], 1) << std::hex << format << " " << i;
}

void Framebuffers(const Window&) {
  // The first name is the framebuffer, the second its renderbuffer.
  GLuint names[2] = {};
  GL_PROC(GenFramebuffersEXT)(1, names);
  GL_PROC(GenRenderbuffersEXT)(1, names + 1);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, names[1]);
  // The storage is given before the completeness check, as an attachment without storage leaves
  // the framebuffer incomplete.
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, names[0]);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, names[1]);
  EXPECT_EQ(GL_PROC(CheckFramebufferStatusEXT)(GL_FRAMEBUFFER_EXT), GLenum{GL_FRAMEBUFFER_COMPLETE_EXT});
  ClearTo(kGreen);
  // The far corner of the 8 x 8 buffer, read while the framebuffer is still bound.
  EXPECT_PIXEL(7, 7, kGreen);
  // Goes back to the window, as framebuffer bindings are not on the attribute stack and later rows
  // draw to and read from the window.
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  GL_PROC(DeleteFramebuffersEXT)(1, names);
  GL_PROC(DeleteRenderbuffersEXT)(1, names + 1);
}

void MultisampleRenderbuffers(const Window&) {
  // This extension lets a name be bound without being generated first. PackedDepthStencil uses
  // renderbuffer 1 too, and both give it new storage, so neither depends on which runs first.
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, 4, GL_RGBA8, 8, 8);
  GLint samples = 0;
  GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES_EXT, &samples);
  // GL may give more samples than were asked for, so 4 is a lower bound.
  EXPECT_GE(samples, 4);
}

void Blits(const Window&) {
  ClearTo(kBlue);
  GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, 0);
  EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING_EXT), 0);
  // The scissor limits the second clear to the lower left 4 x 4 pixels, so they are red in a blue
  // window. It must be off again before the blit, because it would also clip the destination at
  // (10, 10) to (14, 14). Pixel (12, 12) is in the copy and (16, 16) is outside it. Source and
  // destination do not overlap, as an overlapping copy would be undefined.
  glScissor(0, 0, 4, 4);
  glEnable(GL_SCISSOR_TEST);
  ClearTo(kRed);
  glDisable(GL_SCISSOR_TEST);
  GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 10, 10, 14, 14, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_PIXEL(12, 12, kRed);
  EXPECT_PIXEL(16, 16, kBlue);
}

void SrgbFramebuffers(const Window&) {
  glEnable(GL_FRAMEBUFFER_SRGB_EXT);
  EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT));
  GLboolean capable = GL_FALSE;
  // The answer depends on the pixel format, so it is not checked; what counts is that the query
  // raises no GL error.
  glGetBooleanv(GL_FRAMEBUFFER_SRGB_CAPABLE_EXT, &capable);
  glDisable(GL_FRAMEBUFFER_SRGB_EXT);
}

void LockedArrays(const Window&) {
  // All three vertices are the origin, so the triangle has no area and draws nothing. The row
  // tries locking, drawing and unlocking, not the picture.
  const float vertices[9] = {};
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glEnableClientState(GL_VERTEX_ARRAY);
  // The array is set up and enabled before the lock, since the lock promises GL that the array
  // data will not change until it is released.
  GL_PROC(LockArraysEXT)(0, 3);
  EXPECT_EQ(Integer(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT), 3);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  GL_PROC(UnlockArraysEXT)();
  glDisableClientState(GL_VERTEX_ARRAY);
}

/// Two triangles over the lower left quarter of the window, in client arrays.
constexpr float kQuarter[] = {-1, -1, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0};

// Runs draw with kQuarter set as the vertex array and checks one pixel in each triangle: (20, 5)
// lies in the first, below the diagonal, and (5, 20) in the second, above it. A draw that loses
// either triangle therefore fails, and (40, 40) shows that nothing spills out of the quarter. The
// current colour has to be white when this is called.
void ExpectQuarterDrawn(void (*draw)()) {
  glVertexPointer(2, GL_FLOAT, 0, kQuarter);
  glEnableClientState(GL_VERTEX_ARRAY);
  ClearTo(kBlack);
  draw();
  EXPECT_PIXEL(5, 20, kWhite);
  EXPECT_PIXEL(20, 5, kWhite);
  EXPECT_PIXEL(40, 40, kBlack);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void VertexArrays(const Window&) {
  ExpectQuarterDrawn([] {
    // The extension's form has one more argument than glVertexPointer, the number of vertices,
    // here 6. It points to the same array that ExpectQuarterDrawn has set.
    GL_PROC(VertexPointerEXT)(2, GL_FLOAT, 0, 6, kQuarter);
    NAMED(DrawArrays, "glDrawArraysEXT")(GL_TRIANGLES, 0, 6);
  });
}

void RangeElements(const Window&) {
  ExpectQuarterDrawn([] {
    const GLushort indices[] = {0, 1, 2, 3, 4, 5};
    // The range from 0 to 5 must include all indices used, as results outside it are undefined; 6
    // is the number of indices.
    NAMED(DrawRangeElements, "glDrawRangeElementsEXT")(GL_TRIANGLES, 0, 5, 6, GL_UNSIGNED_SHORT, indices);
  });
}

void MultiDraw(const Window&) {
  ExpectQuarterDrawn([] {
    // Two runs of three vertices, one for each triangle of kQuarter, so both runs must be drawn
    // for the check to pass.
    const GLint firsts[] = {0, 3};
    const GLsizei counts[] = {3, 3};
    NAMED(MultiDrawArrays, "glMultiDrawArraysEXT")(GL_TRIANGLES, firsts, counts, 2);
  });
}

void FogCoordinates(const Window&) {
  NAMED(FogCoordf, "glFogCoordfEXT")(0.75f);
  EXPECT_EQ(Float(GL_CURRENT_FOG_COORD), 0.75f);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  EXPECT_EQ(Integer(GL_FOG_COORD_SRC), GL_FOG_COORD);
  glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
}

void SecondaryColors(const Window&) {
  // 0.25, 0.5 and 1 are exact in a float, so the current colour can be compared without a
  // tolerance.
  NAMED(SecondaryColor3f, "glSecondaryColor3fEXT")(0.25f, 0.5f, 1);
  GLfloat color[4] = {};
  glGetFloatv(GL_CURRENT_SECONDARY_COLOR, color);
  EXPECT_TRUE(color[0] == 0.25f && color[2] == 1);
  glEnable(GL_COLOR_SUM);
  EXPECT_TRUE(glIsEnabled(GL_COLOR_SUM));
  glDisable(GL_COLOR_SUM);
}

void TransposeMatrices(const Window&) {
  // Written by rows, the 7 is in row 0, column 3, the translation in x. GL's usual order is by
  // columns, where that element has index 3 x 4 + 0 = 12; read transposed, it is back at index 3.
  GLfloat matrix[16] = {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  NAMED(LoadTransposeMatrixf, "glLoadTransposeMatrixfARB")(matrix);
  GLfloat columns[16] = {}, rows[16] = {};
  glGetFloatv(GL_MODELVIEW_MATRIX, columns);
  glGetFloatv(GL_TRANSPOSE_MODELVIEW_MATRIX, rows);
  EXPECT_TRUE(columns[12] == 7 && rows[3] == 7);
  // Matrices are not saved by glPushAttrib, so without this the translation would stay and move
  // what later rows draw out of the window.
  glLoadIdentity();
}

void Multitexture(const Window&) {
  NAMED(ActiveTexture, "glActiveTextureARB")(GL_TEXTURE1);
  EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
  NAMED(MultiTexCoord2f, "glMultiTexCoord2fARB")(GL_TEXTURE1, 0.5f, 0.25f);
  GLfloat coordinates[4] = {};
  // The current texture coordinates are those of the active unit, so unit 1 must still be active
  // here to see what was set for GL_TEXTURE1.
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coordinates);
  EXPECT_TRUE(coordinates[0] == 0.5f && coordinates[1] == 0.25f);
  // The client's active unit, which the array pointers use, is separate state and is switched and
  // put back by itself.
  NAMED(ClientActiveTexture, "glClientActiveTextureARB")(GL_TEXTURE1);
  EXPECT_EQ(Integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE1);
  NAMED(ClientActiveTexture, "glClientActiveTextureARB")(GL_TEXTURE0);
  NAMED(ActiveTexture, "glActiveTextureARB")(GL_TEXTURE0);
}

void Texture3D(const Window&) {
  // No texture is bound to GL_TEXTURE_3D here, so the image goes to whatever that target has
  // bound, normally its default texture.
  NAMED(TexImage3D, "glTexImage3DEXT")(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLint depth = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
  EXPECT_EQ(depth, 2);
}

void SubTextures(const Window&) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  const uint8_t texel[4] = {1, 2, 3, 4};
  NAMED(TexSubImage2D, "glTexSubImage2DEXT")(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  uint8_t image[16] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  // Texel (1, 1) of a 2 x 2 RGBA image starts at byte (1 x 2 + 1) x 4 = 12 and ends at 15. The
  // other three texels were not given any data, so they are not checked.
  EXPECT_EQ(image[12], 1);
  EXPECT_EQ(image[15], 4);
}

void CopyTextures(const Window&) {
  ClearTo(kGreen);
  // Copies the lower left 2 x 2 pixels of the green window, so the first texel reads back with 0
  // in red and 255 in green.
  NAMED(CopyTexImage2D, "glCopyTexImage2DEXT")(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 2, 2, 0);
  uint8_t image[16] = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
  EXPECT_TRUE(image[0] == 0 && image[1] == 255);
}

void Anisotropy(const Window&) {
  EXPECT_GE(Float(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT), 2.0f);
  ExpectTexParameterf(GL_TEXTURE_MAX_ANISOTROPY_EXT, 2);
}

void LodBias(const Window&) {
  // Goes through the float calls directly, because ExpectTexEnv passes integers and would lose the
  // 0.5.
  glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.5f);
  GLfloat got = 0;
  glGetTexEnvfv(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, &got);
  EXPECT_EQ(got, 0.5f);
}

void SampleCoverage(const Window&) {
  // NAMED looks its command up in Slot, so it does not clash with this function of the same name;
  // the same holds for DrawBuffers and BlendColor.
  NAMED(SampleCoverage, "glSampleCoverageARB")(0.5f, GL_TRUE);
  EXPECT_EQ(Float(GL_SAMPLE_COVERAGE_VALUE), 0.5f);
  EXPECT_EQ(Integer(GL_SAMPLE_COVERAGE_INVERT), GL_TRUE);
  glEnable(GL_MULTISAMPLE);
  EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
}

void PointSprites(const Window&) {
  glEnable(GL_POINT_SPRITE);
  EXPECT_TRUE(glIsEnabled(GL_POINT_SPRITE));
  ExpectTexEnv(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glDisable(GL_POINT_SPRITE);
}

void Shadows(const Window&) {
  ExpectTexParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  ExpectTexParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

void ShadowAmbient(const Window&) { ExpectTexParameterf(GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.5f); }

void DepthTextures(const Window&) {
  ExpectTextureFormat(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT);
  ExpectTexParameter(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_ALPHA);
}

void GenerateMipmaps(const Window&) {
  // Must be set before the image is given, since it is the upload of the base level that makes the
  // smaller levels. From 4 x 4, level 1 is 2 x 2 and level 2 is 1 x 1, so the read below returns
  // one texel and fits in one Color. The average of red texels is red.
  ExpectTexParameter(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_FLOAT, std::vector<Color>(16, kRed).data());
  Color texel = {};
  glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_FLOAT, texel.data());
  EXPECT_TRUE(IsColor(texel, kRed));
}

void TextureLod(const Window&) {
  ExpectTexParameter(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1);
  ExpectTexParameterf(GL_TEXTURE_MAX_LOD, 2.5f);
}

void EnvironmentParameters(const Window&) {
  const GLfloat values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two vectors from index 3 fill parameters 3 and 4, so number 4 holds 5, 6, 7, 8. In the same
  // way two from index 1 fill local parameters 1 and 2. Reading the second of each pair shows that
  // the whole run was set and not just its first vector.
  GL_PROC(ProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 3, 2, values);
  GL_PROC(ProgramLocalParameters4fvEXT)(GL_FRAGMENT_PROGRAM_ARB, 1, 2, values);
  GLfloat env[4] = {}, local[4] = {};
  GL_PROC(GetProgramEnvParameterfvARB)(GL_VERTEX_PROGRAM_ARB, 4, env);
  GL_PROC(GetProgramLocalParameterfvARB)(GL_FRAGMENT_PROGRAM_ARB, 2, local);
  EXPECT_TRUE(env[0] == 5 && local[3] == 8);
}

void MeminfoCounts(const Window&) {
  for (const GLenum pool : {GL_VBO_FREE_MEMORY_VEK, GL_TEXTURE_FREE_MEMORY_VEK, GL_RENDERBUFFER_FREE_MEMORY_VEK}) {
    // Each of these queries writes four integers, so Integer, with room for one, cannot be used.
    // The -1 makes a query that writes nothing fail.
    GLint free[4] = {-1, -1, -1, -1};
    glGetIntegerv(pool, free);
    EXPECT_GT(free[0], 0) << std::hex << pool;
  }
}

void SwapHint(const Window& window) {
  GL_PROC(AddSwapHintRectWIN)(0, 0, 8, 8);
  // After a swap the back buffer may hold anything, so a row must clear or draw the pixels that it
  // reads and not count on an earlier row's.
  EXPECT_TRUE(SwapBuffers(window.dc));
}

void VertexPrograms(const Window&) {
  // The position is passed on without the matrix, so the rectangle from -1 to 1 fills the window
  // as it is. The constant blue replaces the red that DrawOver sets.
  EXPECT_TRUE(LoadsProgram(GL_VERTEX_PROGRAM_ARB,
                           "!!ARBvp1.0 MOV result.position, vertex.position; MOV result.color, {0, 0, 1, 1}; END"));
  glEnable(GL_VERTEX_PROGRAM_ARB);
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, kBlue);
  glDisable(GL_VERTEX_PROGRAM_ARB);
  GLint most = 0;
  GL_PROC(GetProgramivARB)(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &most);
  EXPECT_GE(most, 96);
}

void FragmentPrograms(const Window&) {
  EXPECT_TRUE(LoadsProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0 MOV result.color, {0, 1, 0, 1}; END"));
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, kGreen);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
}

void ShaderObjects(const Window&) {
  // The vertex stage gives (0, 0, 1, 1), and reading it as bgra makes that (1, 0, 0, 1). Either
  // stage by itself would show blue: the vertex shader's own colour, or DrawOver's red with its
  // channels swapped.
  UseShaders({{GL_VERTEX_SHADER, "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0, 0, 1, 1); }"},
              {GL_FRAGMENT_SHADER, "void main() { gl_FragColor = gl_Color.bgra; }"}});
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, {1, 0, 0, 1});
  NAMED(UseProgram, "glUseProgramObjectARB")(0);
}

void VertexShaders(const Window&) {
  // With no fragment shader in the program, the fixed pipeline passes the interpolated front
  // colour on, so the window is blue and not DrawOver's red.
  UseShaders({{GL_VERTEX_SHADER, "void main() { gl_Position = ftransform(); gl_FrontColor = vec4(0, 0, 1, 1); }"}});
  EXPECT_GE(Integer(GL_MAX_VERTEX_ATTRIBS), 16);
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, kBlue);
  NAMED(UseProgram, "glUseProgramObjectARB")(0);
}

void FragmentShaders(const Window&) {
  UseShaders({{GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(0, 1, 0, 1); }"}});
  DrawOver(kBlack, kRed);
  EXPECT_PIXEL(3, 3, kGreen);
  NAMED(UseProgram, "glUseProgramObjectARB")(0);
}

void ShadingLanguage(const Window&) {
  // The whole string must match, so a version followed by anything more fails too.
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)), "1.20");
}

void Compression(const Window&) { ExpectCompressedFormat(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8); }

void Crossbar(const Window&) {
  ExpectCombine(GL_REPLACE);
  // The point of the crossbar: the active unit, 0, takes its source from the texture of another
  // unit.
  ExpectTexEnv(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE1);
}

void Combine3(const Window&) {
  ExpectTexEnv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  ExpectTexEnv(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE_ADD_VEK);
  ExpectTexEnv(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE_SUBTRACT_VEK);
}

void Lighting(const Window&) {
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  EXPECT_EQ(Integer(GL_LIGHT_MODEL_COLOR_CONTROL), GL_SEPARATE_SPECULAR_COLOR);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
}

void RescaleNormals(const Window&) {
  glEnable(GL_RESCALE_NORMAL);
  EXPECT_TRUE(glIsEnabled(GL_RESCALE_NORMAL));
  glDisable(GL_RESCALE_NORMAL);
}

void StencilWrap(const Window&) {
  glStencilOp(GL_KEEP, GL_INCR_WRAP, GL_DECR_WRAP);
  EXPECT_EQ(Integer(GL_STENCIL_PASS_DEPTH_FAIL), GL_INCR_WRAP);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void BlendColor(const Window&) {
  NAMED(BlendColor, "glBlendColorEXT")(0.25f, 0.5f, 0.75f, 1);
  GLfloat color[4] = {};
  glGetFloatv(GL_BLEND_COLOR, color);
  EXPECT_EQ(color[2], 0.75f);
  glEnable(GL_BLEND);
  // The source is multiplied by the constant and the destination by 0, so white drawn over black
  // shows the constant itself.
  glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
  DrawOver(kBlack, kWhite);
  EXPECT_PIXEL(3, 3, {0.25f, 0.5f, 0.75f, 1});
}

void BlendSeparately(const Window&) {
  // Colour takes the source alone and alpha keeps the destination alone, so opaque white over
  // alpha 0.5 must leave (1, 1, 1, 0.5). The check depends on the window having alpha bits.
  NAMED(BlendFuncSeparate, "glBlendFuncSeparateEXT")(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_DST_ALPHA), GL_ONE);
  glEnable(GL_BLEND);
  DrawOver({0, 0, 0, 0.5f}, {1, 1, 1, 1});
  EXPECT_PIXEL(3, 3, {1, 1, 1, 0.5f});
}

void BlendMinimum(const Window&) {
  ExpectBlendEquation(GL_MIN);
  glEnable(GL_BLEND);
  // The minimum is taken channel by channel and ignores the blend factors: 0.25 comes from the
  // source in red and from the destination in green.
  DrawOver({0.5f, 0.25f, 1, 1}, {0.25f, 0.5f, 0.5f, 1});
  EXPECT_PIXEL(3, 3, {0.25f, 0.25f, 0.5f, 1});
}

void BlendSubtract(const Window&) {
  ExpectBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  // Destination minus source: 0.5 - 0.25 = 0.25 in red, 0.5 - 0.75 clamped to 0 in green, and 1 -
  // 0.5 = 0.5 in blue. The source alpha is 0, so that alpha stays 1.
  DrawOver({0.5f, 0.5f, 1, 1}, {0.25f, 0.75f, 0.5f, 0});
  EXPECT_PIXEL(3, 3, {0.25f, 0, 0.5f, 1});
}

void PackedPixels(const Window&) {
  ClearTo({1, 0, 0, 1});
  GLushort pixel = 0;
  PresentBeforeTheFirstRead();
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, &pixel);
  // Red has the top four bits and alpha the lowest four, so red and alpha at 15 with green and
  // blue at 0 make 0xF00F.
  EXPECT_EQ(pixel, 0xF00F);
}

void PackedDepthStencil(const Window&) {
  ExpectTextureFormat(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT);
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, 8, 8);
  GLint stencil = 0;
  GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_STENCIL_SIZE_EXT, &stencil);
  EXPECT_EQ(stencil, 8);
}

void ExtensionsString(const Window& window) {
  // Serves both WGL extension names. The first result is copied into a string before the second
  // call, so the comparison holds even if both calls return the same storage.
  const std::string arb = Proc<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB")(window.dc);
  EXPECT_EQ(arb, Proc<PFNWGLGETEXTENSIONSSTRINGEXTPROC>("wglGetExtensionsStringEXT")());
}

void PixelFormats(const Window& window) {
  EXPECT_EQ(PixelFormatAttribute(window, window.pixelFormat, WGL_DRAW_TO_WINDOW_ARB), TRUE);
  // Asks for a format by its attributes, and any match will do; the checks around this one query
  // the window's own format as integers and as floats.
  EXPECT_EQ(ChooseFormat(window, {WGL_DRAW_TO_WINDOW_ARB, TRUE, WGL_DOUBLE_BUFFER_ARB, TRUE}) != 0, true);
  float value = 0;
  const int attribute = WGL_COLOR_BITS_ARB;
  Proc<PFNWGLGETPIXELFORMATATTRIBFVARBPROC>("wglGetPixelFormatAttribfvARB")(window.dc, window.pixelFormat, 0, 1,
                                                                            &attribute, &value);
  EXPECT_GE(value, 24);
}

// Where a format with sample buffers is offered it has the samples asked for; the software renderer, which draws one
// sample to a pixel, offers none, and then no format says that it has samples.
void Multisampling(const Window& window) {
  const int format = ChooseFormat(window, {WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4});
  if (format != 0) {
    EXPECT_GE(PixelFormatAttribute(window, format, WGL_SAMPLES_ARB), 4);
    return;
  }
  // The number of formats is a property of the device and not of one format, so the format
  // argument is ignored and 0 will do.
  const int count = PixelFormatAttribute(window, 0, WGL_NUMBER_PIXEL_FORMATS_ARB);
  ASSERT_GT(count, 0);
  // Formats are numbered from 1 up to and including count.
  for (int each = 1; each <= count; ++each) EXPECT_EQ(PixelFormatAttribute(window, each, WGL_SAMPLES_ARB), 0) << each;
}

void FloatFormats(const Window& window) {
  EXPECT_NE(ChooseFormat(window, {WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ARB}), 0);
}

bool OffersGl(std::string_view name) {
  // Putting a space before the string lets its first name match like the others. Searching with
  // spaces around the name keeps it from matching the start of a longer one, as GL_EXT_texture
  // would in GL_EXT_texture3D.
  const std::string names = std::string(" ") + reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return names.find(" " + std::string(name) + " ") != std::string::npos;
}

/// The WGL string is one for every chip, so it names attributes that a chip may have no format for: the choice takes
/// the attribute, every format it gives has it, and there is one wherever the GL string offers the same feature.
void ExpectFormatsWith(const Window& window, int attribute, int value, std::string_view glExtension) {
  // The zero ends the attribute list.
  std::vector<int> attributes = {attribute, value, 0};
  int formats[8] = {};
  UINT count = 0;
  // This checks that the choice accepts the attribute; finding no format still counts as success
  // and gives a count of 0.
  ASSERT_TRUE(Proc<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB")(window.dc, attributes.data(), nullptr, 8,
                                                                              formats, &count));
  // The count may be larger than the array given, so the loop stops at the 8 entries that can have
  // been filled.
  for (UINT each = 0; each < std::min(count, 8u); ++each) {
    EXPECT_EQ(PixelFormatAttribute(window, formats[each], attribute), value) << formats[each];
  }
  if (OffersGl(glExtension)) {
    EXPECT_GT(count, 0u) << glExtension;
  }
}

void PackedFloatFormats(const Window& window) {
  ExpectFormatsWith(window, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_UNSIGNED_FLOAT_EXT, "GL_EXT_packed_float");
}

void SrgbFormats(const Window& window) {
  ExpectFormatsWith(window, WGL_FRAMEBUFFER_SRGB_CAPABLE_EXT, TRUE, "GL_EXT_framebuffer_sRGB");
}

void Pbuffers(const Window& window) {
  const HPBUFFERARB pbuffer = CreatePbuffer(window, {});
  ASSERT_TRUE(pbuffer);
  EXPECT_EQ(QueryPbuffer(pbuffer, WGL_PBUFFER_WIDTH_ARB), 8);
  const HDC dc = Proc<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB")(pbuffer);
  // The pbuffer's device context is given back before the pbuffer is destroyed. If none was
  // returned, the release is skipped and the expectation fails.
  EXPECT_TRUE(dc && Proc<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB")(pbuffer, dc));
  DestroyPbuffer(pbuffer);
}

void RenderTextures(const Window& window) { RenderTexture(window, WGL_TEXTURE_2D_ARB); }
void RectangleRenderTextures(const Window& window) { RenderTexture(window, WGL_TEXTURE_RECTANGLE_VEK); }

void CurrentRead(const Window& window) {
  // Draw and read surface are both the window, and the context is the one already in use, so the
  // rows that follow find the same state.
  EXPECT_TRUE(Proc<PFNWGLMAKECONTEXTCURRENTARBPROC>("wglMakeContextCurrentARB")(window.dc, window.dc, window.context));
  EXPECT_EQ(Proc<PFNWGLGETCURRENTREADDCARBPROC>("wglGetCurrentReadDCARB")(), window.dc);
}

void WindowBufferRegions(const Window& window) {
  // Belongs to a device context and not to a GL name, but the steps are those of BufferRegions:
  // save while red, clear to blue, restore, and find red at (3, 3).
  const HANDLE region =
      Proc<PFNWGLCREATEBUFFERREGIONARBPROC>("wglCreateBufferRegionARB")(window.dc, 0, WGL_BACK_COLOR_BUFFER_BIT_ARB);
  ASSERT_TRUE(region);
  ClearTo(kRed);
  EXPECT_TRUE(Proc<PFNWGLSAVEBUFFERREGIONARBPROC>("wglSaveBufferRegionARB")(region, 0, 0, 8, 8));
  ClearTo(kBlue);
  EXPECT_TRUE(Proc<PFNWGLRESTOREBUFFERREGIONARBPROC>("wglRestoreBufferRegionARB")(region, 0, 0, 8, 8, 0, 0));
  EXPECT_PIXEL(3, 3, kRed);
  Proc<PFNWGLDELETEBUFFERREGIONARBPROC>("wglDeleteBufferRegionARB")(region);
}

// clang-format off
const std::map<std::string_view, Exercise> kExtensions = {
    {"GL_ARB_depth_texture", DepthTextures},
    {"GL_ARB_draw_buffers", [](const Window&) { DrawBuffers("glDrawBuffersARB"); }},
    {"GL_ARB_fragment_program", FragmentPrograms},
    {"GL_ARB_fragment_shader", FragmentShaders},
    {"GL_ARB_multisample", SampleCoverage},
    {"GL_ARB_multitexture", Multitexture},
    {"GL_ARB_occlusion_query", OcclusionQueries},
    {"GL_ARB_pixel_buffer_object", PixelBuffers},
    {"GL_ARB_point_parameters", [](const Window&) { PointParameters("glPointParameterfARB"); }},
    {"GL_ARB_point_sprite", PointSprites},
    {"GL_ARB_shader_objects", ShaderObjects},
    {"GL_ARB_shading_language_100", ShadingLanguage},
    {"GL_ARB_shadow", Shadows},
    {"GL_ARB_shadow_ambient", ShadowAmbient},
    {"GL_ARB_texture_border_clamp", [](const Window&) { ExpectWrap(GL_CLAMP_TO_BORDER); }},
    {"GL_ARB_texture_compression", Compression},
    {"GL_ARB_texture_cube_map", CubeMaps},
    {"GL_ARB_texture_env_add", EnvironmentAdd},
    {"GL_ARB_texture_env_combine", Combine},
    {"GL_ARB_texture_env_crossbar", Crossbar},
    {"GL_ARB_texture_env_dot3", Dot3},
    {"GL_ARB_texture_float", FloatTextures},
    {"GL_ARB_texture_mirrored_repeat", [](const Window&) { ExpectWrap(GL_MIRRORED_REPEAT); }},
    {"GL_ARB_texture_non_power_of_two", [](const Window&) {
       // Neither 3 nor 5 is a power of two; a height of 4 or 8 here would mean that the size had
       // been rounded.
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       GLint height = 0;
       glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
       EXPECT_EQ(height, 5);
     }},
    {"GL_ARB_texture_rectangle", Rectangles},
    {"GL_ARB_transpose_matrix", TransposeMatrices},
    {"GL_ARB_vertex_buffer_object", BufferObjects},
    {"GL_ARB_vertex_program", VertexPrograms},
    {"GL_ARB_vertex_shader", VertexShaders},
    {"GL_ARB_window_pos", WindowPosition},
    {"GL_EXT_abgr", [](const Window&) { ReadsIn(GL_ABGR_EXT, {204, 153, 102, 51}); }},
    {"GL_EXT_bgra", [](const Window&) { ReadsIn(GL_BGRA, {153, 102, 51, 204}); }},
    {"GL_EXT_blend_color", BlendColor},
    {"GL_EXT_blend_func_separate", BlendSeparately},
    {"GL_EXT_blend_minmax", BlendMinimum},
    {"GL_EXT_blend_subtract", BlendSubtract},
    {"GL_EXT_compiled_vertex_array", LockedArrays},
    {"GL_EXT_copy_texture", CopyTextures},
    {"GL_EXT_draw_range_elements", RangeElements},
    {"GL_EXT_fog_coord", FogCoordinates},
    {"GL_EXT_framebuffer_blit", Blits},
    {"GL_EXT_framebuffer_multisample", MultisampleRenderbuffers},
    {"GL_EXT_framebuffer_object", Framebuffers},
    {"GL_EXT_framebuffer_sRGB", SrgbFramebuffers},
    {"GL_EXT_gpu_program_parameters", EnvironmentParameters},
    {"GL_EXT_multi_draw_arrays", MultiDraw},
    {"GL_EXT_packed_depth_stencil", PackedDepthStencil},
    {"GL_EXT_packed_float", [](const Window&) { ExpectTextureFormat(GL_TEXTURE_2D, GL_R11F_G11F_B10F_EXT, GL_RGB); }},
    {"GL_EXT_packed_pixels", PackedPixels},
    {"GL_EXT_point_parameters", [](const Window&) { PointParameters("glPointParameterfEXT"); }},
    {"GL_EXT_rescale_normal", RescaleNormals},
    {"GL_EXT_secondary_color", SecondaryColors},
    {"GL_EXT_separate_specular_color", Lighting},
    {"GL_EXT_shadow_funcs", [](const Window&) { ExpectTexParameter(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_NOTEQUAL); }},
    {"GL_EXT_stencil_wrap", StencilWrap},
    {"GL_EXT_subtexture", SubTextures},
    {"GL_EXT_texgen_reflection", Reflections},
    {"GL_EXT_texture3D", Texture3D},
    {"GL_EXT_texture_compression_s3tc", [](const Window&) { ExpectCompressedFormat(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16); }},
    {"GL_EXT_texture_cube_map", CubeMaps},
    {"GL_EXT_texture_edge_clamp", EdgeClamp},
    {"GL_EXT_texture_env_add", EnvironmentAdd},
    {"GL_EXT_texture_env_combine", Combine},
    {"GL_EXT_texture_env_dot3", [](const Window&) { ExpectCombine(GL_DOT3_RGB_EXT); }},
    {"GL_EXT_texture_filter_anisotropic", Anisotropy},
    {"GL_EXT_texture_lod_bias", LodBias},
    {"GL_EXT_texture_mirror_clamp", [](const Window&) { ExpectWrap(GL_MIRROR_CLAMP_TO_BORDER_EXT); }},
    {"GL_EXT_texture_object", TextureObjects},
    {"GL_EXT_texture_rectangle", Rectangles},
    {"GL_EXT_texture_sRGB", [](const Window&) { ExpectTextureFormat(GL_TEXTURE_2D, GL_SRGB8_ALPHA8); }},
    {"GL_EXT_texture_shared_exponent", [](const Window&) { ExpectTextureFormat(GL_TEXTURE_2D, GL_RGB9_E5_EXT, GL_RGB); }},
    {"GL_EXT_vertex_array", VertexArrays},
    {"GL_KTX_buffer_region", BufferRegions},
    {"GL_NV_blend_square", BlendSquare},
    {"GL_NV_texgen_reflection", Reflections},
    {"GL_QELX_vertex_shader_tessellator", Tessellation},
    {"GL_QEL_performance_monitor", PerformanceMonitors},
    {"GL_SGIS_generate_mipmap", GenerateMipmaps},
    {"GL_SGIS_texture_edge_clamp", EdgeClamp},
    {"GL_SGIS_texture_lod", TextureLod},
    {"GL_VEK_draw_buffers", [](const Window&) { DrawBuffers("glDrawBuffersVEK"); }},
    {"GL_VEK_envmap_bumpmap", BumpMapping},
    {"GL_VEK_fragment_shader", FragmentShaderOps},
    {"GL_VEK_meminfo", MeminfoCounts},
    {"GL_VEK_separate_stencil", SeparateStencil},
    {"GL_VEK_texture_compression_qvc", [](const Window&) { ExpectCompressedFormat(GL_COMPRESSED_LUMINANCE_ALPHA_QVC_VEK, 16); }},
    {"GL_VEK_texture_env_combine3", Combine3},
    {"GL_VEK_texture_float", [](const Window&) { ExpectTextureFormat(GL_TEXTURE_2D, GL_LUMINANCE_ALPHA16F_ARB); }},
    {"GL_WIN_swap_hint", SwapHint},
    {"WGL_ARB_buffer_region", WindowBufferRegions},
    {"WGL_ARB_extensions_string", ExtensionsString},
    {"WGL_ARB_make_current_read", CurrentRead},
    {"WGL_ARB_multisample", Multisampling},
    {"WGL_ARB_pbuffer", Pbuffers},
    {"WGL_ARB_pixel_format", PixelFormats},
    {"WGL_ARB_render_texture", RenderTextures},
    {"WGL_EXT_extensions_string", ExtensionsString},
    {"WGL_EXT_framebuffer_sRGB", SrgbFormats},
    {"WGL_EXT_pixel_format_packed_float", PackedFloatFormats},
    {"WGL_EXT_swap_control", SwapControl},
    {"WGL_VEK_pixel_format_float", FloatFormats},
    {"WGL_VEK_render_texture_rectangle", RectangleRenderTextures},
};
// clang-format on

std::vector<std::string> Words(const char* text) {
  // A null string counts as empty and gives no words, as a std::string may not be built from null.
  // Reading with >> skips any run of spaces, so a trailing space adds no empty name.
  std::istringstream in(text ? text : "");
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Looks up each name of both strings in kExtensions and runs its row between a push and a pop of
// the GL state. It goes from the strings to the table, so a row whose name is not advertised is
// simply not run. To advertise a new name, add a row for it, or this fails.
void TryEveryAdvertisedName(const Window& host) {
  std::vector<std::string> names = Words(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  const std::vector<std::string> wgl =
      Words(Proc<PFNWGLGETEXTENSIONSSTRINGARBPROC>("wglGetExtensionsStringARB")(host.dc));
  names.insert(names.end(), wgl.begin(), wgl.end());
  // Without a lower bound, an empty string would leave the loop nothing to do and the test would
  // pass.
  ASSERT_GT(names.size(), 50u);
  for (const std::string& name : names) {
    const auto found = kExtensions.find(name);
    if (found == kExtensions.end()) {
      // Records the failure and goes on, so that one run lists all the names without a row.
      ADD_FAILURE() << name << " is advertised, but nothing here tries it";
      continue;
    }
    // Adds the name to any failure reported inside the row, since several names share a function.
    SCOPED_TRACE(name);
    // Undoes what rows leave enabled or set, such as blending. It does not cover matrices, the
    // current program, framebuffer bindings or the swap interval, so rows that change those must
    // put them back themselves.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // Bound after the push, so the pop returns to the earlier binding. Images put in texture 1
    // remain from row to row, as the stack does not save them, so a row must specify the image
    // that it reads.
    glBindTexture(GL_TEXTURE_2D, 1);
    // An ASSERT that fails in a row leaves just that function, so the state is still popped and
    // the next name is tried.
    found->second(host);
    // Catches errors from calls whose results the row does not check, such as an enum that GL does
    // not know. It also keeps an error from being blamed on the next name.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopClientAttrib();
    glPopAttrib();
  }
}

// Runs with a renderer as its parameter, so the names tried are those that the renderer in
// question advertises.
class Extensions : public RendererTest {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp. The window's format must allow
  // pbuffers because CreatePbuffer uses that same format.
  Extensions() { options.format = {WGL_DRAW_TO_PBUFFER_ARB, TRUE}; }
};

TEST_P(Extensions, EveryAdvertisedNameWorks) { TryEveryAdvertisedName({dc, context, pixelFormat}); }

/// On the road's own adapter and settings, whose string may offer other names.
class RoadExtensions : public GlTest {
 protected:
  // The same demand as in Extensions, for the pbuffer rows run here too.
  RoadExtensions() { options.format = {WGL_DRAW_TO_PBUFFER_ARB, TRUE}; }
};

TEST_F(RoadExtensions, EveryAdvertisedNameWorks) { TryEveryAdvertisedName({dc, context, pixelFormat}); }

// Makes one test for each entry of kRenderers, with RendererName giving the suffix of its name; a
// TEST_P has no instances to run without this.
INSTANTIATE_TEST_SUITE_P(Renderers, Extensions, testing::ValuesIn(kRenderers), RendererName);

}  // namespace
}  // namespace vek::test
