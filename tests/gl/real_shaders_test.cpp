// Shaders as applications write them, at versions 110 and 120, against pixels worked out here. Each one runs directly
// and from a display list, on two classes of GPU, which must not fall back to software, and on the software renderer.

#include <algorithm>
#include <cmath>

#include "renderer_test.h"

namespace vek::test {
namespace {

// Runs a table of GLSL programs and checks what they draw against colours worked out on the CPU. A
// row of kRows ties two shader sources to a draw function, which sets uniforms, textures and
// state, and to an expected function, which redoes the shader's arithmetic for pixel (x, y). Where
// a row has a table of constants, both functions read it, so they change together. The fixture
// gives a row a fresh context, links, draws directly or through a display list, and reads the
// pixels back. Many expected functions divide x and y by numbers that hold for a side of 16, so
// kSide cannot change alone.
constexpr int kSide = 16;
// No channel is 0 or 1, so a pixel that a discard, a clip plane or the alpha test leaves alone
// differs from both black and white.
constexpr Color kBackground = {0.25f, 0.25f, 0.25f, 0.25f};

using Vec3 = std::array<float, 3>;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector would divide by zero and give NaNs; the callers here pass vectors that have a
// length.
Vec3 Normalize(const Vec3& a) { return a * (1 / std::sqrt(Dot(a, a))); }
// The order of the operands sets the sign: Bumpy needs n x t, as in the shaders, and t x n would
// turn the bitangent round.
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Color Opaque(const Vec3& rgb) { return {rgb[0], rgb[1], rgb[2], 1}; }
// A fixed-point window stores channels from 0 to 1, so an expected value outside that range must
// be cut the same way before the comparison.
Color Clamped(Color c) {
  for (float& channel : c) channel = std::clamp(channel, 0.0f, 1.0f);
  return c;
}

/// The centre of pixel `i` in device coordinates.
float Ndc(int i) { return (static_cast<float>(i) + 0.5f) / (kSide / 2) - 1; }

// The lookup runs at once even while a display list is being compiled; the glUniform call that
// takes the location is what the list records. GL ignores location -1 without an error, so a
// misspelt name shows up as wrong pixels.
GLint Uniform(GLuint program, const char* name) { return GL_PROC(GetUniformLocation)(program, name); }

/// Generic attributes that a row binds before linking, at locations 1, 2 and so on.
constexpr int kMostAttributes = 2;

// One test case. The functions are plain pointers, so a lambda in the table must capture nothing.
struct Row {
  const char* name;
  const char* vertex;
  const char* fragment;
  /// Sets the uniforms and the state and draws; the program is in use and the window cleared to kBackground.
  void (*draw)(GLuint program);
  // Gives the colour of the pixel in column x and row y, with row 0 at the bottom as in GL.
  Color (*expected)(int x, int y);
  // Entry i is bound to location i + 1, and the first null ends the list. Location 0 stays free
  // because glVertex feeds it.
  std::array<const char*, kMostAttributes> attributes = {};
  // Two and a half steps of an 8-bit channel, for rounding in the renderer's arithmetic and in
  // storage.
  float tolerance = 2.5f / 255;
};

// The common vertex shader: `p` is the position on the window, from -1 to 1.
constexpr const char* kAcross = "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }";

// Fills the window when the vertex shader passes gl_Vertex through as the position. The
// rectangle's corners run counter-clockwise, so it is front-facing.
void Cover() { glRectf(-1, -1, 1, 1); }

/// A texture of 2 x 2 bytes on `unit`, picked by the nearest texel.
void Texture2x2(int unit, const uint8_t (&texels)[16]) {
  // Selects the unit before the bind, since both the binding and the image go to the active unit.
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
  // Units 0 and 1 take the names 1 and 2; the shadow map uses 9 and the parallax image 8, so no
  // two textures of a row share a name.
  glBindTexture(GL_TEXTURE_2D, unit + 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter reads mipmaps. With level 0 alone the texture would be incomplete
  // and could not be sampled, so this line is needed even where nothing shrinks.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Unit 0 is left active because the code that follows counts on it, for instance for the texture
  // coordinates and further binds.
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
}

// Several lights in a loop over an array of structures, where a disabled light is skipped.
struct LightValues {
  Vec3 position, color;
  bool on;
};
// The second light is off and bright green, so a shader that fails to skip it tints the centre.
// The fourth lies behind the surface at z = -1, where the cosine is negative and must be cut to 0.
constexpr LightValues kLights[] = {{{-1, -1, 1}, {1, 0.2f, 0}, true},
                                   {{0, 0, 0.5f}, {0, 1, 0}, false},
                                   {{1, 1, 0.5f}, {0, 0.5f, 1}, true},
                                   {{0, 0, -1}, {1, 1, 1}, true}};

void DrawLit(GLuint program) {
  for (int i = 0; i < 4; ++i) {
    const LightValues& light = kLights[i];
    // Members of a structure array have a location each, looked up by a full name such as
    // "lights[2].position".
    const std::string name = "lights[" + std::to_string(i) + "].";
    GL_PROC(Uniform3fv)(Uniform(program, (name + "position").c_str()), 1, light.position.data());
    GL_PROC(Uniform3fv)(Uniform(program, (name + "colour").c_str()), 1, light.color.data());
    // A bool uniform is set through the integer call; true arrives as 1.
    GL_PROC(Uniform1i)(Uniform(program, (name + "on").c_str()), light.on);
  }
  Cover();
}

// Repeats the shader's sum for the point (Ndc(x), Ndc(y), 0) with the normal (0, 0, 1), so the
// cosine is l.z / d. At pixel (15, 15) the third light gives l = (0.0625, 0.0625, 0.5) and d * d =
// 0.258, hence a factor of about 0.78: 0.39 of green and 0.78 of blue.
Color Lit(int x, int y) {
  Vec3 sum = {0.05f, 0.05f, 0.05f};
  for (const LightValues& light : kLights) {
    if (!light.on) continue;
    const Vec3 l = light.position - Vec3{Ndc(x), Ndc(y), 0};
    const float d = std::sqrt(Dot(l, l));
    sum = sum + light.color * (std::max(l[2] / d, 0.0f) / (1 + d * d));
  }
  return Clamped(Opaque(sum));
}

// Normal mapping: the light goes into the space of a tangent frame built from the attributes, under a modelview that
// turns the quad a quarter round.
constexpr uint8_t kNormals[16] = {128, 128, 255, 255, 218, 128, 218, 255, 128, 38, 218, 255, 60, 200, 200, 255};
// Already in eye space: the shader subtracts the transformed vertex from it and does not turn the
// light itself.
constexpr Vec3 kLightInEye = {0.3f, -0.2f, 0.6f};

// The sampler "normals" is not set, because a uniform starts at 0 after linking and the texture is
// on unit 0.
void DrawBumpy(GLuint program) {
  Texture2x2(0, kNormals);
  GL_PROC(Uniform3fv)(Uniform(program, "lightPosition"), 1, kLightInEye.data());
  // Modelview alone is changed, so the quad still covers the window, but its texture, normal and
  // tangent turn with it.
  glRotatef(90, 0, 0, 1);
  // The tangent is object +y at location 1, which the row binds. As a current value it holds for
  // the four vertices and so has to be set before them.
  GL_PROC(VertexAttrib3f)(1, 0, 1, 0);
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  // Texture coordinates 0..1 go with object positions -1..1, so a coordinate passes 0.5 where the
  // object position passes 0.
  for (const auto& [s, t] : {std::pair(0, 0), {1, 0}, {1, 1}, {0, 1}})
    glTexCoord2i(s, t), glVertex2i(2 * s - 1, 2 * t - 1);
  glEnd();
}

// Works back from the pixel to the object to find the texel, and forward from the object to the
// eye to find the frame. The frame is the same over the quad, which makes the light vector linear
// in position, so interpolating it loses nothing and it can be computed here per pixel.
Color Bumpy(int x, int y) {
  // The quarter turn takes the object's (u, v) to the eye's (-v, u).
  const auto turn = [](const Vec3& v) { return Vec3{-v[1], v[0], v[2]}; };
  // The object position undoes the turn. For pixel (0, 0) the eye has (-0.94, -0.94) and the
  // object (-0.94, 0.94), which picks texel 0 + 2 * 1 = 2.
  const Vec3 eye = {Ndc(x), Ndc(y), 0}, object = {eye[1], -eye[0], 0};
  // The tangent becomes (-1, 0, 0) in the eye and the bitangent (0, -1, 0).
  const Vec3 n = {0, 0, 1}, t = turn({0, 1, 0}), b = Cross(n, t);
  // Three dot products with the frame's vectors are the product with the transposed frame that
  // both vertex shaders form.
  const Vec3 l = kLightInEye - eye, inTangentSpace = {Dot(t, l), Dot(b, l), Dot(n, l)};
  const int texel = (object[0] > 0) + 2 * (object[1] > 0);
  Vec3 normal;
  for (int c = 0; c < 3; ++c) normal[c] = kNormals[texel * 4 + c] / 255.0f * 2 - 1;
  const float lit = std::max(Dot(Normalize(normal), Normalize(inTangentSpace)), 0.0f);
  return {lit, lit, lit, 1};
}

constexpr const char* kBumpyFragment =
    "uniform sampler2D normals; varying vec3 toLight; varying vec2 uv;"
    "void main() { vec3 n = normalize(texture2D(normals, uv).xyz * 2.0 - 1.0);"
    "  gl_FragColor = vec4(vec3(max(dot(n, normalize(toLight)), 0.0)), 1.0); }";

// Skinning: two bones of a uniform array for each vertex, picked by attributes that hold whole numbers.
struct SkinnedVertex {
  float x, y, bones[2], weight;
};
// With these weights and shifts the blended positions come out as whole pixels, five different
// ones, so each point sits on a pixel centre.
constexpr SkinnedVertex kSkinned[] = {
    {2, 3, {0, 1}, 1}, {5, 5, {1, 2}, 0.5f}, {8, 10, {2, 3}, 0.25f}, {12, 4, {3, 0}, 0.75f}, {1, 12, {2, 2}, 0.5f}};
/// Each bone moves by whole pixels.
constexpr float kBoneShifts[4][2] = {{0, 0}, {4, 0}, {0, -4}, {4, 8}};

void DrawSkinned(GLuint program) {
  float bones[4][16] = {};
  for (int i = 0; i < 4; ++i) {
    // Elements 0, 5, 10 and 15 are the diagonal, which makes an identity matrix.
    for (int d = 0; d < 4; ++d) bones[i][d * 5] = 1;
    // Elements 12 and 13 hold the translation, as GL stores matrices by columns. A shift in pixels
    // becomes device units by 2 / kSide: 4 pixels are 0.5.
    bones[i][12] = kBoneShifts[i][0] * 2 / kSide, bones[i][13] = kBoneShifts[i][1] * 2 / kSide;
  }
  GL_PROC(UniformMatrix4fv)(Uniform(program, "bones"), 4, GL_FALSE, &bones[0][0]);
  // Static, because the context keeps the pointer, with the array enabled, after this function
  // returns.
  static float positions[std::size(kSkinned)][2];
  for (size_t i = 0; i < std::size(kSkinned); ++i)
    positions[i][0] = Ndc(static_cast<int>(kSkinned[i].x)), positions[i][1] = Ndc(static_cast<int>(kSkinned[i].y));
  glVertexPointer(2, GL_FLOAT, 0, positions);
  glEnableClientState(GL_VERTEX_ARRAY);
  // Array pointers and enables are client state, which a display list does not record.
  // glDrawArrays reads the arrays while the list is compiled, so they must be in place before it
  // in both modes.
  for (GLuint location : {1, 2}) GL_PROC(EnableVertexAttribArray)(location);
  GL_PROC(VertexAttribPointer)(1, 2, GL_FLOAT, GL_FALSE, sizeof(SkinnedVertex), kSkinned[0].bones);
  GL_PROC(VertexAttribPointer)(2, 1, GL_FLOAT, GL_FALSE, sizeof(SkinnedVertex), &kSkinned[0].weight);
  glDrawArrays(GL_POINTS, 0, std::size(kSkinned));
}

// Finds the vertex whose blended position is this pixel. The second one starts at (5, 5) with
// bones 1 and 2 at half each: x = 5 + 0.5 * 4 = 7, y = 5 - 0.5 * 4 = 3, and the colour is (0.5,
// 2/3, 1/3).
Color Skinned(int x, int y) {
  for (const SkinnedVertex& v : kSkinned) {
    const auto first = static_cast<int>(v.bones[0]), second = static_cast<int>(v.bones[1]);
    const float w = v.weight;
    const float px = v.x + w * kBoneShifts[first][0] + (1 - w) * kBoneShifts[second][0];
    const float py = v.y + w * kBoneShifts[first][1] + (1 - w) * kBoneShifts[second][1];
    if (static_cast<int>(px) == x && static_cast<int>(py) == y) return {w, v.bones[1] / 3, v.bones[0] / 3, 1};
  }
  return kBackground;
}

// Percentage-closer filtering: nine comparisons in a nested loop, behind a discard on a texture's alpha.
constexpr int kShadowSide = 8;
// A pattern of steps 0 to 7 in which neighbouring texels differ, so a lookup that is off by one
// texel changes the result: (2, 1) gives 11 % 8 = 3, and (3, 1) gives 14 % 8 = 6.
int ShadowStep(int s, int t) { return (s * 3 + t * 5) % 8; }
// Only the second texel has alpha 0, so the lower right quarter of the window is discarded.
constexpr uint8_t kCutout[16] = {255, 40, 0, 255, 0, 0, 0, 0, 0, 200, 0, 255, 0, 120, 0, 255};

/// The shadow map, on unit 0 unless another is named.
void ShadowMap(int unit = 0) {
  GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
  // The half step puts the depths midway between eighths: step 3 is 0.4375 and step 4 is 0.5625,
  // with the reference 0.5 well clear of both.
  float depths[kShadowSide * kShadowSide];
  for (int i = 0; i < kShadowSide * kShadowSide; ++i)
    depths[i] = (static_cast<float>(ShadowStep(i % kShadowSide, i / kShadowSide)) + 0.5f) / 8;
  glBindTexture(GL_TEXTURE_2D, 9);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSide, kShadowSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               depths);
  // The comparison mode is what makes shadow2D return a test result instead of a depth. The
  // comparison function stays at its default, which passes when the reference is less than or
  // equal to the depth. Clamping to the edge matches the std::clamp calls in Shadowed.
  for (const auto& [name, value] : {std::pair(GL_TEXTURE_MIN_FILTER, GL_NEAREST),
                                    {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                    {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                    {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
                                    {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE}})
    glTexParameteri(GL_TEXTURE_2D, name, value);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
}

// The sampler "depths" keeps its initial value 0 and finds the shadow map on unit 0, so the cutout
// goes to unit 1.
void DrawShadowed(GLuint program) {
  ShadowMap();
  Texture2x2(1, kCutout);
  GL_PROC(Uniform1i)(Uniform(program, "cutout"), 1);
  Cover();
}

// Counts the passes among the 3 x 3 texels round the pixel's own. A pass means 0.5 <= (step + 0.5)
// / 8, which is true from step 4 on.
Color Shadowed(int x, int y) {
  const int texel = x / 8 + 2 * (y / 8);
  // Alpha bytes below 128 are those that the shader's test against 0.5 discards.
  if (kCutout[texel * 4 + 3] < 128) return kBackground;
  // Each texel of the shadow map covers 2 x 2 pixels, and the loop steps by a texel.
  int passes = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      passes += ShadowStep(std::clamp(x / 2 + dx, 0, kShadowSide - 1), std::clamp(y / 2 + dy, 0, kShadowSide - 1)) >= 4;
  return {static_cast<float>(passes) / 9, kCutout[texel * 4 + 1] / 255.0f, 0.5f, 1};
}

// Matrices of three columns of four, and two of three, in a vertex shader; `spread` is given by rows.
constexpr float kSpread[3][4] = {{0.2f, -0.1f, 0.3f, 0.4f}, {0.1f, 0.3f, -0.2f, 0.1f}, {-0.3f, 0.2f, 0.1f, 0.2f}};
// Two columns of three, uploaded as they stand.
constexpr float kPlane[2][3] = {{0.5f, -0.5f, 1}, {1, 0.5f, -0.25f}};

void DrawNonSquare(GLuint program) {
  // Takes the transpose of kSpread so that the upload by rows, with GL_TRUE, gives the shader the
  // same matrix as kSpread by columns. A driver that ignored the flag would scramble the elements.
  float rows[4][3];
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) rows[row][column] = kSpread[column][row];
  GL_PROC(UniformMatrix3x4fv)(Uniform(program, "spread"), 1, GL_TRUE, &rows[0][0]);
  GL_PROC(UniformMatrix2x3fv)(Uniform(program, "plane"), 1, GL_FALSE, &kPlane[0][0]);
  Cover();
}

// The varying is an affine function of the position, so evaluating the formula at the pixel centre
// equals interpolating between the vertices.
Color NonSquare(int x, int y) {
  const float px = Ndc(x), py = Ndc(y), w[4] = {px, py, 0.5f, 1};
  float q[3], a[4] = {}, r[3] = {};
  // q is plane * p, the sum of the two columns scaled by x and y.
  for (int i = 0; i < 3; ++i) q[i] = kPlane[0][i] * px + kPlane[1][i] * py;
  // a is spread * q, a vector of four; r is the row vector w times spread, one dot product for
  // each of the three columns.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) a[i] += kSpread[j][i] * q[j], r[j] += w[i] * kSpread[j][i];
  Color c;
  // The term 0.1 * (i + 1) * py is column 1 of the outer product of (0.1, 0.2, 0.3) with the
  // position, and kSpread[i][3] is column 3 of the transposed matrix.
  for (int i = 0; i < 3; ++i) c[i] = a[i] * 0.25f + r[i] * 0.2f + 0.1f * (i + 1) * py + kSpread[i][3] * 0.1f + 0.5f;
  c[3] = a[3] * 0.25f + 0.5f;
  return Clamped(c);
}

// Two-sided lighting in the fragment shader: the left half faces the viewer, the right half turns away.
void DrawTwoFaces(GLuint) {
  glBegin(GL_QUADS);
  // Both normals have length 1, so their z is the value of the dot product: 0.8 here, and 0.6 for
  // the right half once the shader has negated it.
  glNormal3f(0, 0.6f, 0.8f);
  for (const auto& [x, y] : {std::pair(-1, -1), {0, -1}, {0, 1}, {-1, 1}}) glVertex2i(x, y);
  glNormal3f(0, 0.8f, -0.6f);
  // These corners run clockwise, which makes the quad back-facing and gl_FrontFacing false; the
  // normal's sign does not decide that.
  for (const auto& [x, y] : {std::pair(0, -1), {0, 1}, {1, 1}, {1, -1}}) glVertex2i(x, y);
  glEnd();
}

// Red carries the cosine of a front face and green that of a back face, so a wrong facing swaps
// channels instead of merely changing the brightness.
Color TwoFaces(int x, int) { return x < kSide / 2 ? Color{0.8f, 0, 0.5f, 1} : Color{0, 0.6f, 0.5f, 1}; }

// Two user planes against a clip vertex that the shader moves: one plane given under another modelview, and a
// projection that makes the clip vertex differ from the position.
void DrawClipped(GLuint program) {
  // A plane (a, b, c, d) keeps points with ax + by + cz + dw >= 0: the first keeps x >= 0 and the
  // second y <= 0.5.
  const double kRight[] = {1, 0, 0, 0}, kBelow[] = {0, -1, 0, 0.5};
  // glClipPlane takes the plane into eye space with the modelview of that moment. Under this
  // translation x >= 0 becomes eye x >= 0.25, and later matrix changes leave it there.
  glTranslatef(0.25f, 0, 0);
  glClipPlane(GL_CLIP_PLANE0, kRight);
  glLoadIdentity();
  glClipPlane(GL_CLIP_PLANE4, kBelow);
  glEnable(GL_CLIP_PLANE0), glEnable(GL_CLIP_PLANE4);
  // This translation and the shader's shift of -0.5 cancel, so the eye's x equals the object's x.
  // If the shift were missed in the clip vertex, the edge would move by two pixels.
  glTranslatef(0.5f, 0, 0);
  glMatrixMode(GL_PROJECTION);
  glOrtho(-2, 2, -2, 2, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  GL_PROC(Uniform2f)(Uniform(program, "shift"), -0.5f, 0);
  glColor4f(1, 0.5f, 0.25f, 1);
  glRectf(-2, -2, 2, 2);
}

// The eye's x from 0.25 on and y up to 0.5 stay; the projection halves them.
Color Clipped(int x, int y) { return x >= 9 && y <= 9 ? Color{1, 0.5f, 0.25f, 1} : kBackground; }

// Round sprites of sizes from an attribute, textured by the point coordinate.
constexpr uint8_t kSpriteTexels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
// x and y are window coordinates of the centre, in pixels from the lower left corner. A whole
// number is therefore a corner between pixels, and a sprite of even size covers whole pixels.
struct Sprite {
  int x, y, size;
  Color color;
};
// The first sprite covers columns 4 to 11 of rows 4 to 11, the second columns 11 to 14 of rows 0
// to 3, so they do not overlap and their order does not matter.
constexpr Sprite kSprites[] = {{8, 8, 8, {1, 1, 1, 1}}, {13, 2, 4, {1, 0.5f, 0.5f, 1}}};

void DrawSprites(GLuint program) {
  Texture2x2(0, kSpriteTexels);
  GL_PROC(Uniform1i)(Uniform(program, "sprite"), 0);
  // Without the point size switch GL would use the fixed glPointSize and ignore gl_PointSize;
  // without point sprites gl_PointCoord would not run across the point.
  glEnable(GL_POINT_SPRITE), glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  glBegin(GL_POINTS);
  for (const Sprite& sprite : kSprites) {
    // The attribute and the colour come before glVertex, which is the call that emits the vertex
    // with the current values.
    GL_PROC(VertexAttrib1f)(1, static_cast<float>(sprite.size));
    glColor4fv(sprite.color.data());
    glVertex2f(static_cast<float>(sprite.x) * 2 / kSide - 1, static_cast<float>(sprite.y) * 2 / kSide - 1);
  }
  glEnd();
}

Color Sprites(int x, int y) {
  for (const Sprite& sprite : kSprites) {
    const float size = static_cast<float>(sprite.size), half = size / 2;
    const float s = (static_cast<float>(x) + 0.5f - (static_cast<float>(sprite.x) - half)) / size;
    // The point coordinate t starts at the top of the sprite and grows downwards, while y grows
    // upwards. Pixel (8, 8) of the first sprite has s = 0.5625 and t = 0.4375, which is texel 1,
    // green.
    const float t = (static_cast<float>(sprite.y) + half - (static_cast<float>(y) + 0.5f)) / size;
    if (s < 0 || s > 1 || t < 0 || t > 1) continue;
    // Outside the circle the shader discards. Returning without a look at the other sprite is
    // right because they do not overlap.
    if ((2 * s - 1) * (2 * s - 1) + (2 * t - 1) * (2 * t - 1) > 1) return kBackground;
    const int texel = (s > 0.5f) + 2 * (t > 0.5f);
    Color c;
    for (int i = 0; i < 4; ++i) c[i] = kSpriteTexels[texel * 4 + i] / 255.0f * sprite.color[i];
    return c;
  }
  return kBackground;
}

// A function that changes an array in place and fills a structure.
Color Extremes(int x, int y) {
  const float px = Ndc(x), py = Ndc(y);
  // The 0.03 keeps the first and third elements apart where x equals y, since pixel centres are
  // 0.125 apart. Without it the index found on the diagonal would hang on rounding.
  float v[4] = {px, -px, py + 0.03f, px * py}, low = 1e9f, high = -1e9f, lowAt = 0, highAt = 0;
  for (int i = 0; i < 4; ++i) {
    v[i] = v[i] * 0.5f + 0.25f;
    // The strict comparisons keep the first index of equal values, as in the shader.
    if (v[i] < low) low = v[i], lowAt = static_cast<float>(i);
    if (v[i] > high) high = v[i], highAt = static_cast<float>(i);
  }
  // Blue packs both indices into one channel: a lowest at 1 and a highest at 2 give (1 * 4 + 2) /
  // 15 = 0.4. Alpha is the last element after the loop has changed it, which shows that the inout
  // array was copied back.
  return Clamped({low, high, (lowAt * 4 + highAt) / 15, v[3]});
}

// Constant arrays, read at computed indices, and integer loops that leave the inner loop early.
constexpr Vec3 kPalette[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
constexpr int kLimits[3] = {3, 5, 7};

Color Searched(int x, int y) {
  // The shader gets the same cells from int((p + 1) * 4), which is (x + 0.5) / 2 rounded down.
  const int cx = x / 2, cy = y / 2;
  int found = 0, steps = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 8; ++j) {
      ++steps;
      // Leaves the inner loop alone, and after steps has been counted. With x = 6 and y = 15 the
      // three passes take 4, 3 and 2 steps and found ends at 4: palette entry 0, plus 9 / 64.
      if (j + i >= cx || j >= kLimits[i]) break;
      found += j;
    }
    // In the bottom two rows cy is 0, so the outer loop ends after its first pass.
    if (steps > cy * 3) break;
  }
  // GLSL 1.20 has no integer remainder, so the shader writes found - found / 4 * 4 for the same
  // value.
  return Clamped(Opaque(kPalette[found % 4] * 0.5f + Vec3{1, 1, 1} * (static_cast<float>(steps) / 64)));
}

// Fog from the coordinate that the vertex shader passes on, with the fog's own uniforms.
constexpr Color kFogColor = {0, 0, 1, 1}, kFogged = {1, 0.5f, 0, 1};

void DrawFogged(GLuint) {
  glFogfv(GL_FOG_COLOR, kFogColor.data());
  // The built-in gl_Fog.scale is derived from these as 1 / (end - start) = 0.25. The shader reads
  // the state without GL_FOG being enabled.
  glFogf(GL_FOG_START, 1), glFogf(GL_FOG_END, 5);
  glMatrixMode(GL_PROJECTION);
  glOrtho(-1, 1, -1, 1, 0, 10);
  glMatrixMode(GL_MODELVIEW);
  glColor4fv(kFogged.data());
  glBegin(GL_QUADS);
  // Depth runs from -1 at the left edge to -5 at the right, inside the near and far distances of 0
  // and 10. The projection is orthographic, so the fog coordinate is linear across the window.
  for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}}) glVertex3i(x, y, x < 0 ? -1 : -5);
  glEnd();
}

// The distance is 3 + 2 * Ndc(x), and (5 - distance) / 4 comes to (1 - Ndc(x)) / 2: nearly the
// surface colour on the left and nearly the fog colour on the right.
Color Fogged(int x, int) {
  // The distance runs from 1 to 5 across the window.
  const float f = (1 - Ndc(x)) / 2;
  Color c;
  for (int i = 0; i < 4; ++i) c[i] = kFogColor[i] + (kFogged[i] - kFogColor[i]) * f;
  return c;
}

// A second pass through ftransform() meets every depth of a first pass of fixed function exactly.
void Tilted() {
  // A flat grid from -40 to 40 in cells of 10, one strip for each row. Both passes must issue the
  // same vertices in the same order, since equal depths rest on equal input as well as on the same
  // transform.
  constexpr int kCells = 8;
  constexpr float kHalf = 40;
  for (int row = 0; row < kCells; ++row) {
    glBegin(GL_TRIANGLE_STRIP);
    for (int column = 0; column <= kCells; ++column)
      for (const int r : {row + 1, row})
        glVertex2f(-kHalf + 2 * kHalf * column / kCells, -kHalf + 2 * kHalf * static_cast<float>(r) / kCells);
    glEnd();
  }
}

void DrawTwoPasses(GLuint program) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  // The tilt brings the upper edge behind the eye: at y = 40 the rotation adds about 17 to a depth
  // of -5. Some triangles are therefore cut by the near plane, and those too must match in both
  // passes.
  glTranslatef(0, 0, -5), glRotatef(25, 1, 0, 0), glRotatef(15, 0, 1, 0);
  glEnable(GL_DEPTH_TEST);
  // Program 0 brings back fixed function for the pass that writes the depths, in red.
  GL_PROC(UseProgram)(0);
  glColor3f(1, 0, 0);
  Tilted();
  // From here a fragment must hit the stored depth exactly. A pixel where ftransform() differs in
  // the last bit stays red, and the row expects green throughout.
  glDepthFunc(GL_EQUAL);
  GL_PROC(UseProgram)(program);
  Tilted();
}

