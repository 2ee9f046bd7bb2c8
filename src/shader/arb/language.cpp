/*
 * Holds the vocabulary of the two assembly languages in sorted tables and answers lookups by stage
 * and word. The mnemonic, option and target lookups share one binary search, which also hides a
 * word from the stage that lacks it, so to the caller an unknown word and one of the other stage
 * look alike. A mnemonic comes back as a pointer to its row, from which the parser takes the
 * operand syntax, while options and targets come back as values.
 */
#include "shader/arb/language.h"

#include <algorithm>

namespace vek::shader::arb {
namespace {

using il::Opcode;
using il::Relation;

// clang-format off
constexpr Mnemonic kMnemonics[] = {
    // name   vertex fragment
    {"ABS",   true,  true,  Shape::Vector,      Opcode::Abs},
    {"ADD",   true,  true,  Shape::Vector,      Opcode::Add},
    {"ARL",   true,  false, Shape::AddressLoad, Opcode::Mova},
    {"BUF",   true,  true,  Shape::Buffer,      Opcode::FetchTexel, SourceRule::AsWritten, false},
    {"CMP",   false, true,  Shape::Vector,      {Opcode::Cmp, Relation::Less}},
    {"COS",   false, true,  Shape::Scalar,      Opcode::Cos, SourceRule::ReducedAngle},
    {"DP3",   true,  true,  Shape::Vector,      Opcode::Dp3},
    {"DP4",   true,  true,  Shape::Vector,      Opcode::Dp4},
    {"DPH",   true,  true,  Shape::Vector,      Opcode::Dp4, SourceRule::OneInW},
    {"DST",   true,  true,  Shape::Vector,      Opcode::Dst},
    {"EX2",   true,  true,  Shape::Scalar,      Opcode::Exp},
    {"EXP",   true,  false, Shape::Scalar,      Opcode::ExpPart},
    {"FLR",   true,  true,  Shape::Vector,      Opcode::Flr},
    {"FRC",   true,  true,  Shape::Vector,      Opcode::Frc},
    {"KIL",   false, true,  Shape::Kill,        Opcode::Kill, SourceRule::AsWritten, false},
    {"LG2",   true,  true,  Shape::Scalar,      Opcode::Log},
    {"LIT",   true,  true,  Shape::Vector,      Opcode::Lit, SourceRule::LightingTerms},
    {"LOG",   true,  false, Shape::Scalar,      Opcode::LogPart, SourceRule::Magnitude},
    {"LRP",   false, true,  Shape::Vector,      Opcode::Lrp},
    {"MAD",   true,  true,  Shape::Vector,      Opcode::Mad},
    {"MAX",   true,  true,  Shape::Vector,      Opcode::Max},
    {"MIN",   true,  true,  Shape::Vector,      Opcode::Min},
    {"MOV",   true,  true,  Shape::Vector,      Opcode::Mov},
    {"MUL",   true,  true,  Shape::Vector,      Opcode::Mul},
    {"POW",   true,  true,  Shape::Scalar,      Opcode::Pow},
    {"RCP",   true,  true,  Shape::Scalar,      Opcode::Rcp},
    {"RSQ",   true,  true,  Shape::Scalar,      Opcode::Rsq, SourceRule::Magnitude},
    {"SCS",   false, true,  Shape::Scalar,      Opcode::SinCos},
    {"SGE",   true,  true,  Shape::Vector,      {Opcode::Set, Relation::GreaterEqual}},
    {"SIN",   false, true,  Shape::Scalar,      Opcode::Sin, SourceRule::ReducedAngle},
    {"SLT",   true,  true,  Shape::Vector,      {Opcode::Set, Relation::Less}},
    {"SUB",   true,  true,  Shape::Vector,      Opcode::Sub},
    {"SWZ",   true,  true,  Shape::Swizzle,     Opcode::Mov},
    {"TEX",   true,  true,  Shape::Texture,     Opcode::Sample},
    {"TMS",   true,  true,  Shape::Multisample, Opcode::SampleMs, SourceRule::AsWritten, false},
    {"TXB",   true,  true,  Shape::Texture,     Opcode::SampleLodBias},
    {"TXL",   true,  true,  Shape::Texture,     {Opcode::SampleLodBias, il::SampleControl{.explicitLod = true}}},
    {"TXP",   true,  true,  Shape::Texture,     Opcode::Sample, SourceRule::Projected},
    {"VSTEX", true,  true,  Shape::Texture,     Opcode::FetchTexel, SourceRule::AsWritten, false},
    {"XPD",   true,  true,  Shape::Vector,      Opcode::Crs},
};
// clang-format on

template <class Value>
struct Word {
  std::string_view name;
  bool inVertex;
  bool inFragment;
  Value value;
};

// A new row must go in at its sorted place: ARB_fog_exp stands before ARB_fog_exp2 because a
// prefix compares as less. Two names may share a value, as the two draw-buffers options do, but a
// name may appear only once, since the search looks at a single row.
constexpr Word<Option> kOptions[] = {
    {"ARB_draw_buffers", false, true, Option::DrawBuffers},
    {"ARB_fog_exp", false, true, Option::FogExp},
    {"ARB_fog_exp2", false, true, Option::FogExp2},
    {"ARB_fog_linear", false, true, Option::FogLinear},
    {"ARB_fragment_program_shadow", false, true, Option::Shadow},
    {"ARB_position_invariant", true, false, Option::PositionInvariant},
    {"ARB_precision_hint_fastest", false, true, Option::PrecisionFastest},
    {"ARB_precision_hint_nicest", false, true, Option::PrecisionNicest},
    {"VEK_draw_buffers", false, true, Option::DrawBuffers},
};

// The second member of a value is the shadow flag, so SHADOW2D differs from 2D in that alone. No
// word gives a multisample target; the parser builds that one itself for TMS.
constexpr Word<Target> kTargets[] = {
    {"1D", true, true, {TextureTarget::Texture1D}},
    {"2D", true, true, {TextureTarget::Texture2D}},
    {"3D", true, true, {TextureTarget::Texture3D}},
    {"CUBE", true, true, {TextureTarget::CubeMap}},
    {"RECT", false, true, {TextureTarget::Rectangle}},
    {"SHADOW1D", false, true, {TextureTarget::Texture1D, true}},
    {"SHADOW2D", false, true, {TextureTarget::Texture2D, true}},
    {"SHADOWRECT", false, true, {TextureTarget::Rectangle, true}},
};

/// The tables are sorted by name.
template <class Row, size_t N>
const Row* Find(const Row (&table)[N], il::Stage stage, std::string_view word) {
  // Finds the first row whose name is not less than the word, which is the match if there is one.
  // The end of the table has to be ruled out before the row is read.
  const Row* row = std::partition_point(table, table + N, [&](const Row& r) { return r.name < word; });
  if (row == table + N || row->name != word) return nullptr;
  // A row of the wrong stage counts as not found, so ARL in a fragment program fails like a
  // misspelt word.
  return (stage == il::Stage::Vertex ? row->inVertex : row->inFragment) ? row : nullptr;
}

template <class Value>
std::optional<Value> ValueOf(const Word<Value>* word) {
  return word ? std::optional(word->value) : std::nullopt;
}

}  // namespace

// Splits a fragment mnemonic into its base name and the saturation flag: MUL_SAT is looked up as
// MUL. In a vertex program the suffix stays on, so the table has no such word and the lookup
// fails.
std::optional<MnemonicMatch> FindMnemonic(il::Stage stage, std::string_view word) {
  constexpr std::string_view kSuffix = "_SAT";
  const bool saturate = stage == il::Stage::Fragment && word.ends_with(kSuffix);
  if (saturate) word.remove_suffix(kSuffix.size());
  const Mnemonic* mnemonic = Find(kMnemonics, stage, word);
  // The second test turns away words such as KIL_SAT, whose base name exists but has no saturating
  // form.
  if (!mnemonic || (saturate && !mnemonic->hasSaturatingForm)) return std::nullopt;
  return MnemonicMatch{mnemonic, saturate};
}

std::optional<Option> FindOption(il::Stage stage, std::string_view word) {
  return ValueOf(Find(kOptions, stage, word));
}

std::optional<Target> FindTarget(il::Stage stage, std::string_view word) {
  return ValueOf(Find(kTargets, stage, word));
}

// The answer depends on the stage: KIL is a keyword in a fragment program but not in a vertex
// program, and ADDRESS the other way round.
bool IsKeyword(il::Stage stage, std::string_view word) {
  constexpr std::string_view kStatementWords[] = {"ALIAS", "ATTRIB", "END", "OPTION", "OUTPUT", "PARAM", "TEMP"};
  // The statement words have to stay in alphabetical order for this search.
  return std::binary_search(std::begin(kStatementWords), std::end(kStatementWords), word) ||
         (stage == il::Stage::Vertex && word == "ADDRESS") || FindMnemonic(stage, word) || FindOption(stage, word) ||
         FindTarget(stage, word);
}

}  // namespace vek::shader::arb
