// Random GLSL programs on each renderer, and the GPU's pictures against the software renderer's. VEK_TEST_SEEDS,
// VEK_TEST_FIRST_SEED and VEK_TEST_VERSION (110 or 120; both if it is not set) ask for a longer or another run.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "base/text.h"
#include "glsl_generator.h"
#include "renderer_test.h"

namespace vek::test {

using context::SignatureOf;
using context::Slot;

namespace {

constexpr int kWidth = 8, kHeight = 4;
constexpr Color kBackground = {0.2f, 0.4f, 0.6f, 0.8f};

/// A vertex is a pixel's number across and up.
constexpr const char* kPosition = "gl_Position = vec4((gl_Vertex.xy + 0.5) / vec2(4, 2) - 1.0, 0, 1);";

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text ? static_cast<uint32_t>(std::stoul(text)) : otherwise;
}

struct Program {
  uint32_t seed;
  int version;

  bool inFragments() const { return seed % 3 != 0; }
  GeneratedGlsl generate() const { return GenerateGlsl(seed, inFragments(), version); }
  friend std::ostream& operator<<(std::ostream& out, const Program& p) {
    return out << "seed " << p.seed << " at version " << p.version;
  }
};

/// Short runs by default, each test with seeds of its own.
std::vector<Program> ProgramsToRun(uint32_t firstSeed, uint32_t seeds) {
  const uint32_t first = FromEnvironment("VEK_TEST_FIRST_SEED", firstSeed),
                 count = FromEnvironment("VEK_TEST_SEEDS", seeds);
  const uint32_t version = FromEnvironment("VEK_TEST_VERSION", 0);
  std::vector<Program> programs;
  for (uint32_t seed = first; seed < first + count; ++seed)
    for (int each : {110, 120})
      if (version == 0 || version == static_cast<uint32_t>(each)) programs.push_back({seed, each});
  return programs;
}

/// What the built-in uniforms of the programs reflect.
void SetTheState() {
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 2, 3);
  GL_PROC(ActiveTexture)(GL_TEXTURE1);
  glMatrixMode(GL_TEXTURE);
  glTranslatef(4, 5, 6);
  GL_PROC(ActiveTexture)(GL_TEXTURE0);
  const float kDiffuse[] = {2, 3, 4, 5};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kDiffuse);
  glFogf(GL_FOG_END, 5);
}

void SetUniform(GLuint program, const GeneratedGlsl::Uniform& uniform) {
  const GLint location = GL_PROC(GetUniformLocation)(program, uniform.name.c_str());
  const auto [base, rows, columns, length] = uniform.type;
  const GLsizei count = std::max(length, 1);
  if (columns > 1) {
    const std::string shape = columns == rows ? Format("%d", rows) : Format("%dx%d", columns, rows);
    const auto set = Proc<SignatureOf<Slot::UniformMatrix2fv>*>(("glUniformMatrix" + shape + "fv").c_str());
    set(location, count, GL_FALSE, uniform.values.data());
  } else if (base == GlslType::kInt) {
    const std::vector<GLint> integers(uniform.values.begin(), uniform.values.end());
    Proc<SignatureOf<Slot::Uniform1iv>*>(Format("glUniform%div", rows).c_str())(location, count, integers.data());
  } else {
    Proc<SignatureOf<Slot::Uniform1fv>*>(Format("glUniform%dfv", rows).c_str())(location, count, uniform.values.data());
  }
}

/// Links the program, draws a pixel for each place and reads them back into `picture`.
/// Where a program is drawn: `onGpu` says where it must be; without it, either renderer may draw it.
testing::AssertionResult Draw(const GeneratedGlsl& shader, bool inFragments, std::optional<bool> onGpu,
                              Picture& picture) {
  const std::string head = "varying vec4 passed;\nvoid main() {\n";
  std::vector<std::string> vertex = {
      (inFragments ? head + "passed = gl_Vertex;" : shader.text + head + "passed = run(gl_Vertex.xy);") + kPosition +
      "}"};
  std::vector<std::string> fragment = {inFragments ? shader.text + head +
                                                         "gl_FragColor = run(floor(passed.xy + 0.5)) / 255.0; }"
                                                   : head + "gl_FragColor = passed / 255.0; }"};
  for (auto [shaders, more] : {std::pair{&vertex, inFragments ? shader.otherStage : shader.sameStage},
                               {&fragment, inFragments ? shader.sameStage : shader.otherStage}}) {
    shaders->insert(shaders->end(), more.begin(), more.end());
  }
  const GLuint program = GL_PROC(CreateProgram)();
  const struct Deleted {
    GLuint program;
    ~Deleted() { GL_PROC(DeleteProgram)(program); }
  } deleted{program};
  if (auto linked = LinkShaders(program, vertex, fragment); !linked) return linked;
  GL_PROC(UseProgram)(program);
  for (const GeneratedGlsl::Uniform& uniform : shader.uniforms) SetUniform(program, uniform);

  ClearTo(kBackground);
  glFinish();
  const uint64_t verticesBefore = vekHostCounter("vertices");
  if (inFragments) {
    glBegin(GL_TRIANGLE_STRIP);
    for (float x : {-0.5f, 2.5f, kWidth - 0.5f})
      for (float y : {-0.5f, kHeight - 0.5f}) glVertex2f(x, y);
    glEnd();
  } else {
    glBegin(GL_POINTS);
    for (int i = 0; i < kWidth * kHeight; ++i) glVertex2i(i % kWidth, i / kWidth);
    glEnd();
  }
  glFinish();
  // The software renderer leaves the GPU no more than the rectangle that carries its pixels back.
  if (onGpu && (vekHostCounter("vertices") > verticesBefore + 4) != *onGpu)
    return testing::AssertionFailure() << "the other renderer drew";
  picture = ReadPicture(kWidth, kHeight);
  return testing::AssertionSuccess();
}

