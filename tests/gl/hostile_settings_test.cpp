// Every documented setting with values that no administrator should give: the driver must still draw, without a hang,
// a crash or a GPU fault. The settings are read once a process, so each case runs in a process of its own.
#include <unistd.h>

#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/gl_fixture.h"
#include "support/own_process.h"
#include "support/roads.h"

namespace vek::test {
namespace {

constexpr const char* kPrivateVariable = "VEK_HOSTILE_PRIVATE";
constexpr const char* kPublicVariable = "VEK_HOSTILE_PUBLIC";
constexpr const char* kRegistryVariable = "VEK_HOSTILE_REGISTRY";
/// Set where the case's settings leave the scene as the defaults draw it.
constexpr const char* kDrawsRightVariable = "VEK_HOSTILE_DRAWS_RIGHT";
constexpr const char* kSceneTest = "HostileSettingScene.DISABLED_DrawsWithoutHangOrFault";

/// Longer than any scene needs, even under a sanitizer: past it, the case counts as a hang.
constexpr unsigned kSceneSeconds = 60;

/// A row of docs/settings.md: a setting, or one member of an option group.
struct DocumentedSetting {
  std::string name;
  std::string kind;  ///< switch, number, hex, float or text; empty for a member of an option group.
  std::string sources;
  std::string group;  ///< The option group of a member.
};

struct SettingSection {
  std::string heading;
  std::vector<DocumentedSetting> settings;

  friend void PrintTo(const SettingSection& section, std::ostream* out) { *out << section.heading; }
};

/// The settings by the headings of the document, each heading cut into sections of a few settings, since every value
/// of every setting starts a process and a long section would hold up the whole run. A group's members stay together.
std::vector<SettingSection> ReadSettingsDocument() {
  std::ifstream file(VEK_SETTINGS_DOC);
  const std::regex setting(R"(^\| `(\w+)` \| (\w+) \| ([^|]*) \| `[^|]*` \|)");
  const std::regex group(R"(^\| `(\w+)` \| ([^|]*) \|[^|]*\|$)");
  // The settings of a heading, in units that go into one section: a setting, or a group with its members.
  std::vector<std::pair<std::string, std::vector<std::vector<DocumentedSetting>>>> headings;
  bool inGroups = false;
  for (std::string line; std::getline(file, line);) {
    std::smatch row;
    if (line.starts_with("## ")) {
      inGroups = line == "## Option groups";
      headings.push_back({line.substr(3), {}});
    } else if (!inGroups && std::regex_search(line, row, setting)) {
      headings.back().second.push_back({{row[1], row[2], row[3], {}}});
    } else if (inGroups && std::regex_search(line, row, group)) {
      std::vector<DocumentedSetting>& unit = headings.back().second.emplace_back();
      unit.push_back({"Enable", {}, {}, row[1]});
      std::istringstream members(row[2].str());
      for (std::string member; std::getline(members >> std::ws, member, ',');) unit.push_back({member, {}, {}, row[1]});
    }
  }
  constexpr size_t kSettingsInSection = 12;
  std::vector<SettingSection> sections;
  for (const auto& [heading, units] : headings) {
    const size_t first = sections.size();
    for (const std::vector<DocumentedSetting>& unit : units) {
      if (sections.size() == first || sections.back().settings.size() + unit.size() > kSettingsInSection)
        sections.push_back({heading + ' ' + std::to_string(sections.size() - first + 1), {}});
      sections.back().settings.insert(sections.back().settings.end(), unit.begin(), unit.end());
    }
    if (sections.size() == first + 1) sections.back().heading = heading;
  }
  return sections;
}

/// 0, -1, the largest value of the kind, and junk. A switch that turns the driver's pixel formats off leaves the scene
/// no window to draw in, so only its values that leave it off are tried.
std::vector<std::string> HostileValues(const DocumentedSetting& setting) {
  if (setting.name == "pickSoftwareMicrosoft") return {"0", "j@nk?!"};
  std::string largest = "4294967295";
  if (setting.kind == "hex") largest = "FFFFFFFF";
  if (setting.kind == "float") largest = "3.4e38";
  if (setting.kind == "text") largest = std::string(4096, 'W');
  return {"0", "-1", largest, "j@nk?!"};
}

/// What goes into the test's settings: the file where the setting has a file section, the registry where it has none.
struct HostileCase {
  std::string privateSettings, publicSettings, registry;

