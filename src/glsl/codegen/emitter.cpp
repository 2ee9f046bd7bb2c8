/*
 * Builds up a stage's code: instructions, the count of temporaries, literals and symbols.
 * Typically `read` turns a leaf into an instruction operand, `compute` puts a result into a new
 * temporary, and `write` moves it into a variable's components, with `emit` appending the
 * instructions. The boolean helpers choose opcodes by whether the target has integer instructions,
 * so callers need not know how true is stored. Errors are logged and generation goes on, but
 * passing a size limit throws ProgramTooLarge.
 */
#include "glsl/codegen/emitter.h"

#include "base/assert.h"
#include "base/bits.h"

namespace vek::glsl {
namespace {

using il::Opcode;
using il::Relation;
using il::Source;

// Effort is counted apart from instructions, so that walking a tree is bounded even where it emits
// nothing.
constexpr size_t kMostEffort = 1 << 20;
constexpr size_t kMostInstructions = 1 << 17;
constexpr int32_t kMostTemps = 1 << 15;

// The opcodes of one relation, by operand type. Equality does not depend on the sign, so both word
// columns then agree.
struct Comparison {
  Relation relation;
  Opcode floats, signedWords, unsignedWords;
};

// Greater and LessEqual have no row. `compare` must exchange the operands before it searches here,
// since it dereferences what it finds.
constexpr Comparison kComparisons[] = {
    {Relation::NotEqual, Opcode::Ne, Opcode::INe, Opcode::INe},
    {Relation::Equal, Opcode::Eq, Opcode::IEq, Opcode::IEq},
    {Relation::GreaterEqual, Opcode::Ge, Opcode::IGe, Opcode::UGe},
    {Relation::Less, Opcode::Lt, Opcode::ILt, Opcode::ULt},
};

}  // namespace

// Compares the elements and leaves the array size out, because `merge` settles that by taking the
// larger.
bool SameDeclaredType(const TType& a, const TType& b) {
  return a.array == b.array && a.element().mangledCode() == b.element().mangledCode();
}

// An empty list means that there is no initialiser, and that conflicts with nothing.
bool InitialValuesConflict(const VEKSymbol& a, const VEKSymbol& b) {
  return !a.initialValues.empty() && !b.initialValues.empty() && !std::ranges::equal(a.initialValues, b.initialValues);
}

void Emitter::reportError(std::string_view message) { fail(Concat("Compiler error: ", message, "\n")); }

void Emitter::fail(std::string_view text) {
  constexpr size_t kLongestLog = 1 << 16;
  // The length is tested before appending, so the last message may run past the limit. Later ones
  // are dropped, but the failure is still recorded.
  if (log_.text().size() < kLongestLog) log_.append(text);
  failed_ = true;
}

void Emitter::spendEffort() {
  if (++effort_ > kMostEffort) throw ProgramTooLarge();
}

// Temporaries are handed out like a stack. If the next is 10, a type of four registers takes 10 to
// 13 and leaves 14 as the next.
Value Emitter::newTemp(const TType& type) {
  const int32_t first = std::exchange(nextTemp_, nextTemp_ + type.registerCount());
  if (nextTemp_ > kMostTemps) throw ProgramTooLarge();
  // A TempScope lowers `nextTemp_` again, so the highest count reached has to be kept here.
  code_.tempCount = std::max(code_.tempCount, nextTemp_);
  return Value::at(type.temporary(), il::Temp(first));
}

// The first value decides the type, so `values` must not be empty, and it may hold at most four.
Source Emitter::constant(Constants values) {
  const BasicType type = values[0].type;
  std::array<uint32_t, 4> bits;
  for (size_t c = 0; c < values.size(); ++c) {
    // Without integer instructions an int 3 is stored as 3.0. With them, true becomes 0 - 1 =
    // 0xFFFFFFFF, and integers keep their bits.
    bits[c] = !isWord(type)             ? values[c].convertedTo(BasicType::Float).bits
              : type == BasicType::Bool ? 0 - values[c].bits
                                        : values[c].bits;
  }
  const bool literal = isWord(type) || options_.literalRegisters;
  return code_.literals.operand(literal ? il::RegisterType::Literal : il::RegisterType::ConstFloat,
                                {bits.data(), values.size()});
}

Source Emitter::constant(BasicType type, double value) {
  const ConstUnion component = ConstUnion::from(type, value);
  return constant({&component, 1});
}

Source Emitter::read(const Value& leaf) {
  // This comes first because `readDoubles` treats constants and uniforms in its own way.
  if (leaf.type.highp) return readDoubles(leaf);
  if (leaf.constants) return constant({leaf.constants, leaf.type.size});
  if (!leaf.offset) return leaf.source;

  // Reading at once leaves the address register free for the instruction's other operands.
  emit(Opcode::Mova, il::Register{il::RegisterType::Addr}.masked(il::kMaskX), {*leaf.offset});
  // The move puts the addressed value into a temporary, so the result no longer depends on the
  // address register.
  Source relative = leaf.source;
  relative.reg.relative = il::RelativeIndex{};
  return compute(Opcode::Mov, leaf.type.size, {relative});
}

namespace {

/// Why a value that the front end let through as writable cannot be: it lives in a register that the program only
/// reads.
std::string_view ReadOnlyMessage(const Value& leaf) {
  using enum il::RegisterType;
  if (leaf.constants) return "You can initialize but not modify uniforms.\n";
  switch (leaf.source.reg.type) {
    case ConstBool:
    case ConstFloat:
    case ConstInt: return "You can initialize but not modify uniforms.\n";
    case Vertex: return "You can read but not modify attributes.\n";
    default: return "You can read but not modify the inputs of a shader.\n";
  }
}

}  // namespace

void Emitter::write(const Value& leaf, const Source& source) {
  // Constants and registers other than temporaries cannot be stored to, and the message depends on
  // which it was.
  if (leaf.constants || leaf.source.reg.type != il::RegisterType::Temp) return reportError(ReadOnlyMessage(leaf));
  if (leaf.type.highp) return writeDoubles(leaf, source, leaf.type.size);
  // Inverts the leaf's swizzle. Writing to .zx puts component 0 in z and 1 in x, so the source is
  // read as "yxxx" under the mask xz. Positions outside the mask keep x, which has no effect.
  std::string picks(4, 'x');
  unsigned mask = 0;
  for (int c = 0; c < leaf.type.size; ++c) {
    const unsigned position = ToUnderlying(leaf.source.swizzle[c]);
    picks[position] = "xyzw"[c];
    mask |= 1u << position;
  }
  emit(Opcode::Mov, leaf.source.reg.masked(mask), {source.swizzled(picks)});
}

void Emitter::copy(const Value& to, const Value& from) {
  ForEachLeaf(
      [this](const Value& toLeaf, const Value& fromLeaf) {
        // Each leaf's temporaries are freed once it is stored, so a large structure needs few at a
        // time.
        const TempScope scope(*this);
        write(toLeaf, read(fromLeaf));
      },
      to, from);
}

Value Emitter::snapshot(const Value& value) {
  // Constants cannot change, so they need no copy.
  if (value.constants) return value;
  Value result = newTemp(value.type);
  // A sampler's path is not held in registers, so `copy` would not bring it over.
  result.sampler = value.sampler;
  copy(result, value);
  return result;
}

Source Emitter::compute(il::Operation operation, int size, std::initializer_list<Source> sources, bool saturate) {
  const Value result = newTemp({BasicType::Float, static_cast<uint8_t>(size)});
  const il::Dest dest = il::Dest(result.source.reg).saturated(saturate);
  // A vector operation takes one instruction: size 3 gives the mask (1 << 3) - 1 = 0b111.
  if (Info(operation.opcode).kind != il::OpcodeKind::Scalar) {
    emit(operation, dest.masked((1u << size) - 1), sources);
    return result.source;
  }
  for (int c = 0; c < size; ++c) {
    emit(operation, dest.masked(1u << c), sources);
    // Changes the instruction just appended, so that it reads component c of each source.
    for (Source& source : code_.instructions.back().sources()) source = source.broadcast(c);
  }
  return result.source;
}

void Emitter::emit(il::Operation operation, const il::Dest& dest, std::span<const Source> sources) {
  VEK_ASSERT(Info(operation.opcode).sourceCount == sources.size());
  spendEffort();
  // Tested before appending, so a stage can hold exactly the limit but no more.
  if (code_.instructions.size() == kMostInstructions) throw ProgramTooLarge();
  il::Instruction& instruction =
      code_.instructions.emplace_back(il::Instruction{operation.opcode, operation.control, dest});
  std::ranges::copy(sources, instruction.source.begin());
}

Source Emitter::compare(Relation relation, BasicType type, int size, Source left, Source right) {
  // Here every value is a float, so one opcode that carries the relation serves all types.
  if (!options_.integerInstructions) return compute({Opcode::Set, relation}, size, {left, right});
  // a > b becomes b < a, and a <= b becomes b >= a.
  if (relation == Relation::Greater || relation == Relation::LessEqual) {
    relation = relation == Relation::Greater ? Relation::Less : Relation::GreaterEqual;
    std::swap(left, right);
  }
  const Comparison& row = *std::ranges::find(kComparisons, relation, &Comparison::relation);
  // Booleans take the signed opcodes, as ints do.
  return compute(type == BasicType::Float  ? row.floats
                 : type == BasicType::Uint ? row.unsignedWords
                                           : row.signedWords,
                 size, {left, right});
}

// Both forms test the condition against zero, so they work with all ones as well as with 1.0.
Source Emitter::select(int size, const Source& condition, const Source& ifTrue, const Source& ifFalse) {
  const il::Operation operation = options_.integerInstructions ? il::Operation(Opcode::CmovLogical)
                                                               : il::Operation(Opcode::Cmp, Relation::NotEqual);
  return compute(operation, size, {condition, ifTrue, ifFalse});
}

// With floats, 1 - 1.0 gives 0 and 1 - 0 gives 1.0. With words, inverting all ones gives zero.
Source Emitter::logicalNot(int size, const Source& operand) {
  return options_.integerInstructions ? compute(Opcode::INot, size, {operand})
                                      : compute(Opcode::Sub, size, {il::kOne, operand});
}

// The product of two floats that are 0 or 1.0 is 1.0 just when both are.
Source Emitter::both(const Source& left, const Source& right) {
  return compute(options_.integerInstructions ? Opcode::And : Opcode::Mul, 1, {left, right});
}

// The maximum keeps the result at 1.0 where both are true, while a sum would give 2.0.
Source Emitter::either(const Source& left, const Source& right) {
  return compute(options_.integerInstructions ? Opcode::IOr : Opcode::Max, 1, {left, right});
}

// The caller must close the block with EndIf.
void Emitter::beginIf(const Source& condition, bool value) {
  if (options_.integerInstructions) return flow(value ? Opcode::IfNonZero : Opcode::IfZero, {condition});
  flow({Opcode::IfC, value ? Relation::Greater : Relation::Equal}, {condition, il::kZero});
}

size_t Emitter::declare(VEKSymbol symbol) {
  // Samplers and other variables have separate name tables, but both hold indices into the same
  // list of symbols.
  auto& names = IsSamplerType(symbol.type.basic) ? code_.samplers : code_.variables;
  // The index is taken before the symbol is added, so the push below must come next.
  const auto [entry, isNew] = names.try_emplace(symbol.name, code_.symbols.size());
  if (isNew) {
    code_.symbols.push_back(std::move(symbol));
  } else {
    merge(code_.symbols[entry->second], symbol);
  }
  return entry->second;
}

void Emitter::merge(VEKSymbol& known, const VEKSymbol& other) {
  // On a mismatch the known symbol is left as it was.
  if (known.kind != other.kind || !SameDeclaredType(known.type, other.type)) {
    return fail(Concat("VEKSymbol ", known.name, " is defined with at least 2 different types.\n"));
  }
  if (InitialValuesConflict(known, other))
    return fail(Concat("Symbol ", known.name, " is defined with different initializers.\n"));
  if (known.initialValues.empty()) known.initialValues = other.initialValues;
  // If one shader declares four elements and another eight, the symbol has eight.
  known.type.arraySize = std::max(known.type.arraySize, other.type.arraySize);
  known.type.invariant |= other.type.invariant;
  known.elementsUsed = std::max(known.elementsUsed, other.elementsUsed);
}

void Emitter::useSampler(const Value& sampler) {
  const SamplerPath& path = sampler.sampler;
  // Using element 2 means that at least three elements are in use.
  const size_t symbol = declare({.name = path.name,
                                 .kind = SymbolKind::Sampler,
                                 .type = path.arraySize ? sampler.type.arrayOf(path.arraySize) : sampler.type,
                                 .elementsUsed = path.element + 1});
  // Refers to the instruction emitted last, so this must be called directly after the one that
  // samples.
  code_.samplerUses.push_back({code_.instructions.size() - 1, symbol, path.element});
}

}  // namespace vek::glsl
