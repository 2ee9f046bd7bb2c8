/*
 * Loads settings from registry text and files written under a scratch root, and checks the record,
 * the override block and the application that come out. A test writes its sources first and then
 * calls LoadSettings, which reads them anew on each call, so sources can be added or damaged step
 * by step. The record then goes two ways: through device settings and options into the words of
 * the override block, and through DetectApplication to an application id. Several tests also
 * capture the debug output of a single load.
 */
#include <bit>
#include <filesystem>
#include <random>

#include "base/text.h"
#include "config/application.h"
#include "config/device_settings.h"
#include "config/read/load_settings.h"
#include "config/read/profiles.h"
#include "config/settings_table.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "support/debug_output.h"
#include "support/scratch_root.h"

namespace vek {

using config::SettingsRecord;

namespace {

/// With no display driver to name its key, the values are those of the key "OpenGL".
class Settings : public testing::Test {
 protected:
  void writeRegistry(const std::string& values) { root.writeRegistry("[HKLM\\OpenGL]\n" + values); }
  // The values in open sit directly below OpenGL, those in hidden one level deeper below Private,
  // which is the path that the messages spell, as in OpenGL:Private:zap3.
  void writeFile(const std::string& open, const std::string& hidden) {
    root.write("C:\\Windows\\vekogl.conf", "<OpenGL>" + open + "<Private>" + hidden + "</Private></OpenGL>");
  }
  hw::OverrideBlock blockFor(const std::string& groups) {
    writeFile("", groups);
    // Device settings and device options are derived from the same record separately, and the
    // block is made from the two together.
    const config::DisplaySettings settings{config::LoadSettings()};
    return config::DeriveHwOverrideBlock(config::DeriveDeviceSettings(settings), config::DeriveDeviceOptions(settings));
  }

