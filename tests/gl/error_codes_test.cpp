// The errors of the texture, pixel, buffer, query, framebuffer, program, shader and uniform commands, each given a bad
// enumerant, value or state, and what a refused call leaves: the context's state and its objects as they were.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/gl_fixture.h"
#include "support/gl_state_snapshot.h"

namespace vek::test {
namespace {

/// The objects that the cases work on, made once for each test.
struct Objects {
  // The first four have an 8 x 8 level 0 and the volume a 4 x 4 x 4 one; no further level is
  // defined, which the rows about undefined levels rely on. Between cases the compressed texture
  // is the one that is not bound, since it shares the 2D target with the plain texture.
  GLuint texture = 0, compressed = 0, cube = 0, rectangle = 0, volume = 0;
  // The renderbuffer is 8 x 8, stays bound between cases and is the sole attachment of the
  // complete framebuffer. The incomplete framebuffer exists but has nothing attached, which is
  // what makes it incomplete.
  GLuint renderbuffer = 0, complete = 0, incomplete = 0;
  // Holds 64 bytes and stays bound as the array buffer between cases; the sizes and offsets in the
  // buffer rows are chosen around that length.
  GLuint buffer = 0;
  // The first has been begun and ended once, so it has a result. The second is a generated name
  // that was never begun, which the rows about queries that never ran need.
  GLuint query = 0, unusedQuery = 0;
  // Two are needed so that one can be running while a case tries to begin the other.
  GLuint monitors[2] = {};
  // The first two load and stay bound to their targets between cases. The text of the third does
  // not parse, so drawing with it enabled is refused.
  GLuint vertexProgram = 0, fragmentProgram = 0, brokenProgram = 0;
  // The shader is the vertex shader attached to the linked program. The third name is a program
  // with no shaders that was never linked, the fourth one whose link was tried and failed;
  // glUseProgram must refuse both.
  GLuint shader = 0, program = 0, unlinked = 0, unlinkable = 0;
  // Looked up after the link in MakePrograms. The value -1 matters: glUniform ignores that
  // location without an error, so a lookup that failed would make the rows expecting
  // GL_INVALID_OPERATION fail.
  GLint vectorUniform = -1, floatUniform = -1, intUniform = -1, samplerUniform = -1, arrayUniform = -1;
} objects;

/// Where the commands that take a pointer read or write.
std::array<GLubyte, 4096> memory;

/// What a case needs to have set up besides the objects.
enum class Scene {
  // The state that SetUp leaves: the window as the framebuffer, no program object in use, nothing
  // mapped or running, and the objects bound to their targets.
  Plain,
  // The array buffer is mapped, so commands that touch its store must be refused until it is
  // unmapped.
  MappedBuffer,
  // An occlusion query is running, so a second begin, reading its result and deleting it must all
  // be refused.
  ActiveQuery,
  // Both the draw and the read framebuffer are the one without attachments.
  IncompleteFramebuffer,
  CompleteFramebuffer,
  InvalidRasterPos,
  // The glUniform commands act on the program in use, so the rows that test them need this, while
  // the glGetUniform ones name their program and run in the plain scene.
  ProgramInUse,
  NoBuffer,
  NoRenderbuffer,
  CompressedTexture,
  // Pointers given to the read-back commands become offsets into the 64-byte store. A read of 8 x
  // 8 RGBA bytes needs 256, so it does not fit.
  PackBuffer,
  // Pointers given to the pixel commands become offsets into the 64-byte store. A 64 x 64 bitmap,
  // for example, needs 64 rows of 8 bytes, which is 512.
  UnpackBuffer,
  // The read framebuffer alone is incomplete and drawing still goes to the window, which shows
  // that reading commands check the framebuffer they read from.
  IncompleteReadFramebuffer,
  RunningMonitor,
  // A vertex program that did not load is bound and enabled. Both are needed, since a bound
  // program has no effect on drawing while its target is disabled.
  BrokenVertexProgram,
};

// Adds the scene's state to what SetUp left. Each change made here has its counterpart in Leave,
// so a new scene needs a branch in both. Nothing here may raise an error, because the test checks
// the error flag straight afterwards and stops if it is set.
void Enter(Scene scene) {
  switch (scene) {
    case Scene::Plain: break;
    // The returned address is not kept, since the rows need the buffer to be mapped and nothing
    // more.
    case Scene::MappedBuffer: GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_WRITE_ONLY); break;
    case Scene::ActiveQuery: GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, objects.query); break;
    case Scene::IncompleteFramebuffer: GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, objects.incomplete); break;
    case Scene::CompleteFramebuffer: GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, objects.complete); break;
    // With identity matrices the clip coordinates are (0, 0, -2, 1). The z of -2 lies outside the
    // range from -w to w, here -1 to 1, so the point is clipped and the raster position becomes
    // invalid.
    case Scene::InvalidRasterPos: glRasterPos4f(0, 0, -2, 1); break;
    case Scene::ProgramInUse: GL_PROC(UseProgram)(objects.program); break;
    // Binding 0 takes the buffer off the target without touching its contents, so the same object
    // can be bound again afterwards.
    case Scene::NoBuffer: GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0); break;
    case Scene::NoRenderbuffer: GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 0); break;
    // Takes the place of the uncompressed texture on the 2D target, so rows in this scene work on
    // a level made of 4 x 4 blocks.
    case Scene::CompressedTexture: glBindTexture(GL_TEXTURE_2D, objects.compressed); break;
    case Scene::PackBuffer: GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, objects.buffer); break;
    case Scene::UnpackBuffer: GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, objects.buffer); break;
    case Scene::IncompleteReadFramebuffer:
      // Binds the read point alone; with GL_FRAMEBUFFER_EXT the draw point would change too and
      // the scene would equal IncompleteFramebuffer.
      GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, objects.incomplete);
      break;
    case Scene::RunningMonitor: GL_PROC(BeginPerfMonitorQEL)(objects.monitors[0]); break;
    case Scene::BrokenVertexProgram:
      // Binding must come with enabling, and the good program has to be bound again on leaving,
      // since other rows read and set parameters through this target.
      GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, objects.brokenProgram);
      glEnable(GL_VERTEX_PROGRAM_ARB);
      break;
  }
}

// Undoes what Enter did for the same scene. The rows run one after another in one context, so
// anything left over would change the meaning of those that follow. Where SetUp left an object
// bound, that object is bound again here instead of 0.
void Leave(Scene scene) {
  switch (scene) {
    case Scene::Plain: break;
    case Scene::MappedBuffer: GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER); break;
    // Works only if the query is still running, so a row that wrongly ended or deleted it shows up
    // as an error on leaving the scene.
    case Scene::ActiveQuery: GL_PROC(EndQuery)(GL_SAMPLES_PASSED); break;
    case Scene::IncompleteFramebuffer:
    // GL_FRAMEBUFFER_EXT names the draw and the read point together, so one call gives both back
    // to the window.
    case Scene::CompleteFramebuffer: GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0); break;
    // The origin lies inside the clip volume under identity matrices, so this makes the raster
    // position valid again. It need not equal the position before the scene, because each row is
    // compared with a snapshot taken inside its own scene.
    case Scene::InvalidRasterPos: glRasterPos2f(0, 0); break;
    case Scene::ProgramInUse: GL_PROC(UseProgram)(0); break;
    // Later rows, and ObjectState, expect the 64-byte buffer on this target.
    case Scene::NoBuffer: GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, objects.buffer); break;
    case Scene::NoRenderbuffer: GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, objects.renderbuffer); break;
    case Scene::CompressedTexture: glBindTexture(GL_TEXTURE_2D, objects.texture); break;
    case Scene::PackBuffer: GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0); break;
    case Scene::UnpackBuffer: GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 0); break;
    // Resets the read point alone, matching the one binding that Enter changed.
    case Scene::IncompleteReadFramebuffer: GL_PROC(BindFramebufferEXT)(GL_READ_FRAMEBUFFER_EXT, 0); break;
    case Scene::RunningMonitor: GL_PROC(EndPerfMonitorQEL)(objects.monitors[0]); break;
    case Scene::BrokenVertexProgram:
      // Disabled first, so no moment remains in which drawing depends on the program that did not
      // load; then the good program returns to the target.
      glDisable(GL_VERTEX_PROGRAM_ARB);
      GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, objects.vertexProgram);
      break;
  }
}

