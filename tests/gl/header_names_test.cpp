// The public headers define every name that programs written for OpenGL 2.1 and its extensions use.

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/gl_fixture.h"

extern "C" {
// Checks each name and value in a C-linkage array against a list read at run time; where the list
// gives no value, the enum table expanded from the macro file decides.
struct VekHeaderName {
  const char* name;
  unsigned long long value;
};
extern const VekHeaderName vekHeaderNames[];
extern const unsigned vekHeaderNameCount;
}

namespace vek::test {
namespace {

const std::map<std::string, unsigned long long> kTable = {
#define ENUM(name, value) {#name, value},
#include "context/table/enums.def"
#undef ENUM
};

/// What header_names.txt gives each name: the value after `=`, or nothing for a GL name.
std::map<std::string, std::optional<unsigned long long>> ListedNames() {
  std::ifstream file(VEK_HEADER_NAMES);
  std::map<std::string, std::optional<unsigned long long>> names;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with("  ")) continue;
    std::istringstream row(line);
    for (std::string entry; row >> entry;) {
      const size_t equals = entry.find('=');
      // Base 0 lets the prefix pick the radix: `A=0x10` stores 16 under `A`, while a bare `A`
      // keeps its whole text as the key and maps to nullopt.
      names[entry.substr(0, equals)] =
          equals == std::string::npos ? std::nullopt : std::optional(std::stoull(entry.substr(equals + 1), nullptr, 0));
    }
  }
  return names;
}

TEST(PublicHeaders, DefineEveryNameWithItsValue) {
  const auto listed = ListedNames();
  // Without this floor an empty array would pass, as the loop would compare nothing.
  ASSERT_GT(vekHeaderNameCount, 1500u);
  for (unsigned i = 0; i < vekHeaderNameCount; ++i) {
    const VekHeaderName& header = vekHeaderNames[i];
    // at() throws for a name the list lacks, which fails the test; an unopened file leaves the map
    // empty and ends here too.
    const auto expected = listed.at(header.name);
    if (expected) {
      EXPECT_EQ(header.value, *expected) << header.name;
      continue;
    }
    const auto row = kTable.find(header.name);
    ASSERT_NE(row, kTable.end()) << header.name;
    EXPECT_EQ(header.value, row->second) << header.name;
  }
}

}  // namespace
}  // namespace vek::test
