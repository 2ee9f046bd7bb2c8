// Shader text to pixels through the compiler and the GPU model, on every class of Yolt chip.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer_test.h"

namespace vek::test {
namespace {

// Window width and height in pixels. Pixel i is sampled at (i + 0.5) / 16, so column 3 has x =
// 0.21875. Several program texts hold 16.0 or 0.0625 as literals for the same size, so a change
// here has to be made in them too.
constexpr int kSize = 16;
// The clear colour, and so what a discarded or clipped pixel is expected to show. All four
// channels are 0.25, alpha included, so a killed fragment differs from one that writes black.
constexpr Color kBackground = {0.25f, 0.25f, 0.25f, 0.25f};

/// `p` runs from 0 to 1 across the window.
struct Case {
  // Printed when an expectation fails; it plays no part in the drawing.
  const char* name;
  // May be null, as may `fragment`, when the programs are already loaded: expectPicture reads only
  // the name and the formula.
  const char* vertex;
  const char* fragment;
  // Gets the pixel centre as fractions of the window, from the lower left. A plain function
  // pointer, so a formula cannot capture and takes its constants from file scope. It may be null
  // only where expectPicture is not called.
  Color (*expected)(float x, float y);
};

float Fraction(float v) { return v - std::floor(v); }

/// The 4 x 4 texture on unit 0; its smaller levels are all green and all blue.
Color Texel(float s, float t) { return {std::floor(4 * Fraction(s)) / 3, std::floor(4 * Fraction(t)) / 3, 0, 1}; }

/// `k[i]` of the GLSL programs, and the local parameters of the assembly programs.
constexpr Color kTable[4] = {{1, 0, 0.5f, 1}, {0, 1, 0.25f, 0}, {0.5f, 0.5f, 1, 0.75f}, {0.125f, 0.75f, 0, 0.5f}};

// Goes in front of both stages' texts. The #version directive has to come first and needs its own
// line end. `image` is not set by any test, so it keeps the initial value 0 and reads the texture
// of unit 0.
constexpr const char* kGlslHead =
    "#version 120\nvarying vec2 p; varying vec4 v; uniform vec4 k[4]; uniform int three; uniform sampler2D image;"
    "uniform samplerCube cube;\n";
// The vertices of glRectf(-1, -1, 1, 1) pass straight through as clip coordinates, so the
// rectangle fills the window and `p` is 0 at its left and lower edges and 1 at the opposite ones.
constexpr const char* kPlainVertex = "void main() { gl_Position = gl_Vertex; p = gl_Vertex.xy * 0.5 + 0.5; }";
// For the cases whose work happens in the vertex stage: the pixels show `v` as interpolated, with
// nothing else computed per fragment.
constexpr const char* kShowVarying = "void main() { gl_FragColor = v; }";

// clang-format off
const Case kGlslCases[] = {
    {"functions of one value", kPlainVertex,
     "void main() { gl_FragColor = vec4(sin(9.0 * p.x) * 0.5 + 0.5, pow(p.x, 2.5), atan(p.y, p.x) / 2.0, inversesqrt(1.0 + p.y)); }",
     [](float x, float y) { return Color{std::sin(9 * x) / 2 + 0.5f, std::pow(x, 2.5f), std::atan2(y, x) / 2, 1 / std::sqrt(1 + y)}; }},
    {"vectors and matrices", kPlainVertex,
     "void main() { vec3 n = normalize(vec3(p, 1)); mat2 m = mat2(k[0].xz, k[3].xy);"
     "  gl_FragColor = vec4(m * p * 0.5, cross(n, vec3(0, 1, 0)).z, smoothstep(0.2, 0.8, p.y)); }",
     [](float x, float y) {
       // smoothstep(0.2, 0.8, y) written out: first the clamped position between the edges, then
       // the cubic below. At y = 0.5, t is 0.5 and so is the result.
       const float t = std::clamp((y - 0.2f) / 0.6f, 0.0f, 1.0f);
       // mat2 takes its arguments as columns, here (1, 0.5) and (0.125, 0.75), so m * p is (x + y
       // / 8, x / 2 + 0.75 y). The z of the cross product with (0, 1, 0) is just n.x, the third
       // channel.
       return Color{(x + y / 8) / 2, (x / 2 + 0.75f * y) / 2, x / std::sqrt(x * x + y * y + 1), t * t * (3 - 2 * t)};
     }},
    {"loops that part within a quad", kPlainVertex,
     "void main() { int n = int(p.x * 16.0); float sum = 0.0;"
     "  for (int i = 0; i < n; ++i) { if (i == three) continue; if (float(i) > p.y * 16.0) break; sum += 0.0625; }"
     "  if (n == 5) discard; gl_FragColor = vec4(sum, n / three, 0, 1) * vec4(1, 0.2, 1, 1); }",
     [](float x, float y) {
       // `n` is the column. The break comes at the first i above 16 y = row + 0.5, so rounds 0 to
       // row pass it. In column 8 and row 5, passes is min(8, 6) = 6.
       const int n = static_cast<int>(16 * x), passes = std::min(n, static_cast<int>(16 * y) + 1);
       // Round 3 is skipped by the `continue`, so one is taken off once more than three rounds
       // pass: 6 becomes 5, a red of 5 / 16. n / 3 stays an integer division, as in the shader.
       // Column 5 is discarded, while its neighbour in the quad is not.
       return n == 5 ? kBackground : Color{static_cast<float>(passes - (passes > 3)) / 16, static_cast<float>(n / 3) / 5, 0, 1};
     }},
    {"early returns", kPlainVertex,
     "float first(float limit) { for (int i = 0; i < 4; ++i) { if (k[i].y > limit) return k[i].z; } return 0.875; }"
     "void main() { gl_FragColor = vec4(first(p.x * 1.25)); if (p.y < 0.44) return; gl_FragColor.g = 1.0; }",
     [](float x, float y) {
       // The y values of `k` are 0, 1, 0.5 and 0.75. The limit is above 0, so k[0] is passed over,
       // and k[1] answers with its z of 0.25 until the limit reaches 1. After that no entry is
       // larger and the function falls through to 0.875.
       const float found = 1.25f * x < 1 ? 0.25f : 0.875f;
       // Below 0.44 main returns before green is overwritten, so green still holds the found
       // value. The threshold lies between the pixel centres 6.5 / 16 and 7.5 / 16, so rounding
       // cannot move a row across it.
       return Color{found, y < 0.44f ? found : 1, found, found};
     }},
    {"indexed arrays", kPlainVertex,
     "void main() { vec4 a[4]; for (int i = 0; i < 4; ++i) a[i] = k[three - i];"
     "  a[int(p.y * 4.0)].r = 0.375; gl_FragColor = a[int(p.x * 4.0)]; }",
     [](float x, float y) {
       // The array is filled backwards from `k`, so element int(4 x) holds k[3 - int(4 x)]: the
       // leftmost quarter shows k[3].
       Color color = kTable[3 - static_cast<int>(4 * x)];
       // The shader writes the element chosen by y and reads the one chosen by x, so the new red
       // shows only in the four blocks on the diagonal, where both indices agree.
       if (static_cast<int>(4 * x) == static_cast<int>(4 * y)) color[0] = 0.375f;
       return color;
     }},
    {"a dependent read in a branch", kPlainVertex,
     "void main() { vec4 c = texture2D(image, p); if (p.x > 0.44) c = texture2D(image, c.gr * 0.25 + 0.4, -8.0); gl_FragColor = c; }",
     [](float x, float y) {
       // The first read, which is also the final colour where the branch is not taken.
       const Color c = Texel(x, y);
       // The second coordinate comes from the first texel with red and green swapped. A component
       // of 0, 1/3, 2/3 or 1 becomes 0.4, 0.483, 0.567 or 0.65, well inside a texel. The shader's
       // bias of -8 keeps that read on level 0, though the coordinate jumps between pixels.
       return x > 0.44f ? Texel(c[1] / 4 + 0.4f, c[0] / 4 + 0.4f) : c;
     }},
    {"levels and derivatives behind a branch and a discard", kPlainVertex,
     "void main() { vec2 q = p * 8.0; float a = 0.0; if (p.x > 0.44) a = 0.5; if (p.y < 0.06) discard;"
     "  gl_FragColor = vec4(dFdx(q.x + 0.0 * a), texture2D(image, q).g, dFdy(q.y) / 2.0, a); }",
     [](float x, float y) { return y < 0.06f ? kBackground : Color{0.5f, 1, 0.25f, x > 0.44f ? 0.5f : 0}; }},
    {"projected and cube lookups", kPlainVertex,
     "void main() { gl_FragColor = vec4(texture2DProj(image, vec3(p, 1) * 3.0).rg,"
     "  textureCube(cube, vec3(p * 4.0 - 2.0, -1.01)).r, 1); }",
     [](float x, float y) {
       // The lookup direction is (s, t, -1.01). s and t take the values -1.875 to 1.875 in steps
       // of 0.25, so none of them equals 1.01 in size and the choice between z and the other axes
       // is clear.
       const float s = 4 * x - 2, t = 4 * y - 2, major = std::max(std::fabs(s), std::fabs(t));
       // Faces are numbered in GL's order: +x, -x, +y, -y, +z, -z. The z part is negative, so the
       // middle shows face 5; elsewhere the larger of s and t picks the axis and its sign picks
       // the face. For s = -1.875 and t = 0.125 that is face 1.
       const int face = major < 1.01f ? 5 : std::fabs(s) > std::fabs(t) ? s < 0 : 2 + (t < 0);
       // Where s and t tie beyond the middle, the direction points at a cube edge and either face
       // is a fair answer. The NaN makes expectPicture accept whatever red is there.
       const bool onEdge = major > 1.01f && std::fabs(s) == std::fabs(t);
       return Color{Texel(x, y)[0], Texel(x, y)[1], onEdge ? NAN : static_cast<float>(face) / 5, 1};
     }},
    {"the window position and the face", kPlainVertex,
     "void main() { gl_FragColor = vec4(gl_FragCoord.xy / 16.0, gl_FragCoord.z, gl_FrontFacing); }",
     [](float x, float y) { return Color{x, y, 0.5f, 1}; }},
    {"a loop that leaves in its first round", kPlainVertex,
     "void main() { vec2 q = p;"
     "  for (int i = 0; i < 1; i++) { q = mod(mod(mat2(k[0].xy, vec2(4.0, 2.0)) * vec2(i), 16.0) * q, 16.0); break; }"
     "  if (q.x == 0.0) q.y = 0.5; gl_FragColor = vec4(q, p); }",
     [](float x, float y) { return Color{0, 0.5f, x, y}; }},
    {"loops and indexing in a vertex",
     "void main() { gl_Position = gl_Vertex; v = k[int(gl_Vertex.x + 1.0)];"
     "  for (int i = 0; i < three; ++i) v.w = v.w * 0.5 + 0.125; }",
     kShowVarying,
     [](float x, float) { return Color{1 - x / 2, x / 2, 0.5f + x / 2, (1 - x / 4) / 8 + 0.21875f}; }},
};

const Case kAssemblyCases[] = {
    {"relative parameters and lighting",
     "!!ARBvp1.0\n ADDRESS a; PARAM k[4] = {program.local[0..3]}; TEMP t; MOV result.position, vertex.position;"
     "ARL a.x, vertex.position.x; MOV result.color, k[a.x + 1]; MAD result.texcoord[0], vertex.position, 0.5, 0.5; END",
     "!!ARBfp1.0\n TEMP t; SWZ t, fragment.texcoord[0], x, y, 0, 1; MUL t.w, t.w, 3; LIT t, t;"
     "MOV result.color.rg, fragment.color; MOV result.color.ba, t.xxyz; END",
     [](float x, float y) { return Color{1 - x / 2, x / 2, x, y * y * y}; }},
    {"a kill and a lookup",
     "!!ARBvp1.0\n MOV result.position, vertex.position; MAD result.texcoord[2], vertex.position, 0.5, 0.5; END",
     "!!ARBfp1.0\n TEMP t; SUB t, fragment.texcoord[2], {0.19, 0.31, 0, 0}; KIL t; TEX t, fragment.texcoord[2].yxzw, texture[0], 2D;"
     "LRP_SAT result.color, 0.5, t, program.local[2]; END",
     [](float x, float y) {
       // The program swizzles the coordinate to .yxzw, so the texture appears with its axes
       // swapped.
       const Color c = Texel(y, x);
       // KIL discards when a component is negative. The thresholds 0.19 and 0.31 lie between pixel
       // centres, so columns 0 to 2 and rows 0 to 4 are lost. The rest is half the texel plus half
       // of k[2]: alpha is 0.5 + 0.375 = 0.875.
       return x < 0.19f || y < 0.31f ? kBackground : Color{c[0] / 2 + 0.25f, c[1] / 2 + 0.25f, 0.5f, 0.875f};
     }},
};

/// A fragment program runs one instruction on `v`, which varies across the window, and the local parameters; it starts
/// from `t` = k[3], and shows t * 0.25 + 0.5.
struct InstructionCase {
  // Pasted between other instructions, so it carries no final semicolon. It may hold several
  // instructions and may use `u` as a spare register, but its result has to end up in `t`.
  const char* code;
  // Gives `t` itself, before the scaling to 0.25 t + 0.5. The test applies that to the returned
  // value, so the formulas can go below 0 and above 1.
  Color (*expected)(const Color& v);
};

// What `t` holds before the tested instruction. A component left out of the write mask has to come
// through unchanged, so the masked cases expect this value there.
constexpr Color kPrior = kTable[3];
/// What a case gives where its fragment is killed.
constexpr Color kKilled = {-9, -9, -9, -9};

// Applies `f` to the four components separately. The parameter type also picks the float overload
// when std::floor is passed.
Color Each(const Color& v, float (*f)(float)) { return {f(v[0]), f(v[1]), f(v[2]), f(v[3])}; }
Color All(float value) { return {value, value, value, value}; }
float Saturate(float value) { return std::clamp(value, 0.0f, 1.0f); }
float Truth(bool value) { return value ? 1.0f : 0.0f; }

// Lets the formulas index the table under the name that the program text gives to its parameters.
const auto& k = kTable;
const InstructionCase kFragmentInstructions[] = {
    {"ABS t, -v.wzyx", [](const Color& v) { return Color{std::fabs(v[3]), std::fabs(v[2]), std::fabs(v[1]), v[0]}; }},
    {"ADD_SAT t.xz, v, -k[2]", [](const Color& v) { return Color{Saturate(v[0] - 0.5f), kPrior[1], Saturate(v[2] - 1), kPrior[3]}; }},
    {"CMP t, v.zyzy, k[0], -k[2]", [](const Color& v) {
       // Each component takes k[0] where its selector is negative and -k[2] elsewhere. The swizzle
       // .zyzy makes v.z decide x and z, and v.y decide y and w.
       return Color{v[2] < 0 ? 1 : -0.5f, v[1] < 0 ? 0 : -0.5f, v[2] < 0 ? 0.5f : -1, v[1] < 0 ? 1 : -0.75f};
     }},
    {"COS t.yw, v.w", [](const Color& v) { return Color{kPrior[0], std::cos(v[3]), kPrior[2], std::cos(v[3])}; }},
    {"DP3 t, v, k[2].zyxw", [](const Color& v) { return All(v[0] + v[1] / 2 + v[2] / 2); }},
    {"DP4_SAT t, -v, -k[3].wzyx", [](const Color& v) { return All(Saturate(v[0] / 2 + 0.75f * v[2] + v[3] / 8)); }},
    {"DPH t, v.xyzz, k[1]", [](const Color& v) { return All(v[1] + v[2] / 4); }},
    {"DST t, v, v.wzyx", [](const Color& v) { return Color{1, v[1] * v[2], v[2], v[0]}; }},
    {"EX2 t, -v.y", [](const Color& v) { return All(std::exp2(-v[1])); }},
    {"FLR t, v.wzyx", [](const Color& v) { return Each({v[3], v[2], v[1], v[0]}, std::floor); }},
    {"FRC t, -v", [](const Color& v) { return Each(v, [](float c) { return -c - std::floor(-c); }); }},
    {"LG2 t, v.w", [](const Color& v) { return All(std::log2(v[3])); }},
    {"LIT t, v", [](const Color& v) { return Color{1, v[0], v[1] > 0 ? std::pow(v[1], v[3]) : 0, 1}; }},
    {"LRP t, v.x, k[0], k[1]", [](const Color& v) {
       Color t;
       // The first operand weights the second, and one minus it weights the third: v.x = 0.25
       // gives a quarter of k[0] and three quarters of k[1].
       for (int c = 0; c < 4; ++c) t[c] = v[0] * k[0][c] + (1 - v[0]) * k[1][c];
       return t;
     }},
    {"MAD t, v, k[2], -k[0].w", [](const Color& v) {
       // The scalar -k[0].w is -1 and is added to all four components; the factors are the
       // components of k[2].
       return Color{v[0] / 2 - 1, v[1] / 2 - 1, v[2] - 1, 0.75f * v[3] - 1};
     }},
    {"MAX t, v, -v.yxwz", [](const Color& v) {
       return Color{std::max(v[0], -v[1]), std::max(v[1], -v[0]), std::max(v[2], -v[3]), std::max(v[3], -v[2])};
     }},
    {"MIN t.xyw, v, k[2]", [](const Color& v) {
       // z is not in the write mask, so it keeps the prior value although the instruction has
       // operands for it.
       return Color{std::min(v[0], 0.5f), std::min(v[1], 0.5f), kPrior[2], std::min(v[3], 0.75f)};
     }},
    {"MOV_SAT t, v.wzyx", [](const Color& v) { return Each({v[3], v[2], v[1], v[0]}, Saturate); }},
    {"MUL t, v.xxyy, k[0]", [](const Color& v) { return Color{v[0], 0, v[1] / 2, v[1]}; }},
    {"POW t, v.x, v.w", [](const Color& v) { return All(std::pow(v[0], v[3])); }},
    {"RCP t, v.w", [](const Color& v) { return All(1 / v[3]); }},
    {"RSQ t, -v.w", [](const Color& v) { return All(1 / std::sqrt(v[3])); }},
    {"SCS t.xy, v.z", [](const Color& v) { return Color{std::cos(v[2]), std::sin(v[2]), kPrior[2], kPrior[3]}; }},
    {"SGE t, v, k[2]", [](const Color& v) {
       Color t;
       for (int c = 0; c < 4; ++c) t[c] = Truth(v[c] >= k[2][c]);
       return t;
     }},
    {"SIN_SAT t.z, -v.z", [](const Color& v) { return Color{kPrior[0], kPrior[1], Saturate(-std::sin(v[2])), kPrior[3]}; }},
    {"SLT t, v.yzwx, k[1]", [](const Color& v) { return Color{Truth(v[1] < 0), Truth(v[2] < 1), Truth(v[3] < 0.25f), Truth(v[0] < 0)}; }},
    {"SUB t, v, v.yzwx", [](const Color& v) { return Color{v[0] - v[1], v[1] - v[2], v[2] - v[3], v[3] - v[0]}; }},
    {"SWZ t, v, -y, 1, x, -0", [](const Color& v) { return Color{-v[1], 1, v[0], 0}; }},
    {"XPD t.xyz, v, k[2]", [](const Color& v) {
       // The cross product v x k[2] with k[2] = (0.5, 0.5, 1). Only xyz are written, so w stays as
       // it was.
       return Color{v[1] - v[2] / 2, v[2] / 2 - v[0], v[0] / 2 - v[1] / 2, kPrior[3]};
     }},
    {"KIL -v.yyyy", [](const Color& v) { return v[1] > 0 ? kKilled : kPrior; }},
    {"TEX t, v, texture[0], 2D", [](const Color& v) { return Texel(v[0], v[1]); }},
    {"MOV u, v; MOV u.w, k[2].w; TXP t.xyw, u, texture[0], 2D", [](const Color& v) {
       // TXP divides the coordinate by its w, which the case first sets to k[2].w = 0.75.
       const Color texel = Texel(v[0] / 0.75f, v[1] / 0.75f);
       // The mask .xyw leaves out z, so blue is the prior value and not the texel's.
       return Color{texel[0], texel[1], kPrior[2], texel[3]};
     }},
    {"MOV u, v; MOV u.w, 2.5; TXB t, u, texture[0], 2D", [](const Color&) { return kGreen; }},
};
// clang-format on

class CompiledShaders : public GlTest, public testing::WithParamInterface<const char*> {
 protected:
  // The options are filled in here and not in SetUp, so they are in place before GlTest::SetUp
  // runs. GetParam is already usable in a constructor.
  CompiledShaders() {
    options.adapter = GetParam();
    options.privateSettings = kLogFallbacks;
    // Square, which lets one kSize turn both pixel coordinates into fractions.
    options.width = options.height = kSize;
  }

  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure or a skip in the base SetUp only returns from that function, so it has to be
    // asked about here before any GL call is made.
    if (HasFatalFailure() || IsSkipped()) return;
    // Makes levels of 4, 2 and 1 texels; halving 1 gives 0 and ends the loop. The chain has to be
    // complete for the mipmapped filter below to sample the texture at all.
    for (int level = 0, size = 4; size > 0; ++level, size /= 2) {
      // Level 1 is green and level 2 is blue, so the colour tells which level was read. Level 0
      // starts out blue too and is overwritten in the next loop.
      std::vector<Color> texels(size * size, level == 1 ? kGreen : kBlue);
      // Runs for level 0 only. Texel i is in column i % 4 and row i / 4: i = 6 is column 2 of row
      // 1 and gets (2/3, 1/3, 0, 1). Thirds are exact in eight bits, as 85 / 255.
      for (int i = 0; i < 16 && level == 0; ++i)
        texels[i] = Texel(static_cast<float>(i % 4) / 4, static_cast<float>(i / 4) / 4);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_FLOAT, texels.data());
    }
    // Reads exactly one texel of one level, with no blending within or between levels, so the
    // formulas can name exact colours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Unit 1 stays the active one after SetUp. A test that changes textures has to select its unit
    // first, or it would alter the cube map here.
    GL_PROC(ActiveTexture)(GL_TEXTURE1);
    for (int face = 0; face < 6; ++face) {
      // The face number is coded in red as face / 5, which eight bits hold exactly in steps of 51.
      // The other channels are 0; the one case that uses the cube reads red alone.
      const Color texel = {static_cast<float>(face) / 5};
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_FLOAT, texel.data());
    }
    // Only level 0 exists, so a filter without mipmaps is needed: with GL's initial one the cube
    // map would be incomplete.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  /// Any value will do where the formula gives a NaN.
  void expectPicture(const Case& c) {
    // Clearing first makes sure that pixels which the program discards show kBackground and not
    // the previous case's picture.
    ClearTo(kBackground);
    // Covers every pixel once, and its depth of 0 lands in the middle of the depth range, where
    // the window position cases expect 0.5.
    glRectf(-1, -1, 1, 1);
    const Picture picture = readBuffer();
    EXPECT_TRUE(Shows(picture, [&](int x, int y) {
      // Evaluates the formula at the pixel centre, where the rasterizer samples: pixel 0 is at
      // 0.03125.
      Color color = c.expected((static_cast<float>(x) + 0.5f) / kSize, (static_cast<float>(y) + 0.5f) / kSize);
      // A NaN channel is replaced by what was drawn, so it matches whatever that is; the other
      // channels are still compared.
      for (int i = 0; i < 4; ++i) color[i] = std::isnan(color[i]) ? picture.at(x, y)[i] : color[i];
      return color;
    })) << c.name;
  }

