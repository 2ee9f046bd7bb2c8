/*
 * Matches what the vertex stage writes with what the fragment stage reads, and gives both sides
 * the same registers. Built-in names get fixed ports from a table, while the shader's own varyings
 * are checked for matching declarations and then given runs of interpolators. LinkVaryings drives
 * this in a fixed order: built-ins that have no fragment varying of the same name are exported,
 * the texture coordinates in use are reserved, and only then are runs allocated and connected. The
 * results collect in the shared PreLinkData as stage inputs and outputs, the list of varyings and
 * log text.
 */
#include <algorithm>
#include <bitset>
#include <optional>

#include "glsl/codegen/emitter.h"
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {
namespace {

using il::RegisterType;
using enum Language;

constexpr int kTexCoordUnits = 8;
constexpr std::string_view kTexCoord = "gl_TexCoord";

// An array's entry is the port of its first element, and Offset gives the others. gl_FragColor and
// gl_FragData can have the same port because LinkVaryings refuses a shader that writes both.
constexpr std::pair<std::string_view, il::Register> kBuiltInPorts[] = {
    {"gl_Position", {RegisterType::Pos}},
    {"gl_PointSize", {RegisterType::Sprite}},
    {"gl_ClipVertex", {RegisterType::Clip}},
    {"gl_FrontColor", {RegisterType::PriColor, 0}},
    {"gl_BackColor", {RegisterType::PriColor, 1}},
    {"gl_FrontSecondaryColor", {RegisterType::SecColor, 0}},
    {"gl_BackSecondaryColor", {RegisterType::SecColor, 1}},
    {"gl_Color", {RegisterType::PriColor}},
    {"gl_SecondaryColor", {RegisterType::SecColor}},
    {"gl_FogFragCoord", {RegisterType::Fog}},
    {kTexCoord, {RegisterType::TexCoord}},
    {"gl_StuffedCoord", {RegisterType::TexCoord, 7}},
    {"gl_PointCoord", {RegisterType::SpriteCoord}},
    {"gl_FragColor", {RegisterType::PColor}},
    {"gl_FragData", {RegisterType::PColor}},
    {"gl_FragDepth", {RegisterType::Depth}},
};

std::optional<il::Register> LookupBuiltInVarying(std::string_view name) {
  const auto* row = std::ranges::find(kBuiltInPorts, name, [](const auto& entry) { return entry.first; });
  return row == std::end(kBuiltInPorts) ? std::nullopt : std::optional(row->second);
}

il::Register Offset(il::Register reg, int32_t offset) {
  reg.number += offset;
  return reg;
}

/// The shader's own varyings share the interpolators with gl_TexCoord, and take those that it leaves.
class Interpolators {
 public:
  // The count is cut to the size of the bitset, since allocate indexes it without a check of its
  // own.
  Interpolators(std::bitset<kTexCoordUnits> texCoords, int32_t count)
      : taken_(texCoords.to_ulong()), count_(std::min(count, kMostInterpolators)) {}

  /// The first run that is long enough, or nothing when the rest cannot hold `count`.
  std::optional<int32_t> allocate(int32_t count) {
    int32_t run = 0;
    for (int32_t unit = 0; unit < count_; ++unit) {
      // With units 0 and 2 taken, a request for 2 sees `run` go 0, 1, 0, 1, 2 over units 0 to 4,
      // takes units 3 and 4, and returns 3. Unit 1 stays free for a later varying of one register.
      run = taken_[unit] ? 0 : run + 1;
      if (run < count) continue;
      while (run > 0) taken_.set(unit + 1 - run--);
      return unit + 1 - count;
    }
    return std::nullopt;
  }

 private:
  static constexpr int32_t kMostInterpolators = 128;
  std::bitset<kMostInterpolators> taken_;
  int32_t count_;
};

std::bitset<kTexCoordUnits> TexCoordsOf(PreLinkData& link, Language stage, SymbolKind kind) {
  std::bitset<kTexCoordUnits> units;
  const VEKSymbol* symbol = link.find(stage, kTexCoord, kind);
  // The loop tests the symbol first, so a stage without gl_TexCoord gives an empty set and its
  // entry in `stages` is not touched.
  for (int unit = 0; symbol && unit < kTexCoordUnits; ++unit)
    units[unit] = link.stages[stage]->useOf(*symbol).at(unit) != 0;
  return units;
}

Interpolators ReserveTexCoords(PreLinkData& link) {
  const auto written = TexCoordsOf(link, Vertex, SymbolKind::Output);
  auto read = TexCoordsOf(link, Fragment, SymbolKind::Varying);
  const auto isVarying = [](const VEKSymbol* symbol) { return IsVarying(symbol->type.qualifier); };
  // A mismatch is only logged, and only if the vertex stage has an output declared as a varying
  // and the fragment stage has some varying too.
  const bool bothHaveVaryings = std::ranges::any_of(link.symbolsOf(Vertex, SymbolKind::Output), isVarying) &&
                                !link.symbolsOf(Fragment, SymbolKind::Varying).empty();
  for (int unit = 0; bothHaveVaryings && unit < kTexCoordUnits; ++unit) {
    if (written[unit] == read[unit]) continue;
    link.log.append(Concat("Warning: built-in varying ", ElementName(kTexCoord, unit),
                           " has mismatched access semantics between the vertex and fragment shader\n"));
  }
  // The port table puts gl_StuffedCoord at number 7, so that unit is withheld even if
  // gl_TexCoord[7] is unused. This comes after the loop so that it cannot cause a mismatch
  // warning.
  if (link.find(Fragment, "gl_StuffedCoord", SymbolKind::Varying)) read.set(kTexCoordUnits - 1);
  // Use by either stage withholds a unit: with 0 and 1 written and 1 and 2 read, the shader's own
  // varyings start at 3.
  return Interpolators(written | read, link.options.interpolators);
}

bool FailUnwritten(PreLinkData& link, std::string_view name) {
  return link.fail("Varying ", name, " read in fragment shader, but not written to in vertex shader.");
}

bool CheckUserVarying(PreLinkData& link, const VEKSymbol* output, const VEKSymbol& input) {
  const std::string& name = input.name;
  // This test has to stay first, as the later ones dereference `output`.
  if (!output) return FailUnwritten(link, name);
  if (output->type.invariant && !input.type.invariant) {
    return link.fail("Varying ", name, " is invariant in vertex shader but not invariant in fragment.");
  }
  if (input.type.invariant && !output->type.invariant)
    return link.fail("invariant Varying ", name, " does not declared in VS.");
  if (!SameDeclaredType(output->type, input.type)) return link.failOnTypes(name);

  const auto isCentroid = [](const VEKSymbol& symbol) { return symbol.type.interpolation == Interpolation::Centroid; };
  return isCentroid(*output) == isCentroid(input) ||
         link.fail("Varying types do not match for ", name, " between fragment and vertex shaders.");
}

/// Adds the registers that the fragment stage reads to its inputs and, where the vertex stage has the same variable, to
/// that stage's outputs.
bool Connect(PreLinkData& link, const VEKSymbol* output, const VEKSymbol& input) {
  StageLinkData& fragment = *link.stages[Fragment];
  const RegisterUse& read = fragment.useOf(input);
  const int32_t columns = input.type.columns;
  // An unwritten element does not stop the loop, so each one gets its own message.
  bool complete = true;
  // Registers are walked one element at a time. If elements have 2 columns and only element 1 is
  // read, `first` is 2 and the registers at offsets 2 and 3 are connected. An element read in part
  // is connected whole.
  for (int32_t first = 0; first < read.size(); first += columns) {
    if (!read.any(first, columns)) continue;
    const std::string name = input.type.array ? ElementName(input.name, first / columns) : input.name;
    link.result.varyings.push_back({name, Offset(input.reg, first)});
    if (output && input.type.array && !link.stages[Vertex]->useOf(*output).any(first, columns))
      complete = FailUnwritten(link, name);

    for (int32_t offset = first; offset < first + columns; ++offset) {
      fragment.inputs.push_back({&input, offset, Offset(input.reg, offset)});
      if (!output) continue;
      const unsigned written = link.stages[Vertex]->useOf(*output).at(offset);
      // The output takes the input's register, which is how the two stages meet. The entry is
      // added even where `written` is 0.
      link.stages[Vertex]->outputs.push_back({output, offset, Offset(input.reg, offset), written});
    }
  }
  return complete;
}

/// The built-in outputs that are not connected to an input of their own name leave the stage as far as they are
/// written.
void ExportBuiltIns(PreLinkData& link, Language language) {
  for (const VEKSymbol* output : link.symbolsOf(language, SymbolKind::Output)) {
    const std::optional<il::Register> reg = LookupBuiltInVarying(output->name);
    // An output with a fragment varying of the same name is left to Connect, since exporting it
    // here too could list it twice. The shader's own outputs have no port and drop out here.
    if (!reg || link.find(Fragment, output->name, SymbolKind::Varying)) continue;
    if (reg->type == RegisterType::Clip && link.options.skipClipVertex) continue;

    const RegisterUse& written = link.stages[language]->useOf(*output);
    for (int32_t offset = 0; offset < written.size(); ++offset) {
      if (written.at(offset))
        link.stages[language]->outputs.push_back({output, offset, Offset(*reg, offset), written.at(offset)});
    }
  }
}

}  // namespace

bool LinkVaryings(PreLinkData& link) {
  link.result.writesFragData = link.find(Fragment, "gl_FragData", SymbolKind::Output);
  if (link.result.writesFragData && link.find(Fragment, "gl_FragColor", SymbolKind::Output)) {
    return link.fail("Shader wrote to 'gl_FragColor' and 'gl_FragData', only one can be written to.");
  }
  for (const Language stage : kStages) ExportBuiltIns(link, stage);

  // Reserving before the loop keeps the runs clear of gl_TexCoord, whatever order the symbols come
  // in.
  Interpolators interpolators = ReserveTexCoords(link);
  bool linked = true;
  for (VEKSymbol* input : link.symbolsOf(Fragment, SymbolKind::Varying)) {
    const VEKSymbol* output = link.find(Vertex, input->name, SymbolKind::Output);
    if (const std::optional<il::Register> reg = LookupBuiltInVarying(input->name)) {
      // Built-ins skip the declaration check and may have no vertex output. Connect then adds
      // fragment inputs only.
      input->reg = *reg;
    } else if (!CheckUserVarying(link, output, *input)) {
      // One link reports the mismatches of several varyings, and a rejected one uses up no
      // interpolators. Running out of interpolators ends the link at once.
      linked = false;
      continue;
    } else if (const std::optional<int32_t> first = interpolators.allocate(input->type.registerCount())) {
      input->reg = {RegisterType::Interp, *first};
    } else {
      // Past the last interpolator a varying would read another's value, or nothing.
      return link.fail("Link error: Varyings exceed the allowable limits.");
    }
    linked &= Connect(link, output, *input);
  }
  return linked;
}

}  // namespace vek::glsl