/// The state of the objects that the commands could change, as numbers: the parameters, levels and texels of the
/// bound textures, the renderbuffer and framebuffer bound, the array buffer's store, the ARB programs' parameters,
/// the running query and the program's uniforms.
std::vector<double> ObjectState() {
  // The numbers are appended in a fixed order and a fixed count, whether or not a read succeeds.
  // Index n therefore means the same thing in two calls, and a difference at an index points to
  // one particular read.
  std::vector<double> state;
  // Integers pass through GLfloat, which holds whole numbers up to 16,777,216 exactly. An
  // enumerant such as GL_RGBA8, 32856, is therefore compared without rounding.
  const auto add = [&state](std::initializer_list<GLfloat> values) {
    state.insert(state.end(), values.begin(), values.end());
  };
  // Reads up to count floats. The buffer starts as NaN so that components the command does not
  // write can be told from real values. NaN never equals itself and would make two identical
  // snapshots differ, so it is stored as -1e30. Reading a filter, for instance, adds its value and
  // three times -1e30.
  const auto addFloats = [&state](GLsizei count, auto read) {
    std::vector<GLfloat> values(count, NAN);
    read(values.data());
    for (const GLfloat value : values) state.push_back(std::isnan(value) ? -1e30 : value);
  };
  // Of these 17 names the border colour fills four components; the others fill one. Reading them
  // all as four floats keeps the layout uniform, at 17 x 4 = 68 numbers for each target.
  constexpr GLenum kParameters[] = {GL_TEXTURE_MIN_FILTER,
                                    GL_TEXTURE_MAG_FILTER,
                                    GL_TEXTURE_WRAP_S,
                                    GL_TEXTURE_WRAP_T,
                                    GL_TEXTURE_WRAP_R,
                                    GL_TEXTURE_BORDER_COLOR,
                                    GL_TEXTURE_MIN_LOD,
                                    GL_TEXTURE_MAX_LOD,
                                    GL_TEXTURE_BASE_LEVEL,
                                    GL_TEXTURE_MAX_LEVEL,
                                    GL_TEXTURE_LOD_BIAS,
                                    GL_TEXTURE_PRIORITY,
                                    GL_GENERATE_MIPMAP,
                                    GL_DEPTH_TEXTURE_MODE,
                                    GL_TEXTURE_COMPARE_MODE,
                                    GL_TEXTURE_COMPARE_FUNC,
                                    GL_TEXTURE_MAX_ANISOTROPY_EXT};
  // Read with glGetTexLevelParameteriv for one level of one image, which is why they are kept
  // apart from the parameters of the whole texture.
  constexpr GLenum kLevelParameters[] = {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_DEPTH,
                                         GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_BORDER};
  // The first of a pair takes texture parameters, the second names an image whose levels can be
  // asked for. They differ for the cube map, because the level query refuses GL_TEXTURE_CUBE_MAP
  // and needs a face.
  constexpr std::pair<GLenum, GLenum> kTargets[] = {{GL_TEXTURE_1D, GL_TEXTURE_1D},
                                                    {GL_TEXTURE_2D, GL_TEXTURE_2D},
                                                    {GL_TEXTURE_3D, GL_TEXTURE_3D},
                                                    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X},
                                                    {GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_RECTANGLE_ARB}};
  // Each target adds 68 parameter numbers and 4 x 5 = 20 level numbers, 88 in all. The 1D target
  // takes numbers 0 to 87, so number 88 is the minification filter of the 2D texture, and the five
  // targets end at number 439.
  for (const auto& [target, image] : kTargets) {
    for (const GLenum name : kParameters)
      addFloats(4, [&](GLfloat* values) { glGetTexParameterfv(target, name, values); });
    // Four levels are the full chain of an 8 x 8 image: 8, 4, 2 and 1. SetUp defines level 0
    // alone, so a refused call that nevertheless made a smaller level would show here.
    for (GLint level = 0; level < 4; ++level) {
      for (const GLenum name : kLevelParameters) {
        // Stays -1 when the query is refused, which keeps the position filled. The same holds for
        // the other integers read below.
        GLint value = -1;
        glGetTexLevelParameteriv(image, level, name, &value);
        add({static_cast<GLfloat>(value)});
      }
    }
  }
  // Room for 8 x 8 RGBA texels, 256 bytes, which fits either texture that a scene binds to the 2D
  // target. It starts as zeros so that a read refused in a scene, such as one with a small pack
  // buffer bound, leaves the same bytes in both snapshots.
  std::array<GLubyte, 8 * 8 * 4> texels = {};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  state.insert(state.end(), texels.begin(), texels.end());

  // Without a bound renderbuffer these queries are refused and give four times -1, before and
  // after the call alike.
  for (const GLenum name : {GL_RENDERBUFFER_WIDTH_EXT, GL_RENDERBUFFER_HEIGHT_EXT, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT,
                            GL_RENDERBUFFER_SAMPLES_EXT}) {
    GLint value = -1;
    GL_PROC(GetRenderbufferParameterivEXT)(GL_RENDERBUFFER_EXT, name, &value);
    add({static_cast<GLfloat>(value)});
  }
  // GL_FRAMEBUFFER_EXT asks about the draw framebuffer. While that is the window the queries are
  // refused and give -1. With the complete framebuffer, the colour point gives the renderbuffer's
  // type and name, and the empty depth and stencil points give the type GL_NONE and no name.
  for (const GLenum attachment : {GL_COLOR_ATTACHMENT0_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT}) {
    for (const GLenum name : {GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT}) {
      GLint value = -1;
      GL_PROC(GetFramebufferAttachmentParameterivEXT)(GL_FRAMEBUFFER_EXT, attachment, name, &value);
      add({static_cast<GLfloat>(value)});
    }
  }
  // The mapped flag and the access show a refused glMapBuffer or glUnmapBuffer that took effect
  // all the same.
  for (const GLenum name : {GL_BUFFER_SIZE, GL_BUFFER_USAGE, GL_BUFFER_ACCESS, GL_BUFFER_MAPPED}) {
    GLint value = -1;
    GL_PROC(GetBufferParameteriv)(GL_ARRAY_BUFFER, name, &value);
    add({static_cast<GLfloat>(value)});
  }
  // As long as the buffer's whole store. A write of 8 bytes at offset 60 must be refused entirely:
  // if the 4 bytes that fit were written, bytes 60 to 63 would change from 172, 209, 246, 27 to 0,
  // 37, 74, 111. While the buffer is mapped this read is refused and the zeros stay.
  std::array<GLubyte, 64> bytes = {};
  GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, bytes.size(), bytes.data());
  state.insert(state.end(), bytes.begin(), bytes.end());

  // Reads the first two environment and local parameters for each target. The locals belong to the
  // program bound there, so the bindings must be the same in both snapshots.
  for (const GLenum target : {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}) {
    for (const GLuint index : {0u, 1u}) {
      addFloats(4, [&](GLfloat* values) { GL_PROC(GetProgramEnvParameterfvARB)(target, index, values); });
      addFloats(4, [&](GLfloat* values) { GL_PROC(GetProgramLocalParameterfvARB)(target, index, values); });
    }
    // The length of the text of the bound program. It would change if a refused glProgramStringARB
    // put its own text in place of the loaded one.
    GLint length = -1;
    GL_PROC(GetProgramivARB)(target, GL_PROGRAM_LENGTH_ARB, &length);
    add({static_cast<GLfloat>(length)});
  }
  // The name of the running occlusion query, or 0 when none runs, so a refused begin or end that
  // changed this is noticed.
  GLint query = -1;
  GL_PROC(GetQueryiv)(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &query);
  add({static_cast<GLfloat>(query)});
  // The array has two elements, and the second is read at the location after the first. The vec4
  // fills its four numbers, while each float fills one and leaves three at -1e30.
  for (const GLint location :
       {objects.vectorUniform, objects.floatUniform, objects.arrayUniform, objects.arrayUniform + 1}) {
    addFloats(4, [&](GLfloat* values) { GL_PROC(GetUniformfv)(objects.program, location, values); });
  }
  // The sampler's value is the number of its texture unit, read as an integer. The rows that point
  // it at a unit that does not exist must set it back to 0, or this number differs.
  for (const GLint location : {objects.intUniform, objects.samplerUniform}) {
    GLint value = -1;
    GL_PROC(GetUniformiv)(objects.program, location, &value);
    add({static_cast<GLfloat>(value)});
  }
  // Two shaders stay attached, the fragment shader included although its deletion was already
  // asked for, so a refused attach or detach that took effect changes the first number. The second
  // would show a lost link.
  GLint shaders = -1, linked = -1;
  GL_PROC(GetProgramiv)(objects.program, GL_ATTACHED_SHADERS, &shaders);
  GL_PROC(GetProgramiv)(objects.program, GL_LINK_STATUS, &linked);
  add({static_cast<GLfloat>(shaders), static_cast<GLfloat>(linked)});
  // Some of the reads above are refused in some scenes, as expected. Their errors are dropped
  // here, because otherwise the test would take one of them for the error of the call under test.
  // For the same reason, errors from entering a scene must be checked before this function runs.
  while (glGetError() != GL_NO_ERROR) {
  }
  return state;
}

/// Names the first number that differs.
testing::AssertionResult SameObjects(const std::vector<double>& got, const std::vector<double>& expected) {
  // Finds the first place where the two differ, or where the shorter one ends, so lists of
  // different length are never taken as equal.
  const auto [a, b] = std::ranges::mismatch(got, expected);
  if (a == got.end() && b == expected.end()) return testing::AssertionSuccess();
  // The number is the position in the list that ObjectState builds: 440, for example, is the first
  // byte of the 2D texture's texels, after five targets of 88 numbers. NaN stands for a list that
  // has ended.
  return testing::AssertionFailure() << "object state number " << (a - got.begin()) << " is "
                                     << (a == got.end() ? NAN : *a) << " for " << (b == expected.end() ? NAN : *b);
}

// One row of the table: a call, the scene it runs in, and the one error it must record.
struct ErrorCase {
  // Printed when an expectation fails, so it has to tell this row from the others.
  const char* text;
  Scene scene;
  // GL_NO_ERROR marks a call that must do nothing silently; the test still checks that no state
  // changed.
  GLenum error;
  // A plain function pointer, so the lambdas cannot capture anything. They reach the object names
  // and the memory through the namespace's variables and read them when called, which is needed
  // because the table is built before SetUp has made any object.
  void (*call)();
  /// The one query whose answer the refused call sets, as its failure's report.
  GLenum reports = GL_NONE;
};

// Lets a row be streamed into the assertion messages by its text.
std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.text; }

// An 8 x 8 DXT1 image is 2 x 2 blocks of 4 x 4 texels at 8 bytes each, hence 32 bytes. No row asks
// for more than this.
constexpr GLubyte kDxt1Blocks[32] = {};
/// The name that no object has.
constexpr GLuint kZero = 0;

