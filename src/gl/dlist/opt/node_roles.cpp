/*
 * Tells the list optimiser what a stored node means: its role and the attributes it sets. Classify
 * picks the role from the command's name at compile time, once per slot, and a table maps a node's
 * kind to that instantiation. At run time there remains an indexed call and, for some commands, a
 * read of the first argument.
 */
#include "gl/dlist/opt/node_roles.h"

#include <array>
#include <string_view>

#include "gl/dlist/compiled_commands.h"
#include "gl/dlist/record.h"
#include "gl/vertex/primitive_modes.h"

namespace vek::gl {

using context::Slot;

namespace {

using Classifier = NodeMeaning (*)(const ListNode&);

constexpr std::string_view NameOf(Slot slot) { return context::kCommandNames[context::SlotIndex(slot)]; }

/// A name that is `family` followed by a component count 1 to 4, or by a type suffix alone.
constexpr bool IsFamilyMember(Slot slot, std::string_view family, bool counted) {
  // The character after the family decides: `Vertex3f` belongs to `Vertex`, while `VertexAttrib4f`
  // stops at its `A`, so Classify may test the families in any order.
  const std::string_view name = NameOf(slot);
  if (!name.starts_with(family) || name.size() == family.size()) return counted ? false : name == family;
  const char next = name[family.size()];
  if (counted) return next >= '1' && next <= '4';
  return std::string_view("bdfisuv").find(next) != std::string_view::npos;
}

template <Slot S, class Signature = context::SignatureOf<S>>
struct FirstArgument;
// Rebuilds the node type from the command's signature to read the payload; a command without
// arguments does not compile here.
template <Slot S, class First, class... A>
struct FirstArgument<S, void(First, A...)> {
  static First of(const ListNode& node) { return std::get<0>(node.payload<CommandNode<S, First, A...>>().arguments); }
};

// Only the face is looked at, so all five bits of it are given whichever property the command
// sets. An unknown face gives 0, which Classify turns into Other.
constexpr context::AttributeMask MaterialsOf(GLenum face) {
  constexpr context::AttributeMask kFive = 0x1F;
  const context::AttributeMask front = kFive << ToUnderlying(context::Attribute::FrontMaterial);
  const context::AttributeMask back = kFive << ToUnderlying(context::Attribute::BackMaterial);
  return face == GL_FRONT ? front : face == GL_BACK ? back : face == GL_FRONT_AND_BACK ? front | back : 0;
}

template <Slot S>
NodeMeaning Classify([[maybe_unused]] const ListNode& node) {
  using enum NodeRole;
  const auto setter = [](context::Attribute attribute) { return NodeMeaning{Setter, context::MaskOf(attribute)}; };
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
    // Inside a primitive, generic attribute 0 issues a vertex, so it must not count as a setter.
    if (index == 0) return {Vertex};
    return index < context::kGenericAttributeCount ? setter(context::GenericAttribute(static_cast<int>(index)))
                                                   : NodeMeaning{Unsupported};
  } else if constexpr (IsFamilyMember(S, "MultiTexCoord", true)) {
    // The difference is unsigned: GL_TEXTURE0 + 2 gives 2, and a value below GL_TEXTURE0 wraps to
    // a huge one, so one comparison rejects both ends.
    const GLenum unit = FirstArgument<S>::of(node) - GL_TEXTURE0;
    return unit < context::kTexCoordAttributeCount ? setter(context::TexCoordAttribute(static_cast<int>(unit)))
                                                   : NodeMeaning{Other};
  } else if constexpr (IsFamilyMember(S, "TexCoord", true)) {
    return setter(context::Attribute::TexCoord0);
  } else if constexpr (IsFamilyMember(S, "SecondaryColor", true)) {
    return setter(context::Attribute::SecondaryColor);
  } else if constexpr (IsFamilyMember(S, "Color", true)) {
    return setter(context::Attribute::Color);
  } else if constexpr (IsFamilyMember(S, "Normal", true)) {
    return setter(context::Attribute::Normal);
  } else if constexpr (IsFamilyMember(S, "FogCoord", false)) {
    return setter(context::Attribute::FogCoord);
  } else if constexpr (IsFamilyMember(S, "EdgeFlag", false)) {
    return setter(context::Attribute::EdgeFlag);
  } else if constexpr (IsFamilyMember(S, "Index", false)) {
    return setter(context::Attribute::ColorIndex);
  } else if constexpr (IsFamilyMember(S, "Material", false)) {
    const context::AttributeMask materials = MaterialsOf(FirstArgument<S>::of(node));
    return materials ? NodeMeaning{Material, materials} : NodeMeaning{Other};
  } else {
    return {Other};
  }
}

// Relies on commands.def naming each slot below kSlotCount, as MeaningOf calls the entry without a
// null test.
constexpr std::array<Classifier, context::kSlotCount> kClassifiers = [] {
  std::array<Classifier, context::kSlotCount> table{};
#define CMD(slot, name, ...) table[slot] = &Classify<Slot::name>;
#include "context/table/commands.def"
#undef CMD
  return table;
}();

}  // namespace

NodeMeaning MeaningOf(const ListNode& node) {
  // Kinds past the table mean Other with no attributes, which the optimiser copies outside a
  // primitive and refuses inside one.
  return node.kind < context::kSlotCount ? kClassifiers[node.kind](node) : NodeMeaning{};
}

}  // namespace vek::gl