  test::ScratchRoot root;
};

TEST_F(Settings, TheTablesDefaultsWinOverTheRecords) {
  const SettingsRecord settings = config::LoadSettings();
  EXPECT_EQ(settings.BrevikAI, 1u);
  EXPECT_EQ(settings.OGLWaitVerticalSync, 1u);
  EXPECT_EQ(settings.MtPacketLimit, 131072u);
  EXPECT_FALSE(settings.HWVSLimitedPunt);
  EXPECT_EQ(settings.WideAALinePuntLineWidth, 3.0f);
  EXPECT_EQ(config::FindTextSetting("WideAALinePuntLineWidth")->value, "3.00");
}

// ACE decides which names count. Without it the dword names do: anisotropy 16 becomes 4, its power
// of two, and the wait value 7 gives 0, not the default 1. With ACE=text:1 the text names do:
// degree 4 becomes 2, and the binary bytes 33 00 00 00 are read as the character 3.
TEST_F(Settings, TheRegistryHasTwoSetsOfValues) {
  const std::string both =
      "OGLMaxAnisotropy=dword:16\nOGLFullSceneAAScale=dword:4\nOGLWaitVerticalSync=dword:7\nAnisoDegree=text:4\n"
      "AntiAliasSamples=text:2\nAntiAlias=text:0\nVSyncControl=binary:33 00 00 00\nZentu=text:3\nSoftVAP=dword:9\n"
      "OGLLODBias=text:too long\nTextureLod=text:" +
      std::string(5000, '1') + '\n';
  const auto summary = [](const SettingsRecord& s) {
    return std::vector<uint32_t>{s.OGLMaxAnisotropy,    s.OGLFullSceneAAScale, s.FullSceneAAMode,
                                 s.OGLWaitVerticalSync, s.ZentuMode,           s.SoftVAP,
                                 s.OGLLODBias};
  };
  writeRegistry(both);
  EXPECT_EQ(summary(config::LoadSettings()), (std::vector<uint32_t>{4, 4, config::kAntiAliasForced, 0, 0, 1, 0}));
  // The same values with one line more. Zentu, given as the text 3, now yields 4 where it yielded
  // 0 before, while SoftVAP turns 9 into 1 both times.
  writeRegistry(both + "ACE=text:1");
  EXPECT_EQ(summary(config::LoadSettings()), (std::vector<uint32_t>{2, 2, config::kAntiAliasOff, 3, 4, 1, 0}));
}

// Capabilities goes from 1 to 0x1F as sources are added: registry, vekogl.conf, the perfcount
// file, then the profile. The earlier sources stay in place, so each step shows the newest one
// winning over values that are still there.
TEST_F(Settings, EachSourceWinsOverTheOneBefore) {
  writeRegistry("Capabilities=dword:1");
  EXPECT_EQ(config::LoadSettings().Capabilities, 1u);
  // The override text becomes the profile key _3d_game_1: small letters, blank and tilde turned
  // into underscores, the extension dropped, and an underscore before the leading digit, with
  // which an XML name may not begin.
  writeFile("<Capabilities>2</Capabilities>",
            "<TeskAPOverwriteEnable>1</TeskAPOverwriteEnable><TeskAPOverwriteString>3D Game~1.exe"
            "</TeskAPOverwriteString><ProfileLog>1</ProfileLog>");
  EXPECT_EQ(config::LoadSettings().Capabilities, 2u);
  root.write("C:\\Windows\\System32\\vekogl_perfcount.conf", "<OpenGL><Capabilities>3</Capabilities></OpenGL>");
  EXPECT_EQ(config::LoadSettings().Capabilities, 3u);
  // PROFILENAME sends the game's entry on to Catia, so the 4 beside it is passed over and Catia's
  // 1f, read as hexadecimal, is used.
  root.write("C:\\Windows\\vekogl.xml",
             "<PROFILES><_3d_game_1><PROFILENAME>Catia</PROFILENAME><OpenGLCaps>4</OpenGLCaps></_3d_game_1>"
             "<Catia><OpenGLCaps>1f</OpenGLCaps><OpenGLCapsEx>none</OpenGLCapsEx></Catia></PROFILES>");
  const SettingsRecord settings = config::LoadSettings();
  EXPECT_EQ(settings.Capabilities, 0x1Fu);
  EXPECT_EQ(DetectApplication(settings), config::Application::Catia);

  // The log gathers lines over the loads of this test. Its first line comes from a load made
  // before the profile file existed, hence no file name and the default. A log that cannot be read
  // becomes an empty text, which fails the checks below.
  const std::string log = platform::ReadFile("C:\\profile_log.txt").value_or("");
  EXPECT_TRUE(log.starts_with("PROFILE: <n/a> <_3d_game_1> -> <default>\t")) << log;
  EXPECT_NE(log.find("<C:\\Windows\\vekogl.xml> <_3d_game_1> -> <PROFILES:Catia>"), std::string::npos) << log;
}

// Puts five kinds of damage into each of four files in turn. Besides the load returning at all,
// the measure is that the registry's anisotropy of 16 still arrives as 4.
TEST_F(Settings, DamagedSourcesLoadWithoutHarm) {
  std::string binary(4096, '\0');
  std::mt19937 random(5);
  for (char& byte : binary) byte = static_cast<char>(random());
  std::string deep = "<OpenGL>";
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  std::string huge = "<OpenGL><Private>";
  while (huge.size() < (16u << 20)) huge += "<CallTraceEnable>1</CallTraceEnable><Capabilities>5</Capabilities>";
  const std::pair<const char*, std::string> damage[] = {
      {"truncated", "<OpenGL><Private><CallTraceEnable>1</CallTrace"},
      {"binary", binary},
      {"deep", deep},
      {"huge", huge},
      {"unterminated value", "[s]\nGL_BLEND = \"0x0BE2"},
  };
  const char* const files[] = {"C:\\Windows\\vekogl.conf", "C:\\Windows\\System32\\vekogl_perfcount.conf",
                               "C:\\Windows\\vekogl.xml", "C:\\Windows\\vekogl_strings.conf"};
  for (const auto& [kind, text] : damage) {
    for (const char* file : files) {
      writeRegistry("OGLMaxAnisotropy=dword:16\nCapabilities=binary:01 02\nOGLLODBias=dword:7\nZentu=text:" +
                    std::string(70000, '9') + "\n");
      writeFile("", "<CallTraceEnable>1</CallTraceEnable><CallTraceCheckErrors>1</CallTraceCheckErrors>");
      // Written after writeFile, so that for vekogl.conf the damaged text replaces the good one.
      // The file is emptied at the end of the pass, so that the next one is damaged alone.
      root.write(file, text);
      const SettingsRecord settings = config::LoadSettings();
      EXPECT_EQ(settings.OGLMaxAnisotropy, 4u) << kind << " " << file;
      root.write(file, "");
    }
  }
}

// The same text is read as a float and as a whole number. Reading skips a leading blank and stops
// at the first character that does not fit, so 2.5x gives 2.5 and 2. 1e39 is beyond a float, so
// the width falls back to 3, but the whole number stops at the e and is 1.
TEST_F(Settings, ValuesThatAreNoNumbersTakeTheDefault) {
  const struct {
    const char* text;
    float width;
    uint32_t segmentSize;
  } kCases[] = {
      {"j@nk", 3.0f, 200000}, {"", 3.0f, 200000}, {"nan", 3.0f, 200000},
      {"inf", 3.0f, 200000},  {"1e39", 3.0f, 1},  {" 2.5x", 2.5f, 2},
  };
  for (const auto& c : kCases) {
    writeFile("", Format("<WideAALinePuntLineWidth>%s</WideAALinePuntLineWidth><zap3>%s</zap3>", c.text, c.text));
    const SettingsRecord settings = config::LoadSettings();
    EXPECT_EQ(settings.WideAALinePuntLineWidth, c.width) << c.text;
    EXPECT_EQ(settings.MtSegmentSize, c.segmentSize) << c.text;
  }
}

// An empty message asks for no output at all. The byte counts include the closing zero: banana is
// 7 bytes, more than the 4 of a dword, and 300 digits make 301. The control character after yes is
// shown as a question mark.
TEST_F(Settings, ValuesThatCannotBeReadAreSaidOnTheDebugOutput) {
  // Makes the profile key game, so that the entry of that name in the profile file applies.
  const std::string game =
      "<TeskAPOverwriteEnable>1</TeskAPOverwriteEnable><TeskAPOverwriteString>game.exe</TeskAPOverwriteString>";
  const struct {
    const char* name;
    std::string registry, open, hidden, profiles;
    const char* message;
  } kCases[] = {
      {"file number", "", "", "<ViewportHeightOffset>banana</ViewportHeightOffset><zap3>j@nk</zap3>", "",
       "C:\\Windows\\vekogl.conf: OpenGL:Private:ViewportHeightOffset is \"banana\", not a number; 0 is used\n"
       "C:\\Windows\\vekogl.conf: OpenGL:Private:zap3 is \"j@nk\", not a number; 200000 is used\n"},
      {"option group", "", "", "<CullMode><Enable>yes\x01</Enable></CullMode>", "",
       "C:\\Windows\\vekogl.conf: OpenGL:Private:CullMode:Enable is \"yes?\", not a number; it is not used\n"},
      {"key", "", "", "<trnkey>xyz</trnkey>", "",
       "C:\\Windows\\vekogl.conf: OpenGL:Private:trnkey is \"xyz\", not a hexadecimal number; the settings that it "
       "guards are not read\n"},
      {"profile", "", "", game, "<PROFILES><game><OpenGLCaps>zz</OpenGLCaps></game></PROFILES>",
       "C:\\Windows\\vekogl.xml: PROFILES:game:OpenGLCaps is \"zz\", not a hexadecimal number; it is not used\n"},
      {"registry dword", "OGLWaitVerticalSync=text:banana\nOGLMaxAnisotropy=dword:2\n", "", "", "",
       "\\OpenGL\\OGLWaitVerticalSync holds 7 bytes, too many for a dword; the default 1 is used\n"},
      {"registry text", "ACE=text:1\nVSyncControl=text:banana\n", "", "", "",
       "\\OpenGL\\VSyncControl is \"banana\", not a number; 0 is used\n"},
      {"registry long text", "ACE=text:1\nVSyncControl=text:" + std::string(300, '2') + '\n', "", "", "",
       "\\OpenGL\\VSyncControl holds 301 bytes, too many for a text; the default 1 is used\n"},
      {"well formed", "OGLWaitVerticalSync=dword:1\n", "<Capabilities>0</Capabilities>",
       "<ViewportHeightOffset>0</ViewportHeightOffset><zap3>200000</zap3><trnkey>1f</trnkey>" + game,
       "<PROFILES><game><OpenGLCaps>1f</OpenGLCaps></game></PROFILES>", ""},
  };
  for (const auto& c : kCases) {
    writeRegistry(c.registry);
    writeFile(c.open, c.hidden);
    // Written for each case, even when empty, so that no profile of the case before stays in
    // force.
    root.write("C:\\Windows\\vekogl.xml", c.profiles);
    test::DebugOutput output;
    const SettingsRecord settings = config::LoadSettings();
    const std::string text = output.text();
    // Each value takes what it took before it was said.
    EXPECT_EQ(settings.ViewportHeightOffset, 0.0f) << c.name;
    EXPECT_EQ(settings.MtSegmentSize, 200000u) << c.name;
    // A short text that is no number counts as 0, while a value too long for its type leaves the
    // default 1.
    EXPECT_EQ(settings.OGLWaitVerticalSync, std::string_view(c.name) == "registry text" ? 0u : 1u) << c.name;
    EXPECT_EQ(settings.Capabilities, std::string_view(c.name) == "well formed" ? 0x1Fu : 0u) << c.name;
    if (*c.message) {
      EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ":\n" << text;
    } else {
      EXPECT_EQ(text, "") << c.name;
    }
  }
}

// The file is read before and after the registry; what it holds is said once, with the value left in force.
TEST_F(Settings, ABadFileValueIsSaidOnce) {
  writeRegistry("OGLWaitVerticalSync=dword:2\n");
  writeFile("<OGLWaitVerticalSync>banana</OGLWaitVerticalSync>",
            "<CullMode><Enable>yes</Enable></CullMode><trnkey>xyz</trnkey>");
  test::DebugOutput output;
  // The unreadable text in the file leaves the registry's 2 in force, and the message names that
  // 2, not the default 1. The whole output is compared, as a search for the message would not
  // notice a second one.
  EXPECT_EQ(config::LoadSettings().OGLWaitVerticalSync, 2u);
  EXPECT_EQ(
      output.text(),
      "C:\\Windows\\vekogl.conf: OpenGL:OGLWaitVerticalSync is \"banana\", not a number; 2 is used\n"
      "C:\\Windows\\vekogl.conf: OpenGL:Private:trnkey is \"xyz\", not a hexadecimal number; the settings that it "
      "guards are not read\n"
      "C:\\Windows\\vekogl.conf: OpenGL:Private:CullMode:Enable is \"yes\", not a number; it is not used\n");
}

TEST_F(Settings, FilesThatCannotBeReadAreSaidOnTheDebugOutput) {
  const char* const file = "C:\\Windows\\vekogl.conf";
  writeRegistry("OGLWaitVerticalSync=dword:2\n");
  // The first text would give 3 if it were read, but its root element is not closed, so the whole
  // file is passed over and the registry's 2 stays.
  const std::pair<const char*, const char*> kCases[] = {
      {"<OpenGL><OGLWaitVerticalSync>3</OGLWaitVerticalSync>", " holds no element that can be read"},
      {"\x7f\x45\x4c\x46\x02", " holds no element that can be read"},
      {nullptr, " is not a file and is not read"},
  };
  for (const auto& [text, message] : kCases) {
    if (text) {
      root.write(file, text);
    } else {
      // A directory takes over the name. The file has to go first, as create_directories fails on
      // a path held by a file, and this case comes last because no file can be written there
      // afterwards.
      std::filesystem::remove(*platform::HostPath(file));
      std::filesystem::create_directories(*platform::HostPath(file));
    }
    test::DebugOutput output;
    EXPECT_EQ(config::LoadSettings().OGLWaitVerticalSync, 2u) << message;
    EXPECT_NE(output.text().find(std::string(file) + message), std::string::npos) << message;
  }
}

TEST_F(Settings, PrivateValuesFollowTheirRules) {
  const std::string values =
      "<OverrideSamples>5</OverrideSamples><SoftVAPPunt>0</SoftVAPPunt><SelectPunt>1</SelectPunt><CP_0>5</CP_0>"
      "<RBBM_0>7</RBBM_0><RBBM_1>7</RBBM_1><TeskASICType>2</TeskASICType>";
  // The key is one bit off the version hash, so TeskASICType stays 0 while other values of the
  // same file are taken. With the exact hash below it becomes 2.
  writeFile("", values + Format("<trnkey>%x</trnkey>", config::TeskVersionHash() ^ 1));
  const SettingsRecord settings = config::LoadSettings();
  EXPECT_EQ(settings.OGLFullSceneAAScale, 4u);
  EXPECT_EQ(settings.FullSceneAAMode, config::kAntiAliasForced);
  EXPECT_FALSE(settings.SelectPunt);
  EXPECT_EQ(settings.CounterSelect.blocks[0][0], 5u);
  EXPECT_EQ(settings.CounterSelect.blocks[0][1], 7u);
  EXPECT_EQ(settings.TeskASICType, 0u);
  writeFile("", values + Format("<trnkey>%x</trnkey>", config::TeskVersionHash()));
  EXPECT_EQ(config::LoadSettings().TeskASICType, 2u);
  EXPECT_EQ(config::XorFoldText("abcde", 0), 0x64076504u);
}

TEST_F(Settings, OptionGroupsReachTheirWordsOfTheOverrideBlock) {
  std::string planes;
  // Twenty planes for a list that takes sixteen. Word 736 becomes 16, and at four words a plane
  // from 737 on, the D of plane 15 lands in 737 + 4 * 15 + 3 = 800.
  for (int i = 0; i < 20; ++i) planes += Format("<Plane-%d><D>%d</D></Plane-%d>", i, i, i);
  const hw::OverrideBlock block = blockFor(
      "<CullMode><Enable>7</Enable><Face>HWST_FACE_NONE</Face></CullMode>"
      "<DepthFunc><Enable>0</Enable><Func>HWST_ALWAYS</Func></DepthFunc>"
      "<LineStipplePattern><Enable>1</Enable><Repeat>300</Repeat></LineStipplePattern>"
      "<Scissor><Enable>1</Enable><Rectangle-0><Height>9</Height></Rectangle-0><Rectangle-2><X>1</X></Rectangle-2></"
      "Scissor>"
      "<ClipPlanes><Enable>1</Enable>" +
      planes +
      "</ClipPlanes>"
      "<ClipPlaneEnables><Enable>1</Enable></ClipPlaneEnables>"
      "<SurfaceLayout><Enable>1</Enable><LinearWord-0><Value>5</Value></LinearWord-0><TargetSamples>?</TargetSamples>"
      "<TextureFormat>CM_SURF_FMT_BGRA8</TextureFormat></SurfaceLayout>"
      "<SurfaceCaps><Enable>1</Enable><SurfaceFormats><CM_SURF_FMT_LUMINANCE16>3</CM_SURF_FMT_LUMINANCE16>"
      "</SurfaceFormats></SurfaceCaps>"
      "<Viewport><Enable>1</Enable><Viewport-0><Width>8</Width></Viewport-0></Viewport>");
  // The words hold raw bits, so a float is expected as its bit pattern. Repeat 300 keeps only its
  // low byte, 300 - 256 = 44, in word 246.
  const std::pair<int, uint32_t> expected[] = {
      {191, 1},
      {192, 1},
      {193, 1},
      {194, 3},  // forced
      {195, 1},
      {196, 0},
      {197, 0},
      {198, 0},  // given, but off
      {246, 44},
      {247, 0},  // a byte, and a member not given
      {379, 1},
      {380, 1},
      {394, 9},  // a gap ends a list
      {736, 16},
      {800, std::bit_cast<uint32_t>(15.0f)},
      {801, 1},
      {802, 0},  // too many items, and none
      {73, 1},
      {74, 0},
      {75, 0},
      {88, 34},
      {134, 1},  // a short list, and texts
      {1178, 1},
      {1179, 0xFFFF},
      {1180, 3},
      {821, 1},
      {822, 1},  // a viewport list switches itself on
      {831, std::bit_cast<uint32_t>(8.0f)},
  };
  for (const auto& [word, value] : expected) EXPECT_EQ(block.words[word], value) << "word " << word;
}

// The position in the list is the expected id, so inserting or dropping a row shifts all those
// after it. Row 0 holds names that must not match: maya lacks the extension, and the Shade name is
// refused with a small s though row 36 takes it with a capital. Letter case does not decide
// everywhere, as MAYA.EXE gives 5. The empty rows are ids without an executable to try.
TEST(Application, IsDetectedByExecutableOrWindowClass) {
  const std::vector<std::vector<const char*>> executablesById = {
      {"maya", "shade 9 \x91\xCC\x8C\xB1\x94\xC5.exe"},
      {"doom3.exe"},
      {},
      {"xsi.exe"},
      {"x29.exe", "glaze.exe"},
      {"MAYA.EXE"},
      {"mayabatch.exe"},
      {},
      {"quake4.exe"},
      {"the valley.exe"},
      {"sbzengine.exe"},
      {"codmp.exe", "codsp.exe", "coduomp.exe", "coduosp.exe"},
      {"swkotor.exe", "swkotor2.exe"},
      {"prey.exe"},
      {"quake3.exe"},
      {"3d exercizer.exe"},
      {"serioussam.exe"},
      {"etqw.exe"},
      {"mohaa.exe"},
      {"nwmain.exe"},
      {"cityofheroes.exe"},
      {"wolfsp.exe", "wolfmp.exe"},
      {"jasp.exe", "jamp.exe"},
      {"oni.exe"},
      {"pf.exe", "il2.exe", "il2fb.exe"},
      {"googleearth.exe"},
      {"alias.exe"},
      {"ugraf.exe"},
      {"afterfx.exe"},
      {"_no_draw_calls_.exe"},
      {"ovperf.exe"},
      {"sewwhat.exe"},
      {"edge.exe"},
      {"ogtst.exe"},
      {"soliddesigner.exe"},
      {"wow.exe"},
      {"Shade 9 \x91\xCC\x8C\xB1\x94\xC5.exe"},
      {"qorlux.exe"},
      {"acad.exe"}};
  SettingsRecord settings;
  settings.TeskAPOverwriteEnable = true;
  EXPECT_EQ(BuildProfileKey(settings), "config_tests");
  for (uint32_t id = 0; id < executablesById.size(); ++id) {
    for (const char* executable : executablesById[id]) {
      settings.TeskAPOverwriteString = executable;
      EXPECT_EQ(DetectApplication(settings), config::Application{id}) << executable;
    }
  }
  const std::pair<const char*, uint32_t> classes[] = {
      {"DOOM3", 1}, {"quake4", 8}, {"quake3", 14}, {"prey", 13}, {"etqw", 17}};
  // The override text is still acad.exe from the loop above, which alone gives 38, so each result
  // here shows the window class winning over the executable.
  for (const auto& [className, id] : classes) {
    const HWND window = platform::CreateWindow({.className = className});
    EXPECT_EQ(DetectApplication(settings), config::Application{id}) << className;
    // The active window's class would name the program for the tests after this one in the process.
    platform::DestroyWindow(window);
  }
  // With acad.exe still set as the override, None can only come from this switch.
  settings.TeskAPDisable = true;
  EXPECT_EQ(DetectApplication(settings), config::Application::None);
}

}  // namespace
}  // namespace vek
