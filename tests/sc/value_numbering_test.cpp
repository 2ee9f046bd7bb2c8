/*
 * Tests the parts under value numbering one by one: the store that gives constants and values
 * their numbers, the containers it is built from, and the tables that say which sign or magnitude
 * class an operation's result falls in. The hash tables are driven side by side with a std::map
 * and must agree with it on every insertion and lookup, while the list is checked for elements
 * that stay at their addresses. The range tables are checked by sampling: each pair of classes is
 * expanded into concrete floats, the operation is computed on them, and every result must belong
 * to the class that the table claims.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "sc/opt/vn/chunked_list.h"
#include "sc/opt/vn/flat_table.h"
#include "sc/opt/vn/range_classes.h"
#include "sc/opt/vn/value_numbering.h"
#include "sc/test_compiler.h"

namespace vek::test {
namespace {

using sc::MagnitudeClass;
using sc::RangeMap;
using sc::RangeOperation;
using sc::SignClass;

TEST(ValueNumbers, TheTargetsConstantsComeFirstAndEachValueHasOneEntry) {
  TestGraph t;
  sc::ValueNumbering numbering(t.graph);
  sc::ValueNumberStore& store = numbering.store();
  // -1.0 is the first of the constants that the target enters.
  EXPECT_EQ(store.constantValueNumber(-1.0f)->id, sc::vn::kFirstConstant);
  // Constant ids count down from kFirstConstant, so 4.0, at 6 below it, is the seventh. 3.0 must
  // be the first constant requested here that the target did not enter: it then takes the next id,
  // 7 below. Asking for another new constant before it would shift that number.
  EXPECT_EQ(store.constantValueNumber(4.0f)->id, sc::vn::kFirstConstant - 6);
  sc::ConstantValueEntry* three = store.constantValueNumber(3.0f);
  EXPECT_EQ(three->id, sc::vn::kFirstConstant - 7);
  EXPECT_EQ(store.constantValueNumber(3.0f), three);
  EXPECT_EQ(store.findConstantById(three->id), three);
  // The lookup by value takes the bit pattern, not the float, which is also how the two zeros can
  // be told apart.
  EXPECT_EQ(store.findConstantByValue(std::bit_cast<uint32_t>(3.0f)), three);
  // Zero of either sign is two constants: they behave differently.
  EXPECT_NE(store.constantValueNumber(0.0f), store.constantValueNumber(-0.0f));
  EXPECT_EQ(store.constantValueNumber(1.0f)->place, sc::ConstantPlace::Inline);
  // Fresh values count up, away from the constants, and the same arguments give a new number each
  // time: nothing is shared here as it is for constants.
  EXPECT_EQ(store.freshValue(0, nullptr)->id, sc::vn::kFirstValue);
  EXPECT_EQ(store.freshValue(0, nullptr)->id, sc::vn::kFirstValue + 1);
  // The reserved numbers must have entries as well, so that a lookup by number finds one for them
  // too.
  for (sc::ValueNumber reserved : {sc::vn::kUndefined, sc::vn::kUnwritten, sc::vn::kWildcard})
    EXPECT_NE(store.findValueNumberEntry(reserved), nullptr);
}

// Linear probing moves keys up into a hole when one goes; a key left behind a hole would no longer be found. A table
// that fills, with negative keys and keys far apart among them, and empties again, is checked against std::map.
TEST(ValueNumbers, TheirTablesFindEveryKeyThroughGrowthAndErasure) {
  TestGraph t;
  sc::FlatTable<int32_t, int> table(t.graph.context().scratchArena());
  std::map<int32_t, int> expected;
  uint32_t state = 12345;
  // A fixed start makes every run take the same steps. The callers use the upper bits of each
  // number, as the low bits of such a generator repeat after short periods.
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int step = 0; step < 20000; ++step) {
    // A few hundred keys, so that erasing finds them often.
    const uint32_t r = next() >> 8;
    // Odd numbers give dense keys from -150 to 149, even ones multiples of 2^20 up to 63 * 2^20.
    // So r = 7 gives 3 - 150 = -147 and r = 6 gives 3 * 2^20 = 3145728. Key 0 belongs to both
    // groups, which leaves 363 different keys.
    const int32_t key =
        (r & 1) ? static_cast<int32_t>((r >> 1) % 300) - 150 : static_cast<int32_t>((r >> 1) % 64) << 20;
    // Three steps in four insert during the first 12000, which fills the table; after that three
    // in four erase, which drains it.
    if (step < 12000 ? (next() >> 30) != 0 : (next() >> 30) == 0) {
      // A key that is already there keeps its old value, and the call must hand back that value
      // rather than `step`.
      const auto [value, added] = table.tryEmplace(key, step);
      const auto [kept, fresh] = expected.try_emplace(key, step);
      ASSERT_EQ(added, fresh) << key;
      ASSERT_EQ(*value, kept->second) << key;
    } else {
      // The key is often absent here, and erasing it must then change nothing; the comparison of
      // sizes below would show it.
      table.erase(key);
      expected.erase(key);
    }
    ASSERT_EQ(table.size(), expected.size());
  }
  // The range is wider than the dense keys, so keys that were never inserted are looked up as well
  // and must not be found.
  for (int32_t key = -200; key < 200; ++key) {
    const auto found = expected.find(key);
    const int* value = table.find(key);
    ASSERT_EQ(value != nullptr, found != expected.end()) << key;
    if (value) {
      EXPECT_EQ(*value, found->second);
    }
  }
  for (int32_t high = 0; high < 64; ++high) {
    const auto found = expected.find(high << 20);
    EXPECT_EQ(table.find(high << 20) != nullptr, found != expected.end()) << high;
  }
}

// A key lies in the piece of its number: the same hash near numbers in other pieces, or near the same number, is
// another key, and a key erased from one piece stays in the others.
TEST(ValueNumbers, TheirTablesByNewestNumberKeepKeysOfEachNumberApart) {
  TestGraph t;
  sc::NearTable<int> table(t.graph.context().scratchArena());
  std::map<uint64_t, int> expected;
  int value = 0;
  // The numbers include the neighbours 1023 and 1024, a far jump to 70000 and a step back down to
  // 3000, so pieces are not asked for in rising order only.
  for (uint32_t near : {0u, 5u, 1023u, 1024u, 70000u, 3000u}) {
    for (uint64_t hash : {uint64_t{1}, uint64_t{1} << 40 | 1, uint64_t{99}}) {
      const uint64_t key = sc::NearTable<int>::key(near, hash);
      ++value;
      EXPECT_EQ(table.tryEmplace(key, value).second, expected.try_emplace(key, value).second) << near << " " << hash;
    }
  }
  const uint64_t erased = sc::NearTable<int>::key(1024, 99);
  table.erase(erased);
  expected.erase(erased);
  // No key was ever made for this number, so the erasure must leave the table as it is.
  table.erase(sc::NearTable<int>::key(500000, 99));
  // 1025, 500000 and the hash 7 were never inserted: looking them up must find nothing, even
  // beside numbers that do have keys.
  for (uint32_t near : {0u, 5u, 1023u, 1024u, 1025u, 3000u, 70000u, 500000u}) {
    for (uint64_t hash : {uint64_t{1}, uint64_t{99}, uint64_t{7}}) {
      const uint64_t key = sc::NearTable<int>::key(near, hash);
      const auto found = expected.find(key);
      const int* got = table.find(key);
      ASSERT_EQ(got != nullptr, found != expected.end()) << near << " " << hash;
      if (got) {
        EXPECT_EQ(*got, found->second);
      }
    }
  }
}

// Records and entries are kept by address while their lists grow, shrink and grow again.
TEST(ValueNumbers, TheirListsKeepEachElementWhereItWasMade) {
  TestGraph t;
  sc::ChunkedList<uint64_t> list(t.graph.context().scratchArena());
  std::vector<uint64_t*> places;
  for (uint64_t n = 0; n < 5000; ++n) places.push_back(&list.emplace_back(n * 7));
  while (list.size() > 1500) list.pop_back();
  // The addresses of the popped elements are dropped, since those places are filled anew below.
  places.resize(1500);
  // The new factor tells a rebuilt element from a stale one: element 2000 was 14000 and must now
  // be 22000.
  for (uint64_t n = 1500; n < 4000; ++n) places.push_back(&list.emplace_back(n * 11));
  // This adds 100 more elements of value 3, and the 4000 recorded addresses must survive that
  // growth too.
  list.resize(4100, 3);
  ASSERT_EQ(list.size(), 4100u);
  for (size_t n = 0; n < places.size(); ++n) {
    ASSERT_EQ(&list[n], places[n]) << n;
    EXPECT_EQ(list[n], n < 1500 ? n * 7 : n * 11) << n;
  }
  EXPECT_EQ(list.back(), 3u);
}

// The classes hold numbers: a NaN belongs to none, and the rules that could meet one stop under strict floats.
const float kInfinity = std::numeric_limits<float>::infinity();
// The samples run to both infinities, because sums of infinities are where a claim breaks most
// easily: -inf + inf is NaN.
const std::vector<float> kNegative = {-kInfinity, -1e6f, -2, -1, -0.5f, -1e-3f};
const std::vector<float> kZero = {0.0f, -0.0f};
const std::vector<float> kPositive = {1e-3f, 0.5f, 1, 2, 1e6f, kInfinity};

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<float> SamplesOf(SignClass sign) {
  switch (sign) {
    case SignClass::Negative: return kNegative;
    case SignClass::NotPositive: return Join({kNegative, kZero});
    case SignClass::Zero: return kZero;
    case SignClass::NotZero: return Join({kNegative, kPositive});
    case SignClass::NotNegative: return Join({kZero, kPositive});
    case SignClass::Positive: return kPositive;
    case SignClass::Unknown: break;
  }
  return Join({kNegative, kZero, kPositive});
}

// Comparisons with NaN are false, so a NaN fails every class but Unknown. NotZero has to test for
// it, as NaN != 0 is true. A table entry whose samples can produce a NaN therefore passes only if
// it claims Unknown.
bool Holds(SignClass sign, float v) {
  switch (sign) {
    case SignClass::Negative: return v < 0;
    case SignClass::NotPositive: return v <= 0;
    case SignClass::Zero: return v == 0;
    case SignClass::NotZero: return v != 0 && !std::isnan(v);
    case SignClass::NotNegative: return v >= 0;
    case SignClass::Positive: return v > 0;
    case SignClass::Unknown: break;
  }
  return true;
}

std::vector<float> SamplesOf(MagnitudeClass magnitude) {
  switch (magnitude) {
    case MagnitudeClass::One: return {1};
    case MagnitudeClass::Zero: return kZero;
    case MagnitudeClass::MinusOne: return {-1};
    case MagnitudeClass::UnitInterval: return {0, -0.0f, 0.25f, 0.5f, 1};
    case MagnitudeClass::NegativeUnitInterval: return {-1, -0.5f, -0.25f, 0, -0.0f};
    case MagnitudeClass::Unknown: break;
  }
  // The sign lists have no quarter, so both are added to put more fractions among the samples of
  // Unknown.
  return Join({kNegative, kZero, kPositive, {0.25f, -0.25f}});
}

bool Holds(MagnitudeClass magnitude, float v) {
  switch (magnitude) {
    case MagnitudeClass::One: return v == 1;
    case MagnitudeClass::Zero: return v == 0;
    case MagnitudeClass::MinusOne: return v == -1;
    case MagnitudeClass::UnitInterval: return v >= 0 && v <= 1;
    case MagnitudeClass::NegativeUnitInterval: return v >= -1 && v <= 0;
    case MagnitudeClass::Unknown: break;
  }
  return true;
}

/// What the machine computes: zero times anything is zero, and a clamp keeps -0.0.
std::vector<float> Results(RangeOperation op, float a, float b) {
  switch (op) {
    case RangeOperation::Add: return {a + b};
    // Plain multiplication would make 0 * inf a NaN and fail every claim for that pair but
    // Unknown.
    case RangeOperation::Mul: return {a == 0 || b == 0 ? 0.0f : a * b};
    case RangeOperation::Max: return {a >= b ? a : b};
    case RangeOperation::Min: return {a <= b ? a : b};
    // Either operand may be chosen, so the claimed class has to hold both.
    case RangeOperation::Select: return {a, b};
  }
  return {};
}

float Result(RangeMap map, float v) {
  switch (map) {
    case RangeMap::Abs: return std::fabs(v);
    case RangeMap::Neg: return -v;
    case RangeMap::Clamp: return v > 1 ? 1.0f : v < 0 ? 0.0f : v;
  }
  return v;
}

// Returns a line for each sample that falls outside its claimed class. Only claims that are too
// strong are found: an entry that says Unknown where a narrower class would do passes. Classes are
// numbered from 0 to N - 1, and the names serve the messages only. An operation added to the enums
// is covered once the loop bound and the name list grow with it.
template <class Class, int N>
std::vector<std::string> Overclaims(const sc::RangeLattice<Class, N>& lattice) {
  std::vector<std::string> faults;
  constexpr const char* kOps[] = {"add", "mul", "max", "min", "select"};
  constexpr const char* kMaps[] = {"abs", "neg", "clamp"};
  for (int op = 0; op < 5; ++op) {
    for (int a = 0; a < N; ++a) {
      for (int b = 0; b < N; ++b) {
        const Class claim = lattice.combine(static_cast<RangeOperation>(op), Class(a), Class(b));
        for (float x : SamplesOf(Class(a))) {
          for (float y : SamplesOf(Class(b))) {
            // For magnitudes, adding two values of UnitInterval meets 1 + 1 = 2, which no class
            // but Unknown holds, so any narrower claim for that pair is listed.
            for (float r : Results(static_cast<RangeOperation>(op), x, y)) {
              if (!Holds(claim, r))
                faults.push_back(std::string(kOps[op]) + "[" + std::to_string(a) + "][" + std::to_string(b) + "] at " +
                                 std::to_string(x) + ", " + std::to_string(y));
            }
          }
        }
      }
    }
  }
  for (int map = 0; map < 3; ++map) {
    for (int a = 0; a < N; ++a) {
      const Class claim = lattice.map(static_cast<RangeMap>(map), Class(a));
      for (float x : SamplesOf(Class(a))) {
        if (!Holds(claim, Result(static_cast<RangeMap>(map), x)))
          faults.push_back(std::string(kMaps[map]) + "[" + std::to_string(a) + "] at " + std::to_string(x));
      }
    }
  }
  return faults;
}

TEST(ValueNumbers, NoRangeTableEntryClaimsMoreThanItsClassesAllow) {
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // offending entries with their samples.
  EXPECT_EQ(Overclaims(sc::kSignLattice), std::vector<std::string>{});
  EXPECT_EQ(Overclaims(sc::kMagnitudeLattice), std::vector<std::string>{});
}

}  // namespace
}  // namespace vek::test
