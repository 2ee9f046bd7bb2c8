#pragma once

#include <initializer_list>

#include "glsl/codegen/codegen_options.h"
#include "glsl/codegen/stage_code.h"
#include "glsl/codegen/value.h"
#include "glsl/types/operator.h"

namespace vek::glsl {

/// A highp scalar or vector as `Emitter::readDoubles` gives it, with its number of components.
struct DoubleOperand {
  il::Source source;
  int size;

  /// Component i alone, in the order of a scalar.
  il::Source component(int i) const;
  /// What the instruction that writes row r of a result reads.
  il::Source row(int r) const;
};

/// Writes a stage's instructions, and hides how the target represents integers and booleans.
class Emitter {
 public:
  Emitter(const CodeOptions& options, InfoSink& log) : options_(options), log_(log) {}

  const CodeOptions& options() const { return options_; }
  StageCode& code() { return code_; }

  /// Code generation goes on, so that one compile finds every error.
  void reportError(std::string_view message);
  /// For a message that needs no prefix.
  void fail(std::string_view text);
  bool failed() const { return failed_; }
  /// Counts a step against the limit on the stage's size.
  void spendEffort();

  /// The temporaries made during its life are free again afterwards.
  class TempScope {
   public:
    explicit TempScope(Emitter& out) : out_(out), first_(out.nextTemp_) {}
    ~TempScope() { out_.nextTemp_ = first_; }

   private:
    Emitter& out_;
    int32_t first_;
  };
  Value newTemp(const TType& type);

  /// `values` have one type.
  il::Source constant(Constants values);
  il::Source constant(BasicType type, double value);
  il::Source number(double value) { return constant(BasicType::Float, value); }
  /// Whether values of the type are words, not floats.
  bool isWord(BasicType type) const { return type != BasicType::Float && options_.integerInstructions; }

  // Component i of a highp scalar or vector lies in the register i / 2 after its first, with its low word in x and its
  // high word in y when i is even, in z and w when it is odd. The double instructions read a vector in that order from
  // its first register, without a swizzle; a scalar names its two words twice, so that it serves both halves of a row.

  /// In that order, gathered into a temporary when its components lie elsewhere.
  il::Source readDoubles(const Value& leaf);
  /// `source` is in that order; one component serves for all.
  void writeDoubles(const Value& leaf, const il::Source& source, int sourceSize);
  /// Computes `size` components into a new temporary, a row at a time.
  il::Source computeDoubles(il::Operation operation, int size, std::initializer_list<DoubleOperand> sources);

  /// Of a scalar or a vector.
  il::Source read(const Value& leaf);
  void write(const Value& leaf, const il::Source& source);
  void copy(const Value& to, const Value& from);
  /// A copy that later writes to the value's variable do not change.
  Value snapshot(const Value& value);

  /// Computes `size` components into a new temporary. An operation on single values is repeated for each.
  il::Source compute(il::Operation operation, int size, std::initializer_list<il::Source> sources,
                     bool saturate = false);
  void emit(il::Operation operation, const il::Dest& dest, std::initializer_list<il::Source> sources) {
    emit(operation, dest, std::span(sources.begin(), sources.size()));
  }
  void emit(il::Operation operation, const il::Dest& dest, std::span<const il::Source> sources);
  void flow(il::Operation operation, std::initializer_list<il::Source> sources = {}) { emit(operation, {}, sources); }

  /// Component by component, giving booleans.
  il::Source compare(il::Relation relation, BasicType type, int size, il::Source left, il::Source right);
  il::Source select(int size, const il::Source& condition, const il::Source& ifTrue, const il::Source& ifFalse);
  il::Source logicalNot(int size, const il::Source& operand);
  il::Source both(const il::Source& left, const il::Source& right);
  il::Source either(const il::Source& left, const il::Source& right);

  /// Opens a block that runs when the boolean has the given value.
  void beginIf(const il::Source& condition, bool value = true);

  /// The symbol of a variable, which is made at its first use.
  size_t declare(VEKSymbol symbol);
  /// Makes the last instruction read through a sampler.
  void useSampler(const Value& sampler);

 private:
  void merge(VEKSymbol& known, const VEKSymbol& other);

  CodeOptions options_;
  InfoSink& log_;
  StageCode code_;
  int32_t nextTemp_ = 0;
  size_t effort_ = 0;
  bool failed_ = false;
};

/// Whether two shaders declared a variable alike. Arrays may differ in size.
bool SameDeclaredType(const TType& a, const TType& b);
/// Whether both have initialisers, and these differ.
bool InitialValuesConflict(const VEKSymbol& a, const VEKSymbol& b);

}  // namespace vek::glsl
