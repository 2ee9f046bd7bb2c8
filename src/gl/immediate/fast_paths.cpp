#include "gl/immediate/fast_paths.h"

#include <array>
#include <cstring>
#include <utility>

#include "context/dispatch/entry.h"
#include "gl/driver_context.h"
#include "gl/immediate/family_member.h"

namespace vek::gl {

using context::DispatchTemplate;

namespace {

/// Where the fields of a fast layout lie, in the batch's order: attributes in rising order, the position last.
struct FastFields {
  uint32_t normal, color, texCoord, position, stride;
};

constexpr bool HasNormal(unsigned layout) { return layout & 1; }
constexpr bool HasTexCoord(unsigned layout) { return layout & 2; }
/// 0 none, 1 three floats, 2 four floats, 3 four bytes.
constexpr unsigned ColorKind(unsigned layout) { return layout >> 2; }

constexpr AttributeFormat kColorFormats[] = {
    {}, AttributeFormat::Floats(3), AttributeFormat::Floats(4), {ComponentType::UnsignedByte, 4, true}};
constexpr AttributeFormat kNormalFormat = AttributeFormat::Floats(3);
constexpr AttributeFormat kTexCoordFormat = AttributeFormat::Floats(2);
constexpr AttributeFormat kPositionFormat = AttributeFormat::Floats(3);

constexpr FastFields FieldsOf(unsigned layout) {
  FastFields fields{};
  uint32_t at = 0;
  fields.normal = at;
  at += HasNormal(layout) ? kNormalFormat.size() : 0;
  fields.color = at;
  at += kColorFormats[ColorKind(layout)].size();
  fields.texCoord = at;
  at += HasTexCoord(layout) ? kTexCoordFormat.size() : 0;
  fields.position = at;
  fields.stride = at + kPositionFormat.size();
  return fields;
}

/// A setter of an attribute that lies at `Offset` in the vertex being assembled. While the layout is this one, that
/// field holds the attribute's current value inside glBegin/glEnd and outside, as the ordinary entry keeps it, so the
/// setter stores at once wherever it is called.
template <uint32_t Offset, int N, bool Normalized>
struct FastSetter {
  static constexpr bool kAlwaysStores = true;
  template <class T>
  [[gnu::always_inline]] static bool storeFast(DriverContext& context, const T* values) {
    if constexpr (std::is_same_v<T, GLubyte>) {
      context.batch.setFastField<Offset, N>(values);
    } else {
      float components[N];
      for (int k = 0; k < N; ++k) components[k] = ComponentToFloat<Normalized>(values[k]);
      context.batch.setFastFloats<Offset, N>(components);
    }
    return true;
  }
};

/// Completes a vertex of a layout of `Stride` bytes. Outside glBegin/glEnd it does nothing.
template <uint32_t Stride>
struct FastVertex {
  static constexpr bool kAlwaysStores = false;
  template <class T>
  static bool storeFast(DriverContext& context, const T* values) {
    if (!context.insideBeginEnd) [[unlikely]]
      return true;
    return context.batch.addFastVertex<Stride>(Position(values));
  }
  template <class T>
  static void store(DriverContext& context, const T* values) {
    if (context.insideBeginEnd) context.batch.storeVertex(3, Position(values));
  }

 private:
  template <class T>
  static std::array<float, 3> Position(const T* values) {
    std::array<float, 3> position;
    for (int k = 0; k < 3; ++k) position[k] = ComponentToFloat<false>(values[k]);
    return position;
  }
};

/// The command's components, one by one or through a pointer, as the array that `Store` takes.
template <class Store>
struct Components {
  template <class T>
  static void call(DriverContext& context, const T* values) {
    Store::store(context, values);
  }
  template <class T, class... Rest>
  requires std::is_arithmetic_v<T>
  static void call(DriverContext& context, T first, Rest... rest) {
    const T values[] = {first, rest...};
    Store::store(context, values);
  }

  template <class T>
  [[gnu::always_inline]] static bool callFast(DriverContext& context, const T* values) {
    return Store::storeFast(context, values);
  }
  template <class T, class... Rest>
  requires std::is_arithmetic_v<T>
  [[gnu::always_inline]] static bool callFast(DriverContext& context, T first, Rest... rest) {
    const T values[] = {first, rest...};
    return Store::storeFast(context, values);
  }
};

/// A fast layout's entry. What it can store at once it stores with no frame of its own, which is most of the time
/// an application spends in these commands; the rest, which may allocate, goes on to the ordinary entry.
template <class Fetch, class Store, class Signature>
struct FastEntry;

template <class Fetch, class Store, class... A>
struct FastEntry<Fetch, Store, void(A...)> {
  static void call(A... args) {
    if constexpr (Store::kAlwaysStores) {
      Components<Store>::callFast(Fetch::context(), args...);
    } else {
      if (Components<Store>::callFast(Fetch::context(), args...)) [[likely]]
        return;
      slow(args...);
    }
  }