  /// Links and uses a program of the two texts behind the common head; it must run on the GPU.
  GLuint useGlsl(const Case& c) {
    const GLuint program = GL_PROC(CreateProgram)();
    for (const GLenum stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
      const GLuint shader = GL_PROC(CreateShader)(stage);
      // ShaderSource joins the two strings in this order. With no lengths passed, each one has to
      // end in a null character.
      const char* texts[] = {kGlslHead, stage == GL_VERTEX_SHADER ? c.vertex : c.fragment};
      GL_PROC(ShaderSource)(shader, 2, texts, nullptr);
      GL_PROC(CompileShader)(shader);
      GL_PROC(AttachShader)(program, shader);
    }
    GL_PROC(LinkProgram)(program);
    // Starts as an empty string, so it can be searched and printed even if nothing is written to
    // it.
    char log[512] = "";
    GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
    // Comes before the error check on purpose: using a program that did not link raises
    // GL_INVALID_OPERATION, so the check below covers compiling and linking as well. The callers
    // also need the program in use, because glUniform acts on the current one.
    GL_PROC(UseProgram)(program);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name << ": " << log;
    EXPECT_EQ(std::string(log).find("software"), std::string::npos) << c.name << ": " << log;
    // The program is left in use and belongs to the caller, who sets its uniforms and may delete
    // it.
    return program;
  }

