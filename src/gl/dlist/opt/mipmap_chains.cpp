#include <array>

#include "context/names/object_namespace.h"
#include "gl/dlist/images.h"
#include "gl/dlist/opt/list_optimiser.h"
#include "gl/driver_context.h"

namespace vek::gl {
namespace {

/// The images of a chain being collected. Of more than this many, the chain is left as it is.
constexpr size_t kMostChainImages = 16;

class ChainCollector {
 public:
  ChainCollector(DriverContext& context, DisplayList& list) : context_(context), list_(list) {}

  void add(ListNode& node) {
    auto& payload = node.payload<TexImage2DPayload>();
    const auto& arguments = payload.image.command.arguments;
    if (std::get<0>(arguments) != GL_TEXTURE_2D) return;
    Collected& c = collected_;
    if (c.count == kMostChainImages) {
      c.overflowed = true;
      return;
    }
    const auto level = static_cast<uint32_t>(std::get<1>(arguments));
    if (level >= 32) return;
    c.levels |= 1u << level;
    if (level == 0) {
      c.seenBase = true;
      c.fullChain = 0;
      for (uint32_t width = static_cast<uint32_t>(std::get<3>(arguments)), bit = 1; width != 0; width /= 2, bit <<= 1)
        c.fullChain |= bit;
    }
    c.images[c.count++] = &payload.chain;
  }

  /// At a node of any other kind, and at the end of the list.
  void close() {
    const Collected& c = collected_;
    const bool whole = c.seenBase && (c.levels == c.fullChain || c.levels == 1);
    if (!whole || c.overflowed || c.count == 0) return;
    const GLuint texture = context_.names->generateNameRange(context::ObjectKind::Texture, 1);
    if (texture == 0) return;
    list_.ownTextures.push_back(texture);
    for (size_t i = 0; i < c.count; ++i) {
      TextureListMember& member = *c.images[i];
      member = {.member = true, .first = i == 0, .last = i + 1 == c.count, .texture = i == 0 ? texture : 0};
    }
    collected_ = {};
  }

 private:
  DriverContext& context_;
  DisplayList& list_;
  /// Until a whole chain is found, images join the collection, also across nodes of other kinds.
  struct Collected {
    std::array<TextureListMember*, kMostChainImages> images{};
    size_t count = 0;
    bool overflowed = false;
    uint32_t levels = 0;
    uint32_t fullChain = 0;
    bool seenBase = false;
  } collected_;
};

}  // namespace

void MarkMipmapChains(DriverContext& context, DisplayList& list) {
  ChainCollector collector(context, list);
  list.forEachNode([&](ListNode& node) {
    if (node.kind == context::SlotIndex(context::Slot::TexImage2D)) return collector.add(node);
    collector.close();
  });
  collector.close();
}

}  // namespace vek::gl
