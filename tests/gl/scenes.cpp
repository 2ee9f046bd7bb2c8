/*
 * Draws a table of small OpenGL scenes and reads each one back as a 64 by 64 picture with the GL
 * error it left. DrawScene runs an entry's functions in the order prepare, draw, conclude, inside
 * a context made for that one call, so state and fixed object names such as texture 1 do not pass
 * from scene to scene. Since draw may be compiled into a display list, work that GL carries out at
 * once instead of recording, such as client array pointers, shader building or a change of render
 * mode, sits in prepare or conclude. The helpers before the table build on one another and change
 * the current matrices and enables without putting them back, so their order inside a scene
 * matters. Feedback and selection also pass their results from prepare to conclude through two
 * global buffers.
 */
#include "gl/scenes.h"

#include <cmath>
#include <numbers>
#include <string_view>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void Enable(std::initializer_list<GLenum> capabilities) {
  for (const GLenum capability : capabilities) glEnable(capability);
}

// Multiplies onto the current matrices, so it expects both to be the identity and must not run
// twice without a reset. What is then drawn at z = 0 lies 2.6 before the eye, where the view
// reaches 1.3 to each side. It leaves the modelview matrix current, so rotations that follow turn
// the model.
void Perspective() {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 12);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -2.6f);
}

/// A square with a colour at each corner, and texture coordinates from `low` to `high`.
void Square(float half = 0.9f, float low = 0, float high = 1) {
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair(0, 0), {1, 0}, {1, 1}, {0, 1}}) {
    // Alpha depends on x alone, 0.2 on the left and 0.9 on the right, which the blending and alpha
    // test scenes build on. The upper right corner gets (0.4, 0.3, 1, 0.9). The last corner's
    // colour stays current after the square.
    glColor4f(1 - 0.6f * x, 1 - 0.7f * y, 0.3f + 0.35f * (x + y), 0.2f + 0.7f * x);
    // The third coordinate runs from 0.2 over 0.5 to 0.8 along the diagonal. It picks the layer of
    // a volume texture and is the value that a shadow map is compared with.
    glTexCoord3f(x ? high : low, y ? high : low, 0.2f + 0.3f * (x + y));
    // Unit 1 gets the two coordinates swapped, so that two units with alike images still sample
    // different texels.
    GL_PROC(MultiTexCoord2f)(GL_TEXTURE1, y, x);
    glVertex2f(x ? half : -half, y ? half : -half);
  }
  glEnd();
}

void Floor(float low = 0, float high = 1) {
  Perspective();
  glRotatef(-60, 1, 0, 0);
  Square(1.6f, low, high);
}

// Fewer than 12 bands leave the sphere open, because the band height stays at a twelfth of the
// half turn: 6 bands give the half around +z, whose inside can then be seen. Seen from outside the
// faces run counter-clockwise, so culling back faces removes the far half.
void Sphere(int bands = 12) {
  for (int band = 0; band < bands; ++band) {
    glBegin(GL_QUAD_STRIP);
    // Fifty vertices are 25 pairs, and i / 2 ends at 24, a full turn, so the strip closes on its
    // first pair.
    for (int i = 0; i < 50; ++i) {
      const float latitude = kPi * (band + i % 2) / 12, longitude = kPi * (i / 2) / 12;
      const float point[] = {std::sin(latitude) * std::cos(longitude), std::sin(latitude) * std::sin(longitude),
                             std::cos(latitude)};
      // On a sphere of radius 1 around the origin a point is its own unit normal.
      glNormal3fv(point);
      glVertex3fv(point);
    }
    glEnd();
  }
}

// The light's position goes through the modelview matrix in force when it is set. It is therefore
// given after Perspective, which puts it at (2, 1, 0.4) before the eye, and ahead of the rotation,
// which would otherwise carry it along with the sphere. The back material shows only under
// two-sided lighting.
void LitSphere(int bands = 12) {
  constexpr float kPosition[] = {2, 1, 3, 1}, kSpecular[] = {0.7f, 0.7f, 0.4f, 1}, kInside[] = {0.9f, 0.2f, 0.1f, 1};
  Perspective();
  Enable({GL_DEPTH_TEST, GL_LIGHTING, GL_LIGHT0});
  glLightfv(GL_LIGHT0, GL_POSITION, kPosition);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kSpecular);
  glMaterialfv(GL_BACK, GL_DIFFUSE, kInside);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12);
  glRotatef(115, 1, 0.2f, 0);
  Sphere(bands);
}

// The vertices run counter-clockwise, so the ring faces the viewer until a scene turns it over.
// Colours repeat after 12 vertices, the common period of 2, 3 and 4; vertex 5, for instance, is
// (1, 1, 0.75).
void Ring(GLenum mode, int count = 8) {
  glBegin(mode);
  for (int i = 0; i < count; ++i) {
    glColor3f(i % 2, i % 3 / 2.0f, 1 - i % 4 / 4.0f);
    glVertex2f(0.81f * std::cos(2 * kPi * i / count + 0.1f), 0.81f * std::sin(2 * kPi * i / count + 0.1f));
  }
  glEnd();
}

/// Smooth waves that differ with the seed, as RGBA bytes.
std::vector<uint8_t> Waves(int size, int layers, int seed) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < size * size * layers * 4; ++i) {
    // y goes on past 1 in later layers, so int(y) is the layer's number: with size 8, texel 64
    // starts layer 1 at y = 1.
    const float x = float(i / 4 % size) / size, y = float(i / 4 / size) / size;
    // Red follows x, green follows y, blue and alpha follow their sum. The sine completes whole
    // periods over the image, so a repeated image has no seam, and the values stay between 18 and
    // 238, so the cast cannot overflow. The layer only shifts the phase.
    bytes.push_back(static_cast<uint8_t>(
        128 + 110 * std::sin(2 * kPi * (x * (i % 4 != 1) + y * (i % 4 > 0)) + seed + i % 4 + int(y))));
  }
  return bytes;
}

// Acts on the texture bound to the active unit and turns that target on. The minifying filter has
// to be set because GL's default asks for mipmaps, and an image without them would count as
// incomplete and not be applied. The magnifying filter keeps its default, GL_LINEAR.
void Filter(GLenum target, GLenum minify = GL_LINEAR, GLenum wrap = GL_REPEAT) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minify);
  for (const GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) glTexParameteri(target, axis, wrap);
  glEnable(target);
}

// The data is RGBA bytes whatever the internal format, so rows meet GL's default alignment of four
// at every size. The size is that of the level itself; a caller that stores mipmaps halves it.
void Image(GLenum target = GL_TEXTURE_2D, GLint format = GL_RGBA, int size = 16, int level = 0, int seed = 0) {
  glTexImage2D(target, level, format, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, Waves(size, 1, seed).data());
}

/// The waves of `Image` given as floats, for the formats that keep more than bytes.
void FloatImage(GLint format, int size = 16) {
  std::vector<float> values;
  for (const uint8_t value : Waves(size, 1, 0)) values.push_back(value / 255.0f);
  glTexImage2D(GL_TEXTURE_2D, 0, format, size, size, 0, GL_RGBA, GL_FLOAT, values.data());
}

// The choices are template arguments rather than parameters so that each combination is a plain
// function the table can name.
template <GLint Format, GLenum Mode = GL_MODULATE, GLenum Wrap = GL_REPEAT, GLenum Type = GL_UNSIGNED_BYTE>
void Textured() {
  if constexpr (Type == GL_FLOAT)
    FloatImage(Format);
  else
    Image(GL_TEXTURE_2D, Format);
  Filter(GL_TEXTURE_2D, GL_LINEAR, Wrap);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, Mode);
  Enable({GL_BLEND});
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Coordinates from -0.4 to 1.3 leave the image on both sides, which is what makes the wrap mode
  // visible.
  Square(0.9f, -0.4f, 1.3f);
}

// Density counts for the exponential modes and the end for the linear one; the mode ignores the
// other. Linear fog starts at GL's default of 0, so over the floor's distances of 1.21 to 3.99 the
// share of the floor's own colour falls from (5 - 1.21) / 5, about 0.76, to 0.20. GL_FASTEST lets
// the driver compute fog at the vertices.
template <GLenum Mode, GLenum Hint = GL_NICEST>
void Fogged() {
  constexpr float kColor[] = {0.2f, 0.9f, 0.5f, 1};
  Enable({GL_FOG});
  glHint(GL_FOG_HINT, Hint);
  glFogi(GL_FOG_MODE, Mode);
  glFogf(GL_FOG_DENSITY, 0.3f);
  glFogf(GL_FOG_END, 5);
  glFogfv(GL_FOG_COLOR, kColor);
  Floor();
}

