#include <string>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

void Quad(float z, const Colour& colour, float size = 1) {
  glColor4fv(colour.data());
  glBegin(GL_QUADS);
  glVertex3f(-size, -size, z);
  glVertex3f(size, -size, z);
  glVertex3f(size, size, z);
  glVertex3f(-size, size, z);
  glEnd();
}

/// An option group of vekogl.conf that forces one argument of a hardware-layer entry.
struct OverrideCase {
  const char* what;
  const char* settings;
  void (*draw)();
  Colour centre;  ///< At the window's centre, as the forced state draws it.
  Colour corner;  ///< At (2, 2).
  GLenum query;   ///< What glGet must still answer as the application set it.
  GLint applicationValue;
};

const OverrideCase kCases[] = {
    {"depth function always", "<DepthFunc><Enable>1</Enable><Func>HWST_ALWAYS</Func></DepthFunc>",
     [] {
       glEnable(GL_DEPTH_TEST);
       glDepthFunc(GL_LESS);
       Quad(-0.5f, kRed);
       Quad(0.5f, kGreen);
     },
     kGreen, kGreen, GL_DEPTH_FUNC, GL_LESS},
    {"no culling", "<CullMode><Enable>1</Enable><Face>HWST_FACE_NONE</Face></CullMode>",
     [] {
       glEnable(GL_CULL_FACE);
       glCullFace(GL_FRONT);
       Quad(0, kGreen);
     },
     kGreen, kGreen, GL_CULL_FACE_MODE, GL_FRONT},
    {"filled polygons",
     "<PolygonMode><Enable>1</Enable><Face>HWST_FACE_FRONT_AND_BACK</Face>"
     "<Mode>HWST_POLYGON_MODE_FILL</Mode></PolygonMode>",
     [] {
       glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
       Quad(0, kGreen);
     },
     kGreen, kGreen, GL_POLYGON_MODE, GL_POINT},
    {"alpha test off", "<AlphaTest><Enable>1</Enable><State>HWCM_DISABLED</State></AlphaTest>",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_NEVER, 0);
       Quad(0, kGreen);
     },
     kGreen, kGreen, GL_ALPHA_TEST_FUNC, GL_NEVER},
    {"alpha function forced", "<AlphaFunc><Enable>1</Enable><Func>HWST_NEVER</Func></AlphaFunc>",
     [] {
       glEnable(GL_ALPHA_TEST);
       glAlphaFunc(GL_ALWAYS, 0);
       Quad(0, kGreen);
     },
     kBlack, kBlack, GL_ALPHA_TEST_FUNC, GL_ALWAYS},
};

class HardwareOverrides : public ManualGlTest, public testing::WithParamInterface<OverrideCase> {};

TEST_P(HardwareOverrides, ForceTheLayerWhileGetsAnswerTheApplication) {
  const OverrideCase& c = GetParam();
  options.privateSettings = c.settings;
  open();
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  c.draw();
  EXPECT_PIXEL(options.width / 2, options.height / 2, c.centre) << c.what;
  EXPECT_PIXEL(2, 2, c.corner) << c.what;
  GLint value[4] = {};
  glGetIntegerv(c.query, value);
  EXPECT_EQ(value[0], c.applicationValue) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Groups, HardwareOverrides, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(ManualGlTest, CapsOverridesLowerWhatTheContextReports) {
  options.privateSettings =
      "<TextureCaps><Enable>1</Enable><MaxWidth>256</MaxWidth><MaxHeight>256</MaxHeight>"
      "</TextureCaps>";
  open();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  EXPECT_EQ(largest, 256);
}

}  // namespace
}  // namespace vek::test