  // Loads both texts into the programs bound to their targets and leaves the targets enabled, so a
  // later call replaces the text. They take effect only while no GLSL program is in use.
  void useAssembly(const Case& c) {
    for (const GLenum target : {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}) {
      const std::string_view text = target == GL_VERTEX_PROGRAM_ARB ? c.vertex : c.fragment;
      // The length is passed explicitly, so the text needs no terminator.
      GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
      EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.name << ": " << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
      glEnable(target);
    }
  }
};

TEST_P(CompiledShaders, GlslProgramsDrawTheirFormulas) {
  for (const Case& c : kGlslCases) {
    const GLuint program = useGlsl(c);
    // Failed expectations do not stop a test, so this does. It sees failures of earlier pictures
    // too: after a wrong picture, the next program is still linked and then the test ends.
    if (HasFailure()) return;
    // The same three uniforms are set for all the cases. A name that a program does not use has
    // location -1, which glUniform ignores without an error. The 16 floats are read from kTable in
    // one go.
    GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k"), 4, kTable[0].data());
    GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "three"), 3);
    // The cube map was put on unit 1 in SetUp.
    GL_PROC(Uniform1i)(GL_PROC(GetUniformLocation)(program, "cube"), 1);
    expectPicture(c);
  }
}

TEST_P(CompiledShaders, AssemblyProgramsDrawTheirFormulas) {
  for (const Case& c : kAssemblyCases) {
    useAssembly(c);
    if (HasFailure()) return;
    for (GLuint i = 0; i < 4; ++i) {
      // Each program has local parameters of its own, so the vertex and the fragment program are
      // both given the table.
      GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, i, kTable[i].data());
      GL_PROC(ProgramLocalParameter4fvARB)(GL_FRAGMENT_PROGRAM_ARB, i, kTable[i].data());
    }
    expectPicture(c);
  }
}

