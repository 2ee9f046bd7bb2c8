#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "config/hidden_name.h"
#include "config/option_groups.h"

/// What each option group consists of. One description drives the reader and the override block.
namespace vek::config::options {

enum NameList : uint8_t {
#define NAME_LIST(list, ...) list,
#include "config/name_lists.def"
#undef NAME_LIST
  SurfaceFormats,
  AnyText
};

/// The number of `text` in the list; nothing when it is not there.
std::optional<uint32_t> LookUpSettingName(NameList list, std::string_view text);
/// The number of `text` in the list; that of the list's first name when it is not there.
uint32_t FindSettingNameIndex(NameList list, std::string_view text);

enum class Kind : uint8_t { Switch, Number, Byte, Word, Float, Text, List, Unfilled };

enum ListKind : uint8_t { WordList, PositionList, RectangleList, PlaneList, BitList, ViewportList, FormatList };

/// How a list lies in the override block, after its two leading words.
struct ListLayout {
  uint32_t itemWords;
  bool floats;
  uint32_t entries;
  uint32_t entryWords;
  uint32_t itemOffset;  ///< Where in an entry the item's words go.
};

constexpr ListLayout kListLayouts[] = {
    /* WordList      */ {1, false, 10, 1, 0},
    /* PositionList  */ {2, true, 16, 2, 0},
    /* RectangleList */ {4, false, 16, 20, 10},
    /* PlaneList     */ {4, true, 16, 4, 0},
    /* BitList       */ {6, false, 14, 1, 0},
    /* ViewportList  */ {6, true, 16, 13, 6},
    /* FormatList    */ {1, false, 87, 1, 0},
};

/// The values of a number that the layer can work with; a file's value outside them is taken as the nearest inside.
struct Range {
  uint32_t least = 0;
  uint32_t most = UINT32_MAX;
};

/// The same for a float; a value that is not a number is taken as not given.
struct FloatRange {
  float least = -std::numeric_limits<float>::infinity();
  float most = std::numeric_limits<float>::infinity();
};

struct Member {
  Kind kind = Kind::Switch;
  HiddenName name;
  uint32_t initial = 0;
  NameList names = AnyText;
  ListKind list = WordList;
  HiddenName itemNames = {};  ///< The value names of a list's item, with blanks between them.
  Range range = {};
  FloatRange floatRange = {};

  constexpr uint32_t blockWords() const {
    return 2 + (kind == Kind::List ? kListLayouts[list].entries * kListLayouts[list].entryWords : 0);
  }
};

enum Gate : uint8_t { Always, WhenEnabled };

struct Group {
  HiddenName name;
  Gate gate;
  std::span<const Member> members;
};

/// The device's groups fill these words of the override block.
inline constexpr uint32_t kFirstGroupWord = 13;
inline constexpr uint32_t kGroupWordsEnd = 1366;

inline constexpr HiddenName kEnableName = "Enable";

const Group& SchemaOf(Option option);

}  // namespace vek::config::options
