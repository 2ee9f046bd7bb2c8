/*
 * Checks drive paths and the text file that backs the registry, each test on a scratch root of its
 * own. Files are written through the root and then read back through the platform's calls, so each
 * expectation covers the mapping from a drive path or a key name to what is on disk.
 */
#include <unistd.h>

#include "support/scratch_root.h"

namespace vek::platform {
namespace {

using namespace std::string_literals;

TEST(Files, DrivePathsIgnoreCaseAndStayInsideTheRoot) {
  const test::ScratchRoot root;
  root.write("C:\\Windows\\Some.Conf", "text");
  EXPECT_EQ(ReadFile("c:/WINDOWS//some.conf"), "text");
  // The part that exists takes its spelling from the disk, "Windows", while the missing last name
  // keeps the caller's.
  EXPECT_EQ(HostPath("C:\\windows\\new.txt"), root.path() + "/c/Windows/new.txt");
  EXPECT_EQ(HostPath("relative.txt"), "relative.txt");
  EXPECT_EQ(ReadFile("C:\\Windows"), std::nullopt);
  EXPECT_TRUE(OpenFile("D:\\log.txt", "a"));
  EXPECT_FALSE(OpenFile("D:\\missing\\log.txt", "a"));
  for (const char* path : {"C:\\..\\x", "c:/Windows/../../x", "C:.."}) EXPECT_FALSE(OpenFile(path, "w")) << path;
}

TEST(Registry, ReadsEachTypeAndFollowsTheFile) {
  const test::ScratchRoot root;
  const auto query = [](const char* name) { return QueryRegistryValue(RegistryHive::LocalMachine, "a\\B", name); };
  EXPECT_FALSE(query("n"));

  // Mixes line ends, letter case and spacing on purpose. Text keeps a later equals sign and gains
  // a closing zero byte, and binary digits may be grouped freely.
  root.writeRegistry("[HKEY_LOCAL_MACHINE\\A\\b]\r\nN = dword:0x10\r\nT = text:x = y\nB = binary:31 00ff 00 01\n");
  EXPECT_EQ(query("n")->asDword(), 16u);
  EXPECT_EQ(query("t")->bytes, "x = y\0"s);
  EXPECT_EQ(query("b")->bytes, "1\0\xff\0\1"s);
  EXPECT_FALSE(query("b")->asDword());
  // Only A\b has a section, yet its parent counts as a key too.
  EXPECT_TRUE(RegistryKeyExists(RegistryHive::LocalMachine, "A"));
  EXPECT_FALSE(RegistryKeyExists(RegistryHive::CurrentUser, "A"));

  // Both texts have the same length, so a changed file can't be recognised by its size alone.
  for (const uint32_t n : {1u, 2u}) {
    root.writeRegistry("[HKLM\\A\\B]\nN=dword:" + std::to_string(n));
    EXPECT_EQ(query("n")->asDword(), n);
  }
}

TEST(Registry, SkipsWhatIsDamaged) {
  const test::ScratchRoot root;
  // The s suffix keeps the text whole past its embedded zero byte. The last x follows an unclosed
  // section line and must not land in K.
  root.writeRegistry(
      "x=dword:1\n[\n[]\n[HKLM\\K]\n\0\xff=\nx=dword:99999999999\nx=binary:1\nx=what:1\nx=dword:\n"
      "ok=dword:7\n[HKLM\\Cut\nx=dword:1"s);
  EXPECT_FALSE(QueryRegistryValue(RegistryHive::LocalMachine, "K", "x"));
  EXPECT_EQ(QueryRegistryValue(RegistryHive::LocalMachine, "K", "ok")->asDword(), 7u);
}

/// A settings file padded, without its blocks being written, to a length around the bound.
void PadTo(const std::string& hostPath, uint64_t length) {
  ASSERT_EQ(truncate(hostPath.c_str(), static_cast<off_t>(length)), 0) << hostPath;
}

TEST(Registry, AFileBeyondTheBoundIsRefusedUnread) {
  const test::ScratchRoot root;
  const std::string path = root.path() + '/' + std::string(kRegistryFileName);
  // The bound itself is still read and one byte more is not. 3 GiB also exceeds what a signed
  // 32-bit length can hold.
  for (const auto& [length, read] :
       {std::pair{kLargestSettingsFile, true}, {kLargestSettingsFile + 1, false}, {uint64_t{3} << 30, false}}) {
    root.writeRegistry("[HKLM\\K]\nn = dword:7\n");
    PadTo(path, length);
    const auto value = QueryRegistryValue(RegistryHive::LocalMachine, "K", "n");
    EXPECT_EQ(value.has_value(), read) << length;
    EXPECT_EQ(ReadFile(path, kLargestSettingsFile).has_value(), read) << length;
  }
}

}  // namespace
}  // namespace vek::platform