// The same two passes cut by a plane, which the second pass meets through its clip vertex: the polygons that the
// plane cuts must come out alike from both.
void DrawTwoClippedPasses(GLuint program) {
  // Set while the modelview is still the identity, so it is a plane in eye space, 2x + y >= 0.
  // Setting it after the transforms of DrawTwoPasses would tilt it with the grid.
  const double kPlane[] = {2, 1, 0, 0};
  glClipPlane(GL_CLIP_PLANE2, kPlane);
  glEnable(GL_CLIP_PLANE2);
  DrawTwoPasses(program);
}

// Every eye-space point on the plane is a positive multiple of (x, y, -1) in device coordinates.
Color TwoClippedPasses(int x, int y) { return 2 * Ndc(x) + Ndc(y) >= 0 ? kGreen : kBackground; }

// Fixed-function lighting rebuilt in a vertex shader over the built-in light state, for as many lights as a uniform
// says.
struct StateLight {
  Color position, ambient, diffuse;
};
// A w of 0 makes a light directional. The third light is set but lies beyond kLightsUsed; a loop
// that ran too far would add red.
constexpr StateLight kStateLights[] = {{{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}},
                                       {{1, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 1}, {0, 0.5f, 1, 1}},
                                       {{0, 0, 1, 0}, {0.2f, 0, 0, 1}, {1, 0, 0, 1}}};