 private:
  [[gnu::noinline]] static void slow(A... args) {
    context::Entry<Fetch, context::NoFrame, &FamilyMember<Components<Store>, void(A...)>::body>::call(args...);
  }
};

template <class Fetch, class Store, context::Slot... Slots>
void AddSlots(DispatchTemplate& pairs) {
  (pairs.set<Slots>(&FastEntry<Fetch, Store, context::SignatureOf<Slots>>::call), ...);
}

template <class Fetch, unsigned Layout>
void AddLayout(DispatchTemplate& pairs) {
  using enum context::Slot;
  constexpr FastFields kFields = FieldsOf(Layout);
  if constexpr (HasNormal(Layout))
    AddSlots<Fetch, FastSetter<kFields.normal, 3, true>, Normal3d, Normal3dv, Normal3f, Normal3fv>(pairs);
  if constexpr (ColorKind(Layout) == 1)
    AddSlots<Fetch, FastSetter<kFields.color, 3, true>, Color3d, Color3dv, Color3f, Color3fv>(pairs);
  if constexpr (ColorKind(Layout) == 2)
    AddSlots<Fetch, FastSetter<kFields.color, 4, true>, Color4d, Color4dv, Color4f, Color4fv>(pairs);
  if constexpr (ColorKind(Layout) == 3) AddSlots<Fetch, FastSetter<kFields.color, 4, true>, Color4ub, Color4ubv>(pairs);
  if constexpr (HasTexCoord(Layout))
    AddSlots<Fetch, FastSetter<kFields.texCoord, 2, false>, TexCoord2d, TexCoord2dv, TexCoord2f, TexCoord2fv>(pairs);
  AddSlots<Fetch, FastVertex<kFields.stride>, Vertex3d, Vertex3dv, Vertex3f, Vertex3fv>(pairs);
}

template <class Fetch>
constexpr auto kLayoutBuilders = []<size_t... L>(std::index_sequence<L...>) {
  return std::array<void (*)(DispatchTemplate&), kFastLayoutCount>{&AddLayout<Fetch, L>...};
}
(std::make_index_sequence<kFastLayoutCount>());

}  // namespace

std::optional<unsigned> FastLayoutIndex(const VertexLayout& layout) {
  using enum context::Attribute;
  constexpr context::AttributeMask kFastAttributes =
      context::MaskOf(Position) | context::MaskOf(Normal) | context::MaskOf(Color) | context::MaskOf(TexCoord0);
  if ((layout.mask() & ~kFastAttributes) || layout.format(Position) != kPositionFormat) return std::nullopt;
  unsigned index = 0;
  if (layout.has(Normal)) {
    if (layout.format(Normal) != kNormalFormat) return std::nullopt;
    index |= 1;
  }
  if (layout.has(TexCoord0)) {
    if (layout.format(TexCoord0) != kTexCoordFormat) return std::nullopt;
    index |= 2;
  }
  if (layout.has(Color)) {
    const auto* const kind = std::ranges::find(kColorFormats, layout.format(Color));
    if (kind == std::end(kColorFormats)) return std::nullopt;
    index |= static_cast<unsigned>(kind - std::begin(kColorFormats)) << 2;
  }
  // The entries know the fields' places, which must be those of the layout.
  const FastFields fields = FieldsOf(index);
  const bool placed = layout.stride() == fields.stride && layout.offset(Position) == fields.position &&
                      (!layout.has(Normal) || layout.offset(Normal) == fields.normal) &&
                      (!layout.has(Color) || layout.offset(Color) == fields.color) &&
                      (!layout.has(TexCoord0) || layout.offset(TexCoord0) == fields.texCoord);
  return placed ? std::optional(index) : std::nullopt;
}

DispatchTemplate FastPathTemplate(context::EntryForm form, unsigned layout) {
  DispatchTemplate pairs;
  context::WithFetch(form, [&]<class Fetch>(Fetch) { kLayoutBuilders<Fetch>[layout](pairs); });
  return pairs;
}

}  // namespace vek::gl