template <GLenum Source, GLenum Destination, GLenum Equation = GL_FUNC_ADD>
void Blended() {
  // The first square is written before blending is on, so the second has a destination that varies
  // in colour and alpha.
  Square();
  Enable({GL_BLEND});
  glBlendFunc(Source, Destination);
  GL_PROC(BlendEquation)(Equation);
  GL_PROC(BlendColor)(0.2f, 0.4f, 0.6f, 0.8f);
  glRotatef(70, 0, 0, 1);
  Square(0.7f);
}

// Leaves the program current, so a scene that goes on with the fixed pipeline has to select
// program 0 itself. Nothing checks the compile or the link here: a program that failed to link
// makes glUseProgram raise GL_INVALID_OPERATION, which reaches the caller as the error in
// DrawScene's outcome.
void UseProgram(const char* vertex, const char* fragment) {
  const GLuint program = GL_PROC(CreateProgram)();
  for (const auto& [stage, text] : {std::pair(GL_VERTEX_SHADER, vertex), {GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = GL_PROC(CreateShader)(stage);
    GL_PROC(ShaderSource)(shader, 1, &text, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(AttachShader)(program, shader);
  }
  GL_PROC(LinkProgram)(program);
  GL_PROC(UseProgram)(program);
}

// Loads into the program object bound to the target, which is object 0 as no scene binds another.
// The length goes along, so the text needs no terminator, and the target's own enum also serves to
// enable it.
void LoadAssembly(GLenum target, std::string_view text) {
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  glEnable(target);
}

/// Leaves texture 1 bound, with what a lit sphere has drawn into it.
template <GLenum Attachment, GLenum Format>
void RenderToTexture() {
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, Format, 64, 64, 0, Format, GL_UNSIGNED_BYTE, nullptr);
  Filter(GL_TEXTURE_2D, GL_NEAREST);
  // Texture 0 has no image yet, so the texturing that Filter has just turned on does not touch the
  // sphere, and the texture being drawn into is not sampled meanwhile.
  glBindTexture(GL_TEXTURE_2D, 0);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, Attachment, GL_TEXTURE_2D, 1, 0);
  // With depth as its one attachment the framebuffer object has no colour image for drawing or
  // reading to name, and the extension counts it as incomplete until both buffers are GL_NONE.
  if (Format == GL_DEPTH_COMPONENT) glDrawBuffer(GL_NONE), glReadBuffer(GL_NONE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // LitSphere turns on lighting and the depth test. The saved enable bits switch these off again
  // for the square that shows the texture, while texturing, on before the push, stays on.
  glPushAttrib(GL_ENABLE_BIT);
  // The colour variant has no depth attachment, so the depth test cannot hide the sphere's far
  // half there; culling does.
  Enable({GL_CULL_FACE});
  LitSphere();
  glPopAttrib();
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  glBindTexture(GL_TEXTURE_2D, 1);
  // The attribute stack does not cover the matrices, and the next Perspective or plain square
  // starts from the identity. The modelview matrix is last and so stays current.
  for (const GLenum matrix : {GL_PROJECTION, GL_MODELVIEW}) glMatrixMode(matrix), glLoadIdentity();
}

/// One unit to a pixel, with the origin at the lower left of the window.
void PixelCoordinates() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 64, 0, 64, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

/// Sets one half of the active unit's combiner: its function, the source and operand of each argument, and its scale.
void Combine(bool alpha, GLenum function, std::initializer_list<std::pair<GLenum, GLenum>> arguments, float scale = 1) {
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB, function);
  // GL numbers the sources and the operands of the three arguments consecutively, so adding the
  // index to the first enum reaches the others.
  GLenum argument = 0;
  for (const auto& [source, operand] : arguments) {
    glTexEnvi(GL_TEXTURE_ENV, (alpha ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB) + argument, source);
    glTexEnvi(GL_TEXTURE_ENV, (alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB) + argument, operand);
    ++argument;
  }
  // GL accepts the scales 1, 2 and 4 only.
  glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// The value is compared with all eight bits of the stencil buffer.
struct StencilShade {
  GLint value;
  float red, green, blue;
};

/// Paints the window where the stencil buffer holds each value, in that value's colour.
void ShowStencil(std::initializer_list<StencilShade> shades) {
  // The rectangles fill the window only under identity matrices. The stencil test has to be on
  // already and the depth test off. With GL_KEEP three times, painting one shade leaves the values
  // that the next one tests.
  for (const GLenum matrix : {GL_PROJECTION, GL_MODELVIEW}) glMatrixMode(matrix), glLoadIdentity();
  glStencilMask(0xFF), glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (const auto& [value, red, green, blue] : shades)
    glStencilFunc(GL_EQUAL, value, 0xFF), glColor3f(red, green, blue), glRectf(-1, -1, 1, 1);
}

/// Points that recede from the eye, one unit apart.
void ReceedingPoints() {
  glBegin(GL_POINTS);
  for (int i = 0; i < 8; ++i) {
    // The z below undoes Perspective's shift of 2.6, so `distance` is the true distance from the
    // eye, 1.6 to 8.6. Position grows with it, which cancels the perspective division: the points
    // stand in evenly spaced columns from -0.77 to 0.77 and differ on the window by their size
    // alone.
    const float distance = 1.6f + i;
    glColor4f(1 - i / 8.0f, 0.3f + i / 12.0f, 0.8f, 1);
    glVertex3f((i - 3.5f) * 0.11f * distance, (i % 2 ? 0.1f : -0.15f) * distance, 2.6f - distance);
  }
  glEnd();
}

/// What glRenderMode gave back: the vertices of the feedback, or the hit records of the selection.
float gFeedback[1024];
// GL keeps the address of either buffer from prepare until the render mode changes back, so the
// storage has to outlive the function that names it.
GLuint gHits[128];

/// Draws each primitive of the feedback in window coordinates, with its colour.
void DrawFeedback() {
  // In GL_3D_COLOR a vertex is x, y, z and then four colour components, which is why the colour
  // starts at offset 3.
  constexpr int kVertexFloats = 7;
  // Leaves feedback mode, without which nothing reaches the window, and returns the number of
  // floats written. The count is negative when the buffer was too small, and the loop then draws
  // nothing.
  const GLint count = glRenderMode(GL_RENDER);
  PixelCoordinates();
  // The recorded vertices have been clipped already; the plane would cut them a second time, now
  // in pixel coordinates.
  glDisable(GL_CLIP_PLANE0);
  for (GLint i = 0; i < count;) {
    const GLenum token = static_cast<GLenum>(gFeedback[i++]);
    int vertices = 0;
    // A marker is followed by one value, which this replay takes as the point size, as the
    // feedback itself does not record sizes.
    if (token == GL_PASS_THROUGH_TOKEN) {
      glPointSize(gFeedback[i++]);
      continue;
    }
    // A polygon states its number of vertices, and clipping can raise that above the three of a
    // triangle; lines and points have fixed numbers.
    if (token == GL_POLYGON_TOKEN) vertices = static_cast<int>(gFeedback[i++]), glBegin(GL_POLYGON);
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) vertices = 2, glBegin(GL_LINES);
    if (token == GL_POINT_TOKEN) vertices = 1, glBegin(GL_POINTS);
    // With a token of another kind the length of what follows is unknown, so the replay ends.
    if (vertices == 0) return;
    for (int k = 0; k < vertices; ++k, i += kVertexFloats) glColor4fv(&gFeedback[i + 3]), glVertex2fv(&gFeedback[i]);
    glEnd();
  }
}

/// A bar for each hit record: its place across is the name, its height the nearest depth.
void DrawHits() {
  // Returns the number of records, or -1 when they overflowed the buffer, which draws no bar.
  const GLint hits = glRenderMode(GL_RENDER);
  PixelCoordinates();
  const GLuint* record = gHits;
  for (GLint hit = 0; hit < hits; ++hit) {
    // A record holds the number of names, the smallest and the largest depth, and then the names
    // from the bottom of the stack up. The last one is therefore the innermost name, and the
    // record's length varies with the number of names.
    const GLuint names = record[0];
    // GL scales the depths 0 to 1 to the whole range of 32 bits.
    const float nearest = static_cast<float>(record[1] / 4294967295.0);
    const GLuint name = names ? record[3 + names - 1] : 0;
    glColor3f(0.2f * names, nearest, 1 - nearest);
    glRectf(name * 6.0f, 0, name * 6.0f + 5, 8 + 50 * nearest);
    record += 3 + names;
  }
}

// Hands on the untransformed position, so that a fragment shader's pattern follows the shape and
// not the window.
constexpr const char* kPassVertex =
    "varying vec2 p; void main() { gl_Position = ftransform(); p = gl_Vertex.xy; gl_FrontColor = gl_Color; }";
/// Puffs each patch up in its middle, where all three weights are large.
constexpr const char* kTessellatingVertex =
    "#extension GL_QELX_vertex_shader_tessellator : require\n"
    "uniform __samplerVertexQELX corners; varying vec4 c; void main() { vec3 w = gl_BarycentricCoord;"
    "vec4 p = vertexFetchQELX(corners, gl_VertexIndex.x) * w.x + vertexFetchQELX(corners, gl_VertexIndex.y) * w.y +"
    "vertexFetchQELX(corners, gl_VertexIndex.z) * w.z;"
    "gl_Position = vec4(p.xy * (1.0 + 4.0 * w.x * w.y * w.z), p.zw); c = vec4(w, 1); }";

// After the name come prepare and draw, and behind the number an entry may have conclude. A string
// at the end names an extension, without which DrawScene runs none of the three. The functions
// capture nothing; what one leaves for the next lives in the context or in the globals above.
const Scene kScenes[] = {
    {"smooth shading", nullptr, [] { Floor(); }},
    {"flat fan", nullptr, [] { glShadeModel(GL_FLAT), Ring(GL_TRIANGLE_FAN); }},
    {"flat polygon", nullptr, [] { glShadeModel(GL_FLAT), Ring(GL_POLYGON, 60); }},
    {"flat quads", nullptr, [] { glShadeModel(GL_FLAT), Ring(GL_QUADS); }},
    {"culled strip", nullptr, [] { Enable({GL_CULL_FACE}), Ring(GL_TRIANGLE_STRIP, 6); }},
    {"wide lines", nullptr, [] { glLineWidth(5), Ring(GL_LINE_LOOP); }, 12},
    {"stippled lines", nullptr,
     [] { Enable({GL_LINE_STIPPLE}), glLineStipple(3, 0x0F3F), glLineWidth(3), Ring(GL_LINES, 4); }, 12},
    {"outlines", nullptr, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE), glLineWidth(3), Square(); }, 12},
    {"points", nullptr, [] { glPointSize(7), Ring(GL_POINTS); }},
    {"point sprites", nullptr,
     [] {
       Image(), Filter(GL_TEXTURE_2D), Enable({GL_POINT_SPRITE}), glPointSize(16);
       glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
       Ring(GL_POINTS);
     }},
    {"polygon stipple", nullptr,
     [] {
       uint8_t pattern[128];
       // The pattern is 32 rows of four bytes. Its first nine rows are solid and the others keep
       // the leftmost five pixels of 32, so rows and columns swapped or mirrored would show.
       for (int i = 0; i < 128; ++i) pattern[i] = i / 4 < 9 ? 0xFF : i % 4 == 0 ? 0xF8 : 0;
       Enable({GL_POLYGON_STIPPLE}), glPolygonStipple(pattern), Square();
     }},
    {"lighting", nullptr, [] { LitSphere(); }},
    {"two-sided lighting", nullptr, [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1), LitSphere(6); }},
    {"spot light and colour material", nullptr,
     [] {
       Enable({GL_COLOR_MATERIAL}), glColor3f(0.3f, 0.9f, 0.6f);
       // LitSphere sets the light's position but not its cone or attenuation, so these settings
       // last through it.
       glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 80), glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2),
           glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.1f);
       LitSphere();
     }},
    {"clip planes", nullptr,
     [] {
       constexpr double kPlane[] = {1, 0.5, 0.1, 0.5};
       // The plane is given while the modelview matrix is still the identity, so it stands in eye
       // coordinates. At the sphere's centre, z = -2.6, it yields 0.5 - 0.26 = 0.24, so the centre
       // is kept and the cut passes to its left.
       glClipPlane(GL_CLIP_PLANE2, kPlane), Enable({GL_CLIP_PLANE2}), LitSphere();
     }},
    {"linear fog", nullptr, Fogged<GL_LINEAR>},
    {"exp2 fog", nullptr, Fogged<GL_EXP2>},
    {"fog at the vertices", nullptr, Fogged<GL_LINEAR, GL_FASTEST>},
    {"exponential fog", nullptr, Fogged<GL_EXP>},
    {"combined interpolation and subtraction", nullptr,
     [] {
       constexpr float kConstant[] = {0.9f, 0.2f, 0.4f, 0.6f};
       Image(), Filter(GL_TEXTURE_2D), glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, kConstant);
       // The primary alpha weighs the texture against one minus the constant, and the sum is
       // doubled. On the square's left, where alpha is 0.2, the inverted constant (0.1, 0.8, 0.6)
       // prevails.
       Combine(false, GL_INTERPOLATE,
               {{GL_TEXTURE, GL_SRC_COLOR}, {GL_CONSTANT, GL_ONE_MINUS_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_ALPHA}},
               2);
       // Subtracts 1 - 0.6 = 0.4 from the texture's alpha and clamps at 0, so 0.9 becomes 0.5.
       Combine(true, GL_SUBTRACT, {{GL_TEXTURE, GL_SRC_ALPHA}, {GL_CONSTANT, GL_ONE_MINUS_SRC_ALPHA}});
       Square();
     }},
    {"dot products and scaled modulation over two units", nullptr,
     [] {
       Image(), Filter(GL_TEXTURE_2D);
       Combine(false, GL_DOT3_RGB, {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PRIMARY_COLOR, GL_SRC_COLOR}});
       Combine(true, GL_REPLACE, {{GL_PRIMARY_COLOR, GL_ONE_MINUS_SRC_ALPHA}});
       // Both units start with texture 0 bound, so unit 1 binds an object of its own to keep its
       // image apart. Unit 1 stays active for the calls that follow.
       GL_PROC(ActiveTexture)(GL_TEXTURE1), glBindTexture(GL_TEXTURE_2D, 1), Image(GL_TEXTURE_2D, GL_RGBA, 8, 0, 4);
       Filter(GL_TEXTURE_2D);
       Combine(false, GL_MODULATE, {{GL_PREVIOUS, GL_SRC_COLOR}, {GL_TEXTURE, GL_ONE_MINUS_SRC_COLOR}}, 4);
       Combine(true, GL_ADD_SIGNED, {{GL_PREVIOUS, GL_SRC_ALPHA}, {GL_TEXTURE, GL_SRC_ALPHA}});
       Square();
     }},
    {"eye and object planes through a texture matrix", nullptr,
     [] {
       constexpr float kObject[] = {0.8f, 0.3f, 0, 0.5f}, kEye[] = {0.1f, 0.9f, 0.4f, 0.2f};
       Image(), Filter(GL_TEXTURE_2D);
       // An object plane moves with the sphere. An eye plane is fixed through the modelview matrix
       // of the moment, here still the identity, so LitSphere's later rotation does not turn it.
       glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR), glTexGenfv(GL_S, GL_OBJECT_PLANE, kObject);
       glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR), glTexGenfv(GL_T, GL_EYE_PLANE, kEye);
       Enable({GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T});
       glMatrixMode(GL_TEXTURE), glRotatef(30, 0, 0, 1), glScalef(2, 1.5f, 1);
       LitSphere();
     }},
    {"two lights, a local viewer and rescaled normals", nullptr,
     [] {
       constexpr float kAmbient[] = {0.1f, 0.15f, 0.3f, 1}, kFar[] = {-1, 0.5f, 1, 0}, kRed[] = {0.8f, 0.2f, 0.1f, 1},
                       kNear[] = {0.8f, -0.6f, 1.2f, 1}, kWhite[] = {1, 1, 1, 1}, kGlow[] = {0.05f, 0, 0.15f, 1};
       Perspective(), Enable({GL_LIGHTING, GL_LIGHT0, GL_LIGHT1, GL_NORMALIZE, GL_DEPTH_TEST});
       glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1), glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
       glLightfv(GL_LIGHT0, GL_POSITION, kFar), glLightfv(GL_LIGHT0, GL_DIFFUSE, kRed);
       // A light other than light 0 is black by default, so with only its specular colour set this
       // one adds highlights and nothing else. The w of 1 makes it positional, which the quadratic
       // attenuation needs; the other light, with w = 0, is directional.
       glLightfv(GL_LIGHT1, GL_POSITION, kNear), glLightfv(GL_LIGHT1, GL_SPECULAR, kWhite);
       glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.3f);
       glMaterialfv(GL_FRONT, GL_SPECULAR, kWhite), glMaterialfv(GL_FRONT, GL_EMISSION, kGlow);
       glMaterialf(GL_FRONT, GL_SHININESS, 40);
       // The uneven scale changes the length of the normals, and GL_NORMALIZE restores it before
       // lighting.
       glScalef(0.6f, 0.9f, 0.7f), glRotatef(70, 1, 0.3f, 0), Sphere();
     }},
    {"depth function, range and mask", nullptr,
     [] {
       // Under GL_GREATER the farthest surface wins, so the sphere shows its inner far side. The
       // buffer has to start at 0, as nothing is greater than a depth of 1.
       glClearDepth(0), glClear(GL_DEPTH_BUFFER_BIT), glDepthFunc(GL_GREATER), glDepthRange(0.2, 0.9);
       LitSphere();
       // The rectangle passes through the sphere's centre and so is nearer than the stored far
       // side. Around the sphere the depth is still 0 and GL_LESS fails, so it appears only inside
       // the outline.
       glDisable(GL_LIGHTING), glDepthMask(GL_FALSE), glDepthFunc(GL_LESS), glColor3f(0.2f, 0.9f, 0.3f);
       glRectf(-0.9f, -0.3f, 0.9f, 0.3f);
     }},
    {"stencil wrapping, depth failure and a write mask", nullptr,
     [] {
       Enable({GL_STENCIL_TEST, GL_DEPTH_TEST}), Perspective();
       glStencilFunc(GL_ALWAYS, 0xF0, 0xFF), glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
       glRectf(-0.6f, -0.6f, 0.6f, 0.6f);
       // Where the stencil is 0 the test 0x10 <= 0 fails, and the inversion under mask 0x8F leaves
       // 0x8F. On 0xF0 it passes: behind the first rectangle 0xEF is written through the mask and
       // gives 0xFF, in front of it 0xF1 results. The strip above the floor's far edge keeps 0xF0.
       // ShowStencil has one colour for each of the four.
       glStencilFunc(GL_LEQUAL, 0x10, 0x30), glStencilOp(GL_INVERT, GL_DECR_WRAP, GL_INCR_WRAP), glStencilMask(0x8F);
       glRotatef(-60, 1, 0, 0), Square(1.6f);
       glDisable(GL_DEPTH_TEST);
       ShowStencil({{0x8F, 1, 0, 0}, {0xFF, 0, 1, 0}, {0xF1, 0, 0, 1}, {0xF0, 1, 1, 0}});
     }},
    {"attenuated points and sprites", nullptr,
     [] {
       constexpr float kAttenuation[] = {0, 0.3f, 0.3f};
       Perspective(), Image(), Filter(GL_TEXTURE_2D), Enable({GL_POINT_SPRITE}), glPointSize(20);
       glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
       GL_PROC(PointParameteri)(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
       // The size is 20 / sqrt(0.3 d + 0.3 d²). Measured along the view axis, d = 1.6 gives about
       // 17.9, which the maximum cuts to 14, and d = 8.6 gives about 4.0, above the minimum of 3.
       GL_PROC(PointParameterfv)(GL_POINT_DISTANCE_ATTENUATION, kAttenuation);
       GL_PROC(PointParameterf)(GL_POINT_SIZE_MIN, 3), GL_PROC(PointParameterf)(GL_POINT_SIZE_MAX, 14);
       GL_PROC(PointParameterf)(GL_POINT_FADE_THRESHOLD_SIZE, 6);
       ReceedingPoints(), glDisable(GL_POINT_SPRITE), glTranslatef(0.2f, 0.6f, 0), ReceedingPoints();
     }},
    {"pixel transfer and maps", nullptr,
     [] {
       constexpr float kRed[] = {0.2f, 1}, kGreen[] = {1, 0.5f, 0}, kBlue[] = {0.9f, 0.1f, 0.6f, 0.3f, 1},
                       kRamp[] = {0, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1};
       glPixelTransferf(GL_RED_SCALE, 0.6f), glPixelTransferf(GL_GREEN_BIAS, 0.25f),
           glPixelTransferf(GL_ALPHA_SCALE, 0.5f);
       // Scale and bias come before the maps, and a component is spread over the entries of its
       // map, so maps of colour components may have lengths such as 3 and 5.
       glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, kRed), glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 3, kGreen);
       glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 5, kBlue), glPixelMapfv(GL_PIXEL_MAP_A_TO_A, 2, kGreen);
       glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
       glRasterPos2f(-0.9f, -0.9f), glPixelZoom(2, 2);
       glDrawPixels(16, 16, GL_RGBA, GL_UNSIGNED_BYTE, Waves(16, 1, 1).data());
       // Copied pixels pass through the transfer as well, so these colours have been scaled,
       // biased and mapped twice.
       glPixelZoom(1, 1), glRasterPos2f(0.1f, -0.9f), glCopyPixels(4, 4, 24, 24, GL_COLOR);
       uint8_t indices[16 * 8];
       for (int i = 0; i < 16 * 8; ++i) indices[i] = static_cast<uint8_t>((i % 16 + i / 16) * 16);
       // Maps from an index need lengths that are powers of two, because the index is masked to
       // the length. Column 15 of row 0 holds 240: shifted right by 5 it is 7, the offset makes it
       // 8, and the mask of eight entries turns that into entry 0.
       glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 8, kRamp), glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 2, kGreen);
       glPixelMapfv(GL_PIXEL_MAP_I_TO_B, 4, kRamp + 4), glPixelMapfv(GL_PIXEL_MAP_I_TO_A, 2, kRed);
       glPixelTransferi(GL_INDEX_SHIFT, -5), glPixelTransferi(GL_INDEX_OFFSET, 1);
       glRasterPos2f(-0.9f, 0.4f), glPixelZoom(3, 2), glDrawPixels(16, 8, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, indices);
     }},
    {"copied texture images", nullptr,
     [] {
       Ring(GL_POLYGON, 12);
       glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 32, 32, 0);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 30, 36, 16, 16);
       // The texels have been taken from the window by now, so clearing it leaves the copies as
       // all that can be seen.
       glClear(GL_COLOR_BUFFER_BIT), Filter(GL_TEXTURE_2D, GL_LINEAR, GL_MIRRORED_REPEAT), Square(0.9f, -0.5f, 1.5f);
     }},
    {"occlusion query", nullptr,
     [] {
       Enable({GL_DEPTH_TEST}), Perspective();
       // The matrix is restored so that the counted rectangle stands upright and cuts the tilted
       // floor, which hides its lower half.
       glPushMatrix(), glRotatef(-60, 1, 0, 0), Square(1.6f), glPopMatrix();
       GL_PROC(BeginQuery)(GL_SAMPLES_PASSED, 1);
       glColor3f(1, 0, 0), glRectf(-0.8f, -0.8f, 0.8f, 0.8f);
       GL_PROC(EndQuery)(GL_SAMPLES_PASSED);
     },
     3,
     [] {
       // A query's result cannot be fetched from within a display list, hence conclude.
       // GL_QUERY_RESULT waits until the count is ready. At one sample to a pixel about 775
       // samples pass, a bar of some 32 pixels.
       GLuint samples = 0;
       GL_PROC(GetQueryObjectuiv)(1, GL_QUERY_RESULT, &samples);
       PixelCoordinates(), glDisable(GL_DEPTH_TEST), glColor3f(0, 1, 1), glRectf(0, 0, samples / 24.0f, 6);
     }},
    {"feedback", [] { glFeedbackBuffer(std::size(gFeedback), GL_3D_COLOR, gFeedback), glRenderMode(GL_FEEDBACK); },
     [] {
       constexpr double kPlane[] = {1, 0.3, 0, 0.4};
       Perspective(), glRotatef(30, 0, 1, 0), glClipPlane(GL_CLIP_PLANE0, kPlane), Enable({GL_CLIP_PLANE0});
       // The marker of 5 reaches DrawFeedback as the size of the points it replays.
       glPassThrough(5), Ring(GL_TRIANGLE_FAN, 7), glScalef(1.2f, 1.2f, 1), Ring(GL_LINE_STRIP, 5);
       Ring(GL_POINTS, 6);
     },
     3, DrawFeedback, true},
    {"selection", [] { glSelectBuffer(std::size(gHits), gHits), glRenderMode(GL_SELECT); },
     [] {
       // glLoadName replaces the top of the name stack and is an error on an empty one, so a first
       // name is pushed.
       Perspective(), glInitNames(), glPushName(0);
       for (int name = 1; name <= 8; ++name) {
         glLoadName(name);
         if (name % 3 == 0) glPushName(name * 10);
         // The triangle lies 0.4 + 0.9 * name before the eye, the rectangle 2.6. For name 2 the
         // triangle at 2.2 is the nearer. For name 7 the rectangle starts at x = 1.45, outside the
         // view, and the triangle at 6.7 alone gives the hit.
         const float x = -1.7f + 0.45f * name, z = 2.2f - 0.9f * name;
         glRectf(x, -0.3f, x + 0.3f, 0.3f);
         glBegin(GL_TRIANGLES), glVertex3f(x, -0.5f, z), glVertex3f(x + 0.2f, -0.5f, z), glVertex3f(x, -0.3f, z);
         glEnd();
         if (name % 3 == 0) glPopName();
       }
     },
     3, DrawHits, true},
    {"smooth points and lines", nullptr,
     [] {
       // Smoothing puts the coverage into alpha, so it is blending that makes the edges soft.
       Enable({GL_BLEND, GL_POINT_SMOOTH, GL_LINE_SMOOTH}), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       glPointSize(6.5f), Ring(GL_POINTS, 7), glLineWidth(2.5f), glScalef(0.7f, 0.7f, 1), Ring(GL_LINE_LOOP, 5);
     },
     24},
    {"generated mipmaps, levels and a bias", nullptr,
     [] {
       // The flag has to be set first, because the mipmaps are generated when level 0 is stored.
       glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE), Image(GL_TEXTURE_2D, GL_RGBA, 64, 0, 2);
       // Sampling is held to levels 1 to 4, the sizes 32 down to 4, so the full image of 64 must
       // not appear.
       glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 1),
           glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 4);
       glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.7f);
       Filter(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR), Floor(0, 3);
     },
     10},
    {"ranges and several draws from arrays",
     [] {
       // The arrays are static because GL keeps only their addresses and reads them in draw, after
       // this function has returned.
       static constexpr float kCorners[] = {-0.9f, -0.9f, -0.1f, -0.8f, -0.5f, 0.1f, 0.1f,  -0.9f, 0.9f, -0.7f,
                                            0.5f,  0.2f,  -0.8f, 0.3f,  -0.1f, 0.4f, -0.4f, 0.9f,  0.6f, 0.5f};
       static constexpr uint8_t kSecondary[] = {200, 0, 0, 0, 200, 0, 0, 0, 200, 90, 90, 0, 0, 90, 90,
                                                200, 0, 0, 0, 200, 0, 0, 0, 200, 90, 90, 0, 0, 90, 90};
       static constexpr float kFog[] = {0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 0.8f, 0.6f, 0.4f, 0.2f};
       glVertexPointer(2, GL_FLOAT, 0, kCorners), GL_PROC(SecondaryColorPointer)(3, GL_UNSIGNED_BYTE, 0, kSecondary);
       GL_PROC(FogCoordPointer)(GL_FLOAT, 0, kFog);
       for (const GLenum array : {GL_VERTEX_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY})
         glEnableClientState(array);
     },
     [] {
       constexpr float kFogColor[] = {0.1f, 0.3f, 0.9f, 1};
       // Linear fog runs from 0 to 1 by default, so a coordinate of 1 gives the fog colour alone
       // and 0 gives the plain sum of both colours.
       Enable({GL_COLOR_SUM, GL_FOG}), glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD), glFogi(GL_FOG_MODE, GL_LINEAR);
       glFogfv(GL_FOG_COLOR, kFogColor), glColor3f(0.3f, 0.2f, 0.1f);
       constexpr GLint kFirsts[] = {0, 3};
       constexpr GLsizei kCounts[] = {3, 3};
       GL_PROC(MultiDrawArrays)(GL_TRIANGLES, kFirsts, kCounts, 2);
       static constexpr uint16_t kFan[] = {6, 7, 8, 9}, kLine[] = {9, 0, 4};
       const void* const kIndices[] = {kFan, kLine};
       constexpr GLsizei kLengths[] = {4, 3};
       // The 6 and 9 promise the smallest and the largest index in the fan, and indices outside
       // them would break that promise.
       GL_PROC(DrawRangeElements)(GL_TRIANGLE_FAN, 6, 9, 4, GL_UNSIGNED_SHORT, kFan);
       glLineWidth(3), glTranslatef(0.05f, 0.05f, 0);
       GL_PROC(MultiDrawElements)(GL_LINE_STRIP, kLengths, GL_UNSIGNED_SHORT, kIndices, 2);
     }},
    {"blending", nullptr, Blended<GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR>},
    {"subtractive blending", nullptr, Blended<GL_CONSTANT_COLOR, GL_DST_ALPHA, GL_FUNC_REVERSE_SUBTRACT>},
    {"alpha test, masks and scissor", nullptr,
     [] {
       // Alpha rises from 0.2 to 0.9 across the square, so the test drops the part up to (0.4 -
       // 0.2) / 0.7, about the left 29 percent.
       Enable({GL_ALPHA_TEST, GL_SCISSOR_TEST}), glAlphaFunc(GL_GREATER, 0.4f), glScissor(5, 9, 45, 30),
           glColorMask(1, 0, 1, 1), Square();
     }},
    {"logic operation", nullptr, [] { Square(), Enable({GL_COLOR_LOGIC_OP}), glLogicOp(GL_INVERT), Ring(GL_POLYGON); }},
    {"stencil", nullptr,
     [] {
       Enable({GL_STENCIL_TEST}), glStencilOp(GL_KEEP, GL_KEEP, GL_INCR), Ring(GL_TRIANGLES, 3), Square(0.5f);
       // The two shapes have each added 1, so 1 marks what exactly one of them covers, and their
       // overlap holds 2.
       glStencilFunc(GL_EQUAL, 1, 3), glColor3f(1, 1, 0), glRectf(-1, -1, 1, 1);
     }},
    {"polygon offset", nullptr,
     [] {
       // Floor leaves its tilt, so the rectangle lies in the floor's own plane. Without the
       // negative offset its depths would tie with the floor's and the result would depend on
       // rounding.
       Enable({GL_DEPTH_TEST}), Floor(), Enable({GL_POLYGON_OFFSET_FILL}), glPolygonOffset(-1, -8), glColor3f(1, 0, 0),
           glRectf(-0.7f, -0.7f, 0.7f, 0.7f);
     }},
    {"offset outlines and points over their faces", nullptr,
     [] {
       Enable({GL_DEPTH_TEST}), Floor(), glLineWidth(2), glPointSize(4), glColor3f(0.1f, 0.1f, 0.6f);
       // These offsets apply to polygons drawn as lines or points and not to GL_LINES or
       // GL_POINTS, so the shapes below are quads under a polygon mode.
       Enable({GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT}), glPolygonOffset(-1, -4);
       for (const auto& [mode, half] : {std::pair(GL_LINE, 0.8f), {GL_POINT, 0.5f}}) {
         glPolygonMode(GL_FRONT_AND_BACK, mode), glBegin(GL_QUADS);
         for (const auto& [x, y] : {std::pair(-half, -half), {half, -half}, {half, half}, {-half, half}})
           glVertex2f(x, y);
         glEnd();
       }
     },
     12},
    {"modulated texture", nullptr, Textured<GL_RGBA>},
    {"mirrored decal", nullptr, Textured<GL_RGBA, GL_DECAL, GL_MIRRORED_REPEAT>},
    {"clamped luminance", nullptr, Textured<GL_LUMINANCE_ALPHA, GL_REPLACE, GL_CLAMP>},
    {"added intensity", nullptr, Textured<GL_INTENSITY, GL_ADD, GL_CLAMP_TO_BORDER>},
    {"alpha texture", nullptr, Textured<GL_ALPHA, GL_BLEND, GL_CLAMP_TO_EDGE>},
    {"compressed texture", nullptr, Textured<GL_COMPRESSED_RGBA>, 6},
    {"sRGB texture", nullptr, Textured<GL_SRGB8>},
    {"float texture", nullptr, Textured<GL_RGBA32F_ARB, GL_MODULATE, GL_REPEAT, GL_FLOAT>},
    {"mipmaps", nullptr,
     [] {
       // Seven levels from 64 down to 1 make the chain complete, as the mipmap filter requires.
       // Each level has its own seed, so the wrong level shows.
       for (int level = 0; level < 7; ++level) Image(GL_TEXTURE_2D, GL_RGB, 64 >> level, level, level);
       Filter(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR), Floor(0, 2);
     },
     10},
    {"cube map", nullptr,
     [] {
       // The six faces have consecutive enums and must be square and of one size for the cube map
       // to be complete.
       for (int face = 0; face < 6; ++face) Image(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, GL_RGB, 8, 0, face);
       for (const GLenum coordinate : {GL_S, GL_T, GL_R}) glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
       Filter(GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_CLAMP_TO_EDGE),
           Enable({GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}), LitSphere();
     }},
    {"volume texture", nullptr,
     [] {
       GL_PROC(TexImage3D)
       (GL_TEXTURE_3D, 0, GL_RGB, 8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, Waves(8, 4, 0).data()), Filter(GL_TEXTURE_3D),
           Square();
     }},
    {"rectangle texture", nullptr,
     [] {
       // Rectangle textures take coordinates in texels, hence 0 to 13, and GL refuses GL_REPEAT
       // for them.
       Image(GL_TEXTURE_RECTANGLE_ARB, GL_RGB, 13), Filter(GL_TEXTURE_RECTANGLE_ARB, GL_LINEAR, GL_CLAMP_TO_EDGE),
           Square(0.9f, 0, 13);
     }},
    {"two combined units", nullptr,
     [] {
       Image(), Filter(GL_TEXTURE_2D), GL_PROC(ActiveTexture)(GL_TEXTURE1), glBindTexture(GL_TEXTURE_2D, 1),
           Image(GL_TEXTURE_2D, GL_RGB, 8, 0, 2), Filter(GL_TEXTURE_2D);
       glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE),
           glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_ADD_SIGNED), Square();
     }},
    {"rendered texture", RenderToTexture<GL_COLOR_ATTACHMENT0_EXT, GL_RGBA>, [] { Square(1); }},
    {"shadow map", RenderToTexture<GL_DEPTH_ATTACHMENT_EXT, GL_DEPTH_COMPONENT>,
     [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE), Square(1); }},
    {"indexed arrays from a buffer",
     [] {
       static constexpr float kVertices[] = {1, 0, 0, -0.9f, -0.8f, 0, 0, 1, 0, 0.8f,  -0.9f, 0,
                                             0, 0, 1, 0.9f,  0.7f,  0, 1, 1, 0, -0.7f, 0.9f,  0};
       GL_PROC(BindBuffer)
       (GL_ARRAY_BUFFER, 1), GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
       // With buffer 1 bound the null pointer is an offset of 0 into it. No element buffer is
       // bound, so the six byte indices in draw come from client memory.
       glInterleavedArrays(GL_C3F_V3F, 0, nullptr);
     },
     [] { glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, "\0\1\2\2\3\0"); }},
    {"assembly programs",
     [] {
       LoadAssembly(GL_VERTEX_PROGRAM_ARB,
                    "!!ARBvp1.0 OPTION ARB_position_invariant; MOV result.color, vertex.color.zyxw; MUL "
                    "result.texcoord, vertex.position, 2; MOV result.fogcoord, vertex.color.w; END");
       // The interpolated coordinate is twice the vertex's x, and KIL drops fragments whose sine
       // is negative: the left half of the floor, and a sliver past x = 1.571, since the floor
       // reaches 1.6.
       LoadAssembly(GL_FRAGMENT_PROGRAM_ARB,
                    "!!ARBfp1.0 OPTION ARB_fog_exp; TEMP t; SIN t, fragment.texcoord.x; KIL t.x; MUL result.color, "
                    "fragment.color, t; END");
     },
     [] { Floor(); }},
    {"GLSL loop with integers",
     [] {
       // The conversion to int truncates, so n runs from -3 to 3 over the square. At n = -3 the
       // loop adds 8 alone and red is 0.4; at n = 3 it adds 8, 4, 2, 0, 0 and 2, and red is 0.8.
       UseProgram(kPassVertex,
                  "varying vec2 p; void main() { int n = int(p.x * 4.0), sum = 0; for (int i = -4; i < n; ++i) { if (i "
                  "== 1) continue; sum += i * i / 2; }"
                  "gl_FragColor = vec4(float(sum) / 20.0, gl_Color.g, gl_FragCoord.y / 64.0, 1); }");
     },
     [] { Square(); }},
    {"GLSL point sizes",
     [] {
       UseProgram(
           "void main() { gl_Position = ftransform(); gl_PointSize = 4.3 + 3.1 * gl_Vertex.z; gl_FrontColor = "
           "gl_Color; }",
           "void main() { gl_FragColor = gl_Color; }");
     },
     [] {
       // Without this the size that the shader writes is ignored. With z from -0.9 to 0.9 the
       // sizes go from 1.51 to 7.09.
       Enable({GL_VERTEX_PROGRAM_POINT_SIZE});
       for (const float y : {-0.4f, 0.4f}) {
         glBegin(GL_POINTS);
         for (int i = 0; i < 10; ++i)
           glColor3f(1, 0.1f * i, y + 0.5f), glVertex3f(-0.85f + 0.19f * i, y, -0.9f + 0.2f * i);
         glEnd();
         Enable({GL_POINT_SPRITE});
       }
     }},
    {"GLSL derivatives and facing",
     [] {
       // On a window of 64 pixels p changes by 1/32 from pixel to pixel, so both derivatives come
       // out as 12 / 32 + 0.5 = 0.875. The turn about x in draw negates the one in y, giving
       // 0.125, and shows the back face, which takes the blue away.
       UseProgram(kPassVertex,
                  "varying vec2 p; void main() { gl_FragColor = vec4(dFdx(p.x) * 12.0 + 0.5, dFdy(p.y) * 12.0 + 0.5, "
                  "gl_FrontFacing, 1); }");
     },
     [] { Square(0.4f), glRotatef(180, 1, 0, 0), Ring(GL_TRIANGLES, 3); }},
    {"GLSL derivatives in a framebuffer object",
     [] {
       // The derivative of the window's own y is 1 whichever way up the target's rows lie in
       // memory, so the sphere should be yellow.
       UseProgram(kPassVertex, "void main() { gl_FragColor = vec4(dFdy(gl_FragCoord.y), gl_FrontFacing, 0, 1); }");
       RenderToTexture<GL_COLOR_ATTACHMENT0_EXT, GL_RGBA>();
       // The square that shows the texture is drawn by the fixed pipeline, as this program samples
       // nothing.
       GL_PROC(UseProgram)(0);
     },
     [] { Enable({GL_TEXTURE_2D}), Square(1); }},
    {"GLSL state and depth output",
     [] {
       UseProgram(
           "varying vec3 n; void main() { gl_Position = ftransform(); n = gl_NormalMatrix * gl_Normal; }",
           "varying vec3 n; void main() { gl_FragDepth = 0.5 + n.z / 3.0; gl_FragColor = "
           "gl_FrontLightProduct[0].diffuse * abs(dot(normalize(n), normalize(gl_LightSource[0].position.xyz))); }");
     },
     [] { LitSphere(); }},
    {"GLSL tessellated patches",
     [] {
       // In the middle of a patch the three weights are 1/3, so the position is scaled by 1 +
       // 4/27, about 15 percent outwards; on the edges one weight is 0 and neighbouring patches
       // still meet.
       UseProgram(kTessellatingVertex, "varying vec4 c; void main() { gl_FragColor = c; }");
       GL_PROC(TessellationModeQELX)(GL_CONTINUOUS_QELX), GL_PROC(TessellationFactorQELX)(4.5f);
     },
     [] { Ring(GL_TRIANGLE_STRIP, 6); }, 3, nullptr, false, "GL_QELX_vertex_shader_tessellator"},
    {"pixel rectangles", nullptr,
     [] {
       glRasterPos2f(-0.75f, -0.75f), glPixelZoom(2, 1),
           glDrawPixels(16, 16, GL_RGBA, GL_UNSIGNED_BYTE, Waves(16, 1, 0).data());
       // The raster position -0.75 is pixel 8, and zoomed by 2 the first image covers 32 by 16
       // pixels from (8, 8), exactly what is copied here. The copy goes to (16, 16) at double
       // height and overlaps its source.
       glPixelZoom(1, 2), glRasterPos2f(-0.5f, -0.5f), glCopyPixels(8, 8, 32, 16, GL_COLOR);
       // glRasterPos takes over the current colour for bitmaps, so the colour has to come first. A
       // row of 12 bits fills two bytes, and the default alignment adds two more, the dots in the
       // string.
       glColor3f(1, 0, 1), glRasterPos2f(0.5f, 0.5f),
           glBitmap(12, 2, 0, 0, 0, 0, reinterpret_cast<const GLubyte*>("\xF0\xF0..\xFF\xF0.."));
     }},
    {"accumulation", nullptr,
     [] {
       Square(), glAccum(GL_LOAD, 0.5f), glClear(GL_COLOR_BUFFER_BIT), glRotatef(40, 0, 0, 1), Ring(GL_POLYGON);
       // A component of 0.4 in the square and 0.6 in the ring gives 0.2 + 0.3 = 0.5, then 0.75,
       // then 0.65, and is returned as 0.78.
       glAccum(GL_ACCUM, 0.5f), glAccum(GL_MULT, 1.5f), glAccum(GL_ADD, -0.1f), glAccum(GL_RETURN, 1.2f);
     }},
    {"cleared accumulation", nullptr,
     [] {
       glClearAccum(0.5f, 0.1f, 0.2f, 0.3f), glClear(GL_ACCUM_BUFFER_BIT), Ring(GL_POLYGON);
       glAccum(GL_ACCUM, 0.5f), glAccum(GL_RETURN, 1);
     }},
    {"line texture", nullptr,
     [] {
       // Waves makes 16 rows, of which the one-dimensional image reads the first.
       glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, Waves(16, 1, 3).data());
       Filter(GL_TEXTURE_1D), Square(0.9f, -0.5f, 1.5f);
     }},
    {"points and lines for faces", nullptr,
     [] {
       glPolygonMode(GL_FRONT, GL_POINT), glPolygonMode(GL_BACK, GL_LINE), glPointSize(5), glLineWidth(2);
       // The half turn shows the back of the second ring, so it comes out as lines where the first
       // gave points.
       Ring(GL_QUADS), glRotatef(180, 0, 1, 0), glScalef(0.6f, 0.6f, 1), Ring(GL_TRIANGLE_FAN, 7);
     },
     12, nullptr, true},
    {"separate specular over a sphere map", nullptr,
     [] {
       Image(), Filter(GL_TEXTURE_2D), glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
       for (const GLenum coordinate : {GL_S, GL_T}) glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
       Enable({GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T});
       // The separate highlight is added after texturing, so the texture does not tint it.
       glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR), LitSphere();
     }},
    {"secondary colour", nullptr,
     [] {
       Enable({GL_COLOR_SUM, GL_FOG});
       glFogi(GL_FOG_COORDINATE_SOURCE, GL_FOG_COORDINATE), glFogi(GL_FOG_MODE, GL_LINEAR);
       GL_PROC(SecondaryColor3f)(0.1f, 0.5f, 0.2f);
       glBegin(GL_TRIANGLES);
       for (int i = 0; i < 3; ++i) {
         // Under the default range of 0 to 1 the corners keep all, half and none of their colour.
         GL_PROC(FogCoordf)(i * 0.5f);
         glColor3f(0.6f * i, 0.2f, 0.4f);
         glVertex2f(std::cos(2.1f * i), std::sin(2.1f * i));
       }
       glEnd();
     }},
    {"evaluated surface", nullptr,
     [] {
       float points[4][4][3], colors[2][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 0, 1}}};
       for (int row = 0; row < 4; ++row) {
         for (int column = 0; column < 4; ++column) {
           const bool inner = (row == 1 || row == 2) && (column == 1 || column == 2);
           float* point = points[row][column];
           point[0] = -0.9f + 0.6f * column, point[1] = -0.9f + 0.6f * row, point[2] = inner ? 0.8f : 0;
         }
       }
       // Strides count floats, 3 from column to column and 12 from row to row. Order 4 makes the
       // surface cubic, while the colours of order 2 run straight between the corners.
       glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 4, 0, 1, 12, 4, &points[0][0][0]);
       glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, 2, 0, 1, 8, 2, &colors[0][0][0]);
       Enable({GL_MAP2_VERTEX_3, GL_MAP2_COLOR_4}), glMapGrid2f(10, 0, 1, 8, 0, 1), glEvalMesh2(GL_FILL, 0, 10, 0, 8);
     }},
    {"client arrays",
     [] {
       static constexpr float kCorners[] = {-0.9f, -0.9f, 0.9f, -0.8f, -0.7f, 0.9f, 0.8f, 0.6f, 0, -0.2f};
       static constexpr uint8_t kColors[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 255, 0, 255};
       glVertexPointer(2, GL_FLOAT, 0, kCorners), glColorPointer(3, GL_UNSIGNED_BYTE, 0, kColors);
       for (const GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY}) glEnableClientState(array);
     },
     [] {
       glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
       // Element 4 is the fifth corner with its colour, which the strip of four leaves out.
       glTranslatef(0.1f, 0.1f, 0), glPointSize(6), glBegin(GL_POINTS), glArrayElement(4), glEnd();
     }},
    {"GLSL noise and a sampler",
     [] {
       Image(), Filter(GL_TEXTURE_2D);
       UseProgram(kPassVertex,
                  "uniform sampler2D image; uniform vec2 scale[2]; varying vec2 p; void main() { gl_FragColor = "
                  "texture2D(image, p * scale[1]) * (0.6 + noise1(p * 3.0)) + vec4(noise2(p * scale[0]), 0, 0); }");
       // UseProgram returns no name, so the program is asked for as the current one. Uniforms can
       // be set only once it is linked and in use.
       GLint program = 0;
       glGetIntegerv(GL_CURRENT_PROGRAM, &program);
       constexpr float kScales[] = {5, 4, 0.5f, 0.7f};
       GL_PROC(Uniform2fv)(GL_PROC(GetUniformLocation)(program, "scale"), 2, kScales);
     },
     [] { Square(); }},
    {"pixel buffer objects",
     [] {
       const std::vector<uint8_t> image = Waves(12, 1, 5);
       GL_PROC(BindBuffer)(GL_PIXEL_UNPACK_BUFFER, 1);
       // glBufferData copies the bytes, so the local vector may go out of scope.
       GL_PROC(BufferData)(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(image.size()), image.data(), GL_STATIC_DRAW);
     },
     [] {
       // With the unpack buffer bound, a null pointer is the offset 0 into it and not an image
       // without data.
       glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 12, 12, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
       Filter(GL_TEXTURE_2D), Square(0.9f, 0, 2);
       // Pixel rectangles are textured like other fragments, so texturing goes off first.
       glDisable(GL_TEXTURE_2D), glRasterPos2f(-0.5f, 0), glPixelZoom(3, 1);
       // The offset of 24 bytes skips six texels, half a row of the image. Rows of six are then
       // read back to back, so right and left halves of the image's rows alternate.
       glDrawPixels(6, 12, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(uintptr_t{24}));
     }},
    {"separate stencil faces and blend equations", nullptr,
     [] {
       Enable({GL_STENCIL_TEST, GL_BLEND});
       GL_PROC(StencilFuncSeparate)
       (GL_FRONT, GL_ALWAYS, 1, 0xFF), GL_PROC(StencilFuncSeparate)(GL_BACK, GL_ALWAYS, 2, 0xFF);
       GL_PROC(StencilOpSeparate)(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_REPLACE);
       // The fan faces the viewer and writes 1. The turn about y shows the square's back, which
       // writes 2, also where the two overlap.
       Ring(GL_TRIANGLE_FAN), glRotatef(180, 0, 1, 0), Square(0.5f), glLoadIdentity();
       glStencilFunc(GL_EQUAL, 2, 0xFF), glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
       // GL_MAX ignores the blend factors, so alpha becomes the larger of the two while the
       // colours add.
       GL_PROC(BlendEquationSeparate)(GL_FUNC_ADD, GL_MAX);
       GL_PROC(BlendFuncSeparate)(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
       glColor4f(0.5f, 0.3f, 0.1f, 1), glRectf(-1, -1, 1, 1);
     }},
    {"GLSL matrices of two shapes and arrays",
     [] {
       UseProgram(
           "#version 120\nuniform mat2x3 spread; varying vec3 c; void main() { gl_Position = ftransform();"
           "c = spread * gl_Vertex.xy + 0.5; }",
           "#version 120\nuniform float weights[3]; varying vec3 c; const float steps[3] = float[3](0.2, 0.5, 0.8);"
           "void main() { vec3 sum = vec3(0.0); for (int i = 0; i < 3; ++i) sum[i] = step(steps[i], c[i]) * weights[i];"
           "mat3x2 m = mat3x2(c, c); gl_FragColor = vec4(sum + vec3(m[1], 0.0) * 0.3, 1); }");
       GLint program = 0;
       glGetIntegerv(GL_CURRENT_PROGRAM, &program);
       // The matrix is given column by column, two columns of three. The vertex (0.5, 0) yields c
       // = (0.8, 0.4, 0.65), so only the first step passes. The second column of m is (c.z, c.x),
       // and the colour is (0.9 + 0.195, 0.24, 0) before clamping.
       constexpr float kSpread[] = {0.6f, -0.2f, 0.3f, 0.1f, 0.5f, -0.4f}, kWeights[] = {0.9f, 0.6f, 0.7f};
       GL_PROC(UniformMatrix2x3fv)(GL_PROC(GetUniformLocation)(program, "spread"), 1, GL_FALSE, kSpread);
       GL_PROC(Uniform1fv)(GL_PROC(GetUniformLocation)(program, "weights"), 3, kWeights);
     },
     [] { Ring(GL_POLYGON, 9); }},
    {"skinning through relatively addressed constants",
     [] {
       // Each vertex picks one of two matrices of four rows by its colour's alpha.
       LoadAssembly(GL_VERTEX_PROGRAM_ARB,
                    "!!ARBvp1.0 PARAM bones[8] = { program.local[0..7] }; ADDRESS a; TEMP i;"
                    "MUL i.x, vertex.color.w, 4; ARL a.x, i.x;"
                    "DP4 result.position.x, bones[a.x + 0], vertex.position;"
                    "DP4 result.position.y, bones[a.x + 1], vertex.position;"
                    "DP4 result.position.z, bones[a.x + 2], vertex.position;"
                    "DP4 result.position.w, bones[a.x + 3], vertex.position; MOV result.color, vertex.color; END");
       // Every row goes into one local parameter. An alpha of 0 addresses rows 0 to 3 and an alpha
       // of 1 rows 4 to 7; a larger one would read past the array.
       constexpr float kBones[8][4] = {{1, 0, 0, 0},           {0, 1, 0, 0},           {0, 0, 1, 0}, {0, 0, 0, 1},
                                       {0.8f, -0.5f, 0, 0.1f}, {0.5f, 0.8f, 0, -0.2f}, {0, 0, 1, 0}, {0, 0, 0, 1}};
       for (GLuint row = 0; row < 8; ++row)
         GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, row, kBones[row]);
     },
     [] {
       glBegin(GL_QUAD_STRIP);
       for (int i = 0; i < 10; ++i) {
         const float x = -0.8f + 0.18f * (i / 2), y = i % 2 ? 0.3f : -0.3f;
         glColor4f(i % 2, 0.5f, 1 - 0.1f * i, x > 0 ? 1.0f : 0.0f);
         glVertex2f(x, y);
       }
       glEnd();
     }},
    {"blended triangles cut by the near and the far plane", nullptr,
     [] {
       glMatrixMode(GL_PROJECTION);
       glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 3);
       glMatrixMode(GL_MODELVIEW);
       Square(0.3f);
       Enable({GL_BLEND});
       glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
       // Both triangles cross both planes; the first has its corners 0.2, 4.5 and 2 before the
       // eye, with the planes at 1 and 3. Clipping has to interpolate colour and alpha at the
       // cuts, and under blending a pixel drawn twice where a clipped shape is split would show.
       glBegin(GL_TRIANGLES);
       glColor4f(1, 0.2f, 0.1f, 0.9f), glVertex3f(-0.4f, -0.5f, -0.2f);
       glColor4f(0.1f, 1, 0.3f, 0.3f), glVertex3f(0.9f, -0.2f, -4.5f);
       glColor4f(0.2f, 0.3f, 1, 0.6f), glVertex3f(-0.5f, 0.6f, -2);
       glColor4f(1, 1, 0.2f, 0.7f), glVertex3f(0.2f, 0.4f, -0.5f);
       glColor4f(0.9f, 0.1f, 0.8f, 0.4f), glVertex3f(-1.5f, -1.2f, -3.5f);
       glColor4f(0.3f, 0.9f, 0.9f, 0.8f), glVertex3f(1.2f, -0.8f, -1.5f);
       glEnd();
     }},
    {"edge flags in line and point modes", nullptr,
     [] {
       glPolygonMode(GL_FRONT, GL_LINE), glPolygonMode(GL_BACK, GL_POINT), glPointSize(3), glLineWidth(2);
       for (const float turn : {1.0f, -1.0f}) {
         glBegin(GL_POLYGON);
         for (int i = 0; i < 6; ++i) {
           // A negative turn lists the corners clockwise, so the left polygon shows its back and
           // is drawn as points, the right one as lines.
           const float angle = turn * 2 * kPi * i / 6;
           // Corners 1 and 4 lack the flag: as lines the edges that start there are missing, as
           // points the corners themselves.
           glEdgeFlag(i % 3 != 1);
           glColor3f(1 - i / 6.0f, 0.5f + turn * 0.3f, i / 6.0f);
           glVertex2f(turn * 0.4f + 0.45f * std::cos(angle), 0.45f * std::sin(angle));
         }
         glEnd();
       }
     },
     3, nullptr, true},
    {"GLSL into two draw buffers",
     [] {
       for (GLuint texture = 1; texture <= 2; ++texture) {
         glBindTexture(GL_TEXTURE_2D, texture);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         Filter(GL_TEXTURE_2D, GL_NEAREST);
       }
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
       for (GLuint texture = 1; texture <= 2; ++texture) GL_PROC(FramebufferTexture2DEXT)
       (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + texture - 1, GL_TEXTURE_2D, texture, 0);
       constexpr GLenum kBuffers[] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT};
       GL_PROC(DrawBuffers)(2, kBuffers);
       glClear(GL_COLOR_BUFFER_BIT);
       UseProgram(kPassVertex,
                  "varying vec2 p; void main() { gl_FragData[0] = vec4(1, 0, 0, 1); gl_FragData[1] = vec4(p * 0.5 + "
                  "0.5, gl_Color.b, 1); }");
       Ring(GL_POLYGON, 12);
       // Back to the fixed pipeline for the square. Texture 2 is still bound from the loop above,
       // so what shows is the second output; the plain red of the first would reveal a mix-up.
       GL_PROC(UseProgram)(0);
       GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
     },
     [] { Square(1); }},
    {"scissored and masked clears", nullptr,
     [] {
       Enable({GL_DEPTH_TEST}), Ring(GL_POLYGON, 12);
       Enable({GL_SCISSOR_TEST}), glScissor(5, 7, 41, 37), glClearColor(0.2f, 0.6f, 0.9f, 1);
       // The rectangle at the end has depth 0.5, so it fails wherever 0.25 is stored here.
       glClear(GL_COLOR_BUFFER_BIT), glScissor(13, 3, 30, 51), glClearDepth(0.25), glClear(GL_DEPTH_BUFFER_BIT);
       glScissor(1, 21, 57, 19), glClearStencil(5), glClear(GL_STENCIL_BUFFER_BIT);
       // Only the two masked bits are written, so right of column 32 a 5 turns into 0x0D and a 0
       // into 0x0C. The value 5 that the last test excludes is left in columns 1 to 32.
       glStencilMask(0x0C), glScissor(33, 0, 31, 64), glClearStencil(0xFF), glClear(GL_STENCIL_BUFFER_BIT);
       glColorMask(1, 0, 1, 0), glScissor(30, 30, 33, 33), glClearColor(1, 1, 0, 1), glClear(GL_COLOR_BUFFER_BIT);
       glColorMask(1, 1, 1, 1), glDisable(GL_SCISSOR_TEST), Enable({GL_STENCIL_TEST});
       glStencilFunc(GL_NOTEQUAL, 5, 0xFF), glColor3f(0.9f, 0.3f, 0.1f), glRectf(-0.95f, -0.85f, 0.9f, 0.75f);
     }},
    {"the window copied onto itself and through a texture", nullptr,
     [] {
       // The raster position is pixel (8, 12), so the block of 56 by 48 overlaps its own source
       // and ends exactly at the window's right edge.
       Square(), Ring(GL_TRIANGLES, 6), glRasterPos2f(-0.75f, -0.625f), glCopyPixels(0, 0, 56, 48, GL_COLOR);
       glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 64, 64, 0);
       glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 3, 5, 10, 12, 40, 33);
       // At one texel to a pixel GL uses the magnifying filter, which Filter does not set.
       glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST), Filter(GL_TEXTURE_2D, GL_NEAREST);
       glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
       // A texel to a pixel, six pixels to the right and upside down.
       glBegin(GL_QUADS);
       for (const auto& [x, y] : {std::pair(0, 0), {1, 0}, {1, 1}, {0, 1}})
         glTexCoord2f(x * 58 / 64.0f, float(1 - y)), glVertex2f(x ? 1 : -1 + 12 / 64.0f, 2.0f * y - 1);
       glEnd();
     }},
};

}  // namespace