// Draws twice with one program and different values each time, with no new link or load in
// between. Values baked in at the first draw would show up as a wrong second picture.
TEST_P(CompiledShaders, NewParametersChangeThePixelsOfACompiledProgram) {
  const Case glsl = {"uniforms", kPlainVertex, "void main() { gl_FragColor = k[1] * p.x + k[2].wzyx; }", nullptr};
  const Case assembly = {
      "parameters",
      "!!ARBvp1.0\n MOV result.position, vertex.position; MAD result.texcoord[0], vertex.position, 0.5, 0.5; END",
      "!!ARBfp1.0\n MAD result.color, fragment.texcoord[0].x, program.local[1], program.env[2]; END", nullptr};
  constexpr Color kScales[] = {{0.5f, 0.25f, 0, 0.125f}, {0, 0.5f, 0.375f, 0.25f}};
  constexpr Color kOffsets[] = {{0.25f, 0.5f, 0.125f, 0}, {0.5f, 0, 0.25f, 0.75f}};
  // Both programs compute scale * x + offset. In the first round, red at column 8 is 0.5 * 0.53125
  // + 0.25 = 0.515625. The constants keep every channel within 0 and 1, so clamping hides nothing.
  const auto expectScaledAndOffset = [&](const Color& scale, const Color& offset) {
    ClearTo(kBackground);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) {
      Color color;
      for (int i = 0; i < 4; ++i) color[i] = scale[i] * (static_cast<float>(x) + 0.5f) / kSize + offset[i];
      return color;
    }));
  };

  const GLuint program = useGlsl(glsl);
  for (int n = 0; n < 2; ++n) {
    // The shader reads k[2].wzyx, so the offset is handed over backwards and the swizzle puts it
    // right again.
    const Color reversed = {kOffsets[n][3], kOffsets[n][2], kOffsets[n][1], kOffsets[n][0]};
    // Sets single elements of the array by name, unlike the other tests, which upload it whole.
    GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k[1]"), 1, kScales[n].data());
    GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k[2]"), 1, reversed.data());
    expectScaledAndOffset(kScales[n], kOffsets[n]);
  }
  // A GLSL program in use takes precedence over the assembly programs, so it has to go before the
  // second half can show anything.
  GL_PROC(UseProgram)(0);

  useAssembly(assembly);
  for (int n = 0; n < 2; ++n) {
    GL_PROC(ProgramLocalParameter4fvARB)(GL_FRAGMENT_PROGRAM_ARB, 1, kScales[n].data());
    // The offset goes through the environment parameters, which all programs of the target share,
    // and the scale through the program's local ones, so both kinds are seen to change.
    GL_PROC(ProgramEnvParameter4fvARB)(GL_FRAGMENT_PROGRAM_ARB, 2, kOffsets[n].data());
    expectScaledAndOffset(kScales[n], kOffsets[n]);
  }
}

