// Registers for the uniforms, samplers and attributes, and the tables that tell the application of them.

#include "base/bits.h"
#include "glsl/codegen/emitter.h"
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {
namespace {

using enum Language;
using SymbolPair = PerStage<VEKSymbol*>;

// The limit applies to the list for the whole program, where a sampler that both stages use counts
// once.
constexpr int kMostSamplers = 16;
// 16384 registers in one stage, GL state included. AssignUniforms throws beyond it, whatever limit
// the options set.
constexpr int32_t kMostUniformRegisters = 1 << 14;

/// Gives both symbols the larger array size, and the initialiser if only one has it.
bool Reconcile(PreLinkData& link, const SymbolPair& pair) {
  // A name that only one stage has cannot disagree with anything.
  if (!pair[Vertex] || !pair[Fragment]) return true;
  VEKSymbol& a = *pair[Vertex];
  VEKSymbol& b = *pair[Fragment];
  if (!SameDeclaredType(a.type, b.type)) return link.failOnTypes(a.name);
  if (InitialValuesConflict(a, b)) return link.fail("Symbol ", a.name, " is defined with different initializers.");

  // One list of elements serves both stages, so they need one size: where 4 and 7 pass as the same
  // declared type, both become 7.
  a.type.arraySize = b.type.arraySize = std::max(a.type.arraySize, b.type.arraySize);
  // Two initialisers that get this far do not conflict, so the first can stand for both.
  a.initialValues = b.initialValues = a.initialValues.empty() ? b.initialValues : a.initialValues;
  return true;
}

bool ReconcileAll(PreLinkData& link, const std::map<std::string_view, SymbolPair>& pairs) {
  bool agree = true;
  // `&=` still runs Reconcile after a failure, so the log names each conflicting pair before the
  // closing line.
  for (const auto& [name, pair] : pairs) agree &= Reconcile(link, pair);
  return agree || link.fail("Shader uniform variables donot match.");
}

// At least one symbol must be present. When both are, Reconcile has already made their sizes and
// initialisers equal.
const VEKSymbol& Either(const SymbolPair& pair) { return pair[Fragment] ? *pair[Fragment] : *pair[Vertex]; }

/// Lists the parts of one uniform that some stage reads. An array is listed up to the last element that is.
class UniformLister {
 public:
  UniformLister(std::vector<LinkedUniform>& list, const SymbolPair& pair, const RegisterUse& use)
      : list_(list), pair_(pair), use_(use) {}

  /// `value` counts its registers from the uniform's first.
  void list(const std::string& name, const Value& value) {
    // `use_` merges the reads of both stages, so a part is dropped only when neither reads it.
    if (!isRead(value)) return;
    if (value.type.array) return listElements(name, value);
    if (!value.type.structure) return static_cast<void>(add(name, value));
    for (int i = 0; i < value.memberCount(); ++i)
      list(Concat(name, ".", value.type.structure->fields[i].name), value.member(i));
  }

 private:
  bool isRead(const Value& value) const {
    const int32_t first = value.source.reg.number;
    if (!value.isLeaf()) return use_.any(first, value.type.registerCount());
    // The value's components are shifted down to bit 0 and then cut to its size. For a scalar in
    // y, a register mask of 0b0110 gives 0b011 & 0b1 = 1, so it is read.
    return use_.at(first) >> ToUnderlying(value.source.swizzle[0]) & ((1u << value.type.size) - 1);
  }

  void listElements(const std::string& name, const Value& array) {
    int count = array.memberCount();
    while (count > 1 && !isRead(array.member(count - 1))) --count;
    // Gaps stay listed for plain elements: if only a[0] and a[2] of eight are read, a[0] to a[2]
    // appear, each with an arraySize of 3. Elements that are structures go back through list(),
    // which leaves out the unread ones.
    for (int i = 0; i < count; ++i) {
      if (array.type.structure) {
        list(ElementName(name, i), array.member(i));
        continue;
      }
      LinkedUniform& element = add(ElementName(name, i), array.member(i));
      element.arrayName = name;
      element.arraySize = count;
    }
  }

  // The symbols must have their registers by now. The result points into `list_` and holds only
  // until the next call.
  LinkedUniform& add(const std::string& name, const Value& value) {
    LinkedUniform& uniform = list_.emplace_back(LinkedUniform{name, value.type.temporary()});
    for (const Language stage : kStages) {
      if (const VEKSymbol* symbol = pair_[stage]) {
        const auto component = static_cast<uint8_t>(symbol->component + ToUnderlying(value.source.swizzle[0]));
        // A symbol placed at register 5 puts its part at register 2 in register 7. A stage that
        // has the symbol gets a place even if only the other stage reads this part.
        uniform.places[stage] = {symbol->reg.number + value.source.reg.number, component};
      }
    }
    const Constants initial = Either(pair_).initialValues;
    // A part that starts beyond the last initial value, or has no constants at all, keeps an empty
    // list.
    if (value.constants && value.constants < initial.data() + initial.size()) {
      uniform.initialValues.assign(value.constants, value.constants + value.type.objectSize());
    }
    return uniform;
  }

  std::vector<LinkedUniform>& list_;
  const SymbolPair& pair_;
  const RegisterUse& use_;
};

/// An array ends with the last element that is read. GL state, which the driver writes, shares no register.
RegisterPlace PlaceUniform(RegisterPacker& registers, const VEKSymbol& symbol, const RegisterUse& use) {
  const TType& type = symbol.type;
  if (!type.array)
    return symbol.name.starts_with("gl_") ? registers.reserve(type.registerCount()) : registers.place(type);
  const int32_t each = type.element().registerCount();
  // Rounds up to whole elements. With 4 registers for each element and register 5 the last one
  // touched, use.size() is 6 and (6 + 3) / 4 * 4 reserves 8.
  return registers.reserve((use.size() + each - 1) / each * each);
}

}  // namespace

bool AssignUniforms(PreLinkData& link) {
  auto pairs = link.pairUp(SymbolKind::Uniform);
  if (!ReconcileAll(link, pairs)) return false;

  PerStage<RegisterPacker> registers;
  PerStage<int32_t> stateRegisters = {};
  for (auto& [name, pair] : pairs) {
    // Merging the stages' uses makes both reserve an array of the same length, although their
    // register numbers may differ.
    RegisterUse use;
    for (const Language stage : kStages) {
      if (pair[stage]) use.add(link.stages[stage]->useOf(*pair[stage]));
    }
    // A uniform that no stage reads takes no register and is not listed.
    if (use.size() == 0) continue;

    for (const Language stage : kStages) {
      if (!pair[stage]) continue;
      const int32_t before = registers[stage].count();
      const RegisterPlace place = PlaceUniform(registers[stage], *pair[stage], use);
      // GL state is counted apart because the check against the application's limit leaves it out.
      if (pair[stage]->name.starts_with("gl_")) stateRegisters[stage] += registers[stage].count() - before;
      pair[stage]->reg = il::Constant(place.reg);
      pair[stage]->component = place.component;
      link.stages[stage]->uniformRegisterCount = registers[stage].count();
      if (registers[stage].count() > kMostUniformRegisters) throw ProgramTooLarge();
    }
    const VEKSymbol& symbol = Either(pair);
    // Registers count from 0 here. UniformLister adds each stage's own first register, so the loop
    // above has to come first.
    Value whole = Value::at(symbol.type, {});
    whole.constants = symbol.initialValues.empty() ? nullptr : symbol.initialValues.data();
    UniformLister(link.result.uniforms, pair, use).list(symbol.name, whole);
  }
  for (const Language stage : kStages) {
    if (registers[stage].count() - stateRegisters[stage] > link.options.uniformRegisters[stage])
      return link.fail("Link error: Uniforms exceed the allowable limits.");
  }
  return true;
}

bool AssignSamplers(PreLinkData& link) {
  const auto pairs = link.pairUp(SymbolKind::Sampler);
  if (!ReconcileAll(link, pairs)) return false;

  PerStage<int32_t> next = {};
  for (const auto& [name, pair] : pairs) {
    int32_t count = 0;
    // Elements past the last one used in either stage get no number. A count of 0 drops the
    // sampler altogether.
    for (const VEKSymbol* symbol : pair) count = std::max(count, symbol ? symbol->elementsUsed : 0);
    if (std::ssize(link.result.samplers) + count > kMostSamplers)
      return link.fail("Link error: Active samplers exceed the allowable limits.");

    const VEKSymbol& symbol = Either(pair);
    const bool array = symbol.type.array;
    for (int32_t i = 0; i < count; ++i) {
      LinkedSampler sampler = {
          array ? ElementName(name, i) : symbol.name, symbol.type.basic, {}, array ? symbol.name : "", count};
      for (const Language stage : kStages) {
        if (!pair[stage]) continue;
        // The symbol keeps the number of its first element, and the others follow without a gap.
        // If a[2] and b are in the vertex stage, they get 0, 1 and 2, while a fragment stage with
        // only b gives it 0.
        if (i == 0) pair[stage]->reg.number = next[stage];
        sampler.numbers[stage] = next[stage]++;
      }
      link.result.samplers.push_back(std::move(sampler));
    }
  }
  return true;
}

void AssignAttributes(PreLinkData& link) {
  constexpr int32_t kMostInputRegisters = 64;
  if (!link.stages[Vertex]) return;
  const std::vector<VEKSymbol*> attributes = link.symbolsOf(Vertex, SymbolKind::Attribute);
  const auto isPosition = [](const VEKSymbol* symbol) {
    return symbol->name == "gl_Vertex" || symbol->name == "gl_BarycentricCoord";
  };

  // Register 0 is set aside when there is a position, so the rest start at 1; otherwise they start
  // at 0.
  int32_t next = std::ranges::any_of(attributes, isPosition);
  for (VEKSymbol* attribute : attributes) {
    const int32_t count = attribute->type.registerCount();
    // exchange gives the old `next` and moves it on by `count`: after a position, an attribute of
    // 4 registers takes 1 to 4 and the following one starts at 5.
    const int32_t first = isPosition(attribute) ? 0 : std::exchange(next, next + count);
    if (next > kMostInputRegisters) throw ProgramTooLarge();

    attribute->reg = {
        attribute->type.qualifier == Qualifier::VertexId ? il::RegisterType::Input : il::RegisterType::Vertex, first};
    link.result.attributes.push_back({attribute->name, attribute->type.temporary(), first});
    for (int32_t i = 0; i < count; ++i)
      link.stages[Vertex]->inputs.push_back({attribute, i, {attribute->reg.type, first + i}});
  }
  // Slots follow the order of the symbol table, so this walks the table itself; symbolsOf would
  // sort by name.
  for (const VEKSymbol& symbol : link.stages[Vertex]->symbols) {
    if (symbol.kind == SymbolKind::VertexSampler) link.result.vertexSamplers.push_back(symbol.name);
  }
}

}  // namespace vek::glsl
