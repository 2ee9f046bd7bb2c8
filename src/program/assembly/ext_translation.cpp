/*
 * Turns a recorded vertex shader into the text of an ARB vertex program. The translator first
 * declares the scratch register and the shader's locals, then writes each op in order, either from
 * a pattern table or through a writer of its own. All symbols are resolved through one lookup,
 * which notes a failure instead of stopping. The failure is looked at once, at the end, and then
 * the whole text is dropped.
 */
#include <algorithm>

#include "base/bits.h"
#include "program/assembly/ext_definition.h"
#include "program/text_builder.h"

namespace vek::program::vertex_shader {
namespace {

using enum Operation;

constexpr char kComponents[] = "xyzw";

struct OperationText {
  const char* name;
  /// %1 is the result, and the arguments follow.
  const char* text;
  /// It works on each component by itself: a scalar argument is replicated, and a scalar result takes only scalars.
  bool componentwise = false;
};

/// By `Operation`.
constexpr OperationText kOperations[] = {
    {"NEGATE", "MOV %1, -%2;\n", true},
    {"MOV", "MOV %1, %2;\n", true},
    {"FRAC", "FRC %1, %2;\n", true},
    {"FLOOR", "FLR %1, %2;\n", true},
    {"ROUND", "ADD tmp, %2, 0.5;\nFLR %1, tmp;\n", true},
    {"EXP_BASE_2", "EX2 %1.x, %2.x;\n"},
    {"LOG_BASE_2", "LG2 %1.x, %2.x;\n"},
    {"RECIP", "RCP %1.x, %2.x;\n"},
    {"RECIP_SQRT", "RSQ %1.x, %2.x;\n"},
    {"INDEX", ""},
    {"DOT3", "DP3 %1.xyz, %2, %3;\n"},
    {"DOT4", "DP4 %1, %2, %3;\n"},
    {"MUL", "MUL %1, %2, %3;\n", true},
    {"ADD", "ADD %1, %2, %3;\n", true},
    {"MAX", "MAX %1, %2, %3;\n", true},
    {"MIN", "MIN %1, %2, %3;\n", true},
    {"SET_GE", "SGE %1, %2, %3;\n", true},
    {"SET_LT", "SLT %1, %2, %3;\n", true},
    {"POWER", "POW %1.x, %2.x, %3.x;\n"},
    {"SUB", "SUB %1, %2, %3;\n", true},
    {"CROSS_PRODUCT", "XPD %1.xyz, %2, %3;\nMOV %1.w, 1.0;\n"},
    {"MULTIPLY_MATRIX", nullptr},
    {"MADD", "MAD %1, %2, %3, %4;\n", true},
    {"CLAMP", "MAX tmp, %2, %3;\nMIN %1, tmp, %4;\n", true},
    {"WRITE_MASK", nullptr},
    {"SWIZZLE", nullptr},
    {"EXTRACT_COMPONENT", nullptr},
};
// This checks the number of entries, not their order. The table is indexed by the enum's value, so
// a new operation must go to the same place in both.
static_assert(std::size(kOperations) == ToUnderlying(Extract) + 1);

// Takes ids 1 to `kLastOutput` only. Id 1 is the position, 4 is texcoord[0], 35 is texcoord[31]
// and 36 is the fog coordinate.
std::string OutputName(uint32_t id) {
  constexpr const char* kFirstOutputs[] = {"result.position", "result.color.primary", "result.color.secondary"};
  constexpr uint32_t kFirstTexCoord = 4;
  if (id < kFirstTexCoord) return kFirstOutputs[id - 1];
  return id == kLastOutput ? "result.fogcoord" : Fill("result.texcoord[%1]", id - kFirstTexCoord);
}

class Translator {
 public:
  Translator(const Definition& shader, const Symbols& globals) : shader_(shader), globals_(globals) {}

  std::optional<std::string> run() {
    // Scratch for rounding, clamping and matrix products. It cannot clash with a local, whose name
    // carries its id, as in tmp37.
    text_.declareTemp("tmp");
    for (const auto& [id, symbol] : shader_.locals) {
      if (symbol.value) text_.add("PARAM %1 = %2;\n", symbol.name, *symbol.value);
      if (symbol.storage == Storage::Local) text_.declareTemp(symbol.name);
    }
    for (const Op& op : shader_.ops) write(op);
    return failed_ ? std::nullopt : std::optional(text_.finish());
  }

 private:
  // Resolves an id as an output, then a global, then a local. An unknown id or an empty name sets
  // `failed_` and yields a default symbol, so that writing can go on. Outputs come back with the
  // defaults too, as vectors with storage `Binding`.
  Symbol find(uint32_t id) {
    if (id >= 1 && id <= kLastOutput) return {.name = OutputName(id)};
    for (const Symbols* symbols : {&globals_, &shader_.locals})
      if (const auto found = symbols->find(id); found != symbols->end() && !found->second.name.empty())
        return found->second;
    failed_ = true;
    return {};
  }