TEST_P(CompiledShaders, EveryFragmentInstructionComputesItsFormula) {
  // v = (x, 1.5 y - 0.5, 1.25 - 2 x, 2 y + 0.5), where x and y run from 0 to 1 across the window.
  const std::string_view vertex =
      "!!ARBvp1.0\n MOV result.position, vertex.position;"
      "MAD result.texcoord[0], vertex.position.xyxy, {0.5, 0.75, -1, 1}, {0.5, 0.25, 0.25, 1.5}; END";
  GL_PROC(ProgramStringARB)
  (GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(vertex.size()), vertex.data());
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  // Set once, before the loop: the values belong to the program object and are expected to stay
  // when each case loads a new text into it.
  for (GLuint i = 0; i < 4; ++i) GL_PROC(ProgramLocalParameter4fvARB)(GL_FRAGMENT_PROGRAM_ARB, i, kTable[i].data());

  for (const InstructionCase& c : kFragmentInstructions) {
    // Sets `t` to k[3], runs the case, then squeezes `t` into the visible range: -2 to 2 maps to 0
    // to 1, so 1 shows as 0.75.
    const std::string text = std::string(
                                 "!!ARBfp1.0\n ATTRIB v = fragment.texcoord[0]; PARAM k[4] = {program.local[0..3]};"
                                 "TEMP t, u; MOV t, k[3];") +
                             c.code + "; MAD result.color, t, 0.25, 0.5; END";
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
    // Stops the test at the first text that is not accepted, since the old program would otherwise
    // be drawn and compared.
    ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << c.code << ": " << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
    ClearTo(kBackground);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(Shows(readBuffer(), [&](int px, int py) {
      const float x = (static_cast<float>(px) + 0.5f) / kSize, y = (static_cast<float>(py) + 0.5f) / kSize;
      // Rebuilds `v` from the pixel with the same factors as the vertex program. Its w runs from
      // 0.5 to 2.5 and stays positive, so the cases may take its logarithm, reciprocal and root.
      const Color t = c.expected({x, 1.5f * y - 0.5f, 1.25f - 2 * x, 2 * y + 0.5f});
      // Has to come before the scaling, which would clamp the -9 of a killed fragment to 0 and
      // expect black instead of the background.
      if (t == kKilled) return kBackground;
      return Each(t, [](float value) { return Saturate(value / 4 + 0.5f); });
    })) << c.code;
  }
}

TEST_P(CompiledShaders, ThePositionCountsFromTheLowerLeftOfEveryTarget) {
  // A factor of 1 / 16 turns the window position into a fraction of the window: the lower left
  // pixel, at 0.5, gives 0.03125. z and w are shown as they are, 0.5 and 1 for the flat rectangle.
  const std::string_view text = "!!ARBfp1.0\n MUL result.color, fragment.position, {0.0625, 0.0625, 1, 1}; END";
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  const auto position = [](float x, float y) { return Color{x, y, 0.5f, 1}; };
  // The formula is not symmetric in y, so a picture counted from the top would fail. The same
  // formula is used for all three targets.
  expectPicture({"back buffer", nullptr, nullptr, position});

  // The name 1 is used without being generated first, which the EXT framebuffer functions allow;
  // binding it creates the object.
  GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, 1);
  GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, kSize, kSize);
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 1);
  expectPicture({"framebuffer object", nullptr, nullptr, position});

  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 0);
  // Drawing and reading are both moved to the front buffer, so the picture is read from where it
  // was drawn.
  glDrawBuffer(GL_FRONT);
  glReadBuffer(GL_FRONT);
  expectPicture({"front buffer", nullptr, nullptr, position});
}

TEST_P(CompiledShaders, AColorReachesItsTargetPastOneThatIsNotWritten) {
  GL_PROC(BindFramebufferEXT)(GL_FRAMEBUFFER_EXT, 1);
  // Attaches renderbuffer i + 1 as colour attachment i, all three of one size and format.
  for (GLuint i = 0; i < 3; ++i) {
    GL_PROC(BindRenderbufferEXT)(GL_RENDERBUFFER_EXT, i + 1);
    GL_PROC(RenderbufferStorageEXT)(GL_RENDERBUFFER_EXT, GL_RGBA8, kSize, kSize);
    GL_PROC(FramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_RENDERBUFFER_EXT, i + 1);
  }
  // Writes red to colour 0 and blue to colour 2 and leaves colour 1 unwritten.
  const std::string_view text =
      "!!ARBfp1.0\n OPTION ARB_draw_buffers; MOV result.color[0], {1, 0, 0, 1}; MOV result.color[2], {0, 0, 1, 1}; END";
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  // Only the last target is read. It has to be blue: red, or an untouched background, would mean
  // that the outputs were numbered by what is written and not by their index.
  glReadBuffer(GL_COLOR_ATTACHMENT2_EXT);
  // The middle place of the list holds a real target first and GL_NONE after that. In both rounds
  // colour 2 must still go to the third place.
  for (const GLenum second : {GL_COLOR_ATTACHMENT1_EXT, GL_NONE}) {
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0_EXT, second, GL_COLOR_ATTACHMENT2_EXT};
    GL_PROC(DrawBuffers)(3, buffers);
    expectPicture(
        {second ? "a target between" : "a gap between", nullptr, nullptr, [](float, float) { return kBlue; }});
  }
}

// Replaces the text of the target's current program and leaves the target enabled. A rejected text
// is reported but does not stop the test.
void LoadProgram(GLenum target, std::string_view text) {
  GL_PROC(ProgramStringARB)(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.data());
  EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << text << ": " << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  glEnable(target);
}

/// t[0] runs from (0, 0) to (1, 1) across the window with r = 0.5; the fog coordinate from 0 to 4.
constexpr std::string_view kPatchedVertex =
    "!!ARBvp1.0\n MOV result.position, vertex.position; MAD result.texcoord[0], vertex.position.xyxx, "
    "{0.5, 0.5, 0, 0}, {0.5, 0.5, 0.5, 1}; MAD result.fogcoord.x, vertex.position.x, 2, 2; END";

// The shadow comparison, with its fail value and depth mode, and the kind of fog are compiled into the program.
TEST_P(CompiledShaders, DepthComparisonsAndFogReachTheProgramsPixels) {
  LoadProgram(GL_VERTEX_PROGRAM_ARB, kPatchedVertex);
  // Units 0 and 1 hold the textures of SetUp, so the depth texture goes on the next one.
  GL_PROC(ActiveTexture)(GL_TEXTURE2);
  const float depths[] = {0.25f, 0.75f};
  // Two texels across: the left half of the window compares with 0.25 and the right half with
  // 0.75. The rectangle's r of 0.5 lies between them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  // A fail value other than 0 tells a failed comparison from a channel that the depth mode sets to
  // 0.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, 0.25f);
  LoadProgram(GL_FRAGMENT_PROGRAM_ARB,
              "!!ARBfp1.0\n OPTION ARB_fragment_program_shadow; TEX result.color, fragment.texcoord[0], texture[2], "
              "SHADOW2D; END");
  // Whether r = 0.5 passes against the depths 0.25 (left) and 0.75 (right): GL compares r with the texel.
  const std::pair<GLenum, const char*> kFunctions[] = {{GL_LEQUAL, "01"},  {GL_GEQUAL, "10"}, {GL_LESS, "01"},
                                                       {GL_GREATER, "10"}, {GL_EQUAL, "00"},  {GL_NOTEQUAL, "11"},
                                                       {GL_ALWAYS, "11"},  {GL_NEVER, "00"}};
  // How the one result of the comparison spreads over the channels in each depth mode.
  const std::pair<GLenum, Color (*)(float)> kModes[] = {{GL_LUMINANCE,
                                                         [](float v) {
                                                           return Color{v, v, v, 1};
                                                         }},
                                                        {GL_INTENSITY,
                                                         [](float v) {
                                                           return Color{v, v, v, v};
                                                         }},
                                                        {GL_ALPHA, [](float v) {
                                                           return Color{0, 0, 0, v};
                                                         }}};
  for (const auto& [mode, color] : kModes) {
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, mode);
    for (const auto& [function, passes] : kFunctions) {
      // No program is loaded inside these loops, so a change of texture state alone has to bring
      // the right pixels in all 24 combinations.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, function);
      ClearTo(kBackground);
      glRectf(-1, -1, 1, 1);
      // x * 2 / 16 is 0 up to column 7 and 1 from column 8, which picks the character for that
      // half. A pass gives 1 and a fail the 0.25 set above.
      EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) { return color(passes[x * 2 / kSize] == '1' ? 1 : 0.25f); }))
          << std::hex << mode << " " << function;
    }
  }
  // Without comparison the program sees the depth.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  // The loop above ended with GL_ALPHA, which would leave the colour channels at 0.
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  LoadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\n TEX result.color, fragment.texcoord[0], texture[2], 2D; END");
  expectPicture({"depth", nullptr, nullptr, [](float x, float) {
                   const float d = x < 0.5f ? 0.25f : 0.75f;
                   return Color{d, d, d, 1};
                 }});

  // Fog blends red toward blue by the factor of the coordinate c = 4 x.
  const Color fogColor = kBlue;
  glFogfv(GL_FOG_COLOR, fogColor.data());
  // Chosen to match the three formulas below: linear fog is (4 - c) / 4, exp is e^(-0.5 c), and
  // exp2 is e^(-(0.5 c)^2) = e^(-0.25 c^2).
  glFogf(GL_FOG_START, 0), glFogf(GL_FOG_END, 4), glFogf(GL_FOG_DENSITY, 0.5f);
  const std::pair<const char*, float (*)(float)> kFogs[] = {{"linear", [](float c) { return 1 - c / 4; }},
                                                            {"exp", [](float c) { return std::exp(-0.5f * c); }},
                                                            {"exp2", [](float c) { return std::exp(-0.25f * c * c); }}};
  for (const auto& [name, factor] : kFogs) {
    LoadProgram(GL_FRAGMENT_PROGRAM_ARB,
                std::string("!!ARBfp1.0\n OPTION ARB_fog_") + name + "; MOV result.color, {1, 0, 0, 1}; END");
    ClearTo(kBackground);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(Shows(
        readBuffer(),
        [&](int x, int) {
          // The factor is the share of the fragment's own red. At column 7, c is 1.875 and linear
          // fog gives f = 0.53125, so blue is 0.46875.
          const float f = std::clamp(factor(4 * (static_cast<float>(x) + 0.5f) / kSize), 0.0f, 1.0f);
          return Color{f, 0, 1 - f, 1};
        },
        2.5f / 255))
        << name;
  }
}

