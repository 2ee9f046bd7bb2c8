/*
 * Draws the demo's scene in two passes. The constructor makes the textures and programs and sets
 * the GL state that stays fixed, so a context must be current by then. Each draw first renders the
 * casters' depths from the sun, then the camera's view, which looks those depths up. The floor and
 * knot use GLSL materials, while the sky, props and glass use the fixed pipeline. Helpers multiply
 * onto the current matrix, so their order matters.
 */
#include "scene.h"

#include <algorithm>
#include <array>

#include "extensions.h"

namespace {

using Color = std::array<GLfloat, 4>;

// This is also the fog colour, so the distant floor fades into the sky.
constexpr Color kHorizon = {0.80f, 0.86f, 0.93f, 1};
constexpr Color kZenith = {0.22f, 0.42f, 0.78f, 1};

/// A place on a sphere around the middle of the scene, in degrees.
struct Orbit {
  float azimuth;
  float elevation;
  float distance;
};

constexpr Orbit kCamera = {14, 13, 7.2f};
constexpr Orbit kSun = {-48, 46, 10};
constexpr float kMiddleHeight = 1.05f;

// Nothing sets `image`, so it keeps its initial 0 and reads texture unit 0, where the floor's
// texture is bound.
constexpr const char* kFloorSurface = R"(#version 120
uniform sampler2D image;
vec3 Albedo(vec2 st, vec3 normal, vec3 toEye) { return texture2D(image, st).rgb; })";

// The stripes make 18 whole turns along s and 2 along t, so they meet at the seams of the tube.
constexpr const char* kKnotSurface = R"(#version 120
vec3 Albedo(vec2 st, vec3 normal, vec3 toEye) {
  float stripe = smoothstep(0.55, 0.75, sin(6.2832 * (18.0 * st.s + 2.0 * st.t)));
  float rim = pow(1.0 - max(dot(normal, toEye), 0.0), 3.0);
  return mix(vec3(0.05, 0.5, 0.55), vec3(1.0, 0.76, 0.25), stripe) + rim * vec3(0.5, 0.65, 0.9);
})";

/// A mipmapped texture whose colours `paint` (s, t) gives.
template <class Paint>
GLuint MakeTexture(Paint paint) {
  // Colours are taken at texel centres, so s and t run from 0.5 / 128 to 127.5 / 128 and never
  // reach 0 or 1.
  constexpr int kSize = 128;
  std::vector<Vector> texels;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) texels.push_back(paint((x + 0.5f) / kSize, (y + 0.5f) / kSize));

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // This has to precede glTexImage2D, whose upload then fills the smaller levels that the
  // minifying filter needs.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kSize, kSize, 0, GL_RGB, GL_FLOAT, texels.data());
  return texture;
}

Vector PaintFloor(float s, float t) {
  // Two by two tiles; the floor repeats the texture every 2 units, so a tile is 1 unit wide.
  return (s < 0.5f) == (t < 0.5f) ? Vector{0.9f, 0.87f, 0.8f} : Vector{0.5f, 0.53f, 0.58f};
}

Vector PaintCrate(float s, float t) {
  const float fromEdge = std::min({s, t, 1 - s, 1 - t});
  const bool onFrame = fromEdge < 0.13f;
  // Inside the frame, a dark gap starts each fifth of s: at s = 0.41, fmod(2.05, 1) is 0.05, which
  // is below 0.07.
  const bool inGap = !onFrame && (fromEdge < 0.15f || std::fmod(s * 5, 1.0f) < 0.07f);
  // On the frame the grain follows the distance from the edge, so it runs along each side; on the
  // boards it runs along t.
  const float grain = 0.93f + 0.07f * std::sin(140 * (onFrame ? fromEdge : s) + 3 * std::sin(9 * t));
  return Vector{0.85f, 0.6f, 0.33f} * (grain * (inGap ? 0.4f : onFrame ? 0.8f : 1));
}

Vector PaintBall(float s, float t) {
  constexpr Vector kPanels[] = {{0.9f, 0.15f, 0.12f}, {1, 1, 1}, {0.15f, 0.35f, 0.9f}, {1, 1, 1},
                                {1, 0.8f, 0.1f},      {1, 1, 1}};
  // MakeTexture keeps s below 1, so the index is at most 5: 127.5 / 128 * 6 is 5.98.
  return std::abs(t - 0.5f) > 0.42f ? Vector{1, 1, 1} : kPanels[static_cast<int>(s * 6)];
}