// The rows run in this order in one context and share their objects. A call that does change
// something on the way to its error must put it back inside its own lambda. The arguments are
// chosen so that one thing is wrong, since with two faults the error recorded would depend on the
// order of the checks.
const ErrorCase kCases[] = {
    // Texture images.
    {"glTexImage2D of a 1D target", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexImage2D(GL_TEXTURE_1D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of level -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexImage2D(GL_TEXTURE_2D, -1, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of internal format 5", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, 5, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, -1, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of border 2", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of an internal format as the format", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA8, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage2D of a format as the type", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_RGBA, memory.data()); }},
    {"glTexImage2D of GL_RGB in four-component shorts", Scene::Plain, GL_INVALID_OPERATION,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, memory.data()); }},
    {"glTexImage2D of depth into a colour format", Scene::Plain, GL_INVALID_OPERATION,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_DEPTH_COMPONENT, GL_FLOAT, memory.data()); }},
    {"glTexImage2D of colour bitmaps", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_BITMAP, memory.data()); }},
    {"glTexImage2D of a cube face wider than high", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Faces of a cube map must be square. Both 8 and 4 are legal sizes by themselves, so the
       // shape is the one fault.
       glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
     }},
    {"glTexImage2D of a cube map proxy higher than wide", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexImage2D(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_RGBA8, 4, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
    {"glTexImage1D of a 2D target", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexImage1D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexImage3D of a negative depth", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The width and height are valid, so the refusal comes from the depth of -1.
       GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, -1, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
     }},
    {"glTexSubImage2D past the level's right edge", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexSubImage2D at a negative offset", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexSubImage2D of a level never defined", Scene::Plain, GL_INVALID_OPERATION,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 2, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexSubImage2D of an unknown format", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA8, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexSubImage2D of depth into a colour level", Scene::Plain, GL_INVALID_OPERATION,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_DEPTH_COMPONENT, GL_FLOAT, memory.data()); }},
    {"glCopyTexImage2D of internal format 5", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, 5, 0, 0, 8, 8, 0); }},
    {"glCopyTexImage2D of border 2", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 2); }},
    {"glCopyTexImage2D of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, -8, 8, 0); }},
    {"glCopyTexImage2D of a cube face wider than high", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA8, 0, 0, 8, 4, 0); }},
    {"glCopyTexImage2D of a proxy", Scene::Plain, GL_INVALID_ENUM,
     [] { glCopyTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0); }},
    {"glCopyTexSubImage2D of level 99 of a 1D target", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexSubImage2D(GL_TEXTURE_1D, 99, 0, 0, 0, 0, 1, 1); }},
    {"glCopyTexSubImage2D past the level's top", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 0, 0, 8, 8); }},
    {"glCopyTexSubImage2D of a level never defined", Scene::Plain, GL_INVALID_OPERATION,
     [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 3, 0, 0, 0, 0, 1, 1); }},
    {"glTexImage2D wider than the largest size and its border", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The limit belongs to the context and can differ between chips, so it is asked for when
       // the call is made.
       GLint largest = 0;
       glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
       // A border adds one texel at each side, so largest + 2 is the widest that a bordered image
       // could be and largest + 3 is one more. With a limit of 4096 that is 4099 against 4098. The
       // error expected for this is GL_INVALID_ENUM, unlike the GL_INVALID_VALUE for a negative
       // width. The null pointer means that no texels would be read.
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, largest + 3, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
     }},
    {"glTexImage3D of a 2D target", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The size and format are those of a valid 3D image; the target is what the command does
       // not take.
       GL_PROC(TexImage3D)(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
     }},
    {"glTexSubImage1D of a 2D target", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexSubImage1D(GL_TEXTURE_2D, 0, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glTexSubImage3D past the last layer", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The volume has 4 layers. Starting at layer 3, a depth of 2 would end at 5, although the
       // first of the two layers exists.
       GL_PROC(TexSubImage3D)(GL_TEXTURE_3D, 0, 0, 0, 3, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
     }},
    {"glCopyTexImage1D of a 2D target", Scene::Plain, GL_INVALID_ENUM,
     [] { glCopyTexImage1D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 0); }},
    {"glCopyTexSubImage1D of a 2D target", Scene::Plain, GL_INVALID_ENUM,
     [] { glCopyTexSubImage1D(GL_TEXTURE_2D, 0, 0, 0, 0, 1); }},
    {"glCopyTexSubImage3D past the last layer", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(CopyTexSubImage3D)(GL_TEXTURE_3D, 0, 0, 0, 4, 0, 0, 1, 1); }},
    {"glTexImage2D from an unpack buffer too small", Scene::UnpackBuffer, GL_INVALID_OPERATION,
     [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
    {"glTexSubImage2D from an offset into the unpack buffer that starts no element", Scene::UnpackBuffer,
     GL_INVALID_OPERATION,
     [] {
       // With an unpack buffer bound the pointer is an offset. One RGBA texel of floats takes 16
       // bytes and 2 + 16 = 18 lies well inside the 64, so size is no reason to refuse. But 2 is
       // not a multiple of the 4 bytes of a float.
       glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_FLOAT, reinterpret_cast<const void*>(std::uintptr_t{2}));
     }},

    // Compressed images.
    {"glCompressedTexImage2D of a generic compressed format", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(CompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB, 8, 8, 0, 32, kDxt1Blocks); }},
    {"glCompressedTexImage2D of the wrong size", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The four blocks of an 8 x 8 image need exactly 32 bytes, so 31 is one too few.
       GL_PROC(CompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 31, kDxt1Blocks);
     }},
    {"glCompressedTexImage2D of a cube face wider than high", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The size of 16 is right for the two blocks of an 8 x 4 image, which leaves the shape of
       // the face as the fault.
       GL_PROC(CompressedTexImage2D)(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 4, 0, 16,
                                     kDxt1Blocks);
     }},
    {"glCompressedTexImage2D with a border", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // A width of 6 with border 1 is a 4-texel image and its two border texels, so the
       // dimensions are legal. The size matches too: 6 texels round up to 2 blocks each way, 4
       // blocks of 8 bytes. What remains is that a compressed image takes no border.
       GL_PROC(CompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 6, 6, 1, 32, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage2D two texels into a block", Scene::CompressedTexture, GL_INVALID_OPERATION,
     [] {
       // The region covers texels 2 to 5, inside the level, but would cut through two blocks.
       // Offsets into a compressed level have to be multiples of 4.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 2, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage2D of six texels, short of the level's edge", Scene::CompressedTexture,
     GL_INVALID_OPERATION,
     [] {
       // A width that is not a multiple of 4 is allowed only where the region ends at the level's
       // edge. This one ends at 6 while the edge is at 8. The 16 bytes are right for the two
       // blocks it touches.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, 6, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage2D of blocks of another format", Scene::CompressedTexture, GL_INVALID_OPERATION,
     [] {
       // The size of 16 is right for one DXT5 block, so the refusal comes from the format, which
       // differs from the level's DXT1.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage2D past the level", Scene::CompressedTexture, GL_INVALID_VALUE,
     [] {
       // Offset 8 is a multiple of 4, so the alignment is right, but the level ends at 8 and the
       // region would reach 12.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 8, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage2D of the wrong size", Scene::CompressedTexture, GL_INVALID_VALUE,
     [] {
       // One DXT1 block is 8 bytes; the region itself is valid.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 9, kDxt1Blocks);
     }},
    {"glTexSubImage2D two texels into a block of a compressed level", Scene::CompressedTexture, GL_INVALID_OPERATION,
     [] { glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glCopyTexSubImage2D two texels into a block of a compressed level", Scene::CompressedTexture,
     GL_INVALID_OPERATION, [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 2, 0, 0, 0, 4, 4); }},
    {"glCompressedTexSubImage2D into an uncompressed level", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // The same call would be valid for the compressed texture. In the plain scene the 2D target
       // holds the RGBA8 one.
       GL_PROC(CompressedTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, kDxt1Blocks);
     }},
    {"glGetCompressedTexImage of an uncompressed level", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetCompressedTexImage)(GL_TEXTURE_2D, 0, memory.data()); }},
    {"glGetCompressedTexImage of level -1", Scene::CompressedTexture, GL_INVALID_VALUE,
     [] { GL_PROC(GetCompressedTexImage)(GL_TEXTURE_2D, -1, memory.data()); }},
    {"glGetCompressedTexImage into a pack buffer too small", Scene::PackBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(GetCompressedTexImage)(GL_TEXTURE_2D, 0, reinterpret_cast<void*>(std::uintptr_t{48})); }},
    {"glCompressedTexImage1D", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(CompressedTexImage1D)(GL_TEXTURE_1D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 0, 8, kDxt1Blocks); }},
    {"glCompressedTexImage3D", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // One layer of 4 x 4 texels in 8 bytes would be a consistent size; the row expects this
       // format to be refused as an enumerant for 3D images.
       GL_PROC(CompressedTexImage3D)(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1, 0, 8, kDxt1Blocks);
     }},
    {"glCompressedTexSubImage3D", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The volume is uncompressed, yet the error expected is that of a format unknown to 3D
       // images. The 2D row with an uncompressed level expects GL_INVALID_OPERATION instead.
       GL_PROC(CompressedTexSubImage3D)
       (GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, kDxt1Blocks);
     }},

    // Texture read-back and level queries.
    {"glGetTexImage of colour indices", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glGetTexImage of colour indices as bitmaps", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_BITMAP, memory.data()); }},
    {"glGetTexImage of stencil indices", Scene::Plain, GL_INVALID_OPERATION,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glGetTexImage of a proxy", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glGetTexImage of the whole cube map", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_TEXTURE_CUBE_MAP, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glGetTexImage of level -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glGetTexImage(GL_TEXTURE_2D, -1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glGetTexImage of depth from colour", Scene::Plain, GL_INVALID_OPERATION,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, memory.data()); }},
    {"glGetTexImage of GL_RGB in four-component shorts", Scene::Plain, GL_INVALID_OPERATION,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, memory.data()); }},
    {"glGetTexImage of colour bitmaps", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_BITMAP, memory.data()); }},
    {"glGetTexImage of half floats", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_HALF_FLOAT_ARB, memory.data()); }},
    {"glGetTexImage into a pack buffer too small", Scene::PackBuffer, GL_INVALID_OPERATION,
     [] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
    {"glGetTexLevelParameteriv of the whole cube map", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetTexLevelParameteriv of level -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glGetTexLevelParameteriv(GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetTexLevelParameteriv of a texture parameter", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // A valid name for glGetTexParameter, which asks about the whole texture, but not for a
       // query about a single level.
       glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_MIN_FILTER, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetTexLevelParameteriv of the compressed size of an uncompressed level", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // The name is known, so this is no bad enumerant. It has an answer only for a compressed
       // level, which makes it an invalid operation here.
       glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE,
                                reinterpret_cast<GLint*>(memory.data()));
     }},

    // Texture objects and parameters.
    {"glBindTexture of a 2D texture to the 3D target", Scene::Plain, GL_INVALID_OPERATION,
     [] { glBindTexture(GL_TEXTURE_3D, objects.texture); }},
    {"glBindTexture to a cube face", Scene::Plain, GL_INVALID_ENUM,
     [] { glBindTexture(GL_TEXTURE_CUBE_MAP_POSITIVE_X, objects.texture); }},
    {"glGenTextures of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glGenTextures(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteTextures of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glDeleteTextures(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glAreTexturesResident of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { glAreTexturesResident(-1, &objects.texture, memory.data()); }},
    {"glPrioritizeTextures of -1", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // A real priority and a real texture name are passed, so the count of -1 is the one bad
       // argument.
       const GLclampf priority = 0.5f;
       glPrioritizeTextures(-1, &objects.texture, &priority);
     }},
    {"glTexParameteri of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, 1); }},
    {"glTexParameteri of a cube face", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_MIN_FILTER, GL_NEAREST); }},
    {"glTexParameteri of a wrap as the filter", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_REPEAT); }},
    {"glTexParameteri of a mipmap filter for magnification", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); }},
    {"glTexParameteri of an unknown compare function", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_ONE); }},
    {"glTexParameteri of a negative base level", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -1); }},
    {"glTexParameteri of a negative maximum level", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, -1); }},
    {"glTexParameterf of anisotropy 0.5", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0.5f); }},
    {"glTexParameteri of anisotropy 0", Scene::Plain, GL_INVALID_VALUE,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 0); }},
    {"glTexParameterfv of anisotropy NaN", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // NaN fails every ordered comparison, so a check written as "value < 1" would let it
       // through. The row makes sure that it is refused like the values below 1.
       const GLfloat value = NAN;
       glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
     }},
    {"glTexParameteri of a repeating wrap for a rectangle", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_REPEAT); }},
    {"glTexParameteri of a mipmap filter for a rectangle", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST); }},
    {"glTexParameteri of no depth texture mode", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_NONE); }},
    {"glTexParameteri of the border colour", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); }},
    {"glGetTexParameteriv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetTexParameteriv of a proxy", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexParameteriv(GL_PROXY_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGenerateMipmapEXT of a rectangle", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_RECTANGLE_ARB); }},
    {"glGenerateMipmapEXT of a cube face", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GenerateMipmapEXT)(GL_TEXTURE_CUBE_MAP_POSITIVE_X); }},
    {"glActiveTexture of unit 32", Scene::Plain, GL_INVALID_ENUM, [] { GL_PROC(ActiveTexture)(GL_TEXTURE0 + 32); }},
    {"glTexEnvi of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_MIN_FILTER, GL_NEAREST); }},
    {"glTexEnvi of an unknown mode", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_NEAREST); }},
    {"glTexGeni of sphere maps for R", Scene::Plain, GL_INVALID_ENUM,
     [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }},
    {"glGetTexEnviv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_MIN_FILTER, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetTexGeniv of an unknown coordinate", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetTexGeniv(GL_TEXTURE_2D, GL_TEXTURE_GEN_MODE, reinterpret_cast<GLint*>(memory.data())); }},
    {"glTexBumpParameterivVEK of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(TexBumpParameterivVEK)(GL_TEXTURE_2D, reinterpret_cast<const GLint*>(memory.data())); }},
    {"glGetTexBumpParameterivVEK of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetTexBumpParameterivVEK)(GL_TEXTURE_2D, reinterpret_cast<GLint*>(memory.data())); }},

    // Pixel rectangles.
    {"glReadPixels of an unknown format", Scene::Plain, GL_INVALID_ENUM,
     [] { glReadPixels(0, 0, 1, 1, GL_RGBA8, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glReadPixels of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { glReadPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glReadPixels of GL_RGBA in 5-6-5 shorts", Scene::Plain, GL_INVALID_OPERATION,
     [] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, memory.data()); }},
    {"glReadPixels of colour bitmaps", Scene::Plain, GL_INVALID_ENUM,
     [] { glReadPixels(0, 0, 1, 1, GL_RGB, GL_BITMAP, memory.data()); }},
    {"glReadPixels of depth and stencil as floats", Scene::Plain, GL_INVALID_OPERATION,
     [] { glReadPixels(0, 0, 1, 1, GL_DEPTH_STENCIL_EXT, GL_FLOAT, memory.data()); }},
    {"glReadPixels of colour indices from RGBA pixels", Scene::Plain, GL_INVALID_OPERATION,
     [] { glReadPixels(0, 0, 1, 1, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glDrawPixels of an unknown format", Scene::Plain, GL_INVALID_ENUM,
     [] { glDrawPixels(1, 1, GL_RGBA8, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glDrawPixels of a negative height", Scene::Plain, GL_INVALID_VALUE,
     [] { glDrawPixels(1, -1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    // glDrawPixels refuses bitmaps of colour as an operation, where glReadPixels refuses them as a type.
    {"glDrawPixels of colour bitmaps", Scene::Plain, GL_INVALID_OPERATION,
     [] { glDrawPixels(1, 1, GL_RGB, GL_BITMAP, memory.data()); }},
    {"glDrawPixels of GL_RGBA in 5-6-5 shorts", Scene::Plain, GL_INVALID_OPERATION,
     [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, memory.data()); }},
    {"glDrawPixels of an unknown format at an invalid raster position", Scene::InvalidRasterPos, GL_INVALID_ENUM,
     [] { glDrawPixels(1, 1, GL_RGBA8, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glDrawPixels of colour bitmaps at an invalid raster position", Scene::InvalidRasterPos, GL_INVALID_OPERATION,
     [] { glDrawPixels(1, 1, GL_RGB, GL_BITMAP, memory.data()); }},
    {"glDrawPixels of a negative height at an invalid raster position", Scene::InvalidRasterPos, GL_INVALID_VALUE,
     [] { glDrawPixels(1, -1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glCopyPixels of an unknown buffer", Scene::Plain, GL_INVALID_ENUM,
     [] { glCopyPixels(0, 0, 1, 1, GL_RGBA); }},
    {"glCopyPixels of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { glCopyPixels(0, 0, -1, 1, GL_COLOR); }},
    {"glCopyPixels of a negative width at an invalid raster position", Scene::InvalidRasterPos, GL_INVALID_VALUE,
     [] { glCopyPixels(0, 0, -1, 1, GL_COLOR); }},
    {"glCopyPixels of an unknown buffer at an invalid raster position", Scene::InvalidRasterPos, GL_INVALID_ENUM,
     [] { glCopyPixels(0, 0, 1, 1, GL_RGBA); }},
    {"glBitmap of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { glBitmap(-1, 1, 0, 0, 1, 1, memory.data()); }},
    {"glPixelStorei of an unknown name", Scene::Plain, GL_INVALID_ENUM, [] { glPixelStorei(GL_TEXTURE_2D, 1); }},
    {"glPixelStorei of alignment 3", Scene::Plain, GL_INVALID_VALUE, [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }},
    {"glPixelStorei of a negative row length", Scene::Plain, GL_INVALID_VALUE,
     [] { glPixelStorei(GL_PACK_ROW_LENGTH, -1); }},
    {"glPixelStorei of negative skipped rows", Scene::Plain, GL_INVALID_VALUE,
     [] { glPixelStorei(GL_UNPACK_SKIP_ROWS, -1); }},
    {"glPixelTransferf of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { glPixelTransferf(GL_TEXTURE_2D, 1); }},
    {"glPixelMapfv of an unknown map", Scene::Plain, GL_INVALID_ENUM,
     [] { glPixelMapfv(GL_TEXTURE_2D, 1, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glPixelMapfv of an index map of three entries", Scene::Plain, GL_INVALID_VALUE,
     [] { glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glPixelMapfv of no entries", Scene::Plain, GL_INVALID_VALUE,
     [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glPixelMapuiv of more entries than the most", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Asked for when the call is made, since the size of the table is up to the implementation.
       GLint most = 0;
       glGetIntegerv(GL_MAX_PIXEL_MAP_TABLE, &most);
       // Twice the limit, not one more: index maps also require a power of two, and doubling keeps
       // a power of two if the limit is one. Otherwise the same GL_INVALID_VALUE could come from
       // the wrong rule. The vector backs every entry the call names.
       std::vector<GLuint> entries(most * 2);
       glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, most * 2, entries.data());
     }},
    {"glGetPixelMapuiv of an unknown map", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetPixelMapuiv(GL_TEXTURE_2D, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glReadPixels into a pack buffer too small", Scene::PackBuffer, GL_INVALID_OPERATION,
     [] { glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
    {"glReadPixels into a mapped pack buffer", Scene::MappedBuffer, GL_INVALID_OPERATION,
     [] {
       // The scene maps the buffer through the array target. Binding the same object to the pack
       // target shows that the mapping belongs to the object and not to the target. One RGBA pixel
       // needs 4 of the 64 bytes, so the size is no reason to refuse.
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, objects.buffer);
       glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       // Leaving this scene unmaps the buffer and does nothing to the pack target, so the binding
       // is taken back here, before the state is compared.
       GL_PROC(BindBuffer)(GL_PIXEL_PACK_BUFFER, 0);
     }},
    {"glDrawPixels from an unpack buffer too small", Scene::UnpackBuffer, GL_INVALID_OPERATION,
     [] { glDrawPixels(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
    {"glBitmap from an unpack buffer too small", Scene::UnpackBuffer, GL_INVALID_OPERATION,
     [] { glBitmap(64, 64, 0, 0, 0, 0, nullptr); }},
    {"glGetPixelMapfv of an unknown map", Scene::Plain, GL_INVALID_ENUM,
     [] { glGetPixelMapfv(GL_TEXTURE_2D, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glReadBuffer of an auxiliary buffer the window lacks", Scene::Plain, GL_INVALID_OPERATION,
     [] { glReadBuffer(GL_AUX3); }},
    {"glReadBuffer of an unknown buffer", Scene::Plain, GL_INVALID_ENUM, [] { glReadBuffer(GL_TEXTURE_2D); }},
    // With a framebuffer object bound, glReadBuffer knows no other buffer by name, where glDrawBuffer refuses one
    // as an operation on the wrong framebuffer.
    {"glReadBuffer of the back buffer with a framebuffer object bound", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] { glReadBuffer(GL_BACK); }},
    {"glDrawBuffer of the back buffer with a framebuffer object bound", Scene::CompleteFramebuffer,
     GL_INVALID_OPERATION, [] { glDrawBuffer(GL_BACK); }},
    {"glDrawBuffers of -1 buffers", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // One legal name is supplied so that the pointer and its first entry are valid and the
       // count is what gets refused.
       const GLenum buffers[] = {GL_BACK_LEFT};
       GL_PROC(DrawBuffers)(-1, buffers);
     }},
    {"glDrawBuffers of more buffers than the most", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // The entries are legal for a framebuffer object and no attachment occurs twice. Nine of
       // them cover the most + 1 that the call reads for limits of up to 8. With a limit of 4 it
       // would read the four attachments and one GL_NONE.
       const GLenum buffers[] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_COLOR_ATTACHMENT2_EXT,
                                 GL_COLOR_ATTACHMENT3_EXT, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE};
       GLint most = 0;
       glGetIntegerv(GL_MAX_DRAW_BUFFERS, &most);
       GL_PROC(DrawBuffers)(most + 1, buffers);
     }},

    // Buffer objects.
    {"glBindBuffer of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BindBuffer)(GL_TEXTURE_2D, objects.buffer); }},
    {"glGenBuffers of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GenBuffers)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteBuffers of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteBuffers)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glBufferData of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BufferData)(GL_TEXTURE_2D, 16, memory.data(), GL_STATIC_DRAW); }},
    {"glBufferData of a negative size", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(BufferData)(GL_ARRAY_BUFFER, -1, memory.data(), GL_STATIC_DRAW); }},
    {"glBufferData of an unknown usage", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BufferData)(GL_ARRAY_BUFFER, 16, memory.data(), GL_READ_ONLY); }},
    {"glBufferData with no buffer bound", Scene::NoBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(BufferData)(GL_ARRAY_BUFFER, 16, memory.data(), GL_STATIC_DRAW); }},
    {"glBufferSubData at a negative offset", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, -1, 4, memory.data()); }},
    {"glBufferSubData past the end", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 60, 8, memory.data()); }},
    {"glBufferSubData of a negative size", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, -1, memory.data()); }},
    {"glBufferSubData with no buffer bound", Scene::NoBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, 4, memory.data()); }},
    {"glBufferSubData of a mapped buffer", Scene::MappedBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(BufferSubData)(GL_ARRAY_BUFFER, 0, 4, memory.data()); }},
    {"glGetBufferSubData past the end", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 32, 64, memory.data()); }},
    {"glGetBufferSubData at a negative offset", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, -4, 4, memory.data()); }},
    {"glMapBuffer of the pack target with no buffer bound", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(MapBuffer)(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY); }},
    {"glGetBufferSubData of a mapped buffer", Scene::MappedBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(GetBufferSubData)(GL_ARRAY_BUFFER, 0, 4, memory.data()); }},
    {"glMapBuffer of an unknown access", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_STATIC_DRAW); }},
    {"glMapBuffer of a mapped buffer", Scene::MappedBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_ONLY); }},
    {"glMapBuffer with no buffer bound", Scene::NoBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(MapBuffer)(GL_ARRAY_BUFFER, GL_READ_ONLY); }},
    {"glUnmapBuffer of a buffer not mapped", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(UnmapBuffer)(GL_ARRAY_BUFFER); }},
    {"glUnmapBuffer of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(UnmapBuffer)(GL_TEXTURE_2D); }},
    {"glGetBufferParameteriv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetBufferParameteriv)(GL_ARRAY_BUFFER, GL_TEXTURE_2D, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetBufferParameteriv with no buffer bound", Scene::NoBuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(GetBufferParameteriv)(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetBufferPointerv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // GL_BUFFER_SIZE is a name for glGetBufferParameteriv, not for the pointer query.
       void* pointer = nullptr;
       GL_PROC(GetBufferPointerv)(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &pointer);
     }},

    // Queries.
    {"glGenQueries of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GenQueries)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteQueries of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteQueries)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glBeginQuery of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BeginQuery)(GL_TEXTURE_2D, objects.query); }},
    {"glBeginQuery of name 0", Scene::Plain, GL_INVALID_OPERATION, [] { GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, 0); }},
    {"glBeginQuery while one runs", Scene::ActiveQuery, GL_INVALID_OPERATION,
     [] { GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, objects.unusedQuery); }},
    {"glBeginQuery of the running query", Scene::ActiveQuery, GL_INVALID_OPERATION,
     [] { GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, objects.query); }},
    {"glEndQuery with none running", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(EndQuery)(GL_SAMPLES_PASSED); }},
    {"glEndQuery of an unknown target", Scene::ActiveQuery, GL_INVALID_ENUM, [] { GL_PROC(EndQuery)(GL_TEXTURE_2D); }},
    {"glGetQueryiv of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetQueryiv)(GL_TEXTURE_2D, GL_CURRENT_QUERY, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetQueryiv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetQueryiv)(GL_SAMPLES_PASSED, GL_QUERY_RESULT, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetQueryObjectiv of a query that never ran", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetQueryObjectiv)(objects.unusedQuery, GL_QUERY_RESULT, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetQueryObjectiv of name 0", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetQueryObjectiv)(0, GL_QUERY_RESULT, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetQueryObjectiv of the running query", Scene::ActiveQuery, GL_INVALID_OPERATION,
     [] { GL_PROC(GetQueryObjectiv)(objects.query, GL_QUERY_RESULT, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetQueryObjectuiv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetQueryObjectuiv)(objects.query, GL_CURRENT_QUERY, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glGetQueryObjectuiv of whether a query that never ran is done", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // Asking whether the result is ready is refused as well. glGenQueries only reserves the
       // name, and the query object comes into being when it is first begun.
       GL_PROC(GetQueryObjectuiv)
       (objects.unusedQuery, GL_QUERY_RESULT_AVAILABLE, reinterpret_cast<GLuint*>(memory.data()));
     }},
    {"glDeleteQueries of the running query", Scene::ActiveQuery, GL_INVALID_OPERATION,
     [] { GL_PROC(DeleteQueries)(1, &objects.query); }},
    {"glBeginPerfMonitorQEL while one runs", Scene::RunningMonitor, GL_INVALID_OPERATION,
     [] { GL_PROC(BeginPerfMonitorQEL)(objects.monitors[1]); }},
    {"glEndPerfMonitorQEL with none running", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(EndPerfMonitorQEL)(objects.monitors[0]); }},
    {"glBeginPerfMonitorQEL of a name that is no monitor", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(BeginPerfMonitorQEL)(999); }},
    {"glSelectPerfMonitorCountersQEL of a group that is none", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The monitor and the list of one counter are in order, so the group number 999 is the
       // fault.
       const GLuint counters[] = {0};
       GL_PROC(SelectPerfMonitorCountersQEL)(objects.monitors[0], GL_TRUE, 999, 1, counters);
     }},

    // Framebuffer and renderbuffer objects.
    {"glBindFramebufferEXT of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BindFramebufferEXT)(GL_TEXTURE_2D, objects.complete); }},
    {"glBindRenderbufferEXT of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BindRenderbufferEXT)(GL_TEXTURE_2D, objects.renderbuffer); }},
    {"glGenFramebuffersEXT of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GenFramebuffersEXT)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteFramebuffersEXT of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteFramebuffersEXT)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glGenRenderbuffersEXT of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GenRenderbuffersEXT)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteRenderbuffersEXT of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteRenderbuffersEXT)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glCheckFramebufferStatusEXT of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(CheckFramebufferStatusEXT)(GL_TEXTURE_2D); }},
    {"glFramebufferTexture2DEXT of colour attachment 4", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // The texture would be a valid attachment; the row expects the point
       // GL_COLOR_ATTACHMENT4_EXT to be refused as an enumerant.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT4_EXT, GL_TEXTURE_2D, objects.texture, 0);
     }},
    {"glFramebufferTexture2DEXT of a 3D textarget", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // The texture really is three-dimensional, but a layer of one is attached with
       // glFramebufferTexture3DEXT; the 2D command takes no 3D image.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D, objects.volume, 0);
     }},
    {"glFramebufferTexture2DEXT of a cube face for a 2D texture", Scene::CompleteFramebuffer, GL_INVALID_OPERATION,
     [] {
       // A cube face is a legal image name for this command. It does not match the kind of the
       // texture, which makes this an invalid operation and not a bad enumerant.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_CUBE_MAP_POSITIVE_X, objects.texture, 0);
     }},
    {"glFramebufferTexture2DEXT of level -1", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // The lower bound of the level; the next row tests the upper one.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.texture, -1);
     }},
    {"glFramebufferTexture2DEXT of a level past the largest", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // Level 20 would be the last of a chain that starts at 2 to the power of 20, or 1,048,576
       // texels, which is expected to be past the largest texture.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.texture, 20);
     }},
    {"glFramebufferTexture2DEXT of a rectangle at level 1", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // Rectangle textures have no mipmaps, so level 0 is the only one they can offer.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, objects.rectangle, 1);
     }},
    {"glFramebufferTexture2DEXT of a name that is no texture", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] { GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 999, 0); }},
    {"glFramebufferTexture2DEXT with no framebuffer object bound", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // The arguments are valid for a framebuffer object, but the window's own framebuffer is
       // bound, and that takes no attachments.
       GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.texture, 0);
     }},
    {"glFramebufferTexture1DEXT of a 2D textarget", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // The texture and the image name agree with each other; it is the 1D command that does not
       // take them.
       GL_PROC(FramebufferTexture1DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.texture, 0);
     }},
    {"glFramebufferTexture3DEXT of a negative layer", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // Layers count from 0, so -1 is the nearest one below the range.
       GL_PROC(FramebufferTexture3DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D, objects.volume, 0, -1);
     }},
    {"glFramebufferTexture3DEXT of a 2D textarget", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // A 2D image has no layers to choose from, so this command refuses its target even with
       // layer 0.
       GL_PROC(FramebufferTexture3DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.texture, 0, 0);
     }},
    {"glFramebufferTexture3DEXT of a layer past the largest", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // The upper bound comes from the largest 3D texture the context allows, not from the 4
       // layers of this volume.
       GLint largest = 0;
       glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
       // Layers run from 0 to largest - 1, so the limit itself is the first number past them.
       GL_PROC(FramebufferTexture3DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_3D, objects.volume, 0, largest);
     }},
    {"glFramebufferRenderbufferEXT of an unknown renderbuffer target", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // The third argument has to be GL_RENDERBUFFER_EXT; the attachment point and the
       // renderbuffer are valid.
       GL_PROC(FramebufferRenderbufferEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, objects.renderbuffer);
     }},
    {"glFramebufferRenderbufferEXT of colour attachment 4", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       // Matches the texture row for the same point, so both ways of attaching are held to the
       // same range of points.
       GL_PROC(FramebufferRenderbufferEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT4_EXT, GL_RENDERBUFFER_EXT, objects.renderbuffer);
     }},
    {"glFramebufferRenderbufferEXT of a name that is no renderbuffer", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] { GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 999); }},
    // A name deleted since, here or by another context of the share group, is no renderbuffer any more.
    {"glFramebufferRenderbufferEXT of a renderbuffer since deleted", Scene::CompleteFramebuffer, GL_INVALID_VALUE,
     [] {
       // The name is made and deleted within the call, so no object is left behind and the
       // comparison of states afterwards is not disturbed.
       GLuint name = 0;
       GL_PROC(GenRenderbuffersEXT)(1, &name);
       GL_PROC(DeleteRenderbuffersEXT)(1, &name);
       GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, name);
     }},
    {"glFramebufferRenderbufferEXT with no framebuffer object bound", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // As with textures, the window's framebuffer takes no renderbuffer, however valid the other
       // arguments are.
       GL_PROC(FramebufferRenderbufferEXT)
       (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, objects.renderbuffer);
     }},
    {"glGetFramebufferAttachmentParameterivEXT with no framebuffer object bound", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // The window is bound, so there are no attachment points to ask about. ObjectState meets
       // the same refusal in such scenes and stores -1.
       GL_PROC(GetFramebufferAttachmentParameterivEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT,
        reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetFramebufferAttachmentParameterivEXT of an unknown name", Scene::CompleteFramebuffer, GL_INVALID_ENUM,
     [] {
       GL_PROC(GetFramebufferAttachmentParameterivEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_WIDTH, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetFramebufferAttachmentParameterivEXT of the level of a renderbuffer", Scene::CompleteFramebuffer,
     GL_INVALID_ENUM,
     [] {
       // The colour point holds a renderbuffer, and a texture level can be asked for only when a
       // texture is attached.
       GL_PROC(GetFramebufferAttachmentParameterivEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT,
        reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetFramebufferAttachmentParameterivEXT of the name at an empty point", Scene::CompleteFramebuffer,
     GL_INVALID_ENUM,
     [] {
       // Nothing is attached for depth. The type of an empty point can be asked for and is
       // GL_NONE, but its name cannot.
       GL_PROC(GetFramebufferAttachmentParameterivEXT)
       (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT,
        reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glRenderbufferStorageEXT past the largest size", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The limit is asked for, so the row stays one past it on any chip.
       GLint largest = 0;
       glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &largest);
       GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, largest + 1, 8);
     }},
    {"glRenderbufferStorageEXT of a negative width", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, -1, 8); }},
    {"glRenderbufferStorageEXT of an unknown format", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8); }},
    {"glRenderbufferStorageEXT of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(RenderbufferStorageEXT)(GL_TEXTURE_2D, GL_RGBA8, 8, 8); }},
    {"glRenderbufferStorageEXT with no renderbuffer bound", Scene::NoRenderbuffer, GL_INVALID_OPERATION,
     [] { GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8); }},
    {"glRenderbufferStorageMultisampleEXT of more samples than the most", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // One more sample than the limit; a request up to the limit would be served.
       GLint most = 0;
       glGetIntegerv(GL_MAX_SAMPLES_EXT, &most);
       GL_PROC(RenderbufferStorageMultisampleEXT)(GL_RENDERBUFFER_EXT, most + 1, GL_RGBA8, 8, 8);
     }},
    {"glGetRenderbufferParameterivEXT of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The texture enumerant for a width is not the renderbuffer one, GL_RENDERBUFFER_WIDTH_EXT.
       GL_PROC(GetRenderbufferParameterivEXT)
       (GL_RENDERBUFFER_EXT, GL_TEXTURE_WIDTH, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetRenderbufferParameterivEXT with no renderbuffer bound", Scene::NoRenderbuffer, GL_INVALID_OPERATION,
     [] {
       // The name is valid, so the refusal comes from the empty binding.
       GL_PROC(GetRenderbufferParameterivEXT)
       (GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glBlitFramebufferEXT of depth with a linear filter", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 8, 8, GL_DEPTH_BUFFER_BIT, GL_LINEAR); }},
    {"glBlitFramebufferEXT of an unknown filter", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST_MIPMAP_NEAREST); }},
    {"glBlitFramebufferEXT of an unknown buffer bit", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 8, 8, GL_ACCUM_BUFFER_BIT, GL_NEAREST); }},

    // Draws and reads with an incomplete framebuffer.
    {"glClear into an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { glClear(GL_COLOR_BUFFER_BIT); }},
    {"glDrawArrays into an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glDrawArrays(GL_POINTS, 0, 1); }},
    {"glDrawElements into an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] {
       // A single valid index read from application memory, so the index data gives no reason to
       // refuse the draw.
       constexpr GLubyte kIndex = 0;
       glDrawElements(GL_POINTS, 1, GL_UNSIGNED_BYTE, &kIndex);
     }},
    {"glBegin into an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] {
       // glEnd follows so that the context is outside a primitive when the test calls glGetError,
       // which is itself not allowed between glBegin and glEnd.
       glBegin(GL_POINTS);
       glEnd();
     }},
    {"glRectf into an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { glRectf(0, 0, 1, 1); }},
    {"glDrawPixels into an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glBitmap into an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { glBitmap(1, 1, 0, 0, 0, 0, memory.data()); }},
    {"glCopyPixels in an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { glCopyPixels(0, 0, 1, 1, GL_COLOR); }},
    {"glReadPixels from an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glCopyTexImage2D from an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 8, 8, 0); }},
    {"glCopyTexSubImage2D from an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2); }},
    {"glAccum in an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { glAccum(GL_ACCUM, 0.5f); }},
    {"glBlitFramebufferEXT into an incomplete framebuffer", Scene::IncompleteFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST); }},
    {"glBlitFramebufferEXT from an incomplete framebuffer", Scene::IncompleteReadFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_NEAREST); }},
    {"glReadPixels from an incomplete read framebuffer", Scene::IncompleteReadFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glCopyTexSubImage2D from an incomplete read framebuffer", Scene::IncompleteReadFramebuffer,
     GL_INVALID_FRAMEBUFFER_OPERATION_EXT, [] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2); }},

    // ARB programs.
    {"glProgramStringARB of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(ProgramStringARB)(GL_TEXTURE_2D, GL_PROGRAM_FORMAT_ASCII_ARB, 4, "!!AR"); }},
    {"glProgramStringARB of an unknown format", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_RGBA, 4, "!!AR"); }},
    {"glProgramStringARB of length -1", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, -1, "!!ARBvp1.0\nEND"); },
     GL_PROGRAM_ERROR_POSITION_ARB},
    {"glProgramStringARB of text that does not parse", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(ProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 15, "!!ARBvp1.0\nMOV;"); },
     GL_PROGRAM_ERROR_POSITION_ARB},
    {"glBindProgramARB of a vertex program as a fragment program", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, objects.vertexProgram); }},
    {"glBindProgramARB of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(BindProgramARB)(GL_TEXTURE_2D, objects.vertexProgram); }},
    {"glProgramEnvParameter4fARB past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The limit is asked of the vertex target, because each target has a limit of its own.
       GLint count = 0;
       GL_PROC(GetProgramivARB)(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &count);
       // Parameters are numbered from 0 to count - 1, so count is the first that does not exist.
       // The rows for local parameters and for vertex attributes test their upper ends in the same
       // way.
       GL_PROC(ProgramEnvParameter4fARB)(GL_VERTEX_PROGRAM_ARB, count, 1, 2, 3, 4);
     }},
    {"glProgramLocalParameter4fARB past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Uses the fragment target, where the environment row above uses the vertex one.
       GLint count = 0;
       GL_PROC(GetProgramivARB)(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &count);
       GL_PROC(ProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, count, 1, 2, 3, 4);
     }},
    {"glProgramEnvParameter4fARB of an unknown target", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(ProgramEnvParameter4fARB)(GL_TEXTURE_2D, 0, 1, 2, 3, 4); }},
    {"glProgramEnvParameters4fvEXT running past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Seven parameters of four floats make 28. From 250 they reach number 256, one past the end
       // with a limit of 256, while the first six would fit. The range has to be judged as a whole
       // before anything is written.
       const GLfloat values[28] = {1};
       GL_PROC(ProgramEnvParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 250, 7, values);
     }},
    {"glGetProgramEnvParameterfvARB past the last", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetProgramEnvParameterfvARB)(GL_VERTEX_PROGRAM_ARB, 300, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glGetProgramLocalParameterfvARB past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Reading is bounded like writing, with the limit of the target that is read.
       GLint count = 0;
       GL_PROC(GetProgramivARB)(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &count);
       GL_PROC(GetProgramLocalParameterfvARB)(GL_VERTEX_PROGRAM_ARB, count, reinterpret_cast<GLfloat*>(memory.data()));
     }},
    {"glProgramLocalParameters4fvEXT of no parameters", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // A full parameter is supplied and index 0 exists, so the count of 0 is the one thing to
       // refuse; it is an error here and not an empty success.
       const GLfloat values[4] = {1, 2, 3, 4};
       GL_PROC(ProgramLocalParameters4fvEXT)(GL_VERTEX_PROGRAM_ARB, 0, 0, values);
     }},
    {"glProgramEnvParameter4dvARB past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The form that takes doubles has to check the index like the float form. With 256
       // parameters the last is number 255.
       const GLdouble values[4] = {1, 2, 3, 4};
       GL_PROC(ProgramEnvParameter4dvARB)(GL_FRAGMENT_PROGRAM_ARB, 256, values);
     }},
    {"glGenProgramsARB of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GenProgramsARB)(-1, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glDeleteProgramsARB of -1", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteProgramsARB)(-1, reinterpret_cast<const GLuint*>(memory.data())); }},
    {"glGetProgramivARB of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The error position is state of the context, read with glGetIntegerv, and not a property
       // of a program.
       GL_PROC(GetProgramivARB)
       (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ERROR_POSITION_ARB, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetProgramStringARB of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetProgramStringARB)(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, memory.data()); }},
    {"glDrawArrays with a vertex program that did not load", Scene::BrokenVertexProgram, GL_INVALID_OPERATION,
     [] { glDrawArrays(GL_POINTS, 0, 1); }},
    {"glBegin with a vertex program that did not load", Scene::BrokenVertexProgram, GL_INVALID_OPERATION,
     [] {
       // The program is checked when the primitive begins. The closing glEnd again makes sure that
       // the error can be read afterwards.
       glBegin(GL_POINTS);
       glEnd();
     }},
    {"glRectf with a vertex program that did not load", Scene::BrokenVertexProgram, GL_INVALID_OPERATION,
     [] { glRectf(0, 0, 1, 1); }},
    {"glRasterPos2f with a vertex program that did not load", Scene::BrokenVertexProgram, GL_INVALID_OPERATION,
     [] { glRasterPos2f(0.5f, 0.5f); }},
    {"glVertexAttrib4fARB past the last attribute", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Attributes are numbered from 0, so the count the context gives is the first number that
       // is none.
       GLint count = 0;
       glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
       GL_PROC(VertexAttrib4f)(count, 1, 2, 3, 4);
     }},
    {"glEnableVertexAttribArray past the last attribute", Scene::Plain, GL_INVALID_VALUE,
     [] {
       GLint count = 0;
       glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
       GL_PROC(EnableVertexAttribArray)(count);
     }},
    {"glVertexAttribPointer of five components", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(VertexAttribPointer)(1, 5, GL_FLOAT, GL_FALSE, 0, memory.data()); }},
    {"glVertexAttribPointer of a negative stride", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(VertexAttribPointer)(1, 4, GL_FLOAT, GL_FALSE, -4, memory.data()); }},
    {"glVertexAttribPointer of an unknown type", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(VertexAttribPointer)(1, 4, GL_RGBA, GL_FALSE, 0, memory.data()); }},
    {"glGetVertexAttribfv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetVertexAttribfv)(1, GL_TEXTURE_2D, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glGetVertexAttribfv of the current value of attribute 0", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetVertexAttribfv)(0, GL_CURRENT_VERTEX_ATTRIB, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glGetVertexAttribfv past the last attribute", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Asks for the array size and not the current value, since the current value has a refusal
       // of its own for attribute 0.
       GLint count = 0;
       glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
       GL_PROC(GetVertexAttribfv)(count, GL_VERTEX_ATTRIB_ARRAY_SIZE, reinterpret_cast<GLfloat*>(memory.data()));
     }},
    {"glGetVertexAttribPointerv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The array's size is a name for the numeric queries; this command knows only the array's
       // pointer.
       void* pointer = nullptr;
       GL_PROC(GetVertexAttribPointerv)(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &pointer);
     }},
    {"glVertexAttribPointer past the last attribute", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Size, type and stride are valid, so the attribute number is the one fault.
       GLint count = 0;
       glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
       GL_PROC(VertexAttribPointer)(count, 4, GL_FLOAT, GL_FALSE, 0, memory.data());
     }},
    {"glEndVertexShaderEXT outside one", Scene::Plain, GL_INVALID_OPERATION, [] { GL_PROC(EndVertexShaderEXT)(); }},
    {"glEndFragmentShaderVEK outside one", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(EndFragmentShaderVEK)(); }},

    // Shader and program objects.
    {"glCreateShader of an unknown kind", Scene::Plain, GL_INVALID_ENUM, [] { GL_PROC(CreateShader)(GL_TEXTURE_2D); }},
    {"glShaderSource of a name that is no object", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The text is valid and the null array of lengths means that it ends at its null character.
       // The name 999 belongs to no object at all, which is an invalid value.
       const GLchar* text = "void main() {}";
       GL_PROC(ShaderSource)(999, 1, &text, nullptr);
     }},
    {"glShaderSource of a program", Scene::Plain, GL_INVALID_OPERATION,
     [] {
       // The name exists but belongs to a program. An object of the wrong kind is an invalid
       // operation, where an unknown name is an invalid value; the rows below keep to this
       // distinction.
       const GLchar* text = "void main() {}";
       GL_PROC(ShaderSource)(objects.program, 1, &text, nullptr);
     }},
    {"glShaderSource of -1 strings", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // A real shader and a real string are given, so only the count of -1 can be refused.
       const GLchar* text = "void main() {}";
       GL_PROC(ShaderSource)(objects.shader, -1, &text, nullptr);
     }},
    {"glCompileShader of a program", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(CompileShader)(objects.program); }},
    {"glAttachShader of a shader attached already", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(AttachShader)(objects.program, objects.shader); }},
    {"glAttachShader of a program", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(AttachShader)(objects.program, objects.unlinked); }},
    {"glDetachShader of a shader not attached", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(DetachShader)(objects.unlinked, objects.shader); }},
    {"glLinkProgram of a shader", Scene::Plain, GL_INVALID_OPERATION, [] { GL_PROC(LinkProgram)(objects.shader); }},
    {"glLinkProgram of a name that is no object", Scene::Plain, GL_INVALID_VALUE, [] { GL_PROC(LinkProgram)(999); }},
    {"glUseProgram of a name that is no object", Scene::Plain, GL_INVALID_VALUE, [] { GL_PROC(UseProgram)(999); }},
    {"glUseProgram of a program never linked", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(UseProgram)(objects.unlinked); }},
    {"glUseProgram of a program whose link failed", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(UseProgram)(objects.unlinkable); }},
    {"glUseProgram of a shader", Scene::Plain, GL_INVALID_OPERATION, [] { GL_PROC(UseProgram)(objects.shader); }},
    {"glGetShaderiv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetShaderiv)(objects.shader, GL_LINK_STATUS, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetShaderiv of a program", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetShaderiv)(objects.program, GL_COMPILE_STATUS, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetProgramiv of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] { GL_PROC(GetProgramiv)(objects.program, GL_COMPILE_STATUS, reinterpret_cast<GLint*>(memory.data())); }},
    {"glGetAttachedShaders of -1 at most", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetAttachedShaders)(objects.program, -1, nullptr, reinterpret_cast<GLuint*>(memory.data())); }},
    {"glGetShaderInfoLog of a buffer of -1 characters", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetShaderInfoLog)(objects.shader, -1, nullptr, reinterpret_cast<GLchar*>(memory.data())); }},
    {"glGetShaderSource of a buffer of -1 characters", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(GetShaderSource)(objects.shader, -1, nullptr, reinterpret_cast<GLchar*>(memory.data())); }},
    {"glGetProgramInfoLog of a shader", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetProgramInfoLog)(objects.shader, 16, nullptr, reinterpret_cast<GLchar*>(memory.data())); }},
    {"glDeleteShader of a name that is no object", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(DeleteShader)(999); }},
    {"glDeleteProgram of a shader", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(DeleteProgram)(objects.shader); }},
    {"glValidateProgram of a name that is no object", Scene::Plain, GL_INVALID_VALUE,
     [] { GL_PROC(ValidateProgram)(999); }},
    {"glGetAttribLocation of a program never linked", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetAttribLocation)(objects.unlinked, "position"); }},
    {"glGetObjectParameterivARB of an unknown name", Scene::Plain, GL_INVALID_ENUM,
     [] {
       // The object is valid and the name asked for is not.
       GL_PROC(GetObjectParameterivARB)(objects.program, GL_TEXTURE_2D, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetObjectParameterivARB of a name that is no object", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The reverse of the row above: a valid name asked of an object that does not exist.
       GL_PROC(GetObjectParameterivARB)(999, GL_OBJECT_TYPE_ARB, reinterpret_cast<GLint*>(memory.data()));
     }},
    {"glGetHandleARB of an unknown name", Scene::Plain, GL_INVALID_ENUM, [] { GL_PROC(GetHandleARB)(GL_TEXTURE_2D); }},
    {"glBindAttribLocation past the last attribute", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The limit is needed because the row tests the attribute number, not the attribute's name.
       GLint count = 0;
       glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &count);
       // The name need not occur in the shaders: binding a location only matters at the next link.
       GL_PROC(BindAttribLocation)(objects.program, count, "position");
     }},
    {"glBindAttribLocation of a name of the language's own", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(BindAttribLocation)(objects.program, 1, "gl_Vertex"); }},
    {"glGetUniformLocation of a program never linked", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetUniformLocation)(objects.unlinked, "v"); }},
    {"glGetActiveUniform past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The size and type have real storage, so the index is what is refused. The program
       // declares five uniforms, which leaves 100 far past the last.
       GLint size = 0;
       GLenum type = 0;
       GL_PROC(GetActiveUniform)(objects.program, 100, 16, nullptr, &size, &type,
                                 reinterpret_cast<GLchar*>(memory.data()));
     }},
    {"glGetActiveUniform into a buffer of -1 characters", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // Index 0 exists, so the refusal comes from the buffer length of -1.
       GLint size = 0;
       GLenum type = 0;
       GL_PROC(GetActiveUniform)(objects.program, 0, -1, nullptr, &size, &type,
                                 reinterpret_cast<GLchar*>(memory.data()));
     }},
    {"glGetActiveAttrib past the last", Scene::Plain, GL_INVALID_VALUE,
     [] {
       // The attributes are numbered apart from the uniforms, so their upper end gets a row of its
       // own.
       GLint size = 0;
       GLenum type = 0;
       GL_PROC(GetActiveAttrib)(objects.program, 100, 16, nullptr, &size, &type,
                                reinterpret_cast<GLchar*>(memory.data()));
     }},

    // Uniforms.
    {"glUniform1f with no program in use", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform1f)(objects.floatUniform, 1); }},
    {"glUniform1i of a float", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform1i)(objects.floatUniform, 1); }},
    {"glUniform1f of a vec4", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform1f)(objects.vectorUniform, 1); }},
    {"glUniform4f of an int", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform4f)(objects.intUniform, 1, 2, 3, 4); }},
    {"glUniform2f of a float", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform2f)(objects.floatUniform, 1, 2); }},
    {"glUniform4fv of two values for one vec4", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] {
       // Both values are really there, eight floats, but the uniform is one vec4 and not an array,
       // so a count above 1 is refused as a whole instead of setting the first.
       const GLfloat values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
       GL_PROC(Uniform4fv)(objects.vectorUniform, 2, values);
     }},
    {"glUniformMatrix4fv of -1 matrices", Scene::ProgramInUse, GL_INVALID_VALUE,
     [] {
       // The uniform is a vec4 and would not take a matrix either, which is an invalid operation
       // in the glUniformMatrix2fv row. Expecting an invalid value here fixes that the count is
       // judged first.
       const GLfloat values[16] = {1};
       GL_PROC(UniformMatrix4fv)(objects.vectorUniform, -1, GL_FALSE, values);
     }},
    {"glUniform1f of a sampler", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform1f)(objects.samplerUniform, 1); }},
    // A sampler takes any unit; the draw refuses the program while one names a unit that does not exist.
    {"a draw with a sampler on unit 16", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] {
       // Units count from 0, and 16 is expected to be the first that does not exist. Setting it
       // must pass without an error, since the draw is what has to fail.
       GL_PROC(Uniform1i)(objects.samplerUniform, 16);
       glDrawArrays(GL_POINTS, 0, 1);
       // Puts the sampler back on unit 0, where it was, because ObjectState reads it after the
       // call. The error of the draw stays recorded until glGetError reads it, so this command
       // does not hide it.
       GL_PROC(Uniform1i)(objects.samplerUniform, 0);
     }},
    {"a draw with a sampler on unit -1", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] {
       // Goes through the array form of the command, so both ways of setting a sampler are shown
       // to store a unit that does not exist.
       const GLint unit = -1;
       GL_PROC(Uniform1iv)(objects.samplerUniform, 1, &unit);
       glDrawArrays(GL_POINTS, 0, 1);
       // Back to unit 0 again, for the comparison and for the rows that follow.
       GL_PROC(Uniform1i)(objects.samplerUniform, 0);
     }},
    {"glUniform1fv of two values for one float", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] {
       // The same rule as for the vec4, tested on a single float with two values supplied.
       const GLfloat values[2] = {1, 2};
       GL_PROC(Uniform1fv)(objects.floatUniform, 2, values);
     }},
    {"glUniform1fv of -1 values", Scene::ProgramInUse, GL_INVALID_VALUE,
     [] {
       // Uses the array uniform, which would take two values, so the negative count is the only
       // reason to refuse.
       const GLfloat values[2] = {1, 2};
       GL_PROC(Uniform1fv)(objects.arrayUniform, -1, values);
     }},
    {"glUniform1f at a location the program lacks", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] { GL_PROC(Uniform1f)(999, 1); }},
    {"glUniform1f at location -1", Scene::ProgramInUse, GL_NO_ERROR, [] { GL_PROC(Uniform1f)(-1, 1); }},
    {"glUniformMatrix2fv of a vec4", Scene::ProgramInUse, GL_INVALID_OPERATION,
     [] {
       // Four floats would fill a vec4 exactly, but a 2 x 2 matrix is another type, and the type
       // decides, not the number of components.
       const GLfloat values[4] = {1, 2, 3, 4};
       GL_PROC(UniformMatrix2fv)(objects.vectorUniform, 1, GL_FALSE, values);
     }},
    {"glGetUniformfv of a program never linked", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetUniformfv)(objects.unlinked, 0, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glGetUniformfv at a location the program lacks", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetUniformfv)(objects.program, 999, reinterpret_cast<GLfloat*>(memory.data())); }},
    {"glGetUniformfv at location -1", Scene::Plain, GL_INVALID_OPERATION,
     [] { GL_PROC(GetUniformfv)(objects.program, -1, reinterpret_cast<GLfloat*>(memory.data())); }},

    // Calls that find nothing to do, and say nothing.
    {"glDeleteTextures of name 0", Scene::Plain, GL_NO_ERROR,
     [] { glDeleteTextures(1, &kZero); }},
    {"glDeleteBuffers of name 0", Scene::Plain, GL_NO_ERROR,
     [] { GL_PROC(DeleteBuffers)(1, &kZero); }},
    {"glDeleteQueries of name 0", Scene::Plain, GL_NO_ERROR,
     [] { GL_PROC(DeleteQueries)(1, &kZero); }},
    {"glDeleteFramebuffersEXT of name 0", Scene::Plain, GL_NO_ERROR,
     [] { GL_PROC(DeleteFramebuffersEXT)(1, &kZero); }},
    {"glDeleteRenderbuffersEXT of name 0", Scene::Plain, GL_NO_ERROR,
     [] { GL_PROC(DeleteRenderbuffersEXT)(1, &kZero); }},
    {"glDeleteProgramsARB of name 0", Scene::Plain, GL_NO_ERROR,
     [] { GL_PROC(DeleteProgramsARB)(1, &kZero); }},
    {"glDeleteShader of name 0", Scene::Plain, GL_NO_ERROR, [] { GL_PROC(DeleteShader)(0); }},
    {"glDeleteProgram of name 0", Scene::Plain, GL_NO_ERROR, [] { GL_PROC(DeleteProgram)(0); }},
    {"glDrawPixels at an invalid raster position", Scene::InvalidRasterPos, GL_NO_ERROR,
     [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
    {"glCopyPixels at an invalid raster position", Scene::InvalidRasterPos, GL_NO_ERROR,
     [] { glCopyPixels(0, 0, 1, 1, GL_COLOR); }},
    {"glBitmap at an invalid raster position", Scene::InvalidRasterPos, GL_NO_ERROR,
     [] { glBitmap(1, 1, 0, 0, 1, 1, memory.data()); }},
    {"glBlitFramebufferEXT of no buffers into an incomplete framebuffer", Scene::IncompleteFramebuffer, GL_NO_ERROR,
     [] { GL_PROC(BlitFramebufferEXT)(0, 0, 4, 4, 0, 0, 4, 4, 0, GL_NEAREST); }},
    {"glGetTexImage of a level never defined", Scene::Plain, GL_NO_ERROR,
     [] { glGetTexImage(GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, memory.data()); }},
};

// Uses the built-in vertex position, so the program needs no attribute of its own to link.
constexpr const char* kVertexShader = "void main() { gl_Position = gl_Vertex; }";
// Each uniform takes part in the colour, both array elements included. A compiler may drop a
// uniform that has no effect, and its location would then be -1, which the uniform rows cannot
// use.
constexpr const char* kFragmentShader =
    "uniform vec4 v; uniform float f; uniform int i; uniform sampler2D s; uniform float a[2];\n"
    "void main() { gl_FragColor = v * f * float(i) * a[0] * a[1] + texture2D(s, vec2(0.5)); }";

// Returns the shader whether or not it compiled, without looking at the result. MakePrograms
// relies on that to get a shader that is broken on purpose. The caller owns the shader and has to
// delete it.
GLuint CompiledShader(GLenum kind, const char* text) {
  const GLuint shader = GL_PROC(CreateShader)(kind);
  GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
  GL_PROC(CompileShader)(shader);
  return shader;
}

// Makes a program, loads its text and leaves it bound to the target, so the program loaded last is
// the current one there. A text that does not parse still gives a name, with the error left
// recorded for the caller to clear. The length is passed along, so the text need not end in a null
// character.
GLuint LoadedProgram(GLenum target, std::string_view text) {
  GLuint program = 0;
  GL_PROC(GenProgramsARB)(1, &program);
  GL_PROC(BindProgramARB)(target, program);
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  return program;
}

// Makes the shared objects before the test and deletes them afterwards. The objects it leaves
// bound are part of what the rows expect of the plain scene.
class ErrorCodes : public GlTest {
 protected:
  void SetUp() override {
    // Must come first, since everything below needs the context that the base class makes.
    GlTest::SetUp();
    // A pattern in which neighbouring bytes differ: 0, 37, 74 and so on, wrapping at 256, so that
    // byte 7 is 259 - 256 = 3. As 37 is odd, 256 bytes in a row hold every value once, and a texel
    // or byte written from the wrong place is likely to show. It has to be filled before the Make
    // functions upload from it.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<GLubyte>(i * 37);
    MakeTextures();
    MakeFramebuffers();
    MakeBuffersAndQueries();
    MakePrograms();
    // The rows judge the error flag, so it has to be clear when they start.
    ASSERT_EQ(glGetError(), GL_NO_ERROR);
  }

  void TearDown() override {
    // A program in use is only marked for deletion, and a failed assertion can leave the test in
    // the middle of a scene. Releasing it first lets the deletion below take effect at once.
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(objects.program);
    GL_PROC(DeleteProgram)(objects.unlinked);
    GL_PROC(DeleteProgram)(objects.unlinkable);
    GL_PROC(DeleteProgramsARB)(1, &objects.brokenProgram);
    // Comes after the program it is attached to, since an attached shader lives on until its
    // program is gone.
    GL_PROC(DeleteShader)(objects.shader);
    GL_PROC(DeleteProgramsARB)(1, &objects.vertexProgram);
    GL_PROC(DeleteProgramsARB)(1, &objects.fragmentProgram);
    GL_PROC(DeleteBuffers)(1, &objects.buffer);
    GL_PROC(DeleteQueries)(1, &objects.query);
    GL_PROC(DeleteQueries)(1, &objects.unusedQuery);
    GL_PROC(DeletePerfMonitorsQEL)(2, objects.monitors);
    GL_PROC(DeleteFramebuffersEXT)(1, &objects.complete);
    GL_PROC(DeleteFramebuffersEXT)(1, &objects.incomplete);
    GL_PROC(DeleteRenderbuffersEXT)(1, &objects.renderbuffer);
    // These have to be the same five names that MakeTextures generated, and the count passed below
    // has to match.
    const GLuint textures[] = {objects.texture, objects.compressed, objects.cube, objects.rectangle, objects.volume};
    glDeleteTextures(5, textures);
    // The structure outlives the fixture, so it is reset; the names and uniform locations mean
    // nothing once the context is closed.
    objects = {};
    // Last, because the deletions above still need the context.
    GlTest::TearDown();
  }

 private:
  // Makes the five textures and leaves four of them bound to their own targets. ObjectState reads
  // through these bindings and many rows act on them without binding anything.
  static void MakeTextures() {
    GLuint names[5];
    glGenTextures(5, names);
    objects.texture = names[0], objects.compressed = names[1], objects.cube = names[2];
    objects.rectangle = names[3], objects.volume = names[4];
    // Made first because it shares the 2D target: the uncompressed texture bound after it is the
    // one that stays.
    glBindTexture(GL_TEXTURE_2D, objects.compressed);
    GL_PROC(CompressedTexImage2D)(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 0, 32, kDxt1Blocks);
    glBindTexture(GL_TEXTURE_2D, objects.texture);
    // Takes 8 x 8 x 4 = 256 bytes of the pattern. Levels 1 to 3 stay undefined on purpose, since
    // rows write to levels 2 and 3 and expect a refusal.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
    // The default minification filter uses mipmaps, and with level 0 alone the texture would then
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_CUBE_MAP, objects.cube);
    // The six face enumerants are consecutive, from positive X to negative Z.
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
      glTexImage2D(face, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, objects.rectangle);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
    glBindTexture(GL_TEXTURE_3D, objects.volume);
    // 4 x 4 x 4 texels of 4 bytes, again 256 bytes of the pattern.
    GL_PROC(TexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, memory.data());
  }

  // Makes the renderbuffer and both framebuffers. The renderbuffer stays bound, while the
  // framebuffer binding goes back to the window.
  static void MakeFramebuffers() {
    GL_PROC(GenRenderbuffersEXT)(1, &objects.renderbuffer);
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, objects.renderbuffer);
    // Storage has to be given before the renderbuffer can make a framebuffer complete, because one
    // without a size is not a valid attachment.
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
    GL_PROC(GenFramebuffersEXT)(1, &objects.complete);
    GL_PROC(GenFramebuffersEXT)(1, &objects.incomplete);
    // Generating reserves only a name; the first binding makes the object. Nothing is attached
    // while it is bound, and that keeps it incomplete.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, objects.incomplete);
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, objects.complete);
    GL_PROC(FramebufferRenderbufferEXT)
    (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, objects.renderbuffer);
    // The plain scene draws to the window, and the rows that expect an error with no framebuffer
    // object bound depend on this.
    GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  }

  // Makes the array buffer, the two queries and the two monitors, and leaves the buffer bound.
  static void MakeBuffersAndQueries() {
    GL_PROC(GenBuffers)(1, &objects.buffer);
    GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, objects.buffer);
    // 64 bytes of the pattern. The rows overrun this length with 60 + 8 and 32 + 64, and the
    // compressed read at offset 48 needs 32 bytes more, which ends at 80.
    GL_PROC(BufferData)(GL_ARRAY_BUFFER, 64, memory.data(), GL_STATIC_DRAW);
    GL_PROC(GenQueries)(1, &objects.query);
    GL_PROC(GenQueries)(1, &objects.unusedQuery);
    // Begun and ended once with nothing drawn, so that the query object exists and has a result.
    // The other query must not be begun, or the rows about queries that never ran would find an
    // answer.
    GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, objects.query);
    GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
    GL_PROC(GenPerfMonitorsQEL)(2, objects.monitors);
  }

  // Makes the ARB programs, the shader and the program objects, and looks up the uniforms. The
  // steps that fail on purpose come after those that have to work.
  static void MakePrograms() {
    // Takes its position from a local parameter, which gives a short text that loads on the vertex
    // target.
    objects.vertexProgram =
        LoadedProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nPARAM p = program.local[0];\nMOV result.position, p;\nEND");
    objects.fragmentProgram =
        LoadedProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nPARAM p = program.env[1];\nMOV result.color, p;\nEND");
    objects.shader = CompiledShader(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = CompiledShader(GL_FRAGMENT_SHADER, kFragmentShader);
    // Linked from one good shader of each kind; the uniform rows and ObjectState work on this
    // program.
    objects.program = GL_PROC(CreateProgram)();
    GL_PROC(AttachShader)(objects.program, objects.shader);
    GL_PROC(AttachShader)(objects.program, fragment);
    GL_PROC(LinkProgram)(objects.program);
    // Only marks the shader, as it is still attached. It is freed together with the program, so
    // TearDown needs no name for it.
    GL_PROC(DeleteShader)(fragment);
    // Kept without shaders and without a link, since the rows need a program for which linking was
    // never tried.
    objects.unlinked = GL_PROC(CreateProgram)();
    // The instruction lacks its source operand, so the text is refused. The program keeps its
    // name, and that is what the BrokenVertexProgram scene binds.
    objects.brokenProgram = LoadedProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position;\nEND");
    // Clears the error that the refused text has just recorded, so that SetUp can end with a clear
    // flag.
    while (glGetError() != GL_NO_ERROR) {
    }
    // LoadedProgram left the broken program bound, so the good one has to be bound again for the
    // rows that use the vertex target.
    GL_PROC(BindProgramARB)(GL_VERTEX_PROGRAM_ARB, objects.vertexProgram);
    // A program whose one shader did not compile does not link.
    const GLuint broken = CompiledShader(GL_VERTEX_SHADER, "void main() { gl_Position = undeclared; }");
    // The link is attempted and fails, which sets this program apart from the one never linked. A
    // failed compile or link is reported by the object's status and not by glGetError, so nothing
    // has to be cleared here.
    objects.unlinkable = GL_PROC(CreateProgram)();
    GL_PROC(AttachShader)(objects.unlinkable, broken);
    GL_PROC(LinkProgram)(objects.unlinkable);
    GL_PROC(DeleteShader)(broken);
    // Locations exist only after a successful link, so the lookup has to come after glLinkProgram.
    const auto location = [](const char* name) { return GL_PROC(GetUniformLocation)(objects.program, name); };
    objects.vectorUniform = location("v"), objects.floatUniform = location("f"), objects.intUniform = location("i");
    // For an array, the plain name gives the location of its first element.
    objects.samplerUniform = location("s"), objects.arrayUniform = location("a");
  }
};

