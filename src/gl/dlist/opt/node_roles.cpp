#include "gl/dlist/opt/node_roles.h"

#include <array>
#include <string_view>

#include "gl/dlist/compiled_commands.h"
#include "gl/dlist/record.h"
#include "gl/vertex/primitive_modes.h"

namespace vek {
namespace {

using Classifier = NodeMeaning (*)(const ListNode&);

constexpr std::string_view NameOf(Slot slot) { return kCommandNames[SlotIndex(slot)]; }

/// A name that is `family` followed by a component count 1 to 4, or by a type suffix alone.
constexpr bool IsFamilyMember(Slot slot, std::string_view family, bool counted) {
  const std::string_view name = NameOf(slot);
  if (!name.starts_with(family) || name.size() == family.size()) return counted ? false : name == family;
  const char next = name[family.size()];
  if (counted) return next >= '1' && next <= '4';
  return std::string_view("bdfisuv").find(next) != std::string_view::npos;
}

template <Slot S, class Signature = SignatureOf<S>>
struct FirstArgument;
template <Slot S, class First, class... A>
struct FirstArgument<S, void(First, A...)> {
  static First of(const ListNode& node) { return std::get<0>(node.payload<CommandNode<S, First, A...>>().arguments); }
};

constexpr AttributeMask MaterialsOf(GLenum face) {
  constexpr AttributeMask kFive = 0x1F;
  const AttributeMask front = kFive << ToUnderlying(Attribute::FrontMaterial);
  const AttributeMask back = kFive << ToUnderlying(Attribute::BackMaterial);
  return face == GL_FRONT ? front : face == GL_BACK ? back : face == GL_FRONT_AND_BACK ? front | back : 0;
}

template <Slot S>
NodeMeaning Classify([[maybe_unused]] const ListNode& node) {
  using enum NodeRole;
  const auto setter = [](Attribute attribute) { return NodeMeaning{Setter, MaskOf(attribute)}; };
  if constexpr (S == Slot::Begin) {
    return {Begin};
  } else if constexpr (S == Slot::End) {
    return {End};
  } else if constexpr (S == Slot::CallList || S == Slot::CallLists) {
    return {CallList};
  } else if constexpr (S == Slot::DrawArrays) {
    // Every stored array draw has this kind, whatever command made it.
    return {ArrayDraw};
  } else if constexpr (!kIsCompiled<S>) {
    return {Other};
  } else if constexpr (IsFamilyMember(S, "Vertex", true)) {
    return {Vertex};
  } else if constexpr (IsFamilyMember(S, "VertexAttrib", true)) {
    const GLuint index = FirstArgument<S>::of(node);
    if (index == 0) return {Vertex};
    return index < kGenericAttributeCount ? setter(GenericAttribute(static_cast<int>(index)))
                                          : NodeMeaning{Unsupported};
  } else if constexpr (IsFamilyMember(S, "MultiTexCoord", true)) {
    const GLenum unit = FirstArgument<S>::of(node) - GL_TEXTURE0;
    return unit < kTexCoordAttributeCount ? setter(TexCoordAttribute(static_cast<int>(unit))) : NodeMeaning{Other};
  } else if constexpr (IsFamilyMember(S, "TexCoord", true)) {
    return setter(Attribute::TexCoord0);
  } else if constexpr (IsFamilyMember(S, "SecondaryColor", true)) {
    return setter(Attribute::SecondaryColor);
  } else if constexpr (IsFamilyMember(S, "Color", true)) {
    return setter(Attribute::Color);
  } else if constexpr (IsFamilyMember(S, "Normal", true)) {
    return setter(Attribute::Normal);
  } else if constexpr (IsFamilyMember(S, "FogCoord", false)) {
    return setter(Attribute::FogCoord);
  } else if constexpr (IsFamilyMember(S, "EdgeFlag", false)) {
    return setter(Attribute::EdgeFlag);
  } else if constexpr (IsFamilyMember(S, "Index", false)) {
    return setter(Attribute::ColorIndex);
  } else if constexpr (IsFamilyMember(S, "Material", false)) {
    const AttributeMask materials = MaterialsOf(FirstArgument<S>::of(node));
    return materials ? NodeMeaning{Material, materials} : NodeMeaning{Other};
  } else {
    return {Other};
  }
}

constexpr std::array<Classifier, kSlotCount> kClassifiers = [] {
  std::array<Classifier, kSlotCount> table{};
#define CMD(slot, name, ...) table[slot] = &Classify<Slot::name>;
#include "context/table/commands.def"
#undef CMD
  return table;
}();

}  // namespace

NodeMeaning MeaningOf(const ListNode& node) {
  return node.kind < kSlotCount ? kClassifiers[node.kind](node) : NodeMeaning{};
}

}  // namespace vek
