/*
 * Looks up the fixed properties of a register file in a table generated from the same list as the
 * `RegFile` enumerators, and maps files to input classes and usages, and usages to hardware codes.
 */
#include "sc/ir/register_file.h"

#include <cstddef>

namespace vek::sc {
namespace {

using enum FileFlag;

// Indexed by the enumerator's value, so the rows must keep the order of `RegFile`; the row added
// by hand matches `None`, which comes last there.
constexpr RegisterFileDesc kFiles[] = {
#define REG_FILE(enumerator, name, registerClass, indexing, flags) \
  {name, RegisterClass::registerClass, Indexing::indexing, flags},
#include "sc/ir/register_files.def"
#undef REG_FILE
    {"none", RegisterClass::None, Indexing::None, NoFlags},
};

}  // namespace

const RegisterFileDesc& Describe(RegFile file) { return kFiles[static_cast<size_t>(file)]; }

bool RegFileIsPositionLike(RegFile file) {
  return file == RegFile::Position || file == RegFile::PointSize || file == RegFile::ClipDistance ||
         file == RegFile::CullDistance;
}

// The colour flag is tested first and wins if a file has both; a file with neither flag is
// returned unchanged.
RegFile MapRegFileToInputClass(RegFile file) {
  const Flags<FileFlag> flags = Describe(file).flags;
  if (flags.any(ColorInput)) return RegFile::PrimaryColor;
  return flags.any(GenericInput) ? RegFile::TexCoord : file;
}

InputUsage InputDeclClassOfUsage(RegFile file) {
  switch (file) {
    case RegFile::Position: return InputUsage::Position;
    case RegFile::PointSize: return InputUsage::PointSize;
    case RegFile::PrimaryColor: return InputUsage::PrimaryColor;
    case RegFile::SecondaryColor: return InputUsage::SecondaryColor;
    case RegFile::Fog: return InputUsage::Fog;
    case RegFile::Face: return InputUsage::Face;
    case RegFile::SpriteCoord:
    case RegFile::WindowCoord: return InputUsage::WindowCoord;
    case RegFile::PrimitiveCoord:
    case RegFile::PrimitiveType: return InputUsage::PixelCoverage;
    default: return InputUsage::Generic;
  }
}

// Indexed by the usage's value, so a new usage needs its entry at the same position. Several
// usages share a code, so a code cannot be mapped back to one usage.
uint8_t MapInputUsageCode(InputUsage usage) {
  constexpr uint8_t kCodes[] = {0, 1, 2, 3, 4, 5, 6, 2, 2, 6, 6, 0, 17, 18, 7, 8, 9, 12, 20};
  return kCodes[static_cast<size_t>(usage)];
}

}  // namespace vek::sc