void LookFrom(const Orbit& orbit) {
  // The last call acts on a point first: the middle moves to the origin, is turned, and for
  // kCamera ends 7.2 in front of the eye.
  glTranslatef(0, 0, -orbit.distance);
  glRotatef(orbit.elevation, 1, 0, 0);
  glRotatef(-orbit.azimuth, 0, 1, 0);
  glTranslatef(0, -kMiddleHeight, 0);
}

/// The inverse of `LookFrom`.
void StandAt(const Orbit& orbit) {
  glTranslatef(0, kMiddleHeight, 0);
  glRotatef(orbit.azimuth, 0, 1, 0);
  glRotatef(-orbit.elevation, 1, 0, 0);
  glTranslatef(0, 0, orbit.distance);
}

// The middle of the scene is 10 from the sun, so depths reach from 8 before it to 10 behind it.
void ProjectFromSun() { glOrtho(-4.5, 4.5, -4.5, 4.5, 2, 20); }

// Leaves GL_MODELVIEW current, which the callers rely on.
void ResetMatrices() {
  for (const GLenum mode : {GL_PROJECTION, GL_MODELVIEW}) {
    glMatrixMode(mode);
    glLoadIdentity();
  }
}

// Uses the modelview stack as a calculator. Read from the bottom, it takes camera eye coordinates
// to the world, to the sun's view, to -1..1 and then to 0..1, as -1 * 0.5 + 0.5 = 0. It must use
// the same projection and view as drawShadows.
std::array<GLfloat, 16> EyeToShadowMatrix() {
  ResetMatrices();
  glTranslatef(0.5f, 0.5f, 0.5f);
  glScalef(0.5f, 0.5f, 0.5f);
  ProjectFromSun();
  LookFrom(kSun);
  StandAt(kCamera);
  std::array<GLfloat, 16> matrix;
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix.data());
  return matrix;
}

void SetGloss(float strength, float shininess) {
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Color{strength, strength, strength, 1}.data());
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

/// Draws a list of a mesh of radius 1, scaled and turned about `axis`.
void Place(GLuint list, Vector at, float radius, float degrees = 0, Vector axis = {0, 1, 0}) {
  glPushMatrix();
  glTranslatef(at.x, at.y, at.z);
  glRotatef(degrees, axis.x, axis.y, axis.z);
  // The scaling also shrinks the normals, which GL_NORMALIZE makes unit length again.
  glScalef(radius, radius, radius);
  glCallList(list);
  glPopMatrix();
}

// Identity matrices make the vertices clip coordinates. Each row goes from right to left so that
// the quads face front and survive culling.
void DrawSky() {
  ResetMatrices();
  glDepthMask(GL_FALSE);
  glBegin(GL_QUAD_STRIP);
  for (const auto& [y, color] : {std::pair(1.0f, kZenith), {0.55f, kHorizon}, {-1.0f, kHorizon}}) {
    glColor4fv(color.data());
    glVertex2f(1, y);
    glVertex2f(-1, y);
  }
  glEnd();
  // Depth writes must be on again for later draws, and for glClear, which obeys the mask too.
  glDepthMask(GL_TRUE);
}

void DrawFloor() {
  // This passes the fog's end at 36, so the edges in view have faded out completely.
  constexpr float kReach = 40;
  glBegin(GL_QUADS);
  glNormal3f(0, 1, 0);
  for (const auto& [x, z] : {std::pair(-kReach, kReach), {kReach, kReach}, {kReach, -kReach}, {-kReach, -kReach}}) {
    glTexCoord2f(x / 2, z / 2);
    glVertex3f(x, 0, z);
  }
  glEnd();
}

}  // namespace