// Each target, with and without a comparison, on a unit of its own: two texels across, the left one picked in the left
// half of the window. The comparison is r = 0.5 <= depth, with the depths 0.25 and 0.75.
TEST_P(CompiledShaders, EveryTargetIsLookedUpAndComparedAsItsUnitSays) {
  // Texture coordinate 0 runs from 0 to 1 for the normalised targets. Coordinate 1 has s from 0 to
  // 2, because a rectangle two texels wide is addressed in texels.
  LoadProgram(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\n MOV result.position, vertex.position; MAD result.texcoord[0], vertex.position.xyxx, "
              "{0.5, 0.5, 0, 0}, {0.5, 0.5, 0.5, 1}; MAD result.texcoord[1], vertex.position.xyxx, {1, 0.5, 0, 0}, "
              "{1, 0.5, 0.5, 1}; END");
  const Color colors[] = {kRed, kGreen};
  const float depths[] = {0.25f, 0.75f};
  const struct {
    GLenum target;
    const char* name;
    bool shadow;
  } kCases[] = {{GL_TEXTURE_1D, "1D", false},
                {GL_TEXTURE_3D, "3D", false},
                {GL_TEXTURE_RECTANGLE_ARB, "RECT", false},
                {GL_TEXTURE_1D, "SHADOW1D", true},
                {GL_TEXTURE_2D, "SHADOW2D", true},
                {GL_TEXTURE_RECTANGLE_ARB, "SHADOWRECT", true}};
  for (const auto& c : kCases) {
    // The index of the case comes from its address, so the loop variable has to stay a reference.
    // Units 2 to 7 are used, which leaves earlier textures bound while later cases draw.
    const GLuint unit = 2 + static_cast<GLuint>(&c - kCases);
    GL_PROC(ActiveTexture)(GL_TEXTURE0 + unit);
    const GLenum internal = c.shadow ? GL_DEPTH_COMPONENT24 : GL_RGBA8,
                 format = c.shadow ? GL_DEPTH_COMPONENT : GL_RGBA;
    // Both arrays hold two texels, so one pointer serves the upload of either kind.
    const void* texels = c.shadow ? static_cast<const void*>(depths) : colors;
    if (c.target == GL_TEXTURE_1D) glTexImage1D(c.target, 0, internal, 2, 0, format, GL_FLOAT, texels);
    if (c.target == GL_TEXTURE_3D) GL_PROC(TexImage3D)(c.target, 0, internal, 2, 1, 1, 0, format, GL_FLOAT, texels);
    if (c.target == GL_TEXTURE_2D || c.target == GL_TEXTURE_RECTANGLE_ARB)
      glTexImage2D(c.target, 0, internal, 2, 1, 0, format, GL_FLOAT, texels);
    glTexParameteri(c.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(c.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The function is left at GL's initial GL_LEQUAL, and a failed comparison gives 0: 0.5 <= 0.25
    // fails on the left, and 0.5 <= 0.75 passes on the right.
    if (c.shadow) glTexParameteri(c.target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    const bool inTexels = c.target == GL_TEXTURE_RECTANGLE_ARB;
    LoadProgram(GL_FRAGMENT_PROGRAM_ARB, std::string("!!ARBfp1.0\n") +
                                             (c.shadow ? "OPTION ARB_fragment_program_shadow;" : "") +
                                             " TEX result.color, fragment.texcoord[" + (inTexels ? "1" : "0") +
                                             "], texture[" + std::to_string(unit) + "], " + c.name + "; END");
    ClearTo(kBackground);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(Shows(readBuffer(), [&](int x, int) {
      const bool right = x >= kSize / 2;
      return c.shadow ? (right ? kWhite : kBlack) : colors[right];
    })) << c.name;
  }
}

// Two rows of four, the lower row first. The upper row starts with black where the lower one
// starts with red, so swapped rows would be noticed.
constexpr Color kRectangleTexels[] = {kRed, kGreen, kBlue, kWhite, kBlack, kRed, kGreen, kBlue};
Color RectangleTexel(float x, float y) {
  // At x = 0.3 and y = 0.6 this is row 1, column 1, so index 5. x and y have to stay below 1,
  // which pixel centres do.
  return kRectangleTexels[static_cast<int>(2 * y) * 4 + static_cast<int>(4 * x)];
}

// A rectangle is addressed in texels, and a plane clips what a position-invariant program draws.
TEST_P(CompiledShaders, RectanglesAreAddressedInTexelsAndPlanesClipInvariantPositions) {
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
  // A rectangle is a target apart from GL_TEXTURE_2D, so it shares unit 0 with the texture of
  // SetUp and does not replace it.
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 5);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 4, 2, 0, GL_RGBA, GL_FLOAT, kRectangleTexels);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The position comes from the fixed-function transform. The coordinate runs to 4 across and 2
  // upward, the size of the rectangle in texels.
  LoadProgram(GL_VERTEX_PROGRAM_ARB,
              "!!ARBvp1.0\n OPTION ARB_position_invariant; MAD result.texcoord[0], vertex.position, {2, 1, 0, 0}, "
              "{2, 1, 0, 1}; END");
  LoadProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\n TEX result.color, fragment.texcoord[0], texture[0], RECT; END");
  expectPicture({"rectangle", nullptr, nullptr, RectangleTexel});

  // Keeps x <= 0.25 in eye space: the left 10 columns.
  const GLdouble plane[] = {-1, 0, 0, 0.25};
  // The plane is taken in eye space by the modelview matrix of this moment. x = 0.25 is at (0.25 +
  // 1) / 2 = 0.625 of the window, which is where the formula below changes to the background.
  glClipPlane(GL_CLIP_PLANE3, plane);
  glEnable(GL_CLIP_PLANE3);
  expectPicture(
      {"clipped", nullptr, nullptr, [](float x, float y) { return x < 0.625f ? RectangleTexel(x, y) : kBackground; }});
}

/// Four vertices of one attribute type: its encoding and, per vertex and component, a value in the range of the type.
struct VertexFormatCase {
  GLenum type;
  const char* name;
  // Bytes of one component, not of the whole attribute.
  int bytes;
  // Decides the lowest value of an integer type and which rule normalises it.
  bool isSigned;
  // Floating types take their values from a fixed list, and the normalised flag does not change
  // them.
  bool isFloat;
};

constexpr VertexFormatCase kVertexFormats[] = {
    {GL_BYTE, "byte", 1, true, false},
    {GL_UNSIGNED_BYTE, "ubyte", 1, false, false},
    {GL_SHORT, "short", 2, true, false},
    {GL_UNSIGNED_SHORT, "ushort", 2, false, false},
    {GL_INT, "int", 4, true, false},
    {GL_UNSIGNED_INT, "uint", 4, false, false},
    {GL_FLOAT, "float", 4, true, true},
    {GL_DOUBLE, "double", 8, true, true},
    {GL_HALF_FLOAT_ARB, "half", 2, true, true},
};

/// Component c of vertex v: integers cover both ends of the type, floats lie in [-1, 1] and are exact as halves.
double VertexValue(const VertexFormatCase& format, int v, int c) {
  // Steps of 4 and 3 modulo 5 give the components of a vertex four different picks, and likewise
  // the vertices of a component, so a mixed-up offset or stride shows. Vertex 0 picks 0, 3, 1, 4.
  const int pick = (v * 4 + c * 3) % 5;
  if (format.isFloat) return std::array{-1.0, -0.25, 0.0, 0.5, 0.875}[pick];
  // For a signed byte, 2^7 - 1 = 127 and the bottom is -128; for an unsigned one, 255 and 0. A
  // double holds the ends of the 32-bit types exactly as well.
  const double top = std::ldexp(1, 8 * format.bytes - format.isSigned) - 1;
  const double bottom = format.isSigned ? -top - 1 : 0;
  return std::array{bottom, top, 0.0, std::floor(top / 3), std::floor(bottom / 7 + top / 5)}[pick];
}

void StoreVertexValue(const VertexFormatCase& format, double value, uint8_t* to) {
  if (format.type == GL_HALF_FLOAT_ARB) {
    // Knows only the five values that VertexValue gives for floats: what is not matched is stored
    // as 0.875. A new value there needs its own bit pattern here.
    const uint16_t half = value == 0       ? 0
                          : value == -1    ? 0xBC00
                          : value == -0.25 ? 0xB400
                          : value == 0.5   ? 0x3800
                                           : 0x3B00;
    std::memcpy(to, &half, 2);
  } else if (format.type == GL_FLOAT) {
    const auto single = static_cast<float>(value);
    std::memcpy(to, &single, 4);
  } else if (format.type == GL_DOUBLE) {
    std::memcpy(to, &value, 8);
  } else {
    // Goes through a signed integer, because converting a negative double straight to an unsigned
    // type is undefined. -128 becomes ...FF80.
    const auto bits = static_cast<uint64_t>(static_cast<int64_t>(value));
    // Copies the low bytes, which come first on a little-endian machine: a byte of -128 is stored
    // as 0x80.
    std::memcpy(to, &bits, format.bytes);
  }
}

// Attribute 1 goes to the colour as a * s + 0.5, with s chosen to keep it in range; the position shares its buffer.
TEST_P(CompiledShaders, FetchesDeliverEveryVertexFormatAndStride) {
  LoadProgram(
      GL_VERTEX_PROGRAM_ARB,
      "!!ARBvp1.0\n MOV result.position, vertex.attrib[0]; MAD result.color, vertex.attrib[1], program.local[0], "
      "0.5; END");
  // With no fragment program the interpolated vertex colour reaches the pixel as it is.
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(EnableVertexAttribArray)(0);
  GL_PROC(EnableVertexAttribArray)(1);
  constexpr float kCorners[4][2] = {{-0.75f, -0.75f}, {0.25f, -0.75f}, {-0.75f, 0.25f}, {0.25f, 0.25f}};
  for (const VertexFormatCase& format : kVertexFormats) {
    for (int size = 1; size <= 4; ++size) {
      for (const bool normalized : {false, true}) {
        // Tightly packed, odd, and wider than the hardware takes.
        for (const int stride : {8 + size * format.bytes, 8 + size * format.bytes + 5, 2100}) {
          // Each vertex starts with 8 bytes of position, two floats, and the tested attribute
          // follows at offset 8. What lies between that and the next stride stays zero.
          std::vector<uint8_t> vertices(4 * stride + 16);
          for (int v = 0; v < 4; ++v) {
            std::memcpy(&vertices[v * stride], kCorners[v], 8);
            for (int c = 0; c < size; ++c)
              StoreVertexValue(format, VertexValue(format, v, c), &vertices[v * stride + 8 + c * format.bytes]);
          }
          GL_PROC(BufferData)(GL_ARRAY_BUFFER, vertices.size(), vertices.data(), GL_STATIC_DRAW);
          // With a buffer bound, the pointer is an offset into it: 0 for the position here, and 8
          // for the attribute in the next call.
          GL_PROC(VertexAttribPointer)(0, 2, GL_FLOAT, false, stride, nullptr);
          GL_PROC(VertexAttribPointer)(1, size, format.type, normalized, stride, reinterpret_cast<void*>(8));
          const bool scaled = !format.isFloat && !normalized;
          // Unnormalised integers are divided by twice the count of their values: a byte of -128
          // becomes -0.25 and shows as 0.25. Everything else lies in [-1, 1], and 0.5 brings it to
          // 0 to 1.
          const float scale = scaled ? 0.5f / static_cast<float>(std::ldexp(1, 8 * format.bytes)) : 0.5f;
          const Color parameter = {scale, scale, scale, scale};
          GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, 0, parameter.data());

          ClearTo(kBackground);
          glPointSize(4);
          glDrawArrays(GL_POINTS, 0, 4);
          const Picture picture = readBuffer();
          for (int v = 0; v < 4; ++v) {
            Color expected;
            for (int c = 0; c < 4; ++c) {
              // Components that the array does not supply are filled in as 0, 0, 0, 1: `c == 3`
              // gives the 1 for w.
              double value = c < size ? VertexValue(format, v, c) : c == 3;
              const double range = std::ldexp(1, 8 * format.bytes) - 1;
              // Signed values are normalised as (2 v + 1) / (2^bits - 1): a byte of -128 gives -1,
              // 127 gives 1, and 0 gives 1 / 255. Unsigned ones are v / (2^bits - 1).
              if (c < size && normalized && !format.isFloat)
                value = format.isSigned ? (2 * value + 1) / range : value / range;
              expected[c] = std::clamp(static_cast<float>(value) * scale + 0.5f, 0.0f, 1.0f);
            }
            // A corner at -0.75 is at window position 2, and its point of size 4 covers pixels 0
            // to 3. Pixel 3 is read, which lies inside that point and clear of the others.
            const int x = static_cast<int>((kCorners[v][0] + 1) * kSize / 2) + 1;
            const int y = static_cast<int>((kCorners[v][1] + 1) * kSize / 2) + 1;
            EXPECT_TRUE(IsColor(picture.at(x, y), expected))
                << format.name << " x " << size << (normalized ? " normalised" : "") << ", stride " << stride
                << ", vertex " << v;
          }
        }
      }
    }
  }
}

