#include <algorithm>
#include <bit>
#include <cstdint>

#include "hw/chip/chip_family.h"
#include "hw/layer_caps.h"
#include "hw/overrides/override_shims.h"
#include "hw/state_layer.h"

namespace vek::hw {
namespace {

enum class CapsOp : uint8_t { Min, FloatMin, And, Mask, Set, ProgramClass };

/// One caps word and the value word that limits it; the enable word is the one before the value.
struct CapsOverride {
  uint16_t capsWord;
  CapsOp op;
  uint16_t valueWord;
};

struct CapsSection {
  uint16_t enableWord;  ///< With the word after it, the section's pair.
  std::initializer_list<CapsOverride> words;
};

using enum CapsOp;

const CapsSection kCapsSections[] = {
    {1099,
     {{17, Min, 1102},
      {18, Min, 1104},
      {20, Min, 1106},
      {21, Min, 1108},
      {22, Min, 1110},
      {23, And, 1112},
      {24, ProgramClass, 1114},
      {25, Set, 1116},
      {26, Set, 1118},
      {27, And, 1120},
      {28, And, 1122},
      {29, Min, 1124},
      {30, Min, 1126},
      {31, And, 1128}}},
    {1129,
     {{36, Min, 1132},
      {37, Min, 1134},
      {38, Set, 1136},
      {39, Min, 1138},
      {40, Min, 1140},
      {41, Min, 1142},
      {42, Min, 1144},
      {43, Min, 1146},
      {44, Set, 1148}}},
    {1149,
     {{49, Min, 1152},
      {50, Min, 1154},
      {51, And, 1156},
      {52, And, 1158},
      {53, And, 1160},
      {54, And, 1162},
      {55, And, 1164},
      {56, And, 1166},
      {57, And, 1168},
      {58, And, 1170},
      {60, And, 1172},
      {61, And, 1174},
      {62, And, 1176},
      {168, And, 1267},
      {169, And, 1269}}},
    {1270,
     {{173, Mask, 1273},
      {174, Min, 1275},
      {175, And, 1277},
      {177, Min, 1279},
      {178, And, 1281},
      {179, And, 1283},
      {180, And, 1285},
      {181, And, 1287},
      {182, And, 1289},
      {183, Min, 1291},
      {185, And, 1293},
      {186, And, 1295},
      {188, FloatMin, 1297},
      {189, FloatMin, 1299},
      {190, Min, 1301},
      {191, Min, 1303}}},
    {1304,
     {{197, Min, 1307},
      {198, Min, 1309},
      {199, Min, 1311},
      {200, Min, 1313},
      {201, Min, 1315},
      {202, Min, 1317},
      {203, And, 1319},
      {204, FloatMin, 1321},
      {205, FloatMin, 1323},
      {206, FloatMin, 1325},
      {207, Min, 1327},
      {208, Min, 1329},
      {209, FloatMin, 1331},
      {210, And, 1333},
      {211, And, 1335},
      {212, And, 1337},
      {213, And, 1339},
      {214, And, 1341}}},
    {1342,
     {{216, And, 1345},
      {217, Min, 1347},
      {218, Min, 1349},
      {219, Min, 1351},
      {220, Min, 1353},
      {221, Min, 1355},
      {222, Min, 1357},
      {223, And, 1359},
      {226, Set, 1361},
      {227, Set, 1363},
      {228, Min, 1365}}},
};

/// The surface section's per-format masks: caps words from 64, one for each format, by the words from 1179.
constexpr uint32_t kFormatMaskPair = 1177;
constexpr uint32_t kFirstFormatCapsWord = 64;
constexpr uint32_t kFormatMaskCount = 87;
/// The mask the settings give a format that the list does not name: that format keeps all of its caps.
constexpr uint32_t kUnnamedFormatMask = 0xFFFF;

uint32_t FormatMask(uint32_t word) { return word == kUnnamedFormatMask ? ~0u : word; }

/// The register design whose pixel unit runs the machine code of a program class; None for a number of no class.
RegisterDesign DesignOfProgramClass(uint32_t programClass) {
  switch (programClass) {
    case 1:
    case 2: return RegisterDesign::Vorn;
    case 3: return RegisterDesign::WideVorn;
    case 4:
    case 6:
    case 7: return RegisterDesign::Yolt;
    case 5: return RegisterDesign::LateYolt;
  }
  return RegisterDesign::None;
}

uint32_t Apply(CapsOp op, uint32_t word, uint32_t value) {
  switch (op) {
    case Min: return std::min(word, value);
    case FloatMin: return std::bit_cast<float>(value) < std::bit_cast<float>(word) ? value : word;
    case And: return word != 0 && value != 0 ? 1 : 0;
    case Mask: return word & value;
    case Set: return value;
    // A class whose code the chip cannot run would have every pixel program fault: the chip's own is kept.
    case ProgramClass: {
      const RegisterDesign design = DesignOfProgramClass(value);
      return design != RegisterDesign::None && design == DesignOfProgramClass(word) ? value : word;
    }
  }
  return word;
}

}  // namespace

void ApplyCapsOverrides(const OverrideBlock& block, HwCapsWords& caps) {
  const auto& words = block.words;
  const auto set = [&](uint32_t enableWord) { return words[enableWord] != 0; };
  // Contexts may be reading the caps while new settings apply: a word is written only when it changes.
  const auto change = [&](uint32_t capsWord, uint32_t value) {
    if (caps.word(capsWord) != value) caps.setWord(capsWord, value);
  };
  for (const CapsSection& section : kCapsSections) {
    if (!set(section.enableWord) || !set(section.enableWord + 1u)) continue;
    for (const CapsOverride& o : section.words)
      if (set(o.valueWord - 1u)) change(o.capsWord, Apply(o.op, caps.word(o.capsWord), words[o.valueWord]));
    if (section.enableWord == 1149 && set(kFormatMaskPair) && set(kFormatMaskPair + 1))
      for (uint32_t i = 0; i < kFormatMaskCount; ++i)
        change(kFirstFormatCapsWord + i,
               caps.word(kFirstFormatCapsWord + i) & FormatMask(words[kFormatMaskPair + 2 + i]));
  }
}

}  // namespace vek::hw