constexpr Color kMaterialAmbient = {0.5f, 0.5f, 0.5f, 1}, kMaterialDiffuse = {0.8f, 0.6f, 0.4f, 1},
                kMaterialEmission = {0.05f, 0, 0, 0}, kModelAmbient = {0.1f, 0.1f, 0.1f, 1};
constexpr int kLightsUsed = 2;
// The second normal is not of length 1, so the shader has to normalise it.
constexpr Vec3 kFaceNormals[2] = {{0, 0, 1}, {1, 0, 1}};

void DrawStateLit(GLuint program) {
  for (int i = 0; i < 3; ++i) {
    // GL transforms a light's position by the modelview current at this call; that is still the
    // identity, so the values reach the shader unchanged.
    glLightfv(GL_LIGHT0 + i, GL_POSITION, kStateLights[i].position.data());
    glLightfv(GL_LIGHT0 + i, GL_AMBIENT, kStateLights[i].ambient.data());
    glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, kStateLights[i].diffuse.data());
  }
  // The material and the model ambient feed gl_FrontLightModelProduct and gl_FrontLightProduct,
  // which GL derives as products. GL_LIGHTING is not needed for that.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kModelAmbient.data());
  glMaterialfv(GL_FRONT, GL_AMBIENT, kMaterialAmbient.data());
  glMaterialfv(GL_FRONT, GL_DIFFUSE, kMaterialDiffuse.data());
  glMaterialfv(GL_FRONT, GL_EMISSION, kMaterialEmission.data());
  GL_PROC(Uniform1i)(Uniform(program, "lightCount"), kLightsUsed);
  glBegin(GL_QUADS);
  for (int half = 0; half < 2; ++half) {
    glNormal3fv(kFaceNormals[half].data());
    // Adding half - 1 puts the first quad over the left half of the window and the second over the
    // right.
    for (const auto& [x, y] : {std::pair(0, -1), {1, -1}, {1, 1}, {0, 1}}) glVertex2i(x + half - 1, y);
  }
  glEnd();
}

