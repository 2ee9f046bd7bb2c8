/*
 * Feeds the two readers of configuration text, ConfStore for sections of keys and ConfigTree for
 * nested elements, with regular, cut and random input, and checks the values that come out. Apart
 * from the test of the file bound, the text is handed over directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "config/read/conf_store.h"
#include "config/read/config_tree.h"
#include "platform/files.h"
#include "support/scratch_root.h"

namespace vek {
namespace {

using namespace std::string_literals;

// The text decides the type: 12ab has hexadecimal letters and becomes 0x12AB, -12 wraps to an
// unsigned number, and a;b is cut at the semicolon, which leaves a, or 0xA. A semicolon that is
// quoted or follows a backslash does not cut.
TEST(ConfStore, TypesValuesByTheirCharacters) {
  const std::pair<const char*, config::ConfValue> cases[] = {
      {"TRUE", true},
      {"-12", uint32_t(-12)},
      {"1.5", 1.5f},
      {"0x1F", 31u},
      {"12ab", 0x12ABu},
      {"", 0u},
      {"hello # no", "hello"s},
      {"\"a;b\" ; no", "\"a;b\""s},
      {"a;b", 0xAu},
      {"b\\;c", "b\\;c"s},
      {"C:\\dir\\x\r", "C:\\dir\\x"s},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(config::ConfStore("[s]\n key = "s + text).sections().at("s").at("key"), value) << text;

  const config::ConfStore store("early=1\n[s]\nlost=1\n[s]\nkept=2\nno equals sign");
  EXPECT_EQ(store.sections().at("s").size(), 1u);
  EXPECT_EQ(store.sections().at("s").at("kept"), config::ConfValue(2u));
}

TEST(ConfigTree, FindsValuesByPathAndNewName) {
  // Of the two A elements the later wins. Old is looked up through VarNameTable, so it gives New's
  // -2, not its own 1. Open is not closed, which loses After but neither Before nor Last.
  const config::ConfigTree tree(
      "<?xml version='1'?><!-- note --><OpenGL kind='x'><A>1</A><A> 12abc</A><Word>abc</Word><Empty/><Old>1</Old>"
      "<New>-2</New><VarNameTable><Old>New</Old></VarNameTable><N><N><V>1.5e1</V></N></N>"
      "<Cut><Before>1</Before><Open><After>1</After></Cut><Last>1f</Last></OpenGL>");
  const config::ConfigSection root(tree, "OpenGL");
  EXPECT_EQ(root.number("A"), 12u);
  EXPECT_EQ(root.number("Word"), std::nullopt);
  EXPECT_EQ(root.text("Empty"), "");
  EXPECT_EQ(root.number("Old"), uint32_t(-2));
  EXPECT_EQ(root.section("N").section("N").real("V"), 15.0f);
  EXPECT_EQ(root.section("Cut").number("Before"), 1u);
  EXPECT_EQ(root.section("Cut").number("After"), std::nullopt);
  EXPECT_EQ(root.hex("Last"), 0x1Fu);
  EXPECT_EQ(tree.findNode("N"), nullptr);
}

TEST(ConfigTree, AFileBeyondTheBoundIsRefusedUnread) {
  const test::ScratchRoot root;
  const char* path = "C:\\Windows\\vekogl.conf";
  root.write(path, "<OpenGL><A>1</A></OpenGL>");
  EXPECT_EQ(config::ConfigSection(*config::ConfigTree::Load(path), "OpenGL").number("A"), 1u);
  // Growing the file this way leaves a hole, so the 3 GiB need next to no disk space.
  ASSERT_EQ(truncate(platform::HostPath(path)->c_str(), off_t{3} << 30), 0);
  EXPECT_EQ(config::ConfigTree::Load(path), std::nullopt);
}

TEST(ConfigTree, SurvivesDeepCutAndRandomText) {
  std::string deep = "<R><V>1</V>";
  for (const char* tag : {"<a>", "</a>"})
    for (int i = 0; i < 20000; ++i) deep += tag;
  EXPECT_EQ(config::ConfigSection(config::ConfigTree(deep + "</R>"), "R").number("V"), 1u);
  EXPECT_EQ(config::ConfigTree(deep).findNode("R"), nullptr);

  // The fixed seed makes a failure repeatable.
  std::mt19937 random(1);
  const std::string pieces[] = {"<", ">", "/", "a", "<a>", "</a>", " ", "\0"s, "\xff", "[", "]", "=", "\n", "\\", "\""};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    while (random() % 30 != 0) text += pieces[random() % std::size(pieces)];
    config::ConfigTree(text).findNode("a:a");
    config::ConfStore{text};
  }
}

}  // namespace
}  // namespace vek