Scene::Scene(float aspect)
    : aspect_(aspect),
      floorTexture_(MakeTexture(PaintFloor)),
      crateTexture_(MakeTexture(PaintCrate)),
      ballTexture_(MakeTexture(PaintBall)),
      floorMaterial_(kFloorSurface),
      knotMaterial_(kKnotSurface) {
  // GL_COLOR_MATERIAL lets glColor set the ambient and diffuse material. Lighting stays off here
  // and is enabled only around the props and glass.
  for (const GLenum capability : {GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHT0, GL_COLOR_MATERIAL, GL_NORMALIZE})
    glEnable(capability);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, Color{0.85f, 0.78f, 0.66f, 1}.data());
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, Color{0.38f, 0.42f, 0.5f, 1}.data());
  // Adds highlights after texturing, so that dark texels do not dim them.
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glFogfv(GL_FOG_COLOR, kHorizon.data());
  glFogf(GL_FOG_START, 7);
  glFogf(GL_FOG_END, 36);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Scene::draw(float seconds) {
  // Kept for both passes, so that the knot and its shadow turn by the same angle.
  seconds_ = seconds;
  drawShadows();
  drawCamerasView();
}

void Scene::drawShadows() {
  ResetMatrices();
  ProjectFromSun();
  LookFrom(kSun);
  // The floor and the glass are left out, so they cast no shadow.
  shadowMap_.render([this] {
    drawKnot();
    drawProps();
  });
}

void Scene::drawCamerasView() {
  const auto eyeToShadow = EyeToShadowMatrix();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawSky();

  glMatrixMode(GL_PROJECTION);
  // DrawSky has left both matrices at identity, so the projection can be multiplied on directly.
  glFrustum(-0.36 * aspect_, 0.36 * aspect_, -0.36, 0.36, 1, 80);
  glMatrixMode(GL_MODELVIEW);
  LookFrom(kCamera);
  glPushMatrix();
  StandAt(kSun);
  // GL transforms the position by the current modelview matrix, so the camera's view must be set
  // already. With w = 0 it is a direction: +z at the sun's place points away from the scene.
  glLightfv(GL_LIGHT0, GL_POSITION, Color{0, 0, 1, 0}.data());
  glPopMatrix();

  glBindTexture(GL_TEXTURE_2D, floorTexture_);
  SetGloss(0, 1);
  floorMaterial_.use(eyeToShadow.data());
  DrawFloor();
  SetGloss(0.9f, 70);
  knotMaterial_.use(eyeToShadow.data());
  drawKnot();
  // The props, the glass and the next frame's shadow pass and sky need the fixed pipeline.
  glUseProgram(0);

  // Also undoes the blending that drawGlass enables.
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  drawProps();
  glDisable(GL_TEXTURE_2D);
  drawGlass();
  glPopAttrib();
}

void Scene::drawKnot() const {
  glPushMatrix();
  glTranslatef(0, 1.55f, 0);
  glRotatef(20 * seconds_, 0, 1, 0);
  glRotatef(90, 0, 0, 1);
  glScalef(1.25f, 1.25f, 1.25f);
  knot_.draw();
  glPopMatrix();
}

void Scene::drawProps() const {
  // DrawSky leaves its horizon colour current, which would tint the textures.
  glColor3f(1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, crateTexture_);
  SetGloss(0, 1);
  Place(cubeList_, {-2.5f, 0.6f, -0.2f}, 0.6f, 38);
  // Radius is half a cube's edge: the lower crate's top is at 1.2, and 1.2 + 0.38 = 1.58 rests
  // this one on it.
  Place(cubeList_, {-2.45f, 1.58f, -0.2f}, 0.38f, 62);
  Place(cubeList_, {2.3f, 0.5f, -1.9f}, 0.5f, -20);

  glBindTexture(GL_TEXTURE_2D, ballTexture_);
  SetGloss(0.6f, 30);
  Place(sphereList_, {2.25f, 0.55f, 0.5f}, 0.55f, 55, {1, 0.4f, 0.6f});
}

/// The far side goes first, so that the near one blends over it.
void Scene::drawGlass() const {
  glEnable(GL_BLEND);
  glColor4f(0.95f, 0.25f, 0.55f, 0.32f);
  SetGloss(1, 40);
  // Ending with GL_BACK restores the culling that the other draws expect.
  for (const GLenum culled : {GL_FRONT, GL_BACK}) {
    glCullFace(culled);
    Place(sphereList_, {-0.55f, 0.55f, 2.1f}, 0.55f);
  }
}