// On the left the normal faces the first light and is at right angles to the second: red is 0.05 +
// 0.05 for the scene, 0.8 diffuse and 0.05 ambient, 0.95 in all; green comes to 0.7 and blue to
// 0.5.
Color StateLit(int x, int) {
  const Vec3 n = Normalize(kFaceNormals[x >= kSide / 2]);
  Color c;
  for (int i = 0; i < 3; ++i) {
    c[i] = kMaterialEmission[i] + kMaterialAmbient[i] * kModelAmbient[i];
    for (int l = 0; l < kLightsUsed; ++l) {
      const StateLight& light = kStateLights[l];
      const float facing = std::max(Dot(n, Normalize({light.position[0], light.position[1], light.position[2]})), 0.0f);
      c[i] += kMaterialAmbient[i] * light.ambient[i] + kMaterialDiffuse[i] * light.diffuse[i] * facing;
    }
  }
  c[3] = 1;
  return Clamped(c);
}

// Loops whose counts depend on the fragment, and a matrix column read and written at a computed index.
float MatrixElement(int column, int row) { return static_cast<float>(column * 4 + row + 1) / 20; }

/// Sets a mat4 uniform from its elements, and covers the window.
void CoverWithMatrix(GLuint program, const char* name, float (*element)(int column, int row)) {
  float m[16];
  // GL takes the elements by columns, hence i / 4 for the column and i % 4 for the row.
  for (int i = 0; i < 16; ++i) m[i] = element(i / 4, i % 4);
  GL_PROC(UniformMatrix4fv)(Uniform(program, name), 1, GL_FALSE, m);
  Cover();
}

void DrawCounted(GLuint program) { CoverWithMatrix(program, "m", MatrixElement); }

// Red comes from the uniform itself and green from the local copy, whose column at the computed
// index was overwritten with 0.5. Where both indices agree green is therefore 0.5, and elsewhere
// it is the original element.
Color Counted(int x, int y) {
  const int column = x / 4, other = y / 4;
  float v = (static_cast<float>(y) + 0.5f) / 8;
  int n = 0;
  while (v > 0.25f) v *= 0.5f, ++n;
  // The body runs before its test. For y = 15 the first loop halves 1.9375 three times to 0.242,
  // and this one adds 0.0625 three times and ends at about 0.43.
  do v += 0.0625f;
  while (v < 0.4f);
  return {MatrixElement(column, 0), other == column ? 0.5f : MatrixElement(other, 1), static_cast<float>(n) / 8, v};
}

// A function that returns from within two loops, over a uniform array read at a computed index.
constexpr float kGrid[6] = {-0.6f, 0.1f, -0.3f, 0.5f, 0.8f, 0.2f};

void DrawSearchedGrid(GLuint program) {
  // The uniform is an array of vec4 of which the shader reads x; the other components stay 0.
  float grid[6][4] = {};
  for (int i = 0; i < 6; ++i) grid[i][0] = kGrid[i];
  GL_PROC(Uniform4fv)(Uniform(program, "grid"), 6, &grid[0][0]);
  Cover();
}

// Gives the index of the first element above the limit, as the shader's two loops do with i * 3 +
// j. For a limit of 0.0625 it is 1, since -0.6 fails and 0.1 passes. The 7 appears from Ndc(14) =
// 0.8125 on, where even the largest element, 0.8, is too small.
float FirstAbove(float limit) {
  for (int i = 0; i < 6; ++i)
    if (kGrid[i] > limit) return static_cast<float>(i);
  return 7;
}

Color SearchedGrid(int x, int y) { return {FirstAbove(Ndc(x)) / 8, FirstAbove(Ndc(y)) / 8, 0.5f, 1}; }

// A uniform structure with array members, copied and changed, and structures compared whole.
constexpr Color kMaterialColors[2] = {{0.8f, 0.2f, 0.4f, 1}, {0.2f, 0.6f, 0.2f, 0.5f}};
constexpr float kMaterialWeights[2] = {0.5f, 0.75f};

void DrawMaterial(GLuint program) {
  // Two elements are written from one pointer, which relies on the colours lying end to end as
  // eight floats.
  GL_PROC(Uniform4fv)(Uniform(program, "material.colours[0]"), 2, kMaterialColors[0].data());
  GL_PROC(Uniform1fv)(Uniform(program, "material.weights[0]"), 2, kMaterialWeights);
  GL_PROC(Uniform2f)(Uniform(program, "reference.a"), 0.5f, -0.5f);
  GL_PROC(Uniform1f)(Uniform(program, "reference.b"), 1);
  Cover();
}

Color Material(int x, int y) {
  // The shader changes the weight in its local copy of the structure, on the right half of the
  // window.
  const float second = x >= kSide / 2 ? 0.25f : kMaterialWeights[1];
  Color c;
  for (int i = 0; i < 4; ++i) c[i] = kMaterialColors[0][i] * kMaterialWeights[0] + kMaterialColors[1][i] * second;
  // In the lower half the shader's own pair has b = 2 and differs from the reference, so red and
  // blue trade places. In the upper half the pairs are equal and the colour stays.
  if (y < kSide / 2) c = {c[2], c[1], c[0], c[3]};
  return Clamped(c);
}

// Samplers of an array handed to a function, over coordinates that a loop of the vertex shader writes.
constexpr uint8_t kLayerTexels[16] = {0, 0, 255, 255, 255, 255, 0, 255, 0, 128, 0, 255, 64, 64, 64, 0};

