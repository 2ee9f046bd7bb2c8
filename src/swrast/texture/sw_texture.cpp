/*
 * Converts a texture's images to float texels and samples them on the processor. The value from
 * levelOfDetail() goes into sample(), which picks the cube face, the filter and the level;
 * sampleImage() then blends the texels that Wrap() chose and texel() read, and expand() spreads
 * the blended result over the channels of the base format. The images live in a TexelCopy that
 * outlasts the SwTexture: the constructor first reads its stale boxes again, and image() converts
 * an image on first use. An image that cannot be read is kept without texels and marks the copy as
 * failed.
 */
#include "swrast/texture/sw_texture.h"

#include <atomic>
#include <cmath>

#include "base/bits.h"
#include "base/truncate.h"
#include "device/device.h"
#include "device/hw_context.h"
#include "device/memory/shared_heap.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "platform/thread.h"
#include "swrast/shader/sw_arithmetic.h"
#include "swrast/shared_work.h"
#include "swrast/srgb.h"
#include "swrast/sw_path.h"

namespace vek::swrast {

using context::BaseFormat;
using gl::ConvertedImage;
using gl::ImageExtent;
using gl::RowSharing;
using hw::HwMinFilter;
using hw::HwWrap;
using shader::ShadowFunction;
using shader::TextureTarget;

namespace {

/// Which axes of a direction make the s and t of each cube face, and with which signs.
struct CubeFace {
  // Indices into the direction: 0 for x, 1 for y, 2 for z.
  int s, t;
  float sSign, tSign;
};
// Two faces per axis, the positive one first, so face / 2 is the major axis and odd faces point
// the negative way. On face 0 the direction (2, 0, 1) gives s = (-1/2 + 1) / 2 = 0.25 and t = 0.5.
constexpr CubeFace kCubeFaces[gl::kCubeFaceCount] = {{2, 1, -1, -1}, {2, 1, 1, -1}, {0, 2, 1, 1},
                                                     {0, 2, 1, -1},  {0, 1, 1, -1}, {0, 1, -1, -1}};

// On a tie z wins over x and y, and x wins over y, so each direction has one face. (0, -3, 1) has
// y as its longest axis and a negative sign there, which gives 2 * 1 + 1 = 3.
int SelectCubeFace(const Vec4& direction) {
  const float x = std::abs(direction[0]), y = std::abs(direction[1]), z = std::abs(direction[2]);
  const int axis = z >= x && z >= y ? 2 : x >= y ? 0 : 1;
  return 2 * axis + (direction[axis] < 0);
}

/// Onto the plane of the face, also for a direction that points past its edge.
Vec4 ProjectOnFace(int face, const Vec4& direction) {
  const CubeFace& axes = kCubeFaces[face];
  const float major = std::abs(direction[face / 2]);
  // A moved direction from ChangeOnFace() can have nothing left along the axis of a face that was
  // chosen for another direction; the division below would then give infinities or NaN.
  if (major == 0) return {};
  return {(axes.sSign * direction[axes.s] / major + 1) / 2, (axes.tSign * direction[axes.t] / major + 1) / 2};
}

// Both directions are projected on the face of the unmoved one. If the moved one chose its own
// face, the difference would mix two unrelated coordinate systems when a step crosses an edge.
Vec4 ChangeOnFace(const Vec4& direction, const Vec4& change) {
  const int face = SelectCubeFace(direction);
  const Vec4 here = ProjectOnFace(face, direction);
  const Vec4 there =
      ProjectOnFace(face, {direction[0] + change[0], direction[1] + change[1], direction[2] + change[2]});
  return {there[0] - here[0], there[1] - here[1]};
}

/// The texels that a coordinate lies between; nearest sampling has only the first.
struct Taps {
  std::array<int32_t, 2> index{};
  // The first texel gets one minus this.
  float secondWeight = 0;
};

// Takes a coordinate in texels and gives indices from -1 to size, where both ends stand for the
// border that texel() resolves. The size must be at least 1, or the limits of the clamp would
// change places; image() sees to that. Linear Repeat with size 4 and u = 0.25 gives -0.25 after
// the half-texel shift, so the taps are texels 3 and 0, and the second weighs 0.75.
Taps Wrap(HwWrap mode, double u, int32_t size, bool linear) {
  // A NaN or an infinity would end in the conversion to an integer below, which is undefined for a
  // NaN.
  if (!std::isfinite(u)) u = 0;
  const double period = mode == HwWrap::MirroredRepeat ? 2.0 * size : size;
  // The comparison relies on the order of the enumerators, as does the one for reachesBorder.
  // Mirroring folds the second half of its double period back: with size 4, u = 13 becomes 5 and
  // then 8 - 5 = 3.
  if (mode <= HwWrap::MirroredRepeat) u -= period * std::floor(u / period);
  if (mode == HwWrap::MirroredRepeat) u = std::min(u, period - u);
  // Between 0 and 0.5 linear filtering would blend texel 0 with its own mirror image, which is
  // texel 0 again. Raising u to 0.5 gives that result without reaching index -1.
  if (mode == HwWrap::MirrorClamp || mode == HwWrap::MirrorClampToEdge || mode == HwWrap::MirrorClampToBorder)
    u = std::max(std::abs(u), 0.5);

  // How far outside the image the coordinate may lie.
  const bool reachesBorder = mode >= HwWrap::ClampToBorder;
  // Repeat is listed so that linear filtering can come within half a texel of the edge and blend
  // across the seam. A margin of -0.5 stops u at the centres of the outermost texels, 0 lets the
  // border weigh up to a half, and 0.5 lets it take over fully.
  const bool halfBorder = linear && (mode == HwWrap::Clamp || mode == HwWrap::MirrorClamp || mode == HwWrap::Repeat);
  const double margin = reachesBorder ? 0.5 : halfBorder ? 0 : -0.5;
  u = std::clamp(u, -margin, size + margin) - (linear ? 0.5 : 0);

  // With u at its upper limit the first tap can already be the border at index size; the cap keeps
  // the second from going beyond it.
  const auto first = static_cast<int32_t>(std::floor(u));
  Taps taps = {{first, std::min(first + 1, size)}, linear ? static_cast<float>(u - first) : 0};
  // The first tap may be -1, and adding the size keeps the remainder from being negative.
  if (mode == HwWrap::Repeat) taps.index = {(first + size) % size, (first + 1) % size};
  return taps;
}

bool ShadowTestPasses(ShadowFunction function, float reference, float depth) {
  using enum il::Relation;
  // Indexed by the value of the function, so the order must match the enumerators before Always.
  // The reference is the left operand: under LessEqual, 0.4 passes against a stored 0.5.
  constexpr il::Relation kRelations[] = {LessEqual, GreaterEqual, Less, Greater, Equal, NotEqual};
  if (function >= ShadowFunction::Always) return function == ShadowFunction::Always;
  return Holds(kRelations[ToUnderlying(function)], reference, depth);
}

void Accumulate(Vec4& sum, const Vec4& value, float weight) {
  for (int c = 0; c < 4; ++c) sum[c] += weight * value[c];
}

/// Images with fewer texels are read and converted by the calling thread alone: more threads would cost more than
/// they save.
constexpr int64_t kTexelsWorthSharing = 64 * 1024;
// Threads take a new piece whenever they finish one, so one that is held up delays only the rows
// it has taken.
constexpr int32_t kRowsPerPiece = 16;

/// Hands out pieces of `rows` to the drawing threads, the calling thread among them.
void ShareRows(int32_t rows, const std::function<void(int32_t, int32_t)>& work) {
  // No more threads than pieces: 40 rows make three pieces, so at most three threads start.
  const unsigned threads =
      std::min<unsigned>(platform::DrawingThreads(), DivideRoundingUp(std::max(rows, 1), kRowsPerPiece));
  std::atomic<int32_t> next = 0;
  ShareAmongThreads(std::max(threads, 1u), [&](unsigned) {
    // Each fetch_add claims a distinct range, such as 0 to 16, 16 to 32 and 32 to 40 for 40 rows.
    // Relaxed order is enough for that, as the counter publishes no other data.
    for (int32_t first; (first = next.fetch_add(kRowsPerPiece, std::memory_order_relaxed)) < rows;)
      work(first, std::min(first + kRowsPerPiece, rows));
  });
}

bool IsWorthSharing(const ImageExtent& extent) {
  return int64_t{extent.width} * extent.height * extent.depth >= kTexelsWorthSharing;
}

/// As floats in RGBA order. Depth, luminance and intensity lie in red. The rows of a large image are converted on
/// several threads; each texel is converted alone, so the pieces give the same floats as the whole.
std::vector<Vec4> ConvertTexels(const gl::PixelPathState& path, std::optional<ConvertedImage> source) {
  // Decoding replaces the source, so its extent, format and pixels may be read only after this
  // step.
  if (source && source->pixels && gl::IsCompressed(source->format))
    source = gl::DecodeTexImage(source->format, source->extent, source->pixels);
  // The empty result is what image() stores for an unreadable image, and what makes refreshBox()
  // give up.
  if (!source || !source->pixels) return {};

  const ImageExtent extent = source->extent;
  const gl::PixelFormat stored = gl::Describe(source->format).pixels;
  const bool isDepth = gl::HasDepth(stored.layout);
  std::vector<Vec4> texels(size_t{1} * extent.width * extent.height * extent.depth);
  // Depth converts to one float per texel, which does not fit the stride of a Vec4, so it goes
  // through a buffer of its own and is then copied into red.
  std::vector<float> depths(isDepth ? texels.size() : 0);
  const auto convertRows = [&](const ImageExtent& rows, size_t firstTexel) {
    // The same texel offset serves source and destination, which takes the source rows to be
    // packed without padding.
    const uint8_t* pixels = source->pixels + firstTexel * stored.bytesPerPixel();
    if (!isDepth) {
      gl::ConvertImage(path, gl::PixelUse::Plain, rows, {pixels, stored},
                       {texels.data() + firstTexel, {gl::PixelLayout::Rgba, gl::PixelType::Float}});
      return;
    }
    gl::ConvertImage(path, gl::PixelUse::Plain, rows, {pixels, stored},
                     {depths.data() + firstTexel, {gl::PixelLayout::Depth, gl::PixelType::Float}});
    const size_t end = firstTexel + size_t{1} * rows.width * rows.height * rows.depth;
    for (size_t i = firstTexel; i < end; ++i) texels[i][0] = depths[i];
  };
  // The pieces below count rows of a single slice, so an image with more slices is converted in
  // one go.
  if (extent.depth != 1 || !IsWorthSharing(extent)) {
    convertRows(extent, 0);
    return texels;
  }
  ShareRows(extent.height, [&](int32_t first, int32_t end) {
    convertRows({extent.width, end - first}, size_t{1} * extent.width * first);
  });
  return texels;
}

// Alpha is stored linearly and stays as it is.
void DecodeSrgbTexels(std::span<Vec4> texels) {
  for (Vec4& value : texels) value = {DecodeSrgb(value[0]), DecodeSrgb(value[1]), DecodeSrgb(value[2]), value[3]};
}

}  // namespace

SwTexture::SwTexture(const context::ContextLinks& context, gl::TextureObject& texture, float unitBias)
    : context_(context),
      texture_(texture),
      parameters_(texture.parameters()),
      format_(texture.baseFormat()),
      perturbations_(gl::Describe(texture.baseImage().format).pixels.layout == gl::PixelLayout::DuDv),
      dimensions_(gl::DimensionsOf(texture.target())),
      unitBias_(unitBias),
      copy_(context.swPath->texelCopies.of(texture)) {
  // image() returns a converted image without looking at the stale list, so the boxes must be
  // brought up to date before the first sample.
  refreshStaleBoxes();
}

// Once this has run, sample() and fetch() find their images converted and no longer change the
// copy.
void SwTexture::loadImages() {
  for (size_t i = 0; i < copy_->images.size(); ++i)
    image(static_cast<int>(i / gl::kMaxTextureLevels), static_cast<int>(i % gl::kMaxTextureLevels));
}

// The entry is filled even if the level is undefined or the read fails, so one operation does not
// try the same image twice. Its texels then stay empty and texel() reads zeros from it.
const SwTexture::Image& SwTexture::image(int face, int level) {
  std::optional<Image>& image = copy_->images[face * gl::kMaxTextureLevels + level];
  if (image) return *image;

  const gl::LevelRecord& record = texture_.level({face, level});
  const ImageExtent inner = texture_.innerExtent(record);
  image = {{std::max(inner.width, 1), std::max(inner.height, 1), std::max(inner.depth, 1)}, record.border};
  if (record.isDefined()) {
    std::optional<ConvertedImage> read = readImage({face, level});
    // Tells TexelCopies::of() to begin a new copy next time, which gives the read another chance.
    copy_->failed |= !read;
    image->texels = ConvertTexels(gl::PixelPath(*context_.state), std::move(read));
  }
  // Decoding here, once per image, means that the filters blend linear values.
  if (gl::IsSrgbFormat(record.requestedFormat)) DecodeSrgbTexels(image->texels);
  return *image;
}

void SwTexture::refreshStaleBoxes() {
  // Taking the list leaves it empty, so the next operation does not read the same boxes again.
  for (const TexelCopy::StaleBox& stale : std::exchange(copy_->stale, {})) {
    std::optional<Image>& image = copy_->images[stale.image];
    const gl::ImageIndex index{static_cast<int>(stale.image / gl::kMaxTextureLevels),
                               static_cast<int>(stale.image % gl::kMaxTextureLevels)};
    // An image whose box cannot be read apart is read whole when it is next needed.
    if (image && !refreshBox(*image, index, stale.box)) image.reset();
  }
}

// Each false comes before the first texel is written, so a failed refresh leaves the image as it
// was.
bool SwTexture::refreshBox(Image& image, gl::ImageIndex index, const gl::TexelBox& box) {
  const gl::LevelRecord& record = texture_.level(index);
  const std::array<size_t, 3> size = {size_t(image.size[0]), size_t(image.size[1]), size_t(image.size[2])};
  const ImageExtent extent = box.extent;
  // A border would lie around the box's rows in the copy; such images are read whole.
  const bool inside = record.border == 0 && image.border == 0 && box.x >= 0 && box.y >= 0 && box.z >= 0 &&
                      size_t(box.x + extent.width) <= size[0] && size_t(box.y + extent.height) <= size[1] &&
                      size_t(box.z + extent.depth) <= size[2] && image.texels.size() == size[0] * size[1] * size[2];
  if (!inside) return false;
  std::optional<ConvertedImage> read = texture_.readRegion(context_, index, box);
  if (!read) return false;
  std::vector<Vec4> texels = ConvertTexels(gl::PixelPath(*context_.state), std::move(read));
  // A conversion that gave nothing, or another extent, would make the copy below read past the end
  // of the vector.
  if (texels.size() != size_t{1} * extent.width * extent.height * extent.depth) return false;
  if (gl::IsSrgbFormat(record.requestedFormat)) DecodeSrgbTexels(texels);
  for (int32_t slice = 0; slice < extent.depth; ++slice) {
    for (int32_t row = 0; row < extent.height; ++row) {
      // The box is packed by its own extent, the image by its full size. For a 3 by 2 box at (2,
      // 1) in an 8 by 4 image, row 1 goes from texel 3 to (1 + 1) * 8 + 2 = 18.
      const size_t from = (size_t{1} * slice * extent.height + row) * extent.width;
      const size_t to = ((box.z + slice) * size[1] + box.y + row) * size[0] + box.x;
      std::copy_n(texels.begin() + static_cast<ptrdiff_t>(from), extent.width,
                  image.texels.begin() + static_cast<ptrdiff_t>(to));
    }
  }
  return true;
}

/// An image in video memory is read through staging memory, which textures that lie in system memory may have taken:
/// those that no draw holds give way to it. Where none can, the draw goes on without the image. A large image is read
/// on several threads.
std::optional<ConvertedImage> SwTexture::readImage(gl::ImageIndex index) {
  const RowSharing sharing = IsWorthSharing(texture_.level(index).extent) ? RowSharing(ShareRows) : RowSharing();
  std::optional<ConvertedImage> read = texture_.readLevel(context_, index, sharing);
  device::SharedHeapHandle& heap = context_.hw->device().sharedHeap();
  // Each round asks for room for this level and tries again; the loop ends when the read succeeds
  // or nothing more gives way.
  while (!read && heap.evictFromSystemMemory(*context_.hw, texture_.level(index).size()))
    read = texture_.readLevel(context_, index, sharing);
  if (!read) gl::RecordGLError(*context_.state, GL_OUT_OF_MEMORY);
  return read;
}

// Positions count from the first texel inside the border. The loop runs from the last axis down,
// so x varies fastest: with a 4 by 4 image and a border of 1, position (0, 0) is place 1 in each
// row of 6, thus index 7. Axes that the texture does not have are ignored.
Vec4 SwTexture::texel(const Image& image, const std::array<int32_t, 3>& position, float reference) const {
  size_t index = 0;
  bool inside = true;
  for (int axis = dimensions_ - 1; axis >= 0; --axis) {
    const int64_t length = image.size[axis] + 2 * image.border;
    const int64_t place = int64_t{position[axis]} + image.border;
    inside &= place >= 0 && place < length;
    index = index * length + place;
  }
  Vec4 value = !inside ? parameters_.borderColor : index < image.texels.size() ? image.texels[index] : Vec4{};
  // The test runs on each texel before the weights are applied, so linear filtering blends test
  // results and not depths. A border colour is tested too.
  if (format_ == context::BaseFormat::Depth && parameters_.compare) {
    value[0] = ShadowTestPasses(parameters_.compareFunction, Saturated(reference), value[0])
                   ? 1
                   : parameters_.compareFailValue;
  }
  return value;
}

// Runs after filtering. That gives the same as expanding each texel first, since it only copies
// channels or sets constants and the filter weights add up to one.
Vec4 SwTexture::expand(const Vec4& stored) const {
  // Indexed by the value of depthMode, so the order has to match that enumeration.
  constexpr context::BaseFormat kDepthFormats[] = {context::BaseFormat::Luminance, context::BaseFormat::Luminance,
                                                   context::BaseFormat::Intensity, context::BaseFormat::Alpha};
  const bool isDepth = format_ == context::BaseFormat::Depth;
  const auto [red, green, blue, alpha] = stored;
  if (perturbations_) return {red, green, 0, 1};
  switch (isDepth ? kDepthFormats[ToUnderlying(parameters_.depthMode)] : format_) {
    case context::BaseFormat::Alpha: return {0, 0, 0, isDepth ? red : alpha};
    case context::BaseFormat::Luminance: return {red, red, red, 1};
    case context::BaseFormat::LuminanceAlpha: return {red, red, red, alpha};
    case context::BaseFormat::Intensity: return {red, red, red, red};
    case context::BaseFormat::Rgb: return {red, green, blue, 1};
    default: return stored;
  }
}

Vec4 SwTexture::sampleImage(const Image& image, const Vec4& coordinate, bool linear) const {
  const bool normalized = texture_.target() != TextureTarget::Rectangle;
  std::array<Taps, 3> taps;
  for (int axis = 0; axis < dimensions_; ++axis) {
    const int32_t size = image.size[axis];
    // Rectangle coordinates already count texels; the others are scaled by the size of this level.
    taps[axis] = Wrap(parameters_.wrap[axis], double{coordinate[axis]} * (normalized ? size : 1), size, linear);
  }

  Vec4 sum{};
  // Bit n of the corner picks the first or second tap on axis n: in two dimensions, corner 2 is
  // the first in s and the second in t. Axes beyond the texture's dimensions keep index 0 and a
  // second weight of 0, so they leave the weight alone.
  for (int corner = 0; corner < (linear ? 1 << dimensions_ : 1); ++corner) {
    std::array<int32_t, 3> position;
    float weight = 1;
    for (int axis = 0; axis < 3; ++axis) {
      const int second = corner >> axis & 1;
      position[axis] = taps[axis].index[second];
      weight *= second ? taps[axis].secondWeight : 1 - taps[axis].secondWeight;
    }
    // The third coordinate doubles as the shadow reference.
    if (weight != 0) Accumulate(sum, texel(image, position, coordinate[2]), weight);
  }
  return sum;
}

// The longer of the two footprints, in texels of the base level, decides: a step of 1/64 across
// 256 texels covers 4 of them and adds log2(4) = 2.
float SwTexture::levelOfDetail(const Vec4& coordinate, const std::optional<Gradients>& gradients, float bias,
                               float level) const {
  const ImageExtent base = texture_.innerExtent(texture_.baseImage());
  const int32_t size[] = {base.width, base.height, base.depth};
  const auto squaredTexels = [&](Vec4 change) {
    if (texture_.target() == TextureTarget::CubeMap) change = ChangeOnFace(coordinate, change);
    for (int axis = 0; axis < dimensions_; ++axis) change[axis] *= static_cast<float>(size[axis]);
    return DotProduct(change, change, dimensions_);
  };

  // A level that the program names stands where the gradients' level would, outside the limit of the biases.
  float lambda = level + std::clamp(unitBias_ + parameters_.lodBias + bias, -context::kMaxTextureLodBias,
                                    context::kMaxTextureLodBias);
  if (gradients) {
    const float squared = std::max(squaredTexels(gradients->x), squaredTexels(gradients->y));
    // Rectangle gradients are in texels before squaredTexels() scales them by the size; along the
    // longer side this division cancels that scaling.
    const float unit =
        texture_.target() == TextureTarget::Rectangle ? static_cast<float>(std::max(base.width, base.height)) : 1;
    lambda += std::log2(std::sqrt(squared) / unit);
  }
  // Gradients of zero make lambda minus infinity, and this form turns that, and a NaN, into
  // minLod. Unlike std::clamp it is also defined where minLod exceeds maxLod.
  return lambda > parameters_.minLod ? std::min(lambda, parameters_.maxLod) : parameters_.minLod;
}

Vec4 SwTexture::sample(const Vec4& coordinate, float lambda) {
  const int face = texture_.target() == TextureTarget::CubeMap ? SelectCubeFace(coordinate) : 0;
  const Vec4 position = texture_.target() == TextureTarget::CubeMap ? ProjectOnFace(face, coordinate) : coordinate;
  const int base = texture_.baseLevel();
  const HwMinFilter filter = parameters_.minFilter;
  const bool magnifiesLinearly = parameters_.magFilter != hw::HwMagFilter::Nearest;
  const bool nearestMipmap = filter == HwMinFilter::NearestMipNearest || filter == HwMinFilter::NearestMipLinear;
  // Magnification reads the base level alone. The negated comparison sends a NaN here too, before
  // it could become a level index.
  if (!(lambda > (magnifiesLinearly && nearestMipmap ? 0.5f : 0)))
    return expand(sampleImage(image(face, base), position, magnifiesLinearly));

  const auto atLevel = [&](int level) {
    return sampleImage(image(face, level), position, !nearestMipmap && filter != HwMinFilter::Nearest);
  };
  // Without mipmaps the range is the base level alone, so the rounding below returns it for any
  // lambda.
  const int last = parameters_.isMipmapped() ? std::max(texture_.lastLevel(), base) : base;
  const float level = std::min(static_cast<float>(base) + lambda, static_cast<float>(last));
  if (filter != HwMinFilter::NearestMipLinear && filter != HwMinFilter::LinearMipLinear) {
    // Rounds to the nearest level with halves going down: 1.5 gives 1 and 1.6 gives 2.
    return expand(atLevel(static_cast<int>(std::ceil(level - 0.5f))));
  }

  // Level 2.25 takes 0.75 of level 2 and 0.25 of level 3. At the last level the fraction is 0, so
  // the level after it is not read.
  const int lower = static_cast<int>(level);
  const float fraction = level - static_cast<float>(lower);
  Vec4 sum{};
  Accumulate(sum, atLevel(lower), 1 - fraction);
  if (fraction > 0) Accumulate(sum, atLevel(lower + 1), fraction);
  return expand(sum);
}

// The level counts from the base level, and one out of range gives zeros. The position is not
// wrapped, so a place outside the image gives the border colour.
Vec4 SwTexture::fetch(const std::array<int32_t, 4>& position) {
  const int64_t level = int64_t{texture_.baseLevel()} + position[3];
  if (position[3] < 0 || level >= gl::kMaxTextureLevels) return {};
  return expand(texel(image(0, static_cast<int>(level)), {position[0], position[1], position[2]}, 0));
}

}  // namespace vek::swrast
