/*
 * Keeps converted texture images between operations and decides whether they still hold. of()
 * compares content stamps and hands out the kept copy, with changed boxes marked by markWrites(),
 * or begins an empty one. The use count of the shared pointer shows which copies an operation
 * still holds.
 */
#include "swrast/texture/texel_copies.h"

#include <algorithm>

#include "gl/texture/texture_object.h"

namespace vek::swrast {
namespace {

/// Enough for the textures of a scene, a few of them large; four times what they take as 8-bit texels. The count
/// bounds what textures that come and go leave behind.
constexpr size_t kKeptBytes = size_t{128} << 20;
constexpr size_t kKeptCopies = 64;

}  // namespace

size_t TexelCopy::bytes() const {
  size_t sum = 0;
  for (const std::optional<Image>& image : images)
    if (image) sum += image->texels.size() * sizeof(Vec4);
  return sum;
}

std::shared_ptr<TexelCopy> TexelCopies::of(gl::TextureObject& texture) {
  const uint64_t stamp = texture.contentStamp();
  auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& each) { return each.texture == &texture; });
  if (kept == kept_.end()) kept = kept_.insert(kept_.end(), Kept{.texture = &texture});
  if (!kept->copy || kept->copy->failed || (kept->copy->stamp != stamp && !markWrites(texture, *kept, stamp)))
    kept->copy = std::make_shared<TexelCopy>(stamp, size_t{1} * texture.faceCount() * gl::kMaxTextureLevels);
  kept->lastUse = ++uses_;
  // Taken before trim(), which spares copies with a second owner and may invalidate `kept` by
  // erasing. Images that this operation converts later count only at the next call.
  std::shared_ptr<TexelCopy> copy = kept->copy;
  trim();
  return copy;
}

bool TexelCopies::markWrites(gl::TextureObject& texture, Kept& kept, uint64_t stamp) {
  TexelCopy& copy = *kept.copy;
  const std::span<const gl::RegionChange> changes = texture.changesSince(copy.stamp);
  // A changed stamp without listed regions gives nothing to mark, so a new copy is begun.
  if (changes.empty() || kept.copy.use_count() != 1) return false;
  for (const gl::RegionChange& change : changes) {
    const auto image = static_cast<size_t>(change.index.face) * gl::kMaxTextureLevels + change.index.level;
    // Images not converted yet are skipped, as they will be read whole anyway.
    if (image < copy.images.size() && copy.images[image]) copy.stale.push_back({image, change.box});
  }
  copy.stamp = stamp;
  return true;
}

void TexelCopies::trim() {
  size_t total = 0;
  for (const Kept& kept : kept_) total += kept.copy->bytes();
  while (total > kKeptBytes || kept_.size() > kKeptCopies) {
    auto oldest = kept_.end();
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
      if (kept->copy.use_count() == 1 && (oldest == kept_.end() || kept->lastUse < oldest->lastUse)) oldest = kept;
    }
    // Everything left is in use, so the budget may stay exceeded.
    if (oldest == kept_.end()) return;
    total -= oldest->copy->bytes();
    kept_.erase(oldest);
  }
}

}  // namespace vek::swrast
