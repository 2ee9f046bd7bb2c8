// Programs made, drawn with and deleted on many threads at once, by contexts that share their objects and contexts
// that do not, while contexts come and go: each draw shows what its own program computes, and a long run leaves no
// more memory in use than a short one.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/gl_fixture.h"
#include "support/sanitizer.h"

namespace vek::test {
namespace {

constexpr int kSide = 8;

/// A byte per channel, exact in eight bits, unlike its neighbours for a few hundred values of n.
uint32_t ShadeOf(int n) {
  const uint32_t r = (n * 53 + 40) % 256, g = (n * 97 + 10) % 256, b = (n * 29 + 200) % 256;
  return r | g << 8 | b << 16 | 0xFFu << 24;
}

std::string Channel(uint32_t shade, int index) { return std::to_string(float((shade >> (8 * index)) & 0xFF) / 255); }

std::string Vec4Of(uint32_t shade) {
  return Channel(shade, 0) + ", " + Channel(shade, 1) + ", " + Channel(shade, 2) + ", 1.0";
}

uint32_t CentrePixel() {
  uint32_t pixel = 0;
  glReadPixels(kSide / 2, kSide / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
  return pixel;
}

GLuint CompiledShader(GLenum type, const std::string& text) {
  const GLuint shader = GL_PROC(CreateShader)(type);
  const char* source = text.c_str();
  GL_PROC(ShaderSource)(shader, 1, &source, nullptr);
  GL_PROC(CompileShader)(shader);
  return shader;
}

/// A GLSL program whose code, and not its uniforms, gives the shade: each one stores code of its own.
uint32_t DrawWithGlslProgram(int n) {
  const uint32_t shade = ShadeOf(n);
  const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, "void main() { gl_Position = gl_Vertex; }");
  const GLuint fragment =
      CompiledShader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(" + Vec4Of(shade) + "); }");
  const GLuint program = GL_PROC(CreateProgram)();
  GL_PROC(AttachShader)(program, vertex);
  GL_PROC(AttachShader)(program, fragment);
  GL_PROC(LinkProgram)(program);
  GL_PROC(DeleteShader)(vertex);
  GL_PROC(DeleteShader)(fragment);
  GL_PROC(UseProgram)(program);
  glRectf(-1, -1, 1, 1);
  GL_PROC(UseProgram)(0);
  GL_PROC(DeleteProgram)(program);
  return shade;
}

/// An assembly program whose instructions, one more for each n up to a few dozen, give the shade.
uint32_t DrawWithArbProgram(int n) {
  const uint32_t shade = ShadeOf(n);
  std::string text = "!!ARBfp1.0\nTEMP t;\nMOV t, {" + Vec4Of(shade) + "};\n";
  for (int i = 0; i < n % 24; ++i) text += "MOV t, t;\n";
  text += "MOV result.color, t;\nEND";
  GLuint program = 0;
  GL_PROC(GenProgramsARB)(1, &program);
  GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, program);
  GL_PROC(ProgramStringARB)
  (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  GL_PROC(DeleteProgramsARB)(1, &program);
  return shade;
}

/// Vertex arrays of a layout that changes with n, each of which the driver fetches with a program of its own.
uint32_t DrawWithVertexLayout(int n) {
  const uint32_t shade = ShadeOf(n);
  const int components = 2 + n % 3, stride = components + n / 3 % 4;
  std::vector<float> vertices(4 * stride, 1.0f);
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int v = 0; v < 4; ++v) {
    vertices[v * stride] = corners[v][0];
    vertices[v * stride + 1] = corners[v][1];
    if (components > 2) vertices[v * stride + 2] = 0;
  }
  std::vector<uint8_t> colors(4 * 8);
  const int colorStride = 4 + 4 * (n % 2);
  for (int v = 0; v < 4; ++v)
    for (int c = 0; c < 4; ++c) colors[v * colorStride + c] = uint8_t(shade >> (8 * c));
  glVertexPointer(components, GL_FLOAT, stride * static_cast<GLsizei>(sizeof(float)), vertices.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, colorStride, colors.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  return shade;
}

/// A clear of part of the window, which the driver draws with a program of its own.
uint32_t DrawWithClear(int n) {
  const uint32_t shade = ShadeOf(n);
  glEnable(GL_SCISSOR_TEST);
  glScissor(n % 3, n % 2, kSide - 2, kSide - 2);
  glClearColor(float(shade & 0xFF) / 255, float(shade >> 8 & 0xFF) / 255, float(shade >> 16 & 0xFF) / 255, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  return shade;
}

using Drawer = uint32_t (*)(int);
constexpr Drawer kDrawers[] = {DrawWithGlslProgram, DrawWithArbProgram, DrawWithVertexLayout, DrawWithClear};

class ProgramThreads : public GlTest {};

/// Eight threads, each with a context of its own on a window of its own, half of them in the share group of the
/// fixture's context. Each context goes and a new one takes its place every few dozen rounds.
TEST_F(ProgramThreads, EightContextsMakeDrawWithAndDeleteProgramsWhileContextsComeAndGo) {
#ifdef VEK_UNDER_A_SANITIZER
  constexpr int kRounds = 120;
#else
  constexpr int kRounds = 600;
#endif
  constexpr int kThreads = 8, kRoundsOfAContext = 40;
  std::vector<HDC> dcs;
  for (int t = 0; t < kThreads; ++t) dcs.push_back(GetDC(createWindow(20 + 12 * t, 20, kSide, kSide)));
  std::atomic<int> wrong = 0, errors = 0, unmade = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool shared = t % 2 == 0;
      HGLRC own = nullptr;
      for (int round = 0; round < kRounds; ++round) {
        if (round % kRoundsOfAContext == 0) {
          if (own) {
            errors += glGetError() != GL_NO_ERROR;
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(own);
          }
          own = wglCreateContext(dcs[t]);
          if (!own || (shared && !wglShareLists(context, own)) || !wglMakeCurrent(dcs[t], own)) {
            ++unmade;
            return;
          }
          glViewport(0, 0, kSide, kSide);
        }
        const int n = t * kRounds + round;
        const uint32_t shade = kDrawers[(round + t) % std::size(kDrawers)](n);
        wrong += CentrePixel() != shade;
      }
      errors += glGetError() != GL_NO_ERROR;
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(own);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unmade, 0) << "contexts that could not be made or shared";
  EXPECT_EQ(wrong, 0) << "draws that did not show their shade, of " << kThreads * kRounds;
  EXPECT_EQ(errors, 0) << "contexts that recorded an error";
  ASSERT_TRUE(wglMakeCurrent(dc, context));
}

/// Makes `count` programs of code of their own, draws with each and deletes them, then finishes.
void MakeDrawAndDeletePrograms(int first, int count) {
  for (int n = first; n < first + count; ++n) DrawWithArbProgram(n), DrawWithGlslProgram(n);
  glFinish();
}

/// Draws with a texture of one shade, and returns the centre pixel, or 0 when the draw found no memory.
uint32_t DrawWithTexture(int side) {
  const std::vector<uint32_t> texels(side * side, ShadeOf(7));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.5f, 0.5f);
  glRectf(-1, -1, 1, 1);
  glDisable(GL_TEXTURE_2D);
  const uint32_t drawn = CentrePixel();
  glDeleteTextures(1, &texture);
  return glGetError() == GL_NO_ERROR ? drawn : 0;
}

