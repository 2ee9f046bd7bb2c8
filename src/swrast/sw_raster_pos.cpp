/*
 * Runs the application's vertex program once, on the processor, to place a raster position. The
 * programs are validated first, then each input register is loaded with the given position or with
 * a current attribute value, and after the run the outputs are gathered from the registers. What
 * comes back depends on the render mode and, for position, colours and fog, on which outputs the
 * program writes.
 */
#include "swrast/sw_raster_pos.h"

#include "context/names/object_lock.h"
#include "device/hw_context.h"
#include "gl/driver_context.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/state_record.h"
#include "gl/vertex/fetch/attribute_sources.h"
#include "program/program_state.h"
#include "swrast/shader/bound_program.h"
#include "swrast/sw_path.h"
#include "swrast/sw_vertex_stage.h"

namespace vek::swrast {

using il::RegisterType;
using program::ProgramStage;

std::vector<VertexInputEntry> SwBindVertexProgram(const context::ContextLinks& context) {
  const shader::VertexInputLayout& layout = context.programs->vertexInputs.layout;
  const gl::GLStateRecord& state = *context.state;
  const bool selects = state.renderMode.mode == GL_SELECT;
  std::vector<VertexInputEntry> table;
  for (const shader::ProgramInput& input : layout.inputs) {
    const context::AttributeMask attributes = gl::AttributesAt(layout, input.location, state.visual.indexMode);
    // An input that no attribute feeds gets no entry. In GL_SELECT one that the position shares
    // with other attributes still stays.
    if (attributes == 0 || (selects && !(attributes & context::kPositionAttributes))) continue;
    table.push_back({input.inputRegister, attributes});
  }
  return table;
}

std::optional<gl::ShadedRasterPos> SwTransformRasterPos(SwPathRecord& path, const Vec4& objectPosition) {
  const context::ContextLinks& context = path.links;
  const context::NamespaceSection section(*context.names);
  // Goes before the stage is looked at, so that the tests below see the program which validation
  // has chosen.
  gl::DrawStateCommit(context).programsForSoftwareDraw();
  const program::StageState& stage = context.programs->stages.vertex;
  // An empty result means that no program ran: fixed function has none of the application's, and a
  // stage may have no current one.
  if (stage.source == program::ProgramSource::FixedFunction || !stage.current) return std::nullopt;
  // The textures that it samples may still be drawn into.
  if (stage.current->info().samplerMask) context.hw->finish();
  BoundProgram program(context, ProgramStage::Vertex, *path.programs.vertex);
  if (!program.isValid()) return std::nullopt;

  gl::DriverContext& driver = *context.driver;
  SwShaderState shader = program.makeState();
  for (const VertexInputEntry& input : SwBindVertexProgram(context)) {
    // Where attributes stand for each other, the current value is the lowest one's, as for a draw's constant inputs.
    const bool isPosition = (input.attributes & context::kPositionAttributes) != 0;
    // An input fed by the position and by other attributes too takes the position given here.
    shader.set(RegisterType::Vertex, input.inputRegister,
               isPosition ? objectPosition : gl::CurrentValue(driver, *context::AttributesIn(input.attributes)));
  }
  shader.run(program);

  const SwProgram& code = program.code();
  const bool selects = context.state->renderMode.mode == GL_SELECT;
  gl::ShadedRasterPos shaded;
  // Bit 0 stands for register 0 of the file. When it is clear, the clip position keeps the value
  // that the result was made with.
  if (code.writeMask(RegisterType::Pos) & 1) shaded.clip = shader.get(RegisterType::Pos);
  // A colour that the program leaves unwritten stays the current one.
  const auto color = [&](RegisterType output, context::Attribute current) {
    // Only a colour that the program wrote goes through the vertex colour clamp; the current one
    // is passed on as it is.
    return !selects && (code.writeMask(output) & 1) ? VertexProgramColor(*context.state, shader.get(output))
                                                    : gl::CurrentValue(driver, current);
  };
  shaded.color = color(RegisterType::PriColor, context::Attribute::Color);
  shaded.secondaryColor = color(RegisterType::SecColor, context::Attribute::SecondaryColor);
  if (!selects && (code.writeMask(RegisterType::Fog) & 1)) shaded.fogCoordinate = shader.get(RegisterType::Fog)[0];
  for (int unit = 0; unit < context::kMaxTextureCoordUnits; ++unit) {
    // The write mask is not asked here: outside GL_SELECT, unit 1 takes what texture coordinate
    // register 1 holds after the run, written or not.
    shaded.texCoords[unit] = selects ? gl::CurrentValue(driver, context::TexCoordAttribute(unit))
                                     : shader.get(RegisterType::TexCoord, static_cast<uint32_t>(unit));
  }
  return shaded;
}

}  // namespace vek::swrast