static_assert(std::size(kScenes) <= kMostScenes);

// The table is static, so the span and references to its scenes stay valid for the whole run.
// ScenePictures reckons its offsets from this size and order.
std::span<const Scene> Scenes() { return kScenes; }

// Needs a current context: without one glGetString returns null, and a scene that names an
// extension counts as not offered.
bool Offers(const Scene& scene) {
  if (!scene.extension) return true;
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions && std::string_view(extensions).find(scene.extension) != std::string_view::npos;
}

// Leaves no context current, so a caller that goes on drawing has to make its own current again. A
// scene that is not offered still yields the cleared picture, which keeps the number and size of
// the pictures the same.
SceneOutcome DrawScene(const Scene& scene, HDC dc, bool fromDisplayList) {
  const HGLRC own = wglCreateContext(dc);
  // An expectation and not an assertion, since googletest's fatal assertions work only in
  // functions that return void.
  EXPECT_TRUE(wglMakeCurrent(dc, own)) << scene.name;
  ClearTo({}, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (Offers(scene)) {
    if (scene.prepare) scene.prepare();
    // GL_COMPILE records without drawing, so the scene appears once, through glCallList. What
    // prepare set up, the render mode included, is in force by then.
    if (fromDisplayList) glNewList(1, GL_COMPILE);
    scene.draw();
    if (fromDisplayList) glEndList(), glCallList(1);
    if (scene.conclude) scene.conclude();
  }
  SceneOutcome outcome{.picture = ReadPicture(64, 64)};
  // Read after the picture, so an error raised while reading back is reported too, and before the
  // context that holds it is released.
  outcome.error = glGetError();
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(own);
  return outcome;
}

}  // namespace vek::test