Color Meaning(const GeneratedGlsl& shader, int x, int y) {
  std::optional<Color> color = shader.run(static_cast<float>(x), static_cast<float>(y));
  if (!color) return kBackground;
  for (float& channel : *color) channel /= 255;
  return *color;
}

Picture Blank() { return {kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight * 4)}; }

Picture Meant(const GeneratedGlsl& shader) {
  Picture picture = Blank();
  for (int i = 0; i < kWidth * kHeight * 4; ++i)
    picture.bytes[i] = static_cast<uint8_t>(std::lround(Meaning(shader, i / 4 % kWidth, i / 4 / kWidth)[i % 4] * 255));
  return picture;
}

std::string Printed(const Picture& picture) {
  std::string text;
  for (int y = picture.height - 1; y >= 0; --y, text += "\n")
    for (int x = 0; x < picture.width; ++x) {
      const Color color = picture.at(x, y);
      text += Format(" %3.0f,%3.0f,%3.0f,%3.0f", color[0] * 255, color[1] * 255, color[2] * 255, color[3] * 255);
    }
  return text;
}

/// Every shader of the program, the stage that runs `run` first.
std::string Text(const GeneratedGlsl& shader) {
  std::string text = shader.text;
  for (const auto& [stage, shaders] : {std::pair{"this", &shader.sameStage}, {"the other", &shader.otherStage}}) {
    for (const std::string& more : *shaders) text += std::string("\nand in ") + stage + " stage:\n" + more;
  }
  return text;
}

using RandomShaders = RendererTest;

/// The seeds that `RandomShaders` draws unless the environment asks for others.
constexpr uint32_t kDrawnSeeds = 16;

TEST_P(RandomShaders, DrawWhatTheirTextMeans) {
  glViewport(0, 0, kWidth, kHeight);
  SetTheState();
  for (const Program& program : ProgramsToRun(0, kDrawnSeeds)) {
    const GeneratedGlsl shader = program.generate();
    Picture picture;
    auto drawn = Draw(shader, program.inFragments(), GetParam().isGpu, picture);
    if (drawn)
      drawn = Shows(
          picture, [&](int x, int y) { return Meaning(shader, x, y); }, 0.25f / 255);
    EXPECT_TRUE(drawn) << program << "\n" << Text(shader);
  }
}

// The drawn programs check that declarations link across the shaders of a stage only if the seeds drawn by default
// hold a program that spreads them over further shaders of both stages. Those seeds are looked at here, apart from
// the drawing, so that a run of other seeds need not hold one.
TEST(RandomShaderSeeds, SomeProgramDrawnByDefaultSpreadsOverShadersOfBothStages) {
  bool split = false;
  for (uint32_t seed = 0; seed < kDrawnSeeds; ++seed)
    for (const int version : {110, 120}) {
      const GeneratedGlsl shader = Program{seed, version}.generate();
      split |= !shader.sameStage.empty() && !shader.otherStage.empty();
    }
  EXPECT_TRUE(split);
}

INSTANTIATE_TEST_SUITE_P(Glsl, RandomShaders, testing::ValuesIn(kRenderers), RendererName);
INSTANTIATE_TEST_SUITE_P(Processor, RandomShaders, testing::ValuesIn(kProcessorVertices), RendererName);

/// A picture that a process of its own drew, in memory that it shares.
struct SharedPicture {
  bool drawn;
  uint8_t bytes[kWidth * kHeight * 4];
};

class HardwareAgainstSoftware : public ManualGlTest, public testing::WithParamInterface<Renderer> {
 protected:
  /// The driver reads its settings once, so the software renderer runs in a child process.
  [[noreturn]] void drawInSoftware(std::span<const Program> programs, SharedPicture* pictures) {
    options.privateSettings = "<pickSoftwareICD>1</pickSoftwareICD>";
    open();
    glViewport(0, 0, kWidth, kHeight);
    SetTheState();
    for (const Program& program : programs) {
      Picture picture;
      const GeneratedGlsl shader = program.generate();
      const auto drawn = Draw(shader, program.inFragments(), false, picture);
      EXPECT_TRUE(drawn) << program << " in software\n" << Text(shader);
      pictures->drawn = drawn;
      if (pictures->drawn) std::ranges::copy(picture.bytes, pictures->bytes);
      ++pictures;
    }
    std::fflush(stdout);
    _exit(HasFailure());
  }
};

