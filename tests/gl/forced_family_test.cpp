// A chip family forced by the settings is taken only where the GPU has that family's registers: elsewhere the
// adapter's own family stays, and the GPU draws what it is sent.

#include <ostream>
#include <string>
#include <utility>

#include "support/gl_fixture.h"

namespace vek::test {
namespace {

struct ForcedFamily {
  const char* name;
  const char* adapter;
  // Written in decimal into the settings text, so 10 becomes the characters 10 between the tags.
  unsigned family;
  friend void PrintTo(const ForcedFamily& c, std::ostream* out) { *out << c.adapter << " as family " << c.family; }
};

constexpr ForcedFamily kCases[] = {
    {"unifiedVornAsBase", "60:4", 0}, {"baseVornAsUnified", "44:0", 10}, {"extendedVornAsBase", "56:1", 0},
    {"lateYoltAsEarly", "yolt", 13},  {"earlyYoltAsLate", "70:0", 19},   {"lateYoltAsAnotherLate", "yolt", 21},
    {"yoltAsVorn", "yolt", 4},
};

class ForcedFamilies : public GlTest, public testing::WithParamInterface<ForcedFamily> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() already holds
  // the case here.
  ForcedFamilies() {
    options.adapter = GetParam().adapter;
    options.privateSettings = "<OGL_ENABLE_FORCE_ASIC_ID>1</OGL_ENABLE_FORCE_ASIC_ID><OGL_FORCE_ASIC_ID>" +
                              std::to_string(GetParam().family) + "</OGL_FORCE_ASIC_ID>";
  }
};

TEST_P(ForcedFamilies, DrawTheTexturedQuadThatTheDefaultsDraw) {
  // Four texels of four bytes, opaque green, so the sampled colour does not depend on which texel
  // a pixel gets.
  constexpr uint8_t kGreenTexels[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kGreenTexels);
  // The default minifying filter reads mipmaps, and with level 0 alone the texture would be
  // incomplete and the quad untextured.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  ClearTo(kBlack);
  glBegin(GL_QUADS);
  // Adding 0.5 to corners at -0.5 and 0.5 gives texture coordinates 0 and 1.
  for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) {
    glTexCoord2f(x + 0.5f, y + 0.5f);
    glVertex2f(x, y);
  }
  glEnd();
  EXPECT_PIXEL(options.width / 2, options.height / 2, kGreen);
  // The quad covers the middle half of the window, so a pixel near the corner must keep the clear
  // colour.
  EXPECT_PIXEL(1, 1, kBlack);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Chips, ForcedFamilies, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::test
