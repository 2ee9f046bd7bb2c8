#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "platform/files.h"
#include "support/gl_fixture.h"

namespace vek::test {

struct Renderer {
  const char* name;
  const char* adapter;
  bool isGpu;
  /// More elements for the private section of the settings.
  const char* settings = "";
  /// What the GPU's compilers refuse is drawn in software.
  bool mayFallBack = false;
};

inline constexpr Renderer kRenderers[] = {
    {"Gpu", "yolt", true}, {"EarlyGpu", "70:2", true}, {"Software", "yolt", false}};

/// The GPU with the processor transforming the vertices: from what the shader compiler makes of each program, and from
/// the program as it stands with the variants that its compile carries.
inline constexpr Renderer kProcessorVertices[] = {
    {"ProcessorVertices", "yolt", true, "<SoftVAP>1</SoftVAP>"},
    {"ProcessorVerticesPrecompiled", "yolt", true, "<SoftVAP>1</SoftVAP><SvpOfflineCompile>1</SvpOfflineCompile>"}};

inline std::string RendererName(const testing::TestParamInfo<Renderer>& info) { return info.param.name; }

/// A chip of each class: the newer generation's, and the older one's base, extended and unified pixel units.
struct ChipClass {
  const char* name;
  const char* adapter;
};
inline constexpr ChipClass kChipClasses[] = {
    {"yolt", "yolt"}, {"vornBase", "44:0"}, {"vornExtended", "56:1"}, {"vornUnified", "60:4"}};
inline std::string ChipClassName(const testing::TestParamInfo<ChipClass>& info) { return info.param.name; }

/// For shaders that every renderer must draw alike.
class RendererTest : public GlTest, public testing::WithParamInterface<Renderer> {
 protected:
  RendererTest() {
    options.adapter = GetParam().adapter;
    options.privateSettings = GetParam().settings;
    if (!GetParam().isGpu) options.privateSettings += "<pickSoftwareICD>1</pickSoftwareICD>";
  }
};

/// Private settings under which the driver logs each fall back to software when the context is deleted.
inline constexpr const char* kLogFallbacks = "<TeskLogSWPuntCases>1</TeskLogSWPuntCases>";

/// What the contexts deleted since the last call wrote of their falls back to software; empties the log.
inline std::string TakeFallbackLog(const ScratchRoot& root) {
  constexpr std::string_view kLog = "C:\\punt-log.txt";
  std::string text;
  if (const platform::File log = platform::OpenFile(kLog, "rb")) {
    for (int c; (c = std::fgetc(log.get())) != EOF;) text += static_cast<char>(c);
  }
  root.write(kLog, "");
  return text;
}

/// Whether a context that was deleted since the last call drew in software; empties the log.
inline bool FellBack(const ScratchRoot& root) { return !TakeFallbackLog(root).empty(); }

/// Along an edge, a pixel of a square picture may be like any of the other picture's pixels around it.
inline bool HasMatch(const uint8_t* picture, const uint8_t* other, int width, int height, int x, int y, int tolerance) {
  for (int c = 0; c < 4; ++c) {
    int low = 255, high = 0;
    for (int i = 0; i < 9; ++i) {
      const int value =
          other[(std::clamp(y + i / 3 - 1, 0, height - 1) * width + std::clamp(x + i % 3 - 1, 0, width - 1)) * 4 + c];
      low = std::min(low, value), high = std::max(high, value);
    }
    constexpr int kEdge = 40;
    if (high - low < kEdge) low = high = other[(y * width + x) * 4 + c];
    const int own = picture[(y * width + x) * 4 + c];
    if (own < low - tolerance || own > high + tolerance) return false;
  }
  return true;
}

/// Whether the two renderers' pictures, `width` x `height` pixels, agree within `tolerance` steps. The tips of shapes
/// depend on the fill rule, so up to `mostStrays` pixels may differ more. A failure draws the map of the pixels that
/// differ where the pictures are small enough to show.
inline testing::AssertionResult Agree(const uint8_t* hardware, const uint8_t* software, int width, int height,
                                      int tolerance, int mostStrays) {
  constexpr int kWidestMap = 128;
  int strays = 0, drawn = 0;
  std::string map;
  for (int i = 0; i < width * height; ++i) {
    const int x = i % width, y = height - 1 - i / width;
    const bool matches = HasMatch(hardware, software, width, height, x, y, tolerance) &&
                         HasMatch(software, hardware, width, height, x, y, tolerance);
    const bool covered = std::memcmp(software + (y * width + x) * 4, "\0\0\0\0", 4) != 0;
    strays += !matches;
    drawn += covered;
    if (width <= kWidestMap) map += std::string(x == 0 ? "\n" : "") + (!matches ? '#' : covered ? '.' : ' ');
  }
  if (strays <= mostStrays && drawn > 100) return testing::AssertionSuccess();
  return testing::AssertionFailure() << strays << " pixels differ, and " << drawn << " are drawn:" << map;
}

/// The same for pictures `side` pixels square.
inline testing::AssertionResult Agree(const uint8_t* hardware, const uint8_t* software, int side, int tolerance,
                                      int mostStrays = 8) {
  return Agree(hardware, software, side, side, tolerance, mostStrays);
}

/// Any number of shaders for each stage. The message is the program's info log.
inline testing::AssertionResult LinkShaders(GLuint program, std::span<const std::string> vertex,
                                            std::span<const std::string> fragment) {
  char log[2048] = "";
  GLint succeeded = 0;
  for (const auto& [type, texts] : {std::pair(GL_VERTEX_SHADER, vertex), {GL_FRAGMENT_SHADER, fragment}}) {
    for (const std::string& text : texts) {
      const GLuint shader = GL_PROC(CreateShader)(type);
      const char* strings[] = {text.c_str()};
      GL_PROC(ShaderSource)(shader, 1, strings, nullptr);
      GL_PROC(CompileShader)(shader);
      GL_PROC(GetShaderiv)(shader, GL_COMPILE_STATUS, &succeeded);
      GL_PROC(GetShaderInfoLog)(shader, sizeof log, nullptr, log);
      GL_PROC(AttachShader)(program, shader);
      GL_PROC(DeleteShader)(shader);
      if (!succeeded) return testing::AssertionFailure() << log;
    }
  }
  GL_PROC(LinkProgram)(program);
  GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &succeeded);
  GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
  return (succeeded ? testing::AssertionSuccess() : testing::AssertionFailure()) << log;
}

inline testing::AssertionResult LinkShaders(GLuint program, const std::string& vertex, const std::string& fragment) {
  return LinkShaders(program, std::span(&vertex, 1), std::span(&fragment, 1));
}

/// Makes and binds a fragment shader of the driver's own extension that writes `color` to every fragment.
inline void BindFlatFragmentShaderVek(const Color& color) {
  GL_PROC(BindFragmentShaderVEK)(GL_PROC(GenFragmentShadersVEK)(1));
  GL_PROC(BeginFragmentShaderVEK)();
  GL_PROC(ColorFragmentOp1VEK)(GL_MOV_VEK, GL_REG_0_VEK, GL_NONE, GL_NONE, GL_CON_0_VEK, GL_NONE, GL_NONE);
  GL_PROC(AlphaFragmentOp1VEK)(GL_MOV_VEK, GL_REG_0_VEK, GL_NONE, GL_CON_0_VEK, GL_NONE, GL_NONE);
  GL_PROC(EndFragmentShaderVEK)();
  GL_PROC(SetFragmentShaderConstantVEK)(GL_CON_0_VEK, color.data());
}

}  // namespace vek::test
