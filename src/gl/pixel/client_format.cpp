/*
 * Translates the format and type enums of the pixel commands into layout and type codes by
 * searching two tables. A row can be limited to one family of commands, so the same enum may be
 * found for one and not for the other. `FindPixelFormat` joins the two searches without judging
 * whether the pair goes together; that is left to `PackedColorTypeFits` and the checks in the
 * header.
 */
#include "gl/pixel/client_format.h"

namespace vek::gl {
namespace {

template <class Code>
struct Row {
  // One accepted enum and its code. An empty `onlyFor` means that both families take it.
  GLenum name;
  Code code;
  std::optional<PixelCommands> onlyFor = std::nullopt;
};

// Several enums can share a layout, as `GL_RGB_S3TC` and `GL_RGB4_S3TC` share `Block8`, so the
// enum cannot be recovered from the result.
constexpr Row<PixelLayout> kLayouts[] = {
    {GL_COLOR_INDEX, PixelLayout::ColorIndex},
    {GL_STENCIL_INDEX, PixelLayout::StencilIndex, PixelCommands::Rectangles},
    {GL_DEPTH_COMPONENT, PixelLayout::Depth},
    {GL_DEPTH_STENCIL_EXT, PixelLayout::DepthStencil},
    {GL_RED, PixelLayout::Red},
    {GL_GREEN, PixelLayout::Green},
    {GL_BLUE, PixelLayout::Blue},
    {GL_ALPHA, PixelLayout::Alpha},
    {GL_RGB, PixelLayout::Rgb},
    {GL_BGR, PixelLayout::Bgr},
    {GL_RGBA, PixelLayout::Rgba},
    {GL_BGRA, PixelLayout::Bgra},
    {GL_ABGR_EXT, PixelLayout::Abgr},
    {GL_LUMINANCE, PixelLayout::Luminance},
    {GL_LUMINANCE_ALPHA, PixelLayout::LuminanceAlpha},
    {GL_RGB_S3TC, PixelLayout::Block8, PixelCommands::TextureImages},
    {GL_RGB4_S3TC, PixelLayout::Block8, PixelCommands::TextureImages},
    {GL_RGBA_S3TC, PixelLayout::Block16, PixelCommands::TextureImages},
    {GL_RGBA4_S3TC, PixelLayout::Block16, PixelCommands::TextureImages},
    {GL_DUDV_VEK, PixelLayout::DuDv, PixelCommands::TextureImages},
    {GL_DU8DV8_VEK, PixelLayout::DuDv, PixelCommands::TextureImages},
};

// `UnsignedInt2101010Rev` stands twice: one of its names is for both families, the other for
// texture images only.
constexpr Row<PixelType> kTypes[] = {
    {GL_UNSIGNED_BYTE, PixelType::UnsignedByte},
    {GL_BYTE, PixelType::Byte},
    {GL_BITMAP, PixelType::Bitmap},
    {GL_UNSIGNED_SHORT, PixelType::UnsignedShort},
    {GL_SHORT, PixelType::Short},
    {GL_UNSIGNED_INT, PixelType::UnsignedInt},
    {GL_INT, PixelType::Int},
    {GL_FLOAT, PixelType::Float},
    {GL_UNSIGNED_BYTE_3_3_2, PixelType::UnsignedByte332},
    {GL_UNSIGNED_BYTE_2_3_3_REV, PixelType::UnsignedByte233Rev},
    {GL_UNSIGNED_SHORT_5_6_5, PixelType::UnsignedShort565},
    {GL_UNSIGNED_SHORT_5_6_5_REV, PixelType::UnsignedShort565Rev},
    {GL_UNSIGNED_SHORT_4_4_4_4, PixelType::UnsignedShort4444},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, PixelType::UnsignedShort4444Rev},
    {GL_UNSIGNED_SHORT_5_5_5_1, PixelType::UnsignedShort5551},
    {GL_UNSIGNED_SHORT_1_5_5_5_REV, PixelType::UnsignedShort1555Rev},
    {GL_UNSIGNED_INT_8_8_8_8, PixelType::UnsignedInt8888},
    {GL_UNSIGNED_INT_8_8_8_8_REV, PixelType::UnsignedInt8888Rev},
    {GL_UNSIGNED_INT_10_10_10_2, PixelType::UnsignedInt1010102},
    {GL_UNSIGNED_INT_2_10_10_10_REV, PixelType::UnsignedInt2101010Rev},
    {GL_UNSIGNED_INT_24_8_EXT, PixelType::UnsignedInt248},
    {GL_UNSIGNED_INT_10F_11F_11F_REV_EXT, PixelType::UnsignedInt10F11F11FRev},
    {GL_UNSIGNED_INT_5_9_9_9_REV_EXT, PixelType::UnsignedInt5999Rev},
    {GL_HALF_FLOAT_ARB, PixelType::HalfFloat, PixelCommands::TextureImages},
    {GL_INT_11_11_10_VEK, PixelType::UnsignedInt111110, PixelCommands::TextureImages},
    {GL_INT_2_10_10_10_REV_VEK, PixelType::UnsignedInt2101010Rev, PixelCommands::TextureImages},
};

template <class Code, size_t N>
std::optional<Code> Find(const Row<Code> (&rows)[N], GLenum name, PixelCommands commands) {
  for (const Row<Code>& row : rows) {
    // For an unrestricted row, `value_or` yields `commands` itself and the comparison holds.
    // `GL_STENCIL_INDEX` asked for with `TextureImages` fails it, and the search runs on to the
    // end and finds nothing.
    if (row.name == name && row.onlyFor.value_or(commands) == commands) return row.code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PixelLayout> FindPixelLayout(GLenum format, PixelCommands commands) {
  return Find(kLayouts, format, commands);
}

std::optional<PixelType> FindPixelType(GLenum type, PixelCommands commands) { return Find(kTypes, type, commands); }

std::optional<PixelFormat> FindPixelFormat(GLenum format, GLenum type, PixelCommands commands) {
  const auto layout = FindPixelLayout(format, commands);
  const auto element = FindPixelType(type, commands);
  // An unknown format and an unknown type look the same here; a caller that must tell them apart
  // makes the two searches itself.
  if (!layout || !element) return std::nullopt;
  return PixelFormat{*layout, *element};
}

bool PackedColorTypeFits(PixelFormat format, PackedBgr bgr) {
  using enum PixelLayout;
  // The number of packed fields picks the rule. Three fields go with RGB, and with BGR only if the
  // caller accepts it and the type is not a float one. Four go with RGBA or BGRA, but not with
  // `Abgr`. Types with any other count pass whatever their layout.
  switch (Describe(format.type).fieldCount) {
    case 3:
      return format.layout == Rgb || (format.layout == Bgr && bgr == PackedBgr::Accepted && !IsFloatType(format.type));
    case 4: return format.layout == Rgba || format.layout == Bgra;
    default: return true;
  }
}

}  // namespace vek::gl