/// Each refused call records its error once, and changes neither the context's state nor an object.
TEST_F(ErrorCodes, ARefusedCallRecordsItsErrorAndChangesNothing) {
  // One context serves the whole table, so a row that fails an expectation is reported and the
  // loop goes on, while an error on entering or leaving a scene stops the test, because the later
  // rows could no longer be trusted.
  for (const ErrorCase& c : kCases) {
    // Comes before both snapshots, so that the scene's own changes are part of the starting state
    // and are not taken for an effect of the call.
    Enter(c.scene);
    // Has to be checked before ObjectState runs, since that clears the error flag.
    ASSERT_EQ(glGetError(), GL_NO_ERROR) << "entering the scene of " << c;
    // Not constant, because a row may name one value that its call is allowed to change.
    GlStateSnapshot state = SnapshotGlState();
    const std::vector<double> before = ObjectState();
    c.call();
    // Reading the error also clears it, so the order of these two checks matters: the first takes
    // the error that the call recorded, and the second shows that no other is waiting.
    EXPECT_EQ(glGetError(), c.error) << c;
    EXPECT_EQ(glGetError(), GL_NO_ERROR) << c;
    // A refused program text sets the error position as its report, so that one value is meant to
    // change. The expected state takes over the current value, and the comparison below then
    // covers everything else.
    if (c.reports != GL_NONE) {
      const auto reported = std::ranges::find(state, c.reports, &GlStateSnapshot::value_type::first);
      // Looked up by enumerant, and skipped when the snapshot does not hold that value.
      if (reported != state.end()) glGetFloatv(c.reports, reported->second.data());
    }
    EXPECT_TRUE(GlStateIs(state)) << c;
    // The second snapshot is taken in the same scene as the first, before Leave, so reads that
    // this scene refuses give the same placeholders on both sides.
    EXPECT_TRUE(SameObjects(ObjectState(), before)) << c;
    // Runs after a failed expectation too, so one bad row does not leave its scene to the next.
    Leave(c.scene);
    // Shows that the scene could be undone. If the refused call had already unmapped the buffer,
    // for example, or ended the query, undoing it would raise an error here.
    ASSERT_EQ(glGetError(), GL_NO_ERROR) << "leaving the scene of " << c;
  }
}

}  // namespace
}  // namespace vek::test
