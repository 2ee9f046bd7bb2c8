#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviour/app_hooks.h"
#include "behaviour/behaviour_objects.h"
#include "behaviour/extension_edits.h"
#include "behaviour/program_splicing.h"
#include "behaviour/program_texts.h"
#include "config/application.h"
#include "config/settings.h"

namespace vek {

using behaviour::TextInsertion;
using config::Application;
using config::DisplaySettings;

namespace {

/// Sets the application for one test and puts none back.
class AsApplication {
 public:
  explicit AsApplication(Application id) { config::ApplicationId = id; }
  ~AsApplication() { config::ApplicationId = Application::None; }
};

struct AdjustedWords {
  uint32_t sizeLimit, capabilities;
  bool surfaceSwitch, sizeLimitEnable, largeSurfaces;
  uint32_t multiGpuMode;
  bool wideLines, tripleOption, npot, textureSwitch, tripleBuffering;
  uint32_t queueSegment;

  bool operator==(const AdjustedWords&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AdjustedWords& w) {
  return out << w.sizeLimit << " caps " << std::hex << w.capabilities << std::dec << " surface " << w.surfaceSwitch
             << " enable " << w.sizeLimitEnable << " large " << w.largeSurfaces << " gpus " << w.multiGpuMode
             << " wide " << w.wideLines << " triple " << w.tripleOption << " npot " << w.npot << " texC "
             << w.textureSwitch << " tb " << w.tripleBuffering << " segment " << w.queueSegment;
}

AdjustedWords WordsOf(const DisplaySettings& s) {
  return {s.AppSizeLimit,     s.Capabilities,      s.AppSurfaceSwitch,         s.AppSizeLimitEnable,
          s.AppLargeSurfaces, s.ZentuMode,         s.WideAALinePuntEnable,     s.AppTripleOption,
          s.SimulateNPOT,     s.AppTextureSwitchC, s.OGLEnableTripleBuffering, s.MtSegmentSize};
}

/// Every word that an adjuster may write starts away from what any row writes, so that each change shows.
DisplaySettings Untouched() {
  DisplaySettings s;
  s.BrevikAI = 1;
  s.AppSizeLimit = 7;
  s.Capabilities = 0x3;
  s.ZentuMode = 2;
  s.SoftVAPPunt = true;
  s.WideAALinePuntEnable = false;
  s.WindowOptionWord = true;
  s.OGLEnableTripleBuffering = true;
  s.MtSegmentSize = 5;
  return s;
}

TEST(SettingsAdjusters, EachApplicationGetsItsRow) {
  constexpr uint32_t kSmall = 65536, kLarge = 1048576, kNoCapture = 0x8003;
  // Written from the table of rows, with the untouched words of `Untouched` where a row leaves a word alone.
  const AdjustedWords kDefault = {kSmall, 0x3, false, false, false, 0, false, false, false, false, true, 5};
  const AdjustedWords kShared = {kSmall, 0x3, true, true, false, 0, false, false, false, false, true, 5};
  const struct {
    Application id;
    AdjustedWords expected;
  } kRows[] = {
      {Application::None, kDefault},
      {Application::Xsi, kDefault},
      {Application::Catia, kDefault},
      {Application::Qorlux, kDefault},
      {Application::Cod, kShared},
      {Application::Mohaa, kShared},
      {Application::Il2, kShared},
      {Application::Maya, {kSmall, 0x3, false, false, false, 0, true, false, false, false, true, 5}},
      {Application::MayaBatch, {kSmall, kNoCapture, false, false, false, 0, true, false, false, false, true, 5}},
      {Application::Doom3, {kLarge, kNoCapture, true, true, true, 1, false, true, false, false, true, 5}},
      {Application::Quake4, {kLarge, kNoCapture, true, true, true, 1, false, false, false, false, true, 5}},
      {Application::SbzEngine, {kLarge, kNoCapture, true, true, false, 1, false, true, false, false, true, 5}},
      {Application::Prey, {kLarge, kNoCapture, true, true, true, 1, false, true, false, false, true, 5}},
      {Application::Quake3, {kLarge, kNoCapture, true, true, true, 0, false, true, false, false, true, 2000000}},
      {Application::SeriousSam, {kLarge, kNoCapture, false, true, false, 1, false, true, false, false, true, 5}},
      {Application::Etqw, {kLarge, kNoCapture, true, true, true, 1, false, false, true, true, false, 5}},
      {Application::Wow, {kSmall, kNoCapture, false, false, false, 0, false, false, false, false, true, 5}},
      {Application::NoDrawCalls, {7, kNoCapture, false, false, false, 2, false, false, false, false, true, 5}},
  };
  for (const auto& row : kRows) {
    const AsApplication application(row.id);
    DisplaySettings settings = Untouched();
    behaviour::AdjustSettingsForApplication(settings);
    EXPECT_EQ(WordsOf(settings), row.expected) << "id " << static_cast<int>(row.id);

    // Combined frames survive every adjuster.
    settings = Untouched();
    settings.ZentuMode = config::kCombinedFrames;
    behaviour::AdjustSettingsForApplication(settings);
    EXPECT_EQ(settings.ZentuMode, config::kCombinedFrames) << "id " << static_cast<int>(row.id);

    // With behaviours off every application is adjusted as none.
    settings = Untouched();
    settings.BrevikAI = 0;
    behaviour::AdjustSettingsForApplication(settings);
    EXPECT_EQ(WordsOf(settings), kDefault) << "id " << static_cast<int>(row.id) << " with behaviours off";
  }

  // The first of the engine's games never has its textures stretched.
  const AsApplication application(Application::Doom3);
  DisplaySettings settings = Untouched();
  settings.SimulateNPOT = true;
  behaviour::AdjustSettingsForApplication(settings);
  EXPECT_FALSE(settings.SimulateNPOT);
}

TEST(SettingsAdjusters, ConditionsOfSingleRows) {
  const AsApplication application(Application::Maya);
  DisplaySettings settings = Untouched();
  settings.SoftVAPPunt = false;
  behaviour::AdjustSettingsForApplication(settings);
  EXPECT_FALSE(settings.WideAALinePuntEnable);

  config::ApplicationId = Application::SeriousSam;
  settings = Untouched();
  settings.AppSurfaceSwitch = true;
  behaviour::AdjustSettingsForApplication(settings);
  EXPECT_FALSE(settings.AppSurfaceSwitch);

  config::ApplicationId = Application::Prey;
  settings = Untouched();
  settings.WindowOptionWord = false;
  behaviour::AdjustSettingsForApplication(settings);
  EXPECT_FALSE(settings.AppTripleOption);

  // The texture switch of this engine goes with standard behaviours only.
  config::ApplicationId = Application::Etqw;
  settings = Untouched();
  settings.BrevikAI = 2;
  behaviour::AdjustSettingsForApplication(settings);
  EXPECT_FALSE(settings.AppTextureSwitchC);
  EXPECT_TRUE(settings.SimulateNPOT);
}

/// Cuts by the rule: keep up to and including the last blank at or before index `limit`, or the first character.
std::string CutAtBlank(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t blank = text.rfind(' ', limit);
  return text.substr(0, blank == text.npos ? 1 : blank + 1);
}

TEST(ExtensionEdits, TruncateRemoveAndPrepend) {
  std::string names;
  for (int i = 0; names.size() < 600; ++i) names += "GL_EXT_name_" + std::to_string(i * 7) + " ";
  for (const size_t limit : {size_t{0}, size_t{5}, size_t{256}, names.size() - 1, names.size(), size_t{2000}}) {
    std::string text = names;
    behaviour::TruncateExtensions(text, limit);
    EXPECT_EQ(text, CutAtBlank(names, limit)) << limit;
    EXPECT_LE(text.size(), limit + 1);
  }
  std::string exact(256, 'a');
  behaviour::TruncateExtensions(exact, 256);
  EXPECT_EQ(exact.size(), 256u);
  std::string noBlank(300, 'a');
  behaviour::TruncateExtensions(noBlank, 256);
  EXPECT_EQ(noBlank, "a");

  std::string text = "GL_A GL_B_two GL_C ";
  behaviour::RemoveExtension(text, "GL_B_two ");
  EXPECT_EQ(text, "GL_A GL_C ");
  behaviour::RemoveExtension(text, "GL_D ");
  EXPECT_EQ(text, "GL_A GL_C ");
  behaviour::PrependExtension(text, "GL_C ");
  EXPECT_EQ(text, "GL_C GL_A GL_C ");
}

TEST(ExtensionEdits, NothingWithBehavioursOff) {
  const AsApplication application(Application::NwMain);
  const uint32_t before = config::CurrentSettings.BrevikAI;
  config::CurrentSettings.BrevikAI = 0;
  std::string text = "GL_A ";
  behaviour::TrimAppExtensions(text);
  EXPECT_EQ(text, "GL_A ");
  config::CurrentSettings.BrevikAI = 1;
  behaviour::TrimAppExtensions(text);
  EXPECT_EQ(text, "GL_EXT_vertex_shader GL_A ");
  config::CurrentSettings.BrevikAI = before;
}

TEST(ProgramTemplates, SelectLinesByTheirSymbols) {
  const std::string_view symbols[] = {"FOG", "SHADOW", "BUMP"};
  constexpr uint32_t kFog = 1, kShadow = 2;
  const std::string longLine(1023, 'x'), tooLong(1024, 'x');
  std::string deep, deepEnds, tooDeep, tooDeepEnds;
  for (int i = 0; i < 49; ++i) deep += "#ifdef FOG\n", deepEnds += "#endif\n";
  tooDeep = deep + "#ifdef FOG\n";
  tooDeepEnds = deepEnds + "#endif\n";
  const struct {
    const char* what;
    std::string text;
    uint32_t mask;
    bool result;
    std::string output;
  } kCases[] = {
      {"empty", "", 0, true, ""},
      {"plain lines", "a\nb\n", 0, true, "a\nb\n"},
      {"defined", "#ifdef FOG\nf\n#endif\nz\n", kFog, true, "f\nz\n"},
      {"not defined", "#ifdef FOG\nf\n#endif\nz\n", 0, true, "z\n"},
      {"ifndef", "#ifndef FOG\nn\n#else\nf\n#endif\n", kFog, true, "f\n"},
      {"nested", "#ifdef FOG\na\n#ifdef SHADOW\nb\n#else\nc\n#endif\nd\n#endif\n", kFog, true, "a\nc\nd\n"},
      {"nameless inside a false block", "#ifdef SHADOW\n#ifdef\nx\n#endif\n#endif\ny\n", 0, true, "y\n"},
      {"nameless where it counts", "#ifdef\nx\n#endif\n", 0, false, ""},
      {"elifdef keeps a true block", "#ifdef FOG\na\n#elifdef SHADOW\nb\n#endif\n", kFog | kShadow, true, "a\nb\n"},
      {"elifdef cuts a true block", "#ifdef FOG\na\n#elifdef SHADOW\nb\n#endif\n", kFog, true, "a\n"},
      {"elifdef never makes a false block true", "#ifdef FOG\na\n#elifdef SHADOW\nb\n#endif\n", kShadow, true, ""},
      {"else at depth 0", "a\n#else\nb\n#else\nc\n", 0, true, "a\nc\n"},
      {"unmatched endif", "a\n#endif\nb\n", 0, false, "a\n"},
      {"block left open", "#ifdef FOG\na\n", kFog, false, "a\n"},
      {"name glued to its directive", "#ifdefFOG\na\n#endif\n", kFog, true, "a\n"},
      {"directive not at the start", " #ifdef FOG\na\n", 0, true, " #ifdef FOG\na\n"},
      {"unknown symbol", "#ifdef FOGGY\na\n#endif\n", ~0u, true, ""},
      {"longest line", longLine + "\n", 0, false, ""},
      {"longest line without its line feed", longLine, 0, true, longLine},
      {"line too long", tooLong, 0, false, ""},
      {"50 levels", deep + "x\n" + deepEnds, kFog, true, "x\n"},
      {"51 levels", tooDeep + "x\n" + tooDeepEnds, kFog, false, ""},
      {"last line without a line feed", "a\n#ifdef FOG\nb\n#endif\nc", 0, true, "a\nc"},
  };
  for (const auto& c : kCases) {
    std::string output = "left over";
    EXPECT_EQ(behaviour::PreprocessProgramTemplate(c.text, output, c.mask, symbols), c.result) << c.what;
    EXPECT_EQ(output, c.output) << c.what;
  }
}

TEST(ProgramTemplates, SymbolsBeyondTheThirtySecondAreUndefined) {
  std::vector<std::string> names;
  for (int i = 0; i < 33; ++i) names.push_back("S" + std::to_string(i));
  const std::vector<std::string_view> symbols(names.begin(), names.end());
  EXPECT_TRUE(behaviour::IsTemplateSymbolDefined(symbols, "S31", 1u << 31));
  EXPECT_FALSE(behaviour::IsTemplateSymbolDefined(symbols, "S31", ~(1u << 31)));
  EXPECT_FALSE(behaviour::IsTemplateSymbolDefined(symbols, "S32", ~0u));
  EXPECT_FALSE(behaviour::IsTemplateSymbolDefined(symbols, "S", ~0u));
}

TEST(ProgramTexts, MatchSkippingWhitespace) {
  constexpr size_t kNone = std::string_view::npos;
  const struct {
    std::string_view text, pattern;
    size_t end;
  } kCases[] = {
      {"MUL r0, r1;", "MUL r0,r1;", 11},
      {"M U\tL\n\rr0; rest", "MULr0;", 10},
      {"  MUL", "MUL", 5},
      {"MUL", "MAD", kNone},
      {"MU", "MUL", kNone},
      {"MUL  ", "M U L", 3},
      {"text", "", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(behaviour::MatchSkippingWhitespace(c.text, c.pattern), c.end) << c.text;
}

constinit behaviour::ScrambledText kFirst = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
constinit behaviour::ScrambledText kSecond = "!!ARBvp1.0\nEND\n";

TEST(ProgramTexts, ScrambledInTheLibraryAndRestoredOnce) {
  const std::string_view plain = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
  // The library's bytes as they were built, whatever an earlier run in this process descrambled.
  auto first = kFirst;
  auto second = kSecond;
  EXPECT_NE(std::string_view(first.bytes, plain.size()), plain);
  const std::span<char> texts[] = {first.span(), second.span()};
  behaviour::TextTable table(texts);
  EXPECT_EQ(table.plain(0), plain);
  EXPECT_EQ(table.plain(1), "!!ARBvp1.0\nEND\n");
  // The table is descrambled once, however often it is asked.
  EXPECT_EQ(table.plain(0), plain);

  behaviour::DescrambleTextTable(texts);
  EXPECT_NE(table.plain(0), plain);
  behaviour::DescrambleTextTable(texts);
  EXPECT_EQ(table.plain(0), plain);
}

TEST(ProgramTexts, SplicesInEitherOrder) {
  const std::string_view program = "!!ARBfp1.0\nTEX r0, t0;\nMOV o, r0;\nEND\n";
  const size_t tex = program.find("TEX"), mov = program.find("MOV");
  const TextInsertion first = {tex, tex, "MUL t0, t0, c0;\n"};
  const TextInsertion second = {mov, mov + 3, "MAD"};
  const std::string expected = "!!ARBfp1.0\nMUL t0, t0, c0;\nTEX r0, t0;\nMAD o, r0;\nEND\n";
  EXPECT_EQ(SpliceProgramText(program, std::array{first, second}), expected);
  EXPECT_EQ(SpliceProgramText(program, std::array{second, first}), expected);
  EXPECT_EQ(SpliceProgramText(program, std::array{first}),
            "!!ARBfp1.0\nMUL t0, t0, c0;\nTEX r0, t0;\nMOV o, r0;\nEND\n");
  const TextInsertion overlapping = {tex + 1, mov + 1, "x"};
  EXPECT_EQ(SpliceProgramText(program, std::array{second, overlapping}), program);
}

TEST(BehaviourObjects, QuakeDepthFormatAndParameterCache) {
  const context::ContextLinks links;
  behaviour::OcclusionHookObject object(links);
  const struct {
    bool fails;
    SurfaceFormat format, expected;
  } kCases[] = {
      {true, SurfaceFormat::Depth24Stencil8, SurfaceFormat::Depth16},
      {false, SurfaceFormat::Depth24Stencil8, SurfaceFormat::Depth24Stencil8},
      {true, SurfaceFormat::Depth16, SurfaceFormat::Depth16},
      {true, SurfaceFormat::Luminance8, SurfaceFormat::Luminance8},
  };
  for (const auto& c : kCases) {
    object.depthSurfacesFail = c.fails;
    SurfaceFormat format = c.format;
    object.onBuffersCreated({0, 0, 640, 480}, format, 1);
    EXPECT_EQ(format, c.expected);
  }

  behaviour::ParameterCache cache;
  EXPECT_FALSE(cache.update(3, {0, 0, 0, 0}));
  EXPECT_TRUE(cache.update(3, {0, 0, 0, 1}));
  EXPECT_FALSE(cache.update(3, {0, 0, 0, 1}));
  EXPECT_TRUE(cache.update(3, {-0.0f, 0, 0, 1}));
  EXPECT_TRUE(cache.update(256, {0, 0, 0, 0}));
  EXPECT_TRUE(cache.update(256, {0, 0, 0, 0}));
}

}  // namespace
}  // namespace vek