/// Vertex loops whose count the compiler can work out run that many rounds on the vertex unit, whatever limit the
/// language's loops carry, and so stay on the GPU where it has no breaks. Each case shows `v`.
TEST_P(CompiledShaders, VertexLoopsOfAKnownCountRunOnTheGpu) {
  // The expected colours are the sums worked out. The second loop adds 0 + 1 + 2 + 3 = 6 times
  // k[1] / 16, so green is 0.375; the third adds 6 + 4 + 2 = 12 sixteenths to w, which is 0.75.
  constexpr struct {
    const char* name;
    const char* body;
    Color expected;
  } kLoops[] = {
      {"a loop that turns once", "for (int i = 0; i < 1; ++i) v += k[0] * 0.5;", {0.5f, 0, 0.25f, 0.5f}},
      {"a counter read in the body",
       "for (int i = 0; i < 4; ++i) v += k[1] * float(i) * 0.0625;",
       {0, 0.375f, 0.09375f, 0}},
      {"a counter that steps down by two",
       "for (int i = 6; i > 0; i -= 2) v.w += 0.0625 * float(i);",
       {0, 0, 0, 0.75f}},
  };
  // The loops are drawn in a context of their own, which shares no objects with the fixture's and
  // has none of the state of SetUp.
  const HGLRC own = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, own));
  for (const auto& loop : kLoops) {
    // Has to be a named string that lives through the round, because the Case below keeps only a
    // pointer to its characters.
    const std::string vertex = std::string("void main() { gl_Position = gl_Vertex; v = vec4(0.0); ") + loop.body + " }";
    const Case c = {loop.name, vertex.c_str(), kShowVarying, nullptr};
    const GLuint program = useGlsl(c);
    GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k"), 4, kTable[0].data());
    ClearTo(kBackground);
    glRectf(-1, -1, 1, 1);
    EXPECT_TRUE(IsFilled(readBuffer(), loop.expected)) << loop.name;
    // A program in use is only marked for deletion, so it is released first.
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
  }
  // The fixture's context is made current again before the other one is deleted, so that a current
  // context is not destroyed.
  wglMakeCurrent(dc, context);
  wglDeleteContext(own);
  EXPECT_EQ(TakeFallbackLog(root), "");
}

