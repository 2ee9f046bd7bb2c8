#pragma once

#include <cstdio>

#include "platform/files.h"
#include "support/gl_fixture.h"

namespace vek::test {

struct Renderer {
  const char* name;
  const char* adapter;
  bool isGpu;
  /// More elements for the private section of the settings.
  const char* settings = "";
};

inline constexpr Renderer kRenderers[] = {
    {"Gpu", "yolt", true}, {"EarlyGpu", "70:2", true}, {"Software", "yolt", false}};

inline std::string RendererName(const testing::TestParamInfo<Renderer>& info) { return info.param.name; }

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

/// Whether a context that was deleted since the last call drew in software; empties the log.
inline bool FellBack(const ScratchRoot& root) {
  constexpr std::string_view kLog = "C:\\punt-log.txt";
  const platform::File log = platform::OpenFile(kLog, "rb");
  const bool written = log && std::fgetc(log.get()) != EOF;
  root.write(kLog, "");
  return written;
}

inline testing::AssertionResult LinkShaders(GLuint program, const std::string& vertex, const std::string& fragment) {
  char log[2048] = "";
  GLint succeeded = 0;
  for (const auto& [type, text] :
       {std::pair(GL_VERTEX_SHADER, vertex.c_str()), {GL_FRAGMENT_SHADER, fragment.c_str()}}) {
    const GLuint shader = GL_PROC(CreateShader)(type);
    const char* strings[] = {text};
    GL_PROC(ShaderSource)(shader, 1, strings, nullptr);
    GL_PROC(CompileShader)(shader);
    GL_PROC(GetShaderiv)(shader, GL_COMPILE_STATUS, &succeeded);
    GL_PROC(GetShaderInfoLog)(shader, sizeof log, nullptr, log);
    GL_PROC(AttachShader)(program, shader);
    GL_PROC(DeleteShader)(shader);
    if (!succeeded) return testing::AssertionFailure() << log;
  }
  GL_PROC(LinkProgram)(program);
  GL_PROC(GetProgramiv)(program, GL_LINK_STATUS, &succeeded);
  GL_PROC(GetProgramInfoLog)(program, sizeof log, nullptr, log);
  return succeeded ? testing::AssertionSuccess() : testing::AssertionFailure() << log;
}

}  // namespace vek::test