void DrawLayers(GLuint program) {
  Texture2x2(0, kSpriteTexels);
  Texture2x2(1, kLayerTexels);
  // One call sets both samplers of the array to their units.
  const GLint units[] = {0, 1};
  GL_PROC(Uniform1iv)(Uniform(program, "layers"), 2, units);
  Cover();
}

// The vertex shader scales the position by 0.25 for the first layer and 0.5 for the second, then
// adds 0.5. Both coordinates pass 0.5 at the middle of the window, so one texel index serves both
// layers.
Color Layers(int x, int y) {
  const int texel = (x >= kSide / 2) + 2 * (y >= kSide / 2);
  Color c;
  for (int i = 0; i < 4; ++i) c[i] = (kSpriteTexels[texel * 4 + i] + kLayerTexels[texel * 4 + i]) / 255.0f * 0.5f;
  return c;
}

// The relational functions of vectors, and writes through swizzles.
Color Related(int x, int y) {
  const int cx = x / 2, cy = y / 2;
  const bool low[2] = {cx < 3, cy < 5};
  return {static_cast<float>(low[0] || low[1]), (low[0] ? 0.25f : 0.5f) + (y >= kSide / 2 ? 0.25f : 0),
          static_cast<float>(low[0] && low[1]), cx == cy ? 1 : 0.5f};
}

// Products, quotients and constructors of matrices from matrices.
float Big(int column, int row) { return static_cast<float>(column * 4 + row + 1) / 40 - 0.2f; }

void DrawMatrices(GLuint program) { CoverWithMatrix(program, "big", Big); }

Color Matrices(int x, int y) {
  const float p[3] = {Ndc(x), Ndc(y), 1};
  float m[3][3], s[2][2];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[c][r] = 2 * Big(c, r) - (c == 1 && r < 2 ? p[r] : 0);
  // s is taken from the matrix before it is doubled and changed, so it comes straight from Big.
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) s[c][r] = Big(c, r) / 2;
  Color out;
  // The vector stands on the left of the product, so each component is a dot product with a
  // column.
  for (int j = 0; j < 3; ++j) out[j] = (p[0] * m[j][0] + p[1] * m[j][1] + p[2] * m[j][2]) * 0.25f + 0.5f;
  float w[2];
  // The last term is column 1 of the componentwise square of s, where a true matrix product would
  // give something else.
  for (int r = 0; r < 2; ++r) w[r] = s[0][r] * p[0] + s[1][r] * p[1] + s[1][r] * s[1][r];
  out[3] = w[0] + w[1] + 0.5f;
  return Clamped(out);
}

// Eight lights with highlights, in the fragment shader: a long program of many temporaries.
struct Highlight {
  Vec3 position, color;
};
// The lights stand on a circle of radius 1.5 at heights from 0.5 to 1.2. The bits of i choose the
// colour: 5 is 101 in binary, which gives red 1, green 0.2 and blue 1.
Highlight EightLights(int i) {
  const float angle = 0.8f * static_cast<float>(i);
  return {{1.5f * std::cos(angle), 1.5f * std::sin(angle), 0.5f + 0.1f * static_cast<float>(i)},
          {static_cast<float>(i & 1), (i >> 1 & 1) * 0.8f + 0.2f, (i >> 2 & 1) * 0.6f + 0.4f}};
}

void DrawHighlights(GLuint program) {
  for (int i = 0; i < 8; ++i) {
    const std::string name = "lights[" + std::to_string(i) + "].";
    GL_PROC(Uniform3fv)(Uniform(program, (name + "position").c_str()), 1, EightLights(i).position.data());
    GL_PROC(Uniform3fv)(Uniform(program, (name + "colour").c_str()), 1, EightLights(i).color.data());
  }
  // The exponent must stay equal to the 16 in Highlights.
  GL_PROC(Uniform1f)(Uniform(program, "shininess"), 16);
  Cover();
}

// Repeats the lighting per pixel with a normal that leans outwards from the centre and a fixed
// direction to the eye. The sum is clamped, since several highlights may add up to more than 1.
Color Highlights(int x, int y) {
  const Vec3 at = {Ndc(x), Ndc(y), 0}, n = Normalize({at[0] * 0.5f, at[1] * 0.5f, 1}), eye = {0, 0, 1};
  Vec3 sum = {};
  for (int i = 0; i < 8; ++i) {
    const Vec3 l = Normalize(EightLights(i).position - at), h = Normalize(l + eye);
    const float diffuse = std::max(Dot(n, l), 0.0f);
    // A light behind the surface gives no highlight, even where the half vector would still yield
    // a positive cosine.
    const float specular = diffuse > 0 ? std::pow(std::max(Dot(n, h), 0.0f), 16.0f) : 0;
    sum = sum + EightLights(i).color * (diffuse * 0.1f + specular * 0.15f);
  }
  return Clamped(Opaque(sum));
}

// Skinning by four weights over many bones, with the weights and indices read in a loop.
struct FourBoneVertex {
  float x, y, bones[4], weights[4];
};
constexpr FourBoneVertex kFourBones[] = {{6, 6, {0, 5, 13, 23}, {0.25f, 0.25f, 0.25f, 0.25f}},
                                         {3, 12, {22, 1, 7, 9}, {0.5f, 0.25f, 0.25f, 0}},
                                         {10, 4, {17, 17, 2, 11}, {0.75f, 0, 0, 0.25f}},
                                         {12, 11, {8, 3, 20, 15}, {0, 0.5f, 0.5f, 0}}};
constexpr int kManyBones = 24;
/// Bone k moves by whole pixels.
std::pair<float, float> ManyBoneShift(int k) {
  return {static_cast<float>((k % 3) * 4 - 4), static_cast<float>((k / 8) * 4 - 4)};
}

void DrawFourBones(GLuint program) {
  float bones[kManyBones][16] = {};
  for (int k = 0; k < kManyBones; ++k) {
    for (int d = 0; d < 4; ++d) bones[k][d * 5] = 1;
    bones[k][12] = ManyBoneShift(k).first * 2 / kSide, bones[k][13] = ManyBoneShift(k).second * 2 / kSide;
  }
  GL_PROC(UniformMatrix4fv)(Uniform(program, "skeleton"), kManyBones, GL_FALSE, &bones[0][0]);
  glBegin(GL_POINTS);
  for (const FourBoneVertex& v : kFourBones) {
    // Locations 1 and 2 follow the order of the row's attribute names, bones first.
    GL_PROC(VertexAttrib4fv)(1, v.bones);
    GL_PROC(VertexAttrib4fv)(2, v.weights);
    glVertex2f(Ndc(static_cast<int>(v.x)), Ndc(static_cast<int>(v.y)));
  }
  glEnd();
}

// The third vertex starts at (10, 4): bone 17 adds 0.75 * 4 to both, and bone 11, which moves by
// (4, 0), adds 0.25 * 4 to x, so the point lands on (14, 7). The sums are exact in floats, so the
// conversion to int does not slip to a neighbour.
Color FourBones(int x, int y) {
  for (const FourBoneVertex& v : kFourBones) {
    float px = v.x, py = v.y;
    for (int i = 0; i < 4; ++i) {
      const auto [dx, dy] = ManyBoneShift(static_cast<int>(v.bones[i]));
      px += v.weights[i] * dx, py += v.weights[i] * dy;
    }
    if (static_cast<int>(px) == x && static_cast<int>(py) == y) return {v.weights[0], v.weights[1], v.weights[2], 1};
  }
  return kBackground;
}

// A loop of many passes that the fragment leaves when its value has grown enough.
Color Grown(int x, int) {
  float v = Ndc(x) + 1.5f;
  int steps = 0;
  for (int i = 0; i < 48; ++i) {
    if (v > 40) break;
    v *= 1.07f;
    ++steps;
  }
  return {static_cast<float>(steps) / 48, 0.5f, 0, 1};
}

// A height map read by the vertex shader moves points up.
constexpr uint8_t kHeights[16] = {0, 0, 0, 255, 64, 0, 0, 255, 128, 0, 0, 255, 192, 0, 0, 255};
/// Points at pixel centres, each on a texel of the height map.
constexpr int kRaised[4][2] = {{2, 1}, {6, 3}, {10, 2}, {13, 5}};

void DrawRaised(GLuint program) {
  Texture2x2(0, kHeights);
  GL_PROC(Uniform1i)(Uniform(program, "heights"), 0);
  glBegin(GL_POINTS);
  for (int i = 0; i < 4; ++i)
    glTexCoord2f(0.25f + 0.5f * (i % 2), 0.25f + 0.5f * (i / 2)), glVertex2f(Ndc(kRaised[i][0]), Ndc(kRaised[i][1]));
  glEnd();
}

// A height of 64 / 255 lifts the second point by 2.008 pixels, from row 3 to row 5. The fractions
// of a pixel that the bytes leave over are small, so the points stay near a pixel centre.
Color Raised(int x, int y) {
  for (int i = 0; i < 4; ++i) {
    const float h = kHeights[i * 4] / 255.0f;
    // A height of 1 is half the window.
    if (x == kRaised[i][0] && y == static_cast<int>(static_cast<float>(kRaised[i][1]) + 0.5f + h * kSide / 2))
      return {h, 0.25f + 0.5f * (i % 2), 0.25f + 0.5f * static_cast<float>(i / 2), 1};
  }
  return kBackground;
}

// Boolean and integer uniforms, the booleans set from floats as GL allows.
void DrawFlagged(GLuint program) {
  // A float sets a boolean to false if it is 0 and to true otherwise.
  GL_PROC(Uniform2f)(Uniform(program, "flags"), 1, 0);
  GL_PROC(Uniform3i)(Uniform(program, "counts"), 3, 2, 7);
  GL_PROC(Uniform1f)(Uniform(program, "invert"), 0);
  Cover();
}