/// What the window shows of a value that the vertices give as `left` at x = -1 and `right` at x = 1.
Color Across(const Color& left, const Color& right, float x) {
  // Here x is the fraction of the window, 0 to 1, and not the clip coordinate: from 1 on the left
  // to 0 on the right, x = 0.25 gives 0.75. The blend is linear because every vertex has w = 1.
  Color color;
  for (int i = 0; i < 4; ++i) color[i] = left[i] + (right[i] - left[i]) * x;
  return color;
}

// With an empty first colour it is a plain scaling: Plus({}, c, 0.5f) is half of c.
Color Plus(const Color& a, const Color& b, float scale) {
  return {a[0] + b[0] * scale, a[1] + b[1] * scale, a[2] + b[2] * scale, a[3] + b[3] * scale};
}

// Selects of a vertex program, on the position's side of the window, in the forms that programs write them: each
// vertex takes one value, and the window shows the blend of the two.
TEST_P(CompiledShaders, VertexSelectsDrawTheValuesThatTheyChoose) {
  constexpr const char* kShowColor = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND";
  // clang-format off
  const Case kGlsl[] = {
      {"?: of the position", "void main() { gl_Position = gl_Vertex; v = gl_Vertex.x > 0.0 ? k[0] : k[1]; }",
       kShowVarying, [](float x, float) { return Across(kTable[1], kTable[0], x); }},
      {"mix by a step", "void main() { gl_Position = gl_Vertex; v = mix(k[2], k[3], step(0.0, gl_Vertex.x)); }",
       kShowVarying, [](float x, float) { return Across(kTable[2], kTable[3], x); }},
      {"a value that dies at its select",
       "void main() { gl_Position = gl_Vertex; vec4 a = k[3] + k[1] * 0.25; v = gl_Vertex.x < 0.0 ? k[0] * 0.5 : a; }",
       kShowVarying, [](float x, float) { return Across(Plus({}, kTable[0], 0.5f), Plus(kTable[3], kTable[1], 0.25f), x); }},
      {"two selects in a row",
       "void main() { gl_Position = gl_Vertex; vec4 t = k[0] * 0.5 + k[1] * 0.25; t = gl_Vertex.x > 0.0 ? t : k[2];"
       "  t = gl_Vertex.x < 0.0 ? t * 0.5 : t; v = t; }",
       kShowVarying, [](float x, float) { return Across(Plus({}, kTable[2], 0.5f), Plus(Plus({}, kTable[0], 0.5f), kTable[1], 0.25f), x); }},
      {"a select in a loop",
       "void main() { gl_Position = gl_Vertex; vec4 t = k[3] * 0.5;"
       "  for (int i = 0; i < 3; ++i) { vec4 u = t + k[1] * 0.125; t = gl_Vertex.x > 0.0 ? u : t; } v = t; }",
       kShowVarying, [](float x, float) { return Across(Plus({}, kTable[3], 0.5f), Plus(Plus({}, kTable[3], 0.5f), kTable[1], 0.375f), x); }},
  };
  // k[3].z is 0, so SGE and SLT give 1 or 0 by the sign of x. Multiplying the difference by that
  // and adding the second value back chooses one of the two: 1 gives k[0], 0 gives k[1].
  const Case kAssembly[] = {
      {"SGE and a product of the difference",
       "!!ARBvp1.0\nPARAM k[4] = { program.local[0..3] }; TEMP t, d;\nSGE t, vertex.position.xxxx, k[3].zzzz;\n"
       "SUB d, k[0], k[1];\nMAD result.color, t, d, k[1];\nMOV result.position, vertex.position;\nEND",
       kShowColor, [](float x, float) { return Across(kTable[1], kTable[0], x); }},
      {"SLT and a product of the difference",
       "!!ARBvp1.0\nPARAM k[4] = { program.local[0..3] }; TEMP t, d;\nSLT t, vertex.position.xxxx, k[3].zzzz;\n"
       "SUB d, k[2], k[3];\nMAD result.color, t, d, k[3];\nMOV result.position, vertex.position;\nEND",
       kShowColor, [](float x, float) { return Across(kTable[2], kTable[3], x); }},
  };
  // clang-format on
  for (const Case& c : kGlsl) {
    const GLuint program = useGlsl(c);
    if (HasFailure()) return;
    GL_PROC(Uniform4fv)(GL_PROC(GetUniformLocation)(program, "k"), 4, kTable[0].data());
    expectPicture(c);
    // Needed before the assembly cases too, which a GLSL program in use would override.
    GL_PROC(UseProgram)(0);
    GL_PROC(DeleteProgram)(program);
  }
  for (const Case& c : kAssembly) {
    useAssembly(c);
    if (HasFailure()) return;
    // Only the vertex programs have parameters here; the fragment program just passes the colour
    // on.
    for (GLuint i = 0; i < 4; ++i) GL_PROC(ProgramLocalParameter4fvARB)(GL_VERTEX_PROGRAM_ARB, i, kTable[i].data());
    expectPicture(c);
  }
  EXPECT_EQ(TakeFallbackLog(root), "");
}

// Each string goes unchanged to options.adapter in the constructor, so every test of the class
// runs once for each string, with a SetUp of its own. The next line adds three more under another
// prefix.
INSTANTIATE_TEST_SUITE_P(Yolt, CompiledShaders, testing::Values("70:2", "72:61", "72:41", "81:2"));
INSTANTIATE_TEST_SUITE_P(Vorn, CompiledShaders, testing::Values("44:0", "56:1", "60:4"));

}  // namespace
}  // namespace vek::test
