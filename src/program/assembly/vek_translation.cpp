/*
 * Turns the passes of a shader definition into the text of one ARB fragment program. `Translate`
 * makes a `Translator` for a single run, whose `run` writes the declarations and constants, then
 * the passes, and last the colour sum, the fog and the move of reg0 to the output. Within a pass
 * the registers are first copied to save0 to save5; texture operations read those copies, and the
 * arithmetic pairs then work on the registers themselves. `nameOf` notes when a colour input is
 * read, and `run` returns nothing if another pass follows.
 */
#include "base/bits.h"
#include "program/assembly/vek_definition.h"
#include "program/text_builder.h"

namespace vek::program::fragment_shader {
namespace {

constexpr char kDeclarations[] =
    "TEMP reg0, reg1, reg2, reg3, reg4, reg5;\n"
    "TEMP save0, save1, save2, save3, save4, save5;\n"
    "TEMP tmp, tmp2;\n"
    "TEMP arg1, arg2, arg3;\n"
    "TEMP colorTmp, alphaTmp;\n"
    "PARAM scale1 = { 1.0, 2.0, 4.0, 8.0 };\n"
    "PARAM scale2 = { 1.0, 0.5, 0.25, 0.125 };\n"
    "PARAM zero = { 0.0, 0.0, 0.0, 0.0 };\n"
    "PARAM one = { 1.0, 1.0, 1.0, 1.0 };\n";

// By `Swizzle`: %1 is the register and unit, %2 the coordinates, %3 the target.
constexpr const char* kPassTexts[] = {
    "SWZ reg%1, %2, x, y, z, 0;\n",
    "SWZ reg%1, %2, x, y, w, 0;\n",
    "RCP tmp, %2.z;\nSWZ tmp2, %2, x, y, 1, 0;\nMUL reg%1, tmp, tmp2;\n",
    "RCP tmp, %2.w;\nSWZ tmp2, %2, x, y, 1, 0;\nMUL reg%1, tmp, tmp2;\n",
};
// The last two move the divisor into the fourth component, because TXP divides by that one: (2, 4,
// 2) with z as the divisor becomes (2, 4, 1, 2) and samples at (1, 2).
constexpr const char* kSampleTexts[] = {
    "TEX reg%1, %2, texture[%1], %3;\n",
    "TEX reg%1, %2.xyww, texture[%1], %3;\n",
    "SWZ tmp2, %2, x, y, 1, z;\nTXP reg%1, tmp2, texture[%1], %3;\n",
    "SWZ tmp2, %2, x, y, 1, w;\nTXP reg%1, tmp2, texture[%1], %3;\n",
};
constexpr const char* kTargetNames[shader::kTextureTargetCount] = {"1D", "2D", "RECT", "3D", "CUBE"};

/// By `Operation`: %1 is the result.
constexpr const char* kOperationTexts[] = {
    "MOV %1, arg1;\n",
    "ADD %1, arg1, arg2;\n",
    "MUL %1, arg1, arg2;\n",
    "SUB %1, arg1, arg2;\n",
    "DP3 %1, arg1, arg2;\n",
    "DP4 %1, arg1, arg2;\n",
    "MAD %1, arg1, arg2, arg3;\n",
    "LRP %1, arg1, arg2, arg3;\n",
    "SUB %1, arg3, scale2.yyyy;\nCMP %1, %1, arg2, arg1;\n",
    "CMP %1, arg3, arg2, arg1;\n",
    "MAD %1, arg1.x, arg2.x, arg3.z;\nMAD %1, arg1.y, arg2.y, %1.x;\n",
};
constexpr const char* kScaleNames[] = {"scale1.xxxx", "scale1.yyyy", "scale1.zzzz", "scale1.wwww",
                                       "scale2.yyyy", "scale2.zzzz", "scale2.wwww"};
constexpr const char* kReplicateSuffixes[] = {"", ".xxxx", ".yyyy", ".zzzz", ".wwww"};
// Indexed by the write mask, with x in bit 0, y in bit 1 and z in bit 2, so 5 gives xz. Mask 0
// writes all three, just as 7 does.
constexpr const char* kColorMasks[] = {"xyz", "x", "y", "xy", "z", "xz", "yz", "xyz"};

bool IsDotProduct(Operation operation) {
  return operation == Operation::Dot3 || operation == Operation::Dot4 || operation == Operation::Dot2Add;
}

class Translator {
 public:
  Translator(const Definition& shader, const Surroundings& state) : shader_(shader), state_(state) {}

  std::optional<std::string> run() {
    if (state_.fog && state_.fogPerFragment) text_.addFogOption(state_.fogMode);
    text_.add(kDeclarations);
    for (unsigned index = 0; index < shader_.constants.size(); ++index)
      if (shader_.constants[index]) text_.add("PARAM con%1 = %2;\n", index, *shader_.constants[index]);

    for (const Pass& pass : shader_.passes) {
      // Only an earlier pass can have set the flag here, so colours may be read in the last pass
      // alone. The text written so far is dropped.
      if (readsColors_) return std::nullopt;
      writePass(pass);
    }
    if (state_.colorSum) text_.add("# Color sum application\nADD_SAT reg0.xyz, reg0, fragment.color.secondary;\n\n");
    // The fog factor arrives in the alpha of the secondary colour: 1 keeps reg0 and 0 gives the
    // fog colour. The blend follows the colour sum, so that fog covers the added colour too.
    if (state_.fog && !state_.fogPerFragment)
      text_.add(
          "# FASTEST fog application (fog blend)\nLRP reg0.xyz, fragment.color.secondary.w, reg0, "
          "state.fog.color;\n\n");
    text_.add("MOV result.color, reg0;\n");
    return text_.finish();
  }