// Red is three passes of 0.125 plus 0.25 for the flag that is set. Green is 2 / 8 and blue (7 - 3)
// / 8. The second flag and the inversion are off; either would change the colour.
Color Flagged(int x, int) { return {0.375f + 0.25f, 0.25f, 0.5f, x >= kSide / 2 ? 1 : 0.5f}; }

// What a fragment shader gives still meets the alpha test and blending; fog is the shader's own business.
constexpr Color kTranslucent = {1, 0.5f, 0, 0};

void DrawTranslucent(GLuint) {
  glEnable(GL_ALPHA_TEST), glAlphaFunc(GL_GREATER, 0.3f);
  glEnable(GL_BLEND), glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Fog is enabled with a colour that would show at once, because a fragment shader replaces the
  // fixed-function fog stage.
  glEnable(GL_FOG), glFogfv(GL_FOG_COLOR, kBlue.data());
  Cover();
}

// Alpha is 0.28 at x = 4, which fails the test, and 0.34 at x = 5, which passes.
Color Translucent(int x, int) {
  const float a = (static_cast<float>(x) + 0.5f) / kSide;
  if (a <= 0.3f) return kBackground;
  Color c;
  for (int i = 0; i < 3; ++i) c[i] = kTranslucent[i] * a + kBackground[i] * (1 - a);
  // Blending treats alpha like the other channels, so the source alpha is multiplied by itself.
  c[3] = a * a + kBackground[3] * (1 - a);
  return c;
}

// Uniforms that both stages declare, each stage using other elements of an array, and a varying that goes unread.
constexpr float kSharedWeights[3] = {0.5f, 0.25f, 0.9f};

void DrawShared(GLuint program) {
  GL_PROC(Uniform2f)(Uniform(program, "offset"), 0.125f, -0.125f);
  GL_PROC(Uniform1fv)(Uniform(program, "weights"), 3, kSharedWeights);
  Cover();
}

// The varying is taken before the offset is added, so at pixel x it holds the value of the pixel
// to its left, Ndc(x) - 0.125. Red and green are the offset doubled plus 0.5.
Color Shared(int x, int y) {
  // The offset moves the quad a pixel right and a pixel down.
  if (x == 0 || y == kSide - 1) return kBackground;
  return {0.75f, 0.25f, kSharedWeights[0] + kSharedWeights[1] * (Ndc(x) - 0.125f), 1};
}

// Shadow mapping as applications do it: the texture matrix of the unit takes the vertex into the map, and the lookup
// divides by q.
void DrawProjectedShadow(GLuint program) {
  ShadowMap(1);
  GL_PROC(Uniform1i)(Uniform(program, "shadowMap"), 1);
  // The texture matrix belongs to the active unit, so unit 1 must be active while it is changed;
  // the shader reads gl_TextureMatrix[1].
  GL_PROC(ActiveTexture)(GL_TEXTURE1);
  glMatrixMode(GL_TEXTURE);
  // Scale applies first and the translation after it, which takes -1..1 to 0..1 once divided by q.
  glTranslatef(0.5f, 0.5f, 0.5f), glScalef(0.5f, 0.5f, 0.5f);
  glMatrixMode(GL_MODELVIEW);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
  // Every w is 2, and z runs with x.
  glBegin(GL_QUADS);
  for (const auto& [x, y] : {std::pair(-1, -1), {1, -1}, {1, 1}, {-1, 1}})
    glVertex4f(2.0f * x, 2.0f * y, 0.5f * 2 * x, 2);
  glEnd();
}

// The vertex (2x, 2y, x, 2) becomes (x + 1, y + 1, 0.5x + 1, 2), and dividing by q leaves a
// reference of 0.5 + 0.25x. That is an odd number of 64ths at pixel centres, while the stored
// depths are even ones, so the comparison never meets a tie.
Color ProjectedShadow(int x, int y) {
  const float r = 0.5f + 0.25f * Ndc(x);
  const float lit = r <= (static_cast<float>(ShadowStep(x / 2, y / 2)) + 0.5f) / 8 ? 1 : 0;
  return {lit, 0.5f * lit + 0.25f, 0, 1};
}

// Parallax: a height moves the coordinates of a blur of nine taps, each lookup depending on the first.
constexpr uint8_t kParallaxHeights[16] = {0, 0, 0, 255, 64, 0, 0, 255, 128, 0, 0, 255, 255, 0, 0, 255};
constexpr int kImageSide = 8;
// Neither the coordinates nor their sum can overflow a byte: 7 * 32 and 14 * 16 are both 224.
std::array<uint8_t, 4> ImageTexel(int s, int t) {
  return {static_cast<uint8_t>(s * 32), static_cast<uint8_t>(t * 32), static_cast<uint8_t>((s + t) * 16), 255};
}

void DrawParallax(GLuint program) {
  Texture2x2(0, kParallaxHeights);
  std::vector<uint8_t> image;
  for (int i = 0; i < kImageSide * kImageSide; ++i)
    for (const uint8_t channel : ImageTexel(i % kImageSide, i / kImageSide)) image.push_back(channel);
  GL_PROC(ActiveTexture)(GL_TEXTURE1);
  // Wrapping is left at the default, repeat, which Parallax copies with its remainders.
  glBindTexture(GL_TEXTURE_2D, 8);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kImageSide, kImageSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
  // The sampler "heights" keeps its initial unit 0, where Texture2x2 put the height map.
  GL_PROC(Uniform1i)(Uniform(program, "image"), 1);
  Cover();
}

// A height of 1 moves the lookup by 0.25 of the image, two of its eight texels: at x = 15 in the
// upper half, 7.75 + 2 = 9.75 wraps round to texel 1.
Color Parallax(int x, int y) {
  const float h = kParallaxHeights[(x / 8 + 2 * (y / 8)) * 4] / 255.0f;
  // The image repeats; each of its texels covers 2 x 2 pixels, and each tap steps by half a texel.
  const int s = static_cast<int>(std::floor((static_cast<float>(x) + 0.5f) / 2 + 2 * h)) % kImageSide;
  Color sum = {};
  for (int i = -4; i <= 4; ++i) {
    // The lowest taps fall below the image, and C++ remainders of negative numbers are negative,
    // so one image side is added first: y + i = -4 gives -2, and then texel 6.
    const int t = (static_cast<int>(std::floor((static_cast<float>(y + i) + 0.5f) / 2)) + kImageSide) % kImageSide;
    for (int c = 0; c < 4; ++c) sum[c] += ImageTexel(s, t)[c] / 255.0f / 9;
  }
  return sum;
}

// Version 110 has no transpose(). The mat3 constructor takes columns, so listing the x parts, then
// the y and the z parts, makes t, b and n the rows, and the product gives the three dot products
// with the light vector.
constexpr const char* kTangentFrame110 =
    "attribute vec3 tangent; uniform vec3 lightPosition; varying vec3 toLight; varying vec2 uv;"
    "void main() { gl_Position = ftransform(); uv = gl_MultiTexCoord0.xy;"
    "  vec3 n = normalize(gl_NormalMatrix * gl_Normal), t = normalize(gl_NormalMatrix * tangent), b = cross(n, t);"
    "  mat3 toTangent = mat3(t.x, b.x, n.x, t.y, b.y, n.y, t.z, b.z, n.z);"
    "  toLight = toTangent * (lightPosition - vec3(gl_ModelViewMatrix * gl_Vertex)); }";
// Version 120 builds the frame with t, b and n as columns and transposes it, so the result must
// equal that of the version by hand; both share Bumpy as their expectation.
constexpr const char* kTangentFrame120 =
    "#version 120\n"
    "attribute vec3 tangent; uniform vec3 lightPosition; varying vec3 toLight; varying vec2 uv;"
    "void main() { gl_Position = ftransform(); uv = gl_MultiTexCoord0.xy;"
    "  vec3 n = normalize(gl_NormalMatrix * gl_Normal), t = normalize(gl_NormalMatrix * tangent);"
    "  mat3 frame = mat3(t, cross(n, t), n);"
    "  toLight = transpose(frame) * (lightPosition - (gl_ModelViewMatrix * gl_Vertex).xyz); }";

