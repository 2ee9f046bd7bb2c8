#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "sc/ir/flow_graph.h"
#include "sc/ir/printer.h"
#include "sc/ir/verifier.h"
#include "sc/ir_evaluator.h"
#include "sc/opt/passes.h"
#include "sc/opt/peephole/rewrites.h"
#include "test_compiler.h"

namespace vek::sc {

using test::IrMachine;

/// A block of hand-made IR that reads the constants c0 to c3 and writes one output, evaluated before and after a
/// rewrite with inputs of both signs.
struct RewriteGraph : test::TestGraph {
  explicit RewriteGraph(ProgramKind kind = ProgramKind::Pixel, DeviceClass deviceClass = DeviceClass::Yolt7)
      : TestGraph(kind, deviceClass) {
    graph.form = GraphForm::Ssa;
    AddFlowEdge(graph.entry(), graph.exit());
    block = graph.insertBlockOnEdge(graph.entry(), graph.exit());
    for (int n = 0; n < 4; ++n) {
      IRInst* constant = graph.newInst(Op::IR_LOAD_CONST);
      constant->setDest(RegFile::FloatConst, n);
      graph.entry()->placeDeclaration(constant);
      c[n] = constant;
    }
  }

  IRInst* add(Op op, std::initializer_list<IROperand> sources, WriteMask mask = {}) {
    IRInst* inst = graph.newValue(op, sources, mask);
    block->append(inst);
    return inst;
  }
  IROperand literal(float value) { return graph.literals.operandFor(value); }
  IROperand read(IRInst* def, const char* swizzle) { return {def, Swizzle(swizzle)}; }
  void output(IRInst* value) {
    IRInst* out = graph.newValue(Op::MOV_V, {value});
    out->setFixedDest(outputFile(), 0);
    block->append(out);
  }
  IRInst* kill(Op op, std::initializer_list<IROperand> sources) {
    IRInst* inst = add(op, sources);
    inst->setFixedDest(RegFile::KillResult, 0);
    return inst;
  }

  static constexpr Vec4 kInputs[][4] = {
      {{1, 2, -3, 4}, {-2, 0.5f, 3, -1}, {0.25f, -4, 2, 8}, {3, 3, -0.5f, 2}},
      {{-1, 0, 2, 0.5f}, {2, -2, 4, 0}, {1, 1, -1, -8}, {0.5f, 4, 2, -3}},
  };

  struct Result {
    Vec4 color;
    bool killed;

    /// Transcendental results may differ in their last bits; what nothing wrote is the same NaN.
    bool operator==(const Result& other) const {
      for (int n = 0; n < 4; ++n) {
        const float a = color[n], b = other.color[n];
        if (std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b) &&
            !(std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::min(std::fabs(a), std::fabs(b)))))
          return false;
      }
      return killed == other.killed;
    }
  };

  std::vector<Result> evaluate() {
    std::vector<Result> results;
    for (const auto& inputs : kInputs) {
      IrMachine machine;
      for (int n = 0; n < 4; ++n) machine.set(RegFile::FloatConst, n, inputs[n]);
      machine.lookup = [](const IRInst&, const Vec4& at) { return Vec4{at[3], at[0], 2 * at[1], 1}; };
      machine.run(graph);
      results.push_back({machine.output(outputFile()), machine.killed});
    }
    return results;
  }

  /// Runs the steps of `inst`'s class with these options; the values that the program computes stay.
  testing::AssertionResult simplify(IRInst* inst, OptionSet options, bool strict = true) {
    return keeps([&] {
      SimplifyRequest request = RequestFor(*inst, nullptr, 0, options);
      request.strictFloat = strict;
      SimplifyInstruction(request);
    });
  }

  /// The values that the program computes stay through the rewrite.
  testing::AssertionResult keeps(const std::function<void()>& rewrite) {
    const std::vector<Result> before = evaluate();
    rewrite();
    RemoveDeadInstructions(graph);
    if (const std::string fault = VerifyGraph(graph); !fault.empty())
      return testing::AssertionFailure() << fault << "\n" << ToString(graph);
    if (evaluate() != before) return testing::AssertionFailure() << "the values differ\n" << ToString(graph);
    return testing::AssertionSuccess();
  }

  /// All the options that the steps ask for, those for other targets among them.
  static OptionSet Everything() {
    OptionSet options;
    for (int n = 0; n < OptionSet::kCount; ++n) options.set(static_cast<Option>(n), true);
    options.set(Option::EmulatedControlFlow, false);
    return options;
  }

  /// Where the program's one output goes: a colour, or the position of a vertex.
  RegFile outputFile() const { return graph.isVertex() ? RegFile::Position : RegFile::Color; }

  IRBlock* block;
  IRInst* c[4];
};

}  // namespace vek::sc
