#include "gl/vertex/stream/dedup_vertices.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vek {
namespace {

/// Each vertex is one word. The first `before` lie ahead of the run. Checks that every vertex is still to be found.
uint32_t Dedup(std::vector<uint32_t> words, uint32_t before = 0) {
  const std::vector<uint32_t> original = words;
  std::vector<uint32_t> back(words.size() - before);
  auto* const run = reinterpret_cast<std::byte*>(&words[before]);
  const uint32_t removed = gl::DedupVertices(sizeof(uint32_t), run, run, back, before);
  words.resize(words.size() - removed);
  for (uint32_t i = 0; i < back.size(); ++i) EXPECT_EQ(words.at(before + i - back[i]), original[before + i]);
  return removed;
}

std::vector<uint32_t> Distinct(size_t count, std::initializer_list<uint32_t> then) {
  std::vector<uint32_t> words(count);
  std::iota(words.begin(), words.end(), 0);
  words.insert(words.end(), then);
  return words;
}

TEST(DedupVertices, LooksBackTwelveDistinctVertices) {
  EXPECT_EQ(Dedup(Distinct(12, {11, 0, 50})), 2u);
  EXPECT_EQ(Dedup(Distinct(13, {0})), 0u);
  EXPECT_EQ(Dedup({1, 2, 3, 1, 4, 3}, 2), 2u);
}

TEST(DedupVertices, NeedsOneRepeatInFifty) {
  EXPECT_EQ(Dedup(Distinct(98, {97, 96})), 2u);
  EXPECT_EQ(Dedup(Distinct(99, {97, 96})), 0u);
}

}  // namespace
}  // namespace vek