/// Programs made and deleted for a long while leave the memory in use where a short while left it. The code of
/// programs deleted while no program is made after them waits, and is there for the next draw that runs short of
/// memory.
TEST_F(ProgramThreads, CodeOfDeletedProgramsComesBackWhileNoNewCodeIsStored) {
  glViewport(0, 0, kSide, kSide);
  const auto bytesInUse = [] {
    glFinish();
    return vekHostCounter("systemBytesInUse") + vekHostCounter("videoBytesInUse");
  };
  // The textured draw at the end then needs no code of its own.
  ASSERT_EQ(DrawWithTexture(4), ShadeOf(7));
#ifdef VEK_UNDER_A_SANITIZER
  constexpr int kProgramsOfARound = 40;
#else
  constexpr int kProgramsOfARound = 400;
#endif
  MakeDrawAndDeletePrograms(0, 40);
  const uint64_t settled = bytesInUse();
  for (int round = 1; round <= 10; ++round) MakeDrawAndDeletePrograms(round * kProgramsOfARound, kProgramsOfARound);
  EXPECT_LE(bytesInUse(), settled) << "after " << 10 * kProgramsOfARound << " programs made and deleted one at a time";

  // Many programs at once take blocks of their own, on a chip that runs them from the memory of the GPU.
  if (!OnYolt()) GTEST_SKIP() << "Vorn runs its programs from a memory of its own";
  std::vector<GLuint> programs(1000);
  GL_PROC(GenProgramsARB)(static_cast<GLsizei>(programs.size()), programs.data());
  for (size_t i = 0; i < programs.size(); ++i) {
    const std::string text = "!!ARBfp1.0\nMOV result.color, {" + Vec4Of(ShadeOf(int(i))) + "};\nEND";
    GL_PROC(BindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, programs[i]);
    GL_PROC(ProgramStringARB)
    (GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glRectf(-1, -1, 1, 1);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
  }
  const uint64_t held = bytesInUse();
  ASSERT_GT(held, settled + (128 << 10)) << "1,000 programs at once took no memory";
  GL_PROC(DeleteProgramsARB)(static_cast<GLsizei>(programs.size()), programs.data());

  // No memory is left but what the deleted programs' code held, and a texture of a third of it finds room there.
  glFinish();
  vekSetMemoryBudget(vekHostCounter("videoBytesInUse"), vekHostCounter("systemBytesInUse"));
  const uint32_t drawn = DrawWithTexture(128);
  vekSetMemoryBudget(uint64_t{1} << 40, uint64_t{1} << 40);
  EXPECT_EQ(drawn, ShadeOf(7)) << "with the room of 1,000 deleted programs' code";
  // The area keeps the newest of its blocks, and the textured draw may keep a little of what it took.
  EXPECT_LE(bytesInUse(), settled + (128 << 10)) << "once the programs are gone; with them: " << held;
}

}  // namespace
}  // namespace vek::test