  // A bound matrix is a single symbol whose rows are indexed in the text, as in name[2]. A
  // generated one has an id for each row, so row 2 of matrix 37 is the symbol 39.
  std::string row(uint32_t matrix, unsigned index) {
    const Symbol symbol = find(matrix);
    return symbol.storage == Storage::Binding ? Fill("%1[%2]", symbol.name, index) : find(matrix + index).name;
  }

  void write(const Op& op) {
    const OperationText& operation = kOperations[ToUnderlying(op.operation)];
    text_.add("\n#\n# %1_EXT(res=%2", operation.name, op.result);
    int n = 0;
    for (uint32_t argument : op.arguments) text_.add(", arg%1=%2", ++n, argument);
    text_.add(");\n#\n\n");

    // Looked up before the switch, so that an unknown result fails the shader whatever the
    // operation is.
    const std::string result = find(op.result).name;
    switch (op.operation) {
      case MultiplyMatrix: return writeMatrixProduct(op, result);
      case WriteMask: return writeMasked(op, result);
      case Swizzle: return writeSwizzle(op, result);
      case Extract: return writeExtraction(op, result);
      default: return writeFromTable(op, operation);
    }
  }

  void writeFromTable(const Op& op, const OperationText& operation) {
    // The result goes first, which makes it %1 in the pattern and the type that the arguments are
    // measured against below.
    std::vector<Symbol> operands = {find(op.result)};
    for (uint32_t argument : op.arguments) operands.push_back(find(argument));

    std::vector<ProgramWord> words;
    for (const Symbol& operand : operands) {
      // Relies on the enum order Scalar, Vector, Matrix. A componentwise op with a matrix, or with
      // a vector argument for a scalar result, is left out of the text, and the rest of the shader
      // is still translated.
      if (operation.componentwise && (operand.type == DataType::Matrix || operand.type > operands[0].type)) return;
      // With a vector result 40, a vector 41 and a scalar 42, MUL becomes "MUL tmp40, tmp41,
      // tmp42.x;" for locals. A scalar result gets the suffix as well.
      words.emplace_back(operand.name + (operation.componentwise && operand.type == DataType::Scalar ? ".x" : ""));
    }
    text_.add("%1", FillPattern(operation.text, words));
  }

  /// By way of a temporary, since the vector may be the result too.
  void writeMatrixProduct(const Op& op, const std::string& result) {
    // Argument 0 is the matrix and argument 1 the vector. Each row gives one component: row 2 goes
    // to tmp.z.
    for (unsigned index = 0; index < 4; ++index)
      text_.add("DP4 tmp.%1, %2, %3;\n", kComponents[index], find(op.arguments[1]).name, row(op.arguments[0], index));
    text_.add("MOV %1, tmp;\n", result);
  }

  void writeMasked(const Op& op, const std::string& result) {
    std::string mask;
    for (int c = 0; c < 4; ++c)
      if (op.components[c]) mask += kComponents[c];
    // The flags 1, 0, 1, 0 give the mask "xz". Without any flag nothing is written, as a MOV with
    // a bare dot would not be valid text.
    if (!mask.empty()) text_.add("MOV %1.%2, %3;\n", result, mask, find(op.arguments[0]).name);
  }

  void writeSwizzle(const Op& op, const std::string& result) {
    // Indexed by the selector, which must be at most 10: 0, 5, 8, 10 gives "x, -y, 0, -1".
    constexpr const char* kSelectors[] = {"x", "y", "z", "w", "-x", "-y", "-z", "-w", "0", "1", "-1"};
    text_.add("SWZ %1, %2", result, find(op.arguments[0]).name);
    for (uint8_t selector : op.components) text_.add(", %1", kSelectors[selector]);
    text_.add(";\n");
  }

  /// A component of a vector, or a row of a matrix.
  void writeExtraction(const Op& op, const std::string& result) {
    const unsigned index = op.components[0];
    // The type of the result decides: anything but a scalar receives a whole row of argument 0,
    // and a scalar receives one component in its x.
    if (find(op.result).type != DataType::Scalar)
      return text_.add("MOV %1, %2;\n", result, row(op.arguments[0], index));
    text_.add("MOV %1.x, %2.%3;\n", result, find(op.arguments[0]).name, kComponents[index]);
  }

  const Definition& shader_;
  const Symbols& globals_;
  ProgramTextBuilder text_{"!!ARBvp1.0\n\n# EXT Vertex Shader\n\n\n"};
  bool failed_ = false;
};

}  // namespace

std::optional<std::string> Translate(const Definition& shader, const Symbols& globals) {
  return Translator(shader, globals).run();
}

}  // namespace vek::program::vertex_shader
