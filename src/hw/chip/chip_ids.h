#pragma once

#include <cstdint>

namespace vek {

constexpr uint32_t kUnknownChipFamily = 23;

/// The chip family of the family id and revision that the kernel reports.
constexpr uint32_t MapChipFamily(uint32_t familyId, uint32_t revision) {
  struct Row {
    uint32_t firstId, lastId, firstRevision, lastRevision, family;
  };
  constexpr Row kRows[] = {
      {26, 28, 0, 1, 15},   {29, 29, 0, 2, 14},
      {65, 65, 0, 2, 14},   {44, 44, 0, 3, 0},
      {52, 53, 0, 3, 0},    {45, 46, 0, 5, 1},
      {54, 55, 0, 4, 3},    {56, 57, 1, 2, 4},
      {56, 57, 21, 21, 6},  {56, 57, 11, 11, 7},
      {56, 57, 31, 32, 7},  {58, 59, 0, 4, 8},
      {60, 61, 0, 5, 10},   {60, 61, 11, 13, 10},
      {60, 61, 21, 25, 12}, {60, 61, 28, 28, 12},
      {60, 61, 41, 42, 12}, {62, 63, 0, 10, 11},
      {62, 63, 71, 71, 11}, {62, 63, 81, 82, 11},
      {62, 63, 11, 13, 9},  {62, 63, 21, 24, 9},
      {62, 63, 31, 32, 9},  {62, 63, 41, 42, 9},
      {70, 70, 0, 3, 13},   {71, 72, 0, 5, 17},
      {71, 72, 61, 61, 17}, {71, 72, 21, 27, 16},
      {71, 72, 81, 81, 16}, {71, 72, 41, 41, 20},
      {75, 75, 0, 19, 18},  {81, 82, 1, 20, 19},
      {81, 82, 21, 40, 21}, {81, 82, 41, UINT32_MAX, 22},
  };
  for (const Row& row : kRows) {
    if (familyId >= row.firstId && familyId <= row.lastId && revision >= row.firstRevision &&
        revision <= row.lastRevision)
      return row.family;
  }
  return kUnknownChipFamily;
}

}  // namespace vek