  std::vector<std::string> variables() const {
    return {std::string(kPrivateVariable) + '=' + privateSettings, std::string(kPublicVariable) + '=' + publicSettings,
            std::string(kRegistryVariable) + '=' + registry};
  }
};

HostileCase CaseOf(const DocumentedSetting& setting, const std::string& value) {
  const auto element = [](const std::string& name, const std::string& content) {
    return '<' + name + '>' + content + "</" + name + '>';
  };
  if (!setting.group.empty()) {
    std::string members = element("Enable", setting.name == "Enable" ? value : "1");
    if (setting.name != "Enable") members += element(setting.name, value);
    return {element(setting.group, members), {}, {}};
  }
  const std::string& sources = setting.sources;
  if (sources.starts_with("public")) return {{}, element(setting.name, value), {}};
  if (sources.starts_with("private")) return {element(setting.name, value), {}, {}};
  // Registry only: a control-panel text is read when ACE is 1.
  const bool panel = sources.find("panel") != std::string::npos || sources.starts_with("text");
  const size_t quoted = sources.find('`');
  const std::string name = quoted == std::string::npos
                               ? setting.name
                               : sources.substr(quoted + 1, sources.find('`', quoted + 1) - quoted - 1);
  return {{}, {}, (panel ? "ACE = text:1\n" + name + " = text:" : name + " = dword:") + value + '\n'};
}

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

/// The scene of one case, run alone in a child process with the case's settings in its environment.
class HostileSettingScene : public ManualGlTest {};

TEST_F(HostileSettingScene, DISABLED_DrawsWithoutHangOrFault) {
  alarm(kSceneSeconds);
  options.privateSettings = Variable(kPrivateVariable);
  options.publicSettings = Variable(kPublicVariable);
  options.registry = Variable(kRegistryVariable);
  open();
  ClearTo(kBlack, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  constexpr float kStrip[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, kStrip);
  glColor4f(0, 1, 0, 1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  constexpr GLushort kIndices[] = {0, 1, 2, 2, 1, 3};
  glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 1);
  GL_PROC(BufferData)(GL_ARRAY_BUFFER, sizeof kStrip, kStrip, GL_STATIC_DRAW);
  glVertexPointer(2, GL_FLOAT, 0, nullptr);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  GL_PROC(BindBuffer)(GL_ARRAY_BUFFER, 0);
  glDisableClientState(GL_VERTEX_ARRAY);
  constexpr uint8_t kTexels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTexels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(-0.5f, -0.5f);
  glTexCoord2f(1, 0), glVertex2f(0.5f, -0.5f);
  glTexCoord2f(1, 1), glVertex2f(0.5f, 0.5f);
  glTexCoord2f(0, 1), glVertex2f(-0.5f, 0.5f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  std::vector<uint8_t> pixels(4 * options.width * options.height);
  glReadPixels(0, 0, options.width, options.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (std::getenv(kDrawsRightVariable)) {
    EXPECT_PIXEL(2, 2, kGreen);
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 255, 0, 255}));
  }
  SwapBuffers(dc);
  glFinish();
  alarm(0);
  // Capabilities forced below what a draw needs refuse it with an error, which is no fault.
  while (glGetError() != GL_NO_ERROR) {
  }
}

std::string Outcome(int status) {
  if (status == -1) return "was lost";
  if (WIFSIGNALED(status))
    return WTERMSIG(status) == SIGALRM ? "hung" : "died of signal " + std::to_string(WTERMSIG(status));
  return "failed with status " + std::to_string(WEXITSTATUS(status));
}

class HostileSettings : public testing::TestWithParam<SettingSection> {};

TEST_P(HostileSettings, NoValueHangsCrashesOrFaults) {
  // The settings are the same on every road; the road's own settings would only hide the case's.
  if (&CurrentRoad() != &Roads().front()) GTEST_SKIP() << "runs on the default road";
  for (const DocumentedSetting& setting : GetParam().settings)
    for (const std::string& value : HostileValues(setting)) {
      const HostileCase c = CaseOf(setting, value);
      const int status = RunTestsInChildProcess(kSceneTest, c.variables());
      EXPECT_EQ(status, 0) << (setting.group.empty() ? "" : setting.group + ':') << setting.name << " = "
                           << value.substr(0, 16) << ' ' << Outcome(status);
    }
}

/// Values that once hung the driver, wrote past an allocation or made the GPU fault; each now stands for the nearest
/// value that works, and the scene draws as it does by default.
constexpr const char* kOnceHarmful[] = {
    "<DrawCaps><Enable>1</Enable><MaxVertices>0</MaxVertices><MaxIndices16>0</MaxIndices16></DrawCaps>",
    "<SoftVAP>1</SoftVAP><DrawCaps><Enable>1</Enable><MaxIndices16>0</MaxIndices16><MaxIndices32>0</MaxIndices32>"
    "</DrawCaps>",
    "<SurfaceLayout><Enable>1</Enable><TargetWidth>0</TargetWidth></SurfaceLayout>",
    "<SurfaceLayout><Enable>1</Enable><TargetHeight>0</TargetHeight></SurfaceLayout>",
    "<SurfaceLayout><Enable>1</Enable><LinearWidth>1</LinearWidth><LinearHeight>1</LinearHeight></SurfaceLayout>",
    "<SurfaceLayout><Enable>1</Enable><TargetFormat>NO_SUCH_FORMAT</TargetFormat>"
    "<LinearFormat>CM_SURF_FMT_LUMINANCE8</LinearFormat></SurfaceLayout>",
    "<VertexShaderCaps><Enable>1</Enable><CodeInGpuMemory>0</CodeInGpuMemory></VertexShaderCaps>",
    "<OGL_ENABLE_FORCE_ASIC_ID>1</OGL_ENABLE_FORCE_ASIC_ID>",
    "<RenderStateCaps><Enable>1</Enable><MaxPointSize>0</MaxPointSize><MaxLineWidth>-1</MaxLineWidth></"
    "RenderStateCaps>",
    "<zap0>1</zap0><zap3>4294967295</zap3>",
};

TEST(HostileSettingCases, OnceHarmfulValuesDrawAsTheDefaults) {
  if (&CurrentRoad() != &Roads().front()) GTEST_SKIP() << "runs on the default road";
  for (const char* settings : kOnceHarmful) {
    const HostileCase c{settings, {}, {}};
    std::vector<std::string> variables = c.variables();
    variables.push_back(std::string(kDrawsRightVariable) + "=1");
    const int status = RunTestsInChildProcess(kSceneTest, variables);
    EXPECT_EQ(status, 0) << settings << ' ' << Outcome(status);
  }
}

/// A target layout forced longer than a Vorn chip's pitch once made each copy into the window stage through a surface
/// as long, and that copy through another, until the stack ran out. The copy now fails, and nothing hangs or crashes.
TEST(HostileSettingCases, ATargetLayoutLongerThanVornsPitchNeitherHangsNorCrashes) {
  if (&CurrentRoad() != &Roads().front()) GTEST_SKIP() << "runs on the default road";
  for (const char* adapter : {"44:0", "60:4"}) {
    std::vector<std::string> variables = HostileCase{
        "<SurfaceLayout><Enable>1</Enable><TargetWidth>16384</TargetWidth></SurfaceLayout>",
        {},
        {}}.variables();
    variables.push_back(std::string("VEK_TEST_ADAPTER=") + adapter);
    const int status = RunTestsInChildProcess(kSceneTest, variables);
    EXPECT_EQ(status, 0) << adapter << ' ' << Outcome(status);
  }
}

/// A pixel program class is taken only where the adapter's pixel unit runs the code of that class: one of another
/// design stands for the adapter's own, and the scene draws as the defaults draw it.
struct ProgramClassCase {
  const char* adapter;
  uint32_t version;
};
constexpr ProgramClassCase kProgramClasses[] = {
    // Of another design: unified Vorn, base Vorn, the second wave of Yolt chips and the first.
    {"60:0", 1},
    {"62:0", 2},
    {"44:0", 3},
    {"yolt", 4},
    {"70:0", 5},
    // Of the adapter's own design.
    {"70:0", 6},
    {"44:0", 2},
};

TEST(HostileSettingCases, AProgramClassOfAnotherDesignDrawsAsTheDefaults) {
  if (&CurrentRoad() != &Roads().front()) GTEST_SKIP() << "runs on the default road";
  for (const auto& [adapter, version] : kProgramClasses) {
    const std::string settings = "<PixelShaderCaps><Enable>1</Enable><ProgramClass>HWPS_VERSION_" +
                                 std::to_string(version) + "</ProgramClass></PixelShaderCaps>";
    std::vector<std::string> variables = HostileCase{settings, {}, {}}.variables();
    variables.push_back(std::string(kDrawsRightVariable) + "=1");
    variables.push_back(std::string("VEK_TEST_ADAPTER=") + adapter);
    const int status = RunTestsInChildProcess(kSceneTest, variables);
    EXPECT_EQ(status, 0) << adapter << " with program class " << version << ' ' << Outcome(status);
  }
}

std::string SectionName(const testing::TestParamInfo<SettingSection>& info) {
  std::string name;
  for (const char c : info.param.heading)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sections, HostileSettings, testing::ValuesIn(ReadSettingsDocument()), SectionName);

}  // namespace
}  // namespace vek::test