TEST_P(HardwareAgainstSoftware, DrawAlike) {
  const std::vector<Program> programs = ProgramsToRun(1000, 8);
  const size_t size = programs.size() * sizeof(SharedPicture);
  auto* software =
      static_cast<SharedPicture*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(software, MAP_FAILED);
  const pid_t child = fork();
  if (child == 0) drawInSoftware(programs, software);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);

  options.adapter = GetParam().adapter;
  options.privateSettings = GetParam().settings;
  const bool refusedOnTheProcessor = std::string_view(GetParam().settings).find("HWVSLimitedPunt") != std::string::npos;
  if (refusedOnTheProcessor) options.privateSettings += kLogFallbacks;
  open();
  int tookTheProcessorsRoad = 0;
  for (size_t i = 0; i < programs.size(); ++i) {
    // Each program draws in a context of its own, whose fallback log then names the road that it took.
    if (refusedOnTheProcessor && i > 0) {
      context = wglCreateContext(dc);
      ASSERT_TRUE(context && wglMakeCurrent(dc, context));
    }
    if (refusedOnTheProcessor || i == 0) {
      glViewport(0, 0, kWidth, kHeight);
      SetTheState();
    }
    const GeneratedGlsl shader = programs[i].generate();
    Picture hardware, other = Blank();
    const auto drawn =
        Draw(shader, programs[i].inFragments(), GetParam().mayFallBack ? std::nullopt : std::optional(true), hardware);
    std::ranges::copy(software[i].bytes, other.bytes.begin());
    EXPECT_TRUE(drawn) << programs[i] << "\n" << Text(shader);
    if (refusedOnTheProcessor) {
      wglMakeCurrent(nullptr, nullptr), wglDeleteContext(context), context = nullptr;
      // Only a vertex program that the GPU's compiler refuses may go to the processor.
      const std::string log = TakeFallbackLog(root);
      const bool onTheProcessor = log.find("Mode: SoftVAP\n") != std::string::npos;
      EXPECT_TRUE(!onTheProcessor || !programs[i].inFragments()) << programs[i] << "\n" << log;
      tookTheProcessorsRoad += onTheProcessor;
    }
    // The software renderer's process has said why it drew nothing.
    EXPECT_TRUE(software[i].drawn) << programs[i];
    if (!drawn || !software[i].drawn || hardware == other) continue;
    ADD_FAILURE() << programs[i] << " draws otherwise on the GPU.\nGPU:\n"
                  << Printed(hardware) << "software:\n"
                  << Printed(other) << "meant:\n"
                  << Printed(Meant(shader)) << Text(shader);
  }
  munmap(software, size);
  // The default seeds hold vertex programs that the compiler refuses and the processor runs; the fallback log of
  // their contexts says that they took its road, and not the software renderer's.
  if (refusedOnTheProcessor && !std::getenv("VEK_TEST_SEEDS") && !std::getenv("VEK_TEST_FIRST_SEED")) {
    EXPECT_GT(tookTheProcessorsRoad, 0) << "no program drew on the processor";
  }
}

INSTANTIATE_TEST_SUITE_P(Glsl, HardwareAgainstSoftware, testing::Values(kRenderers[0], kRenderers[1]), RendererName);
/// Programs that the older generation's compilers refuse draw in software, and agree all the same. Where the settings
/// allow it, the processor transforms the vertices of a vertex program that the GPU's compiler refuses, from what the
/// shader compiler makes of it or from the variants that its compile carries.
constexpr const char* kRefusedOnTheProcessor = "<HWVSLimitedPunt>1</HWVSLimitedPunt>";
constexpr const char* kRefusedOnTheProcessorPrecompiled =
    "<HWVSLimitedPunt>1</HWVSLimitedPunt><SvpOfflineCompile>1</SvpOfflineCompile>";
constexpr Renderer kVornRenderers[] = {
    {"VornUnified", "60:4", true, "", true},
    {"VornExtended", "56:1", true, "", true},
    {"VornUnifiedProcessorVertices", "60:4", true, kRefusedOnTheProcessor, true},
    {"VornExtendedProcessorVertices", "56:1", true, kRefusedOnTheProcessor, true},
    {"VornBaseProcessorVertices", "44:0", true, kRefusedOnTheProcessor, true},
    {"VornUnifiedProcessorVerticesPrecompiled", "60:4", true, kRefusedOnTheProcessorPrecompiled, true},
    {"VornExtendedProcessorVerticesPrecompiled", "56:1", true, kRefusedOnTheProcessorPrecompiled, true},
    {"VornBaseProcessorVerticesPrecompiled", "44:0", true, kRefusedOnTheProcessorPrecompiled, true}};
INSTANTIATE_TEST_SUITE_P(Vorn, HardwareAgainstSoftware, testing::ValuesIn(kVornRenderers), RendererName);

}  // namespace
}  // namespace vek::test
