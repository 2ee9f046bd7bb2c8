/*
 * Works out what an index, member or swizzle expression designates, and reads or writes it.
 * `locate` descends to the innermost operand and narrows its place on the way back out, one
 * selection at a time. A uniform with members that is indexed at run time gets an address offset;
 * other values split into one candidate per index value, each with the condition that picks it.
 * `load` and `store` turn such candidates into conditional moves.
 */
#include "glsl/codegen/generator.h"
#include "glsl/codegen/operations.h"

namespace vek::glsl {
namespace {

int IndexWithin(const Value& base, const ConstUnion& index) {
  // An index of -1 selects member 0, and 9 in an array of four selects member 3. An unsigned index
  // with the top bit set turns negative and selects 0 too.
  return std::clamp(static_cast<int32_t>(index.bits), 0, base.memberCount() - 1);
}

bool IsUniform(const Value& value) {
  return !value.constants && SymbolOf(value.source.reg) && value.source.reg.type == il::RegisterType::ConstFloat;
}

}  // namespace

CodeGenerator::Place CodeGenerator::locate(const TIntermTyped& node) {
  const auto* selection = node.as<TIntermBinary>();
  if (!selection || selection->op < Operator::IndexDirect || selection->op > Operator::Swizzle)
    return {{evaluate(node)}};

  const Descent descent(*this);
  Place place = locate(*selection->left);
  if (selection->op == Operator::Swizzle) {
    applySwizzle(place, *selection);
  } else {
    applyIndex(place, *selection);
  }
  return place;
}

void CodeGenerator::selectMember(Place& place, int index) {
  for (Candidate& candidate : place) {
    out_.spendEffort();
    candidate.value = candidate.value.member(index);
  }
  const Value& selected = place.front().value;
  if (IsSamplerType(selected.type.basic) && (place.size() > 1 || selected.offset)) {
    out_.reportError(
        "indirection on samplers not supported either directly or indirectly through indirection on structure "
        "contained those samplers");
  }
}

void CodeGenerator::applySwizzle(Place& place, const TIntermBinary& node) {
  std::string picks;
  for (const ConstUnion& component : node.right->as<TIntermConstantUnion>()->values) picks += "xyzw"[component.bits];
  for (Candidate& candidate : place) {
    Value& value = candidate.value;
    if (value.constants && value.type.highp) {
      // The registers of a double constant are not in the order that a swizzle of its components reads.
      const Value held = out_.newTemp(value.type);
      out_.copy(held, value);
      value = held;
    } else if (value.constants) {
      // Turns the constant into a plain source and drops `constants`, as the new swizzle below
      // applies only to the source.
      value = {value.type, out_.read(value)};
    }
    value.type = node.type;
    value.source = value.source.swizzled(picks);
  }
}

bool CodeGenerator::checkIndexable(const Value& base) {
  if (IsSamplerType(base.type.basic)) {
    out_.reportError("Sampler array indexes must be integral constant expressions");
    return false;
  }
  if (base.isLeaf() || base.constants || IsUniform(base)) return true;
  if (base.source.reg.type != il::RegisterType::Temp) {
    out_.reportError("unexpected operator");
    return false;
  }
  const std::optional<uint32_t> symbol = SymbolOf(base.source.reg);
  const bool isOutput = symbol && out_.code().symbols[*symbol].kind == SymbolKind::Output;
  // This goes to the log without being reported as an error, and only when a shader is walked by
  // itself, without `functions_`.
  if (base.type.array && !isOutput && !functions_)
    log_.append("Not supported when use temporary array indirect index.\n");
  return true;
}

void CodeGenerator::applyIndex(Place& place, const TIntermBinary& node) {
  const Value indexValue = evaluate(*node.right);
  // A copy, because `place` is changed below while `base.offset` is still needed.
  const Value base = place.front().value;
  if (indexValue.constants) return selectMember(place, IndexWithin(base, *indexValue.constants));
  // After an error, member 0 stands in, so that the selections further out still find a value of
  // the type they expect.
  if (!checkIndexable(base)) return selectMember(place, 0);

  const BasicType indexType = indexValue.type.basic;
  const il::Source index = out_.read(indexValue);
  if (IsUniform(base) && !base.isLeaf()) {
    Value& element = place.front().value = base.member(0);
    const il::Source position = EmitConversion(out_, indexType, BasicType::Float, 1, index);
    // Offsets count registers and add up over nested indices: with four registers to a mat4,
    // [3][2] in an array of them gives 3 * 4 = 12, then 2 * 1 + 12 = 14.
    element.offset = out_.compute(
        il::Opcode::Mad, 1, {position, out_.number(element.type.registerCount()), base.offset.value_or(il::kZero)});
    return;
  }

  // Temporaries and components have no addresses, so each value of the index is tried in turn.
  Place candidates;
  // Nested indices multiply the candidates: a[i][j] with 2 and 3 members ends with 6, each
  // requiring both matches.
  for (int i = 0; i < base.memberCount(); ++i) {
    const il::Source matches = out_.compare(il::Relation::Equal, indexType, 1, index, out_.constant(indexType, i));
    for (const Candidate& outer : place) {
      candidates.push_back({outer.value.member(i), outer.condition ? out_.both(*outer.condition, matches) : matches});
    }
  }
  place = std::move(candidates);
}

Value CodeGenerator::load(const Place& place) {
  if (place.size() == 1) return place.front().value;

  const Value result = out_.newTemp(place.back().value.type);
  // The last candidate is copied unconditionally and the others override it: v[i] on a vec3 starts
  // as z, then i == 0 puts x and i == 1 puts y, so i = 9 reads z.
  out_.copy(result, place.back().value);
  for (const Candidate& candidate : std::span(place).first(place.size() - 1)) {
    store({{result, candidate.condition}}, candidate.value);
  }
  return result;
}

void CodeGenerator::store(const Place& place, const Value& value) {
  for (const Candidate& candidate : place) {
    if (!candidate.condition) return out_.copy(candidate.value, value);
    ForEachLeaf(
        [&](const Value& to, const Value& from) {
          const Emitter::TempScope scope(out_);
          if (to.type.highp) {
            // A selection would treat the words of a double as floats.
            out_.beginIf(*candidate.condition);
            out_.copy(to, from);
            return out_.flow(il::Opcode::EndIf);
          }
          const il::Source chosen = out_.read(from);
          // Each target is rewritten with either the new value or its own old one, so an index
          // that matches no candidate changes nothing.
          out_.write(to, out_.select(to.type.size, *candidate.condition, chosen, out_.read(to)));
        },
        candidate.value, value);
  }
}

}  // namespace vek::glsl