// clang-format off
const Row kRows[] = {
    {"lights in a loop over a structure array", kAcross,
     "struct Light { vec3 position; vec3 colour; bool on; }; uniform Light lights[4]; varying vec2 p;"
     "void main() { vec3 sum = vec3(0.05);"
     "  for (int i = 0; i < 4; ++i) {"
     "    if (!lights[i].on) continue;"
     "    vec3 l = lights[i].position - vec3(p, 0.0); float d = length(l);"
     "    sum += lights[i].colour * max(dot(vec3(0.0, 0.0, 1.0), l / d), 0.0) / (1.0 + d * d);"
     "  }"
     "  gl_FragColor = vec4(sum, 1.0); }",
     DrawLit, Lit},
    {"normal mapping, transposed by hand", kTangentFrame110, kBumpyFragment, DrawBumpy, Bumpy, {"tangent"}},
    {"normal mapping, transposed", kTangentFrame120, kBumpyFragment, DrawBumpy, Bumpy, {"tangent"}},
    {"skinning", "attribute vec2 bone; attribute float weight; uniform mat4 bones[4];"
     "void main() { gl_Position = weight * (bones[int(bone.x)] * gl_Vertex)"
     "    + (1.0 - weight) * (bones[int(bone.y)] * gl_Vertex);"
     "  gl_FrontColor = vec4(weight, bone.y / 3.0, float(int(bone.x)) / 3.0, 1.0); }",
     "void main() { gl_FragColor = gl_Color; }", DrawSkinned, Skinned, {"bone", "weight"}},
    {"percentage-closer filtering behind a discard", kAcross,
     "uniform sampler2DShadow depths; uniform sampler2D cutout; varying vec2 p;"
     "void main() { vec2 uv = p * 0.5 + 0.5; vec4 texel = texture2D(cutout, uv);"
     "  if (texel.a < 0.5) discard;"
     "  float lit = 0.0;"
     "  for (int dy = -1; dy <= 1; ++dy)"
     "    for (int dx = -1; dx <= 1; ++dx)"
     "      lit += shadow2D(depths, vec3(uv + vec2(float(dx), float(dy)) * 0.125, 0.5)).r;"
     "  gl_FragColor = vec4(lit / 9.0, texel.g, 0.5, 1.0); }",
     DrawShadowed, Shadowed},
    {"matrices that are not square",
     "#version 120\nuniform mat3x4 spread; uniform mat2x3 plane; varying vec4 c;"
     "void main() { gl_Position = gl_Vertex; vec3 q = plane * gl_Vertex.xy; vec4 a = spread * q;"
     "  vec3 r = vec4(gl_Vertex.xy, 0.5, 1.0) * spread; mat2x3 o = outerProduct(vec3(0.1, 0.2, 0.3), gl_Vertex.xy);"
     "  mat4x3 back = transpose(spread);"
     "  c = vec4(a.xyz * 0.25 + r * 0.2 + o[1] + back[3] * 0.1, a.w * 0.25) + 0.5; }",
     "#version 120\nvarying vec4 c; void main() { gl_FragColor = c; }", DrawNonSquare, NonSquare},
    {"two-sided lighting by the facing", "varying vec3 n; void main() { gl_Position = gl_Vertex; n = gl_Normal; }",
     "varying vec3 n; void main() { vec3 facing = gl_FrontFacing ? n : -n;"
     "  float d = dot(normalize(facing), vec3(0.0, 0.0, 1.0));"
     "  gl_FragData[0] = gl_FrontFacing ? vec4(d, 0.0, 0.5, 1.0) : vec4(0.0, d, 0.5, 1.0); }",
     DrawTwoFaces, TwoFaces},
    {"a moved clip vertex and two planes",
     "uniform vec2 shift; void main() { vec4 v = gl_Vertex + vec4(shift, 0.0, 0.0);"
     "  gl_Position = gl_ModelViewProjectionMatrix * v; gl_ClipVertex = gl_ModelViewMatrix * v; gl_FrontColor = gl_Color; }",
     "void main() { gl_FragColor = gl_Color; }", DrawClipped, Clipped},
    {"round sprites", "#version 120\nattribute float size;"
     "void main() { gl_Position = gl_Vertex; gl_PointSize = size; gl_FrontColor = gl_Color; }",
     "#version 120\nuniform sampler2D sprite;"
     "void main() { vec2 d = gl_PointCoord * 2.0 - 1.0; if (dot(d, d) > 1.0) discard;"
     "  gl_FragColor = texture2D(sprite, gl_PointCoord) * gl_Color; }",
     DrawSprites, Sprites, {"size"}},
    {"an inout array and an out structure", "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nstruct Extremes { float low; float high; vec2 where; };"
     "void scan(inout float values[4], out Extremes e) {"
     "  e = Extremes(1e9, -1e9, vec2(0.0));"
     "  for (int i = 0; i < 4; ++i) {"
     "    values[i] = values[i] * 0.5 + 0.25;"
     "    if (values[i] < e.low) { e.low = values[i]; e.where.x = float(i); }"
     "    if (values[i] > e.high) { e.high = values[i]; e.where.y = float(i); }"
     "  }"
     "}"
     "varying vec2 p;"
     "void main() { float v[4] = float[4](p.x, -p.x, p.y + 0.03, p.x * p.y); Extremes e; scan(v, e);"
     "  gl_FragColor = vec4(e.low, e.high, (e.where.x * 4.0 + e.where.y) / 15.0, v[3]); }",
     [](GLuint) { Cover(); }, Extremes},
    {"constant arrays and a break from an inner loop", "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nconst vec3 palette[4] = vec3[4](vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 0));"
     "const int limits[3] = int[3](3, 5, 7); varying vec2 p;"
     "void main() { int cx = int((p.x + 1.0) * 4.0), cy = int((p.y + 1.0) * 4.0), found = 0, steps = 0;"
     "  for (int i = 0; i < 3; ++i) {"
     "    for (int j = 0; j < 8; ++j) { ++steps; if (j + i >= cx || j >= limits[i]) break; found += j; }"
     "    if (steps > cy * 3) break;"
     "  }"
     "  gl_FragColor = vec4(palette[found - found / 4 * 4] * 0.5 + float(steps) / 64.0, 1.0); }",
     [](GLuint) { Cover(); }, Searched},
    {"fog from the fog coordinate",
     "void main() { vec4 eye = gl_ModelViewMatrix * gl_Vertex; gl_Position = gl_ProjectionMatrix * eye;"
     "  gl_FogFragCoord = abs(eye.z); gl_FrontColor = gl_Color; }",
     "void main() { float f = clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0);"
     "  gl_FragColor = mix(gl_Fog.color, gl_Color, f); }",
     DrawFogged, Fogged},
    {"ftransform meets fixed function", "void main() { gl_Position = ftransform(); }",
     "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }", DrawTwoPasses, [](int, int) { return kGreen; }},
    {"lights of the built-in state in a vertex loop",
     "uniform int lightCount;"
     "void main() { gl_Position = gl_Vertex; vec3 n = normalize(gl_NormalMatrix * gl_Normal);"
     "  vec4 colour = gl_FrontLightModelProduct.sceneColor;"
     "  for (int i = 0; i < lightCount; ++i)"
     "    colour += gl_FrontLightProduct[i].ambient"
     "        + gl_FrontLightProduct[i].diffuse * max(dot(n, normalize(gl_LightSource[i].position.xyz)), 0.0);"
     "  gl_FrontColor = vec4(colour.rgb, 1.0); }",
     "void main() { gl_FragColor = gl_Color; }", DrawStateLit, StateLit},
    {"loops counted by the fragment and a matrix column at a computed index", kAcross,
     "uniform mat4 m; varying vec2 p;"
     "void main() { int column = int((p.x + 1.0) * 2.0); vec4 c = m[column]; mat4 local = m;"
     "  local[column] = vec4(0.5);"
     "  int n = 0; float v = p.y + 1.0;"
     "  while (v > 0.25) { v *= 0.5; ++n; }"
     "  do { v += 0.0625; } while (v < 0.4);"
     "  gl_FragColor = vec4(c.x, local[int((p.y + 1.0) * 2.0)].y, float(n) / 8.0, v); }",
     DrawCounted, Counted},
    {"a return from within two loops", kAcross,
     "uniform vec4 grid[6]; varying vec2 p;"
     "float firstAbove(float limit) {"
     "  for (int i = 0; i < 2; ++i)"
     "    for (int j = 0; j < 3; ++j)"
     "      if (grid[i * 3 + j].x > limit) return float(i * 3 + j);"
     "  return 7.0;"
     "}"
     "void main() { gl_FragColor = vec4(firstAbove(p.x) / 8.0, firstAbove(p.y) / 8.0, 0.5, 1.0); }",
     DrawSearchedGrid, SearchedGrid},
    {"a uniform structure of arrays, copied, and structures compared",
     "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nstruct Material { vec4 colours[2]; float weights[2]; }; struct Pair { vec2 a; float b; };"
     "uniform Material material; uniform Pair reference; varying vec2 p;"
     "void main() { Material m = material; if (p.x > 0.0) m.weights[1] = 0.25;"
     "  vec4 c = m.colours[0] * m.weights[0] + m.colours[1] * m.weights[1];"
     "  Pair here = Pair(vec2(0.5, -0.5), p.y > 0.0 ? 1.0 : 2.0);"
     "  gl_FragColor = here == reference ? c : c.bgra; }",
     DrawMaterial, Material},
    {"samplers of an array handed to a function",
     "void main() { gl_Position = gl_Vertex;"
     "  for (int i = 0; i < 2; ++i) gl_TexCoord[i] = gl_Vertex * (0.25 + 0.25 * float(i)) + 0.5; }",
     "uniform sampler2D layers[2];"
     "vec4 fetch(sampler2D s, vec2 uv, float scale) { return texture2D(s, uv) * scale; }"
     "void main() { gl_FragColor = fetch(layers[0], gl_TexCoord[0].xy, 0.5) + fetch(layers[1], gl_TexCoord[1].xy, 0.5); }",
     DrawLayers, Layers},
    {"relations of vectors and writes through swizzles",
     "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nvarying vec2 p;"
     "void main() { ivec2 cell = ivec2((p + 1.0) * 4.0); bvec2 low = lessThan(cell, ivec2(3, 5));"
     "  bvec4 both = bvec4(low, not(low)); vec4 c = vec4(0.0);"
     "  c.zx = vec2(float(all(low)), float(any(low)));"
     "  c.yw += vec2(both.z ? 0.5 : 0.25, equal(cell.xy, cell.yx).x ? 1.0 : 0.5);"
     "  c.y += float(greaterThanEqual(vec3(p, 0.0), vec3(0.0)).y) * 0.25;"
     "  gl_FragColor = c; }",
     [](GLuint) { Cover(); }, Related},
    {"matrices from matrices, multiplied and divided",
     "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nuniform mat4 big; varying vec2 p;"
     "void main() { mat3 m = mat3(big); mat2 s = mat2(m) / 2.0; m *= mat3(2.0); m[1] -= vec3(p, 0.0);"
     "  vec3 v = vec3(p, 1.0) * m; vec2 w = s * p + matrixCompMult(s, s)[1];"
     "  gl_FragColor = vec4(v * 0.25 + 0.5, w.x + w.y + 0.5); }",
     DrawMatrices, Matrices},
    {"eight lights with highlights", kAcross,
     "struct Light { vec3 position; vec3 colour; }; uniform Light lights[8]; uniform float shininess; varying vec2 p;"
     "void main() { vec3 n = normalize(vec3(p * 0.5, 1.0)), eye = vec3(0.0, 0.0, 1.0), colour = vec3(0.0);"
     "  for (int i = 0; i < 8; ++i) {"
     "    vec3 l = normalize(lights[i].position - vec3(p, 0.0)), h = normalize(l + eye);"
     "    float diffuse = max(dot(n, l), 0.0);"
     "    float specular = diffuse > 0.0 ? pow(max(dot(n, h), 0.0), shininess) : 0.0;"
     "    colour += lights[i].colour * (diffuse * 0.1 + specular * 0.15);"
     "  }"
     "  gl_FragColor = vec4(colour, 1.0); }",
     DrawHighlights, Highlights},
    {"four weights over many bones",
     "attribute vec4 bones; attribute vec4 weights; uniform mat4 skeleton[24];"
     "void main() { vec4 position = vec4(0.0);"
     "  for (int i = 0; i < 4; ++i) position += weights[i] * (skeleton[int(bones[i])] * gl_Vertex);"
     "  gl_Position = position; gl_FrontColor = vec4(weights.xyz, 1.0); }",
     "void main() { gl_FragColor = gl_Color; }", DrawFourBones, FourBones, {"bones", "weights"}},
    {"a loop of many passes left early", kAcross,
     "varying vec2 p;"
     "void main() { float v = p.x + 1.5; int steps = 0;"
     "  for (int i = 0; i < 48; ++i) { if (v > 40.0) break; v *= 1.07; ++steps; }"
     "  gl_FragColor = vec4(float(steps) / 48.0, 0.5, 0.0, 1.0); }",
     [](GLuint) { Cover(); }, Grown},
    {"a height map read by the vertex shader",
     "uniform sampler2D heights;"
     "void main() { vec4 v = gl_Vertex; float h = texture2DLod(heights, gl_MultiTexCoord0.xy, 0.0).r; v.y += h;"
     "  gl_Position = v; gl_FrontColor = vec4(h, gl_MultiTexCoord0.xy, 1.0); }",
     "void main() { gl_FragColor = gl_Color; }", DrawRaised, Raised},
    {"boolean and integer uniforms",
     "#version 120\n" "varying vec2 p; void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy; }",
     "#version 120\nuniform bvec2 flags; uniform ivec3 counts; uniform bool invert; varying vec2 p;"
     "void main() { float sum = 0.0; for (int i = 0; i < counts.x; ++i) sum += 0.125;"
     "  vec3 c = vec3(sum, float(counts.y) / 8.0, float(counts.z - counts.x) / 8.0);"
     "  if (flags.x) c.r += 0.25; if (flags.y) c.g += 0.5; if (invert) c = 1.0 - c;"
     "  gl_FragColor = vec4(c, p.x > 0.0 ? 1.0 : 0.5); }",
     DrawFlagged, Flagged},
    {"alpha test and blending after the shader", kAcross,
     "varying vec2 p; void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, p.x * 0.5 + 0.5); }", DrawTranslucent,
     Translucent},
    {"uniforms that both stages declare",
     "uniform vec2 offset; uniform float weights[3]; varying vec2 p; varying vec4 unread;"
     "void main() { gl_Position = gl_Vertex + vec4(offset, 0.0, 0.0); p = gl_Vertex.xy; unread = vec4(weights[2]); }",
     "uniform vec2 offset; uniform float weights[3]; varying vec2 p;"
     "void main() { gl_FragColor = vec4(offset * 2.0 + 0.5, weights[0] + weights[1] * p.x, 1.0); }",
     DrawShared, Shared},
    {"a projected shadow map through the texture matrix",
     "void main() { gl_Position = gl_Vertex; gl_TexCoord[1] = gl_TextureMatrix[1] * gl_Vertex; }",
     "uniform sampler2DShadow shadowMap;"
     "void main() { float lit = shadow2DProj(shadowMap, gl_TexCoord[1]).r;"
     "  gl_FragColor = vec4(lit, 0.5 * lit + 0.25, 0.0, 1.0); }",
     DrawProjectedShadow, ProjectedShadow},
    {"parallax ahead of a blur", kAcross,
     "uniform sampler2D heights, image; varying vec2 p;"
     "void main() { vec2 uv = p * 0.5 + 0.5; vec2 shifted = uv + vec2(texture2D(heights, uv).r * 0.25, 0.0);"
     "  vec4 sum = vec4(0.0);"
     "  for (int i = -4; i <= 4; ++i) sum += texture2D(image, shifted + vec2(0.0, float(i) * 0.0625));"
     "  gl_FragColor = sum / 9.0; }",
     DrawParallax, Parallax},
    {"ftransform and a clip vertex meet fixed function cut by a plane",
     "void main() { gl_Position = ftransform(); gl_ClipVertex = gl_ModelViewMatrix * gl_Vertex; }",
     "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }", DrawTwoClippedPasses, TwoClippedPasses},
};
// clang-format on

