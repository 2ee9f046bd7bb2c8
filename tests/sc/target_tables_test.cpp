#include <gtest/gtest.h>

#include "hw/chip/isa/yolt_instructions.h"
#include "hw/chip/vorn/vorn_instructions.h"
#include "sc/targets/opcode_desc.h"

// The target tables name a machine operation for an opcode, and also say how the compiler treats it. The encoders
// take the word and the unit from the machine operation and the legalisation from the flags, so the two must agree.
namespace vek::test {
namespace {

using sc::kOpcodeCount;
using sc::Op;
using sc::OpFlag;

TEST(TargetTables, YoltOpcodesWithTheTwoSourceFormNameTwoSourceOperations) {
  for (int n = 0; n < kOpcodeCount; ++n) {
    const sc::TargetOpcodeDesc& desc = sc::kYoltOpcodes[n];
    const auto alu = desc.machine.as<yolt::AluOp>();
    if (!alu) continue;
    const yolt::AluOpInfo* info = yolt::Lookup(*alu);
    ASSERT_NE(info, nullptr) << sc::OpcodeName(Op(n));
    EXPECT_EQ(info->word == yolt::WordForm::TwoSource, desc.has(OpFlag::TwoSourceForm)) << sc::OpcodeName(Op(n));
  }
}

TEST(TargetTables, VornVertexOpcodesNameAnOperationOfTheUnitTheyRunOn) {
  for (int n = 0; n < kOpcodeCount; ++n) {
    const sc::TargetOpcodeDesc& desc = sc::kVornVertexOpcodes[n];
    if (!desc.machine.exists() || Op(n) == Op::LIT_V) continue;  // LIT takes the whole instruction.
    const bool math = desc.has(OpFlag::Scalar);
    EXPECT_EQ(desc.machine.as<vorn::vertex::MathOp>().has_value(), math) << sc::OpcodeName(Op(n));
    EXPECT_EQ(desc.machine.as<vorn::vertex::VectorOp>().has_value(), !math) << sc::OpcodeName(Op(n));
  }
}

}  // namespace
}  // namespace vek::test