 private:
  void writePass(const Pass& pass) {
    text_.add("# Save regs before routing phase\n");
    // Texture operations overwrite registers one after another but read only these copies, so one
    // that takes reg1 still gets the value from before the pass if an earlier one has replaced it.
    for (int n = 0; n < kRegisterCount; ++n) text_.add("MOV save%1, reg%1;\n", n);
    text_.add("\n");
    for (const TextureOp& op : pass.textureOps) writeTextureOp(op);
    for (const OpPair& pair : pass.pairs) writePair(pair);
  }

  void writeTextureOp(const TextureOp& op) {
    const std::string coordinates = op.coordinates < kRegisterCount
                                        ? Fill("save%1", op.coordinates)
                                        : Fill("fragment.texcoord[%1]", op.coordinates - kRegisterCount);
    text_.add(op.samples ? "# SampleMap\n" : "# PassTexCoord\n");
    text_.add((op.samples ? kSampleTexts : kPassTexts)[ToUnderlying(op.swizzle)], op.destination, coordinates,
              kTargetNames[ToUnderlying(state_.targets[op.destination])]);
    text_.add("\n");
  }

  void writePair(const OpPair& pair) {
    if (pair.color) {
      loadArguments("Color", *pair.color);
      compute(*pair.color, "colorTmp");
      text_.add("\n");
    }
    if (pair.alpha) {
      loadArguments("Alpha", *pair.alpha);
      // A dot product in the alpha op asks for the result of the colour op.
      const bool takesColor = IsDotProduct(pair.alpha->operation);
      if (!takesColor) compute(*pair.alpha, "alphaTmp");
      text_.add("MOV reg%1.w, %2;\n", pair.alpha->destination, takesColor ? "colorTmp" : "alphaTmp");
    }
    // The registers are written only after both halves have loaded their arguments, so the alpha
    // half does not see the new colour of its own pair.
    if (pair.color) text_.add("MOV reg%1.%2, colorTmp;\n", pair.color->destination, kColorMasks[pair.color->mask]);
  }

  void loadArguments(const char* half, const ArithmeticOp& op) {
    text_.add("# %1Op%2\n", half, static_cast<int>(op.arguments.size()));
    int n = 0;
    for (const Argument& argument : op.arguments) {
      text_.add("MOV arg%1, %2%3;\n", ++n, nameOf(argument.source),
                kReplicateSuffixes[ToUnderlying(argument.replicate)]);
      // The modifiers apply in this fixed order. With all four set, 0.25 becomes 0.75, 0.25, 0.5
      // and at last -0.5.
      if (argument.complement) text_.add("SUB arg%1, one, arg%1;\n", n);
      if (argument.bias) text_.add("SUB arg%1, arg%1, scale2.yyyy;\n", n);
      if (argument.twice) text_.add("MUL arg%1, arg%1, scale1.yyyy;\n", n);
      if (argument.negate) text_.add("SUB arg%1, zero, arg%1;\n", n);
    }
  }

  void compute(const ArithmeticOp& op, const char* result) {
    // In the conditional texts CMP takes its second operand where the first is negative. For the
    // one that subtracts 0.5, arg3 at 0.25 gives -0.25 and chooses arg2, while 0.75 chooses arg1.
    text_.add(kOperationTexts[ToUnderlying(op.operation)], result);
    // Saturation without a scale still needs an instruction, and multiplies by the 1.0 in
    // scale1.xxxx.
    if (op.saturate || op.scale != Scale::None)
      text_.add("%1 %2, %2, %3;\n", op.saturate ? "MUL_SAT" : "MUL", result, kScaleNames[ToUnderlying(op.scale)]);
  }

  std::string nameOf(Source source) {
    constexpr const char* kFixedNames[] = {"zero", "one", "fragment.color.primary", "fragment.color.secondary"};
    readsColors_ |= source >= Source::PrimaryColor;
    const int number = ToUnderlying(source);
    if (source >= Source::Zero) return kFixedNames[number - ToUnderlying(Source::Zero)];
    if (source < Source::Constant0) return Fill("reg%1", number);
    const int constant = number - ToUnderlying(Source::Constant0);
    return Fill(shader_.constants[constant] ? "con%1" : "program.env[%1]", constant);
  }

  const Definition& shader_;
  const Surroundings& state_;
  ProgramTextBuilder text_{"!!ARBfp1.0\n\n# VEK Fragment Shader\n\n\n"};
  bool readsColors_ = false;
};

}  // namespace

std::optional<std::string> Translate(const Definition& shader, const Surroundings& state) {
  return Translator(shader, state).run();
}

}  // namespace vek::program::fragment_shader
