/*
 * Recognises markers that an application passes in place of shader source or image data, and puts
 * the real thing there. The source hook looks its first string up in a table of three texts and
 * hands the match to the base entry. The image hook compares the first 32 bytes of the image and
 * tells the active unit whether it stands for the screen. Input without a marker reaches the base
 * entries with its arguments unchanged.
 */
#include "behaviour/app_hook_functions.h"

#include <cstring>
#include <string_view>

#include "behaviour/client_images.h"
#include "gl/driver_context.h"
#include "gl/execute.h"
#include "gl/meta/app_hook_operations.h"

namespace vek::behaviour {

using context::Slot;

namespace {

// The shaders of a tool that measures the screen: it names them by a marker in place of their source, and compares or
// sums neighbouring texels of the screen's image.

constexpr std::string_view kLumaCompare =
    "uniform float ufTextXInc,ufTextYInc;\n"
    "uniform sampler2D texPrimary;\n"
    "float RGB2Luma(vec4 vecRgaColor)\n"
    "{\n"
    "    return dot(vecRgaColor.rgb,vec3(0.33333333,0.33333333,0.33333333));\n"
    "}\n"
    "float ComparePixel(float fLuma)\n"
    "{\n"
    "    return floor(fLuma+0.01);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 vOutClr;\n"
    "    vec4 vInputClr;\n"
    "    float fLuma;\n"
    "    vec2 vTexCoord = gl_TexCoord[0].st;\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord);\n"
    "    fLuma = RGB2Luma(vInputClr);\n"
    "    vOutClr.r =ComparePixel(fLuma);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(ufTextXInc,0.0));\n"
    "    fLuma = RGB2Luma(vInputClr); \n"
    "    vOutClr.g =ComparePixel(fLuma);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(0.0,ufTextYInc));\n"
    "    fLuma = RGB2Luma(vInputClr);\n"
    "    vOutClr.b =ComparePixel(fLuma);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(ufTextXInc,ufTextYInc));\n"
    "    fLuma = RGB2Luma(vInputClr); \n"
    "    vOutClr.a = ComparePixel(fLuma);\n"
    "    gl_FragColor = vOutClr/vec4(255,255,255,255);\n"
    "}\n";
// Each output channel covers one of four texels: the one at the coordinate and those one step away
// in x, in y and in both. Its count runs from 0 to 2, one for red and green averaging above
// 254/255 and one for blue and alpha. Dividing by 255 makes a count of 2 the value 2 in an 8-bit
// channel.
constexpr std::string_view kWhitePixelCount =
    "uniform float ufTextXInc,ufTextYInc;\n"
    "uniform sampler2D texPrimary;\n"
    "float ComparePixel(vec4 vInputClr)\n"
    "{\n"
    "    float fRG = dot(vInputClr.rg,vec2(0.5,0.5));\n"
    "    float fBA = dot(vInputClr.ba,vec2(0.5,0.5));\n"
    "    float WhiteCnt=0;\n"
    "    if (fRG>254.0/255.0)\n"
    "    {\n"
    "       WhiteCnt++;\n"
    "    }\n"
    "    if (fBA>254.0/255.0)\n"
    "    {\n"
    "        WhiteCnt++;\n"
    "    }\n"
    "    return WhiteCnt;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 vOutClr;\n"
    "    vec4 vInputClr;\n"
    "    vec2 vTexCoord = gl_TexCoord[0].st;\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord);\n"
    "    vOutClr.r =ComparePixel(vInputClr);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(ufTextXInc,0.0));\n"
    "    vOutClr.g =ComparePixel(vInputClr);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(0.0,ufTextYInc));\n"
    "    vOutClr.b =ComparePixel(vInputClr);\n"
    "    vInputClr = texture2D(texPrimary,vTexCoord+vec2(ufTextXInc,ufTextYInc));\n"
    "    vOutClr.a = ComparePixel(vInputClr);\n"
    "    gl_FragColor = vOutClr/255.0;\n"
    "}\n";
// Adds the four texels channel by channel without scaling, so counts in steps of 1/255 remain
// counts: four texels of 2/255 give 8/255.
constexpr std::string_view kSum =
    "uniform float ufTextXInc,ufTextYInc;\n"
    "uniform sampler2D texInput;\n"
    "void main()\n"
    "{\n"
    "    vec4 vOutClr=vec4(0.0,0.0,0.0,0.0);\n"
    "    vec2 vTexCoord = gl_TexCoord[0].st;\n"
    "    vOutClr = texture2D(texInput,vTexCoord);\n"
    "    vOutClr += texture2D(texInput,vTexCoord+vec2(ufTextXInc,0.0));\n"
    "    vOutClr += texture2D(texInput,vTexCoord+vec2(0.0,ufTextYInc));\n"
    "    vOutClr += texture2D(texInput,vTexCoord+vec2(ufTextXInc,ufTextYInc));\n"
    "    gl_FragColor = vOutClr;\n"
    "}\n";

/// Which text each marker stands for; the comparison takes the whole first string.
constexpr std::pair<std::string_view, std::string_view> kCompareShaders[] = {
    {"VEK_VB2_COMPARE_PS", kLumaCompare},
    {"VEK_VB2_COMPARE_PS16", kWhitePixelCount},
    {"VEK_VB2_SUM_PS", kSum},
};
// These sizes leave out the terminating zero. Whoever edits a text has to change its number here
// too.
static_assert(kLumaCompare.size() == 948 && kWhitePixelCount.size() == 915 && kSum.size() == 442);

/// The image that asks for the screen in its place: the text with its terminating zero.
constexpr std::string_view kPrimarySurfaceMarker{"VEK_VB2_PRIMARY_SURFACE_TEXTURE", 32};

// A missing length array or a negative length means that the string ends at its zero. An explicit
// length is taken as it is: 14 matches VEK_VB2_SUM_PS, while 15, which counts the zero, matches no
// marker.
std::optional<std::string_view> FirstString(GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  if (count < 1 || !strings || !strings[0]) return std::nullopt;
  if (lengths && lengths[0] >= 0) return std::string_view(strings[0], static_cast<size_t>(lengths[0]));
  return std::string_view(strings[0]);
}

}  // namespace

void CompareShaderSourceHook(gl::DriverContext& context, GLuint shader, GLsizei count, const GLchar* const* strings,
                             const GLint* lengths) {
  if (const std::optional<std::string_view> first = FirstString(count, strings, lengths)) {
    for (const auto& [marker, text] : kCompareShaders) {
      // Comparing whole strings keeps VEK_VB2_COMPARE_PS and VEK_VB2_COMPARE_PS16 apart, whatever
      // the order of the table.
      if (*first != marker) continue;
      // The terminating zero is part of the source.
      const GLchar* source = text.data();
      // The views cover string literals, so the one byte past their size is the literal's zero;
      // the sum text goes out with length 443.
      const GLint length = static_cast<GLint>(text.size() + 1);
      // The text replaces the whole source: further strings after the marker are dropped.
      return gl::Execute<Slot::ShaderSource>(context, shader, GLsizei{1}, &source, &length);
    }
  }
  gl::Execute<Slot::ShaderSource>(context, shader, count, strings, lengths);
}

void TexImage2DHookQorlux(gl::DriverContext& context, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  // When the image may not be read or is shorter than the marker, the unit's setting is left as it
  // was.
  if (ClientImageHolds(context, format, type, width, height, pixels, kPrimarySurfaceMarker.size())) {
    const bool marked = std::memcmp(pixels, kPrimarySurfaceMarker.data(), kPrimarySurfaceMarker.size()) == 0;
    // Called for unmarked images as well, so that an ordinary image on the same unit withdraws an
    // earlier request.
    gl::SetUnitPrimarySurface(context, marked);
    // The marker's bytes are not texels. No unpack buffer is bound here, so null makes the base
    // entry define the image without uploading data.
    if (marked) pixels = nullptr;
  }
  gl::Execute<Slot::TexImage2D>(context, target, level, internalFormat, width, height, border, format, type, pixels);
}

}  // namespace vek::behaviour
