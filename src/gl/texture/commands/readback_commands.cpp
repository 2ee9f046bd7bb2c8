/*
 * Answers the application's questions about a texture level: reads its texels back in a client
 * format, copies out its compressed blocks, and reports its size, formats and component bits. Each
 * command checks its arguments before it looks at the level's record. The queries and the
 * compressed readback go by ApparentFormat, while GetTexImageCore first restores uncompressed
 * levels and then goes by the record itself. Both readbacks write through PixelMemory, whose
 * status becomes their result once the image has been read.
 */
#include <cstring>

#include "config/settings.h"
#include "gl/back_end_context.h"
#include "gl/pixel/client_format.h"
#include "gl/pixel/pixel_argument.h"
#include "gl/pixel/pixel_modules.h"
#include "gl/texture/commands/image_access.h"
#include "gl/texture/image_target.h"

namespace vek::gl {
namespace {

// A stored format with depth gives out depth alone or exactly its own layout, so stencil can be
// had only together with its depth. Every other format can be read in any colour layout, whichever
// components it holds.
bool CanBeReadAs(TexFormat format, PixelLayout layout) {
  const PixelLayout stored = Describe(format).pixels.layout;
  return HasDepth(stored) ? layout == PixelLayout::Depth || layout == stored : IsColorLayout(layout);
}

/// The luminance format whose texels an sRGB luminance level holds, though it keeps them as colour.
TexFormat LuminanceKeptAsColor(TexFormat requested) {
  return Describe(requested).base == context::BaseFormat::Luminance ? TexFormat::Luminance8
                                                                    : TexFormat::Luminance8Alpha8;
}

/// A recompressed level answers as the application gave it, and an sRGB luminance level as the luminance it holds.
TexFormat ApparentFormat(const LevelRecord& record) {
  if (record.keptSource) return record.keptSource->format;
  return StoresLuminanceAsColor(record.requestedFormat) ? LuminanceKeptAsColor(record.requestedFormat) : record.format;
}

/// An sRGB luminance level holds its luminance in red, green and blue alike; it reads back as the luminance, which
/// leaves green and blue empty.
std::optional<ConvertedImage> AsLuminance(TexFormat requested, const ConvertedImage& image) {
  // The empty path and PixelUse::Plain keep the application's pixel transfer out of this step;
  // GetTexImageCore applies the context's path once, in its final conversion.
  return ConvertTexImage({}, PixelUse::Plain, image.extent, {image.pixels, Describe(image.format).pixels},
                         LuminanceKeptAsColor(requested));
}

GLint ReportedInternalFormat(const TextureObject& texture, const LevelRecord& record) {
  // A compressed level reports the format that it is stored in, any other the format that was
  // requested. The test is on the apparent format, so a level recompressed from an uncompressed
  // source still reports the request.
  const TexFormat format = IsCompressed(ApparentFormat(record)) ? record.format : record.requestedFormat;
  // The setting changes only this one answer, and only for rectangle textures; the component sizes
  // still come from the apparent format.
  const bool asDepthStencil = config::CurrentSettings.AppTextureSwitchC && format == TexFormat::Depth32 &&
                              texture.target() == shader::TextureTarget::Rectangle;
  return static_cast<GLint>(asDepthStencil ? GL_DEPTH24_STENCIL8_EXT : Describe(format).glEnum);
}

/// GL_NONE for a component that the level lacks; otherwise whether it holds floats or fractions of its range. Depth
/// counts as a fraction even where it is kept as a float.
GLenum ComponentType(TexFormat format, PixelComponent component) {
  if (ComponentBits(format, component) == 0) return GL_NONE;
  const bool floats = !IsCompressed(format) && IsFloatType(Describe(format).pixels.type);
  return floats && component != PixelComponent::Depth ? GL_FLOAT : GL_UNSIGNED_NORMALIZED_ARB;
}

context::GlResult QueryLevel(const TextureObject& texture, const LevelRecord& record, GLenum name, GLint& value) {
  struct ComponentQuery {
    GLenum size, type;
    PixelComponent component;
  };
  // Each row pairs a size query with the type query of the same component. Stencil has no type
  // query, which GL_NONE marks.
  constexpr ComponentQuery kComponents[] = {
      {GL_TEXTURE_RED_SIZE, GL_TEXTURE_RED_TYPE_ARB, PixelComponent::Red},
      {GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_GREEN_TYPE_ARB, PixelComponent::Green},
      {GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_BLUE_TYPE_ARB, PixelComponent::Blue},
      {GL_TEXTURE_ALPHA_SIZE, GL_TEXTURE_ALPHA_TYPE_ARB, PixelComponent::Alpha},
      {GL_TEXTURE_LUMINANCE_SIZE, GL_TEXTURE_LUMINANCE_TYPE_ARB, PixelComponent::Luminance},
      {GL_TEXTURE_INTENSITY_SIZE, GL_TEXTURE_INTENSITY_TYPE_ARB, PixelComponent::Intensity},
      {GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_DEPTH_TYPE_ARB, PixelComponent::Depth},
      {GL_TEXTURE_STENCIL_SIZE_EXT, GL_NONE, PixelComponent::Stencil},
  };
  const TexFormat format = ApparentFormat(record);
  for (const auto& [sizeName, typeName, component] : kComponents) {
    if (name == sizeName) {
      value = record.isDefined() ? static_cast<GLint>(ComponentBits(format, component)) : 0;
      return context::GlResult::Ok;
    }
    // GL_NONE is 0, so without the first test a name of 0 would match the stencil row instead of
    // ending as InvalidEnum.
    if (typeName != GL_NONE && name == typeName) {
      value = static_cast<GLint>(record.isDefined() ? ComponentType(format, component) : GL_NONE);
      return context::GlResult::Ok;
    }
  }
  switch (name) {
    // The extent counts the border on both sides: an interior 64 texels wide with a border of 1
    // answers 66.
    case GL_TEXTURE_WIDTH: value = record.extent.width; break;
    case GL_TEXTURE_HEIGHT: value = record.extent.height; break;
    case GL_TEXTURE_DEPTH: value = record.extent.depth; break;
    case GL_TEXTURE_BORDER: value = record.border; break;
    case GL_TEXTURE_INTERNAL_FORMAT: value = ReportedInternalFormat(texture, record); break;
    case GL_TEXTURE_COMPRESSED: value = IsCompressed(format); break;
    case GL_TEXTURE_SHARED_SIZE_EXT: value = format == TexFormat::Rgb9E5 ? 5 : 0; break;
    case GL_TEXTURE_COMPRESSED_IMAGE_SIZE:
      // The size has no meaning for an uncompressed level, so the query is an error there and
      // value stays as it was.
      if (!IsCompressed(format)) return context::GlResult::InvalidOperation;
      value = static_cast<GLint>(record.size());
      break;
    default: return context::GlResult::InvalidEnum;
  }
  return context::GlResult::Ok;
}

}  // namespace

// Beside the level queries, so that a framebuffer reports the bits that the texture itself reports.
std::array<int32_t, 6> TextureObject::componentBits(const ImageSelector& image) const {
  const std::optional<ImageTarget> named = FindImageTarget(image.target);
  // The level is checked against its range before it is used as an index. An image that cannot be
  // found, or has no texels defined, reports six zeros.
  if (!named || named->target != target_ || image.level < 0 || image.level >= kMaxTextureLevels) return {};
  const LevelRecord& record = level({named->face, image.level});
  if (!record.isDefined()) return {};
  // This order is the order of the result: red, green, blue, alpha, depth, stencil.
  constexpr PixelComponent kComponents[] = {PixelComponent::Red,   PixelComponent::Green, PixelComponent::Blue,
                                            PixelComponent::Alpha, PixelComponent::Depth, PixelComponent::Stencil};
  const TexFormat format = ApparentFormat(record);
  std::array<int32_t, 6> bits{};
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<int32_t>(ComponentBits(format, kComponents[i]));
  return bits;
}

context::GlResult GetTexImageCore(DriverContext& context, GLenum target, GLint level, GLenum format, GLenum type,
                                  void* pixels) {
  const std::optional<ImageTarget> named = FindImageTarget(target);
  const std::optional<PixelFormat> client = FindPixelFormat(format, type, PixelCommands::Rectangles);
  // A texture holds no colour indices, so they are no format to read one in.
  if (!named || named->proxy || !client || !BitmapTypeFits(*client) || client->layout == PixelLayout::ColorIndex)
    return context::GlResult::InvalidEnum;
  if (!IsValidLevel(context, level)) return context::GlResult::InvalidValue;
  // These two tests concern a format and type that are each known but do not go together, hence a
  // different error from the unknown enums above.
  if (!PackedColorTypeFits(*client, PackedBgr::Refused) || !DepthStencilTypeFits(*client))
    return context::GlResult::InvalidOperation;

  ImageAccess access(context, *named, level);
  // Must come before the record is examined, as the layout test, the read and the luminance test
  // below all rely on what it holds.
  access.texture.restoreUncompressedLevels();
  const LevelRecord& record = access.record();
  // Tested before whether the level is defined: a level never given an image has the default
  // format Luminance8, so asking it for depth is an error, while asking it for colour succeeds and
  // writes nothing.
  if (!CanBeReadAs(record.format, client->layout)) return context::GlResult::InvalidOperation;
  if (!record.isDefined()) return context::GlResult::Ok;

  std::optional<ConvertedImage> image = access.texture.readLevel(context, access.index);
  // The result replaces the compressed image only after decoding has finished reading its pixels.
  // A failed read, decode or luminance conversion leaves image empty, and the single test below
  // reports them all as OutOfMemory.
  if (image && IsCompressed(image->format)) image = DecodeTexImage(image->format, image->extent, image->pixels);
  if (image && StoresLuminanceAsColor(record.requestedFormat)) image = AsLuminance(record.requestedFormat, *image);
  if (!image) return context::GlResult::OutOfMemory;

  const PixelPathState& path = context.backEnd->pixels->path;
  const PixelStoreRecord store = StoreFor(path.pack, DimensionsOf(named->target));
  // With a pixel pack buffer bound, pixels is an offset into that buffer. The range asked for runs
  // to the end of the laid out image, so it covers what the pack state adds, such as skipped rows
  // and padding.
  const PixelMemory memory(context, BufferTarget::PixelPack, pixels,
                           ComputeImageLayout(store, *client, record.extent).end, client->type);
  // Without memory to write to, the conversion is skipped and the status alone tells the outcome.
  if (memory.data())
    ConvertImage(path, PixelUse::TextureReadback, record.extent, {image->pixels, Describe(image->format).pixels},
                 {memory.data(), *client, store});
  return memory.status();
}

// Hands out the blocks byte for byte; neither the pack state nor the pixel transfer touches them.
context::GlResult GetCompressedTexImageCore(DriverContext& context, GLenum target, GLint level, void* data) {
  const std::optional<ImageTarget> named = FindImageTarget(target);
  if (!named || named->proxy) return context::GlResult::InvalidEnum;
  if (!IsValidLevel(context, level)) return context::GlResult::InvalidValue;

  ImageAccess access(context, *named, level);
  // A level that the driver recompressed from an uncompressed source is refused too, since the
  // application never gave it compressed.
  if (!access.record().isDefined() || !IsCompressed(ApparentFormat(access.record())))
    return context::GlResult::InvalidOperation;
  const std::optional<ConvertedImage> image = access.texture.readLevel(context, access.index);
  if (!image) return context::GlResult::OutOfMemory;
  // The range is sized by the image just read, the same size that the copy uses.
  const PixelMemory memory(context, BufferTarget::PixelPack, data, image->size());
  if (memory.data()) std::memcpy(memory.data(), image->pixels, image->size());
  return memory.status();
}

template <class T>
context::GlResult GetTexLevelParameterCore(DriverContext& context, GLenum target, GLint level, GLenum name, T* value) {
  const std::optional<ImageTarget> named = FindImageTarget(target);
  // Proxy targets are accepted here, unlike in the readbacks: they have no texels, but their level
  // records can be queried.
  if (!named) return context::GlResult::InvalidEnum;
  if (!IsValidLevel(context, level)) return context::GlResult::InvalidValue;
  // A null value ends the call before the name is looked at, so an unknown name goes unreported in
  // that case.
  if (!value) return context::GlResult::Ok;

  // Held until the return, because QueryLevel works on a reference into the texture.
  const context::NamespaceSection section(*context.names);
  const TextureObject& texture = Textures(context).active(*named);
  GLint answer = 0;
  const context::GlResult result = QueryLevel(texture, texture.level({named->face, level}), name, answer);
  // On an error the caller's value is left untouched. For GLfloat the integer is converted by
  // value, so GL_FLOAT, 0x1406, arrives as 5126.0.
  if (result == context::GlResult::Ok) *value = static_cast<T>(answer);
  return result;
}

// The template's body is visible only here, so other sources can link to just these two
// instantiations.
template context::GlResult GetTexLevelParameterCore(DriverContext&, GLenum, GLint, GLenum, GLint*);
template context::GlResult GetTexLevelParameterCore(DriverContext&, GLenum, GLint, GLenum, GLfloat*);

}  // namespace vek::gl