class RealShaders : public GlTest, public testing::WithParamInterface<Renderer> {
 protected:
  // Sets the options in the constructor because googletest runs it before SetUp. A renderer that
  // is not a GPU gets one more setting added to its own.
  RealShaders() {
    options.adapter = GetParam().adapter;
    options.width = options.height = kSide;
    options.privateSettings = std::string(kLogFallbacks) + GetParam().settings;
    if (!GetParam().isGpu) options.privateSettings += "<pickSoftwareICD>1</pickSoftwareICD>";
  }

  bool fellBack() const { return FellBack(root); }

  /// Draws a row in a context of its own, so that no state passes from one row to the next; from a display list that
  /// holds the uniforms and the state as well, if asked.
  Picture draw(const Row& row, bool fromList) {
    // A new context starts with identity matrices, default state and no textures, which the draw
    // functions rely on when they multiply matrices without loading them first.
    const HGLRC own = wglCreateContext(dc);
    EXPECT_TRUE(wglMakeCurrent(dc, own));
    ClearTo(kBackground, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GLuint program = GL_PROC(CreateProgram)();
    // Attribute locations take effect at the next link, so the binding has to come before
    // LinkShaders.
    for (size_t i = 0; i < row.attributes.size() && row.attributes[i]; ++i)
      GL_PROC(BindAttribLocation)(program, static_cast<GLuint>(i + 1), row.attributes[i]);
    const auto linked = LinkShaders(program, row.vertex, row.fragment);
    // An EXPECT rather than an ASSERT, as googletest allows the latter only in functions that
    // return nothing. After a failed link the picture stays empty, and the caller checks for that.
    EXPECT_TRUE(linked);
    Picture picture;
    if (linked) {
      // Uses the program before the list is opened, so the list itself holds just what the row's
      // function issues.
      GL_PROC(UseProgram)(program);
      // GL_COMPILE records without drawing, so the pixels come from glCallList alone.
      if (fromList) glNewList(1, GL_COMPILE);
      row.draw(program);
      if (fromList) glEndList(), glCallList(1);
      // Reads while this context is still current, before it is switched away and deleted.
      picture = ReadPicture(kSide, kSide);
    }
    // Errors belong to a context, so they have to be asked for before the switch.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    // Makes the fixture's context current again first, so that the one being deleted is not in
    // use.
    wglMakeCurrent(dc, context);
    wglDeleteContext(own);
    return picture;
  }
};

TEST_P(RealShaders, DrawWhatTheirAuthorsMeant) {
  // Called for its effect, with the result dropped; the rows are judged by the calls after their
  // own draws.
  fellBack();
  for (const Row& row : kRows) {
    for (const bool fromList : {false, true}) {
      // Puts the row's name and the mode on failures within this scope, since one test goes
      // through the whole table.
      SCOPED_TRACE(fromList ? std::string(row.name) + " from a display list" : row.name);
      const Picture picture = draw(row, fromList);
      // An empty picture means that the link failed, which draw has reported already.
      if (!picture.bytes.empty()) {
        EXPECT_TRUE(Shows(picture, row.expected, row.tolerance));
      }
      // A software renderer is not asked about fallbacks, as it draws in software to begin with.
      if (GetParam().isGpu) {
        EXPECT_FALSE(fellBack());
      }
    }
  }
}

// The two instantiations run the same test over two lists of renderers; their prefixes keep the
// test names apart.
INSTANTIATE_TEST_SUITE_P(Glsl, RealShaders, testing::ValuesIn(kRenderers), RendererName);
INSTANTIATE_TEST_SUITE_P(Processor, RealShaders, testing::ValuesIn(kProcessorVertices), RendererName);

}  // namespace
}  // namespace vek::test
