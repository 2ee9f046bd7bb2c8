/*
 * Compiles single shaders to check them, gives each program an internal program object per stage,
 * and answers questions about a linked program's symbols. Validation and the symbol list both
 * depend on `linked` and walk `symbols`, in which each entry records its slot in either stage,
 * negative where that stage doesn't read it.
 */
#include "program/glsl/glsl_objects.h"

#include "context/context_links.h"
#include "shader/compile.h"

namespace vek::program {

using shader::SymbolType;

void GlslShader::compile(const context::ContextLinks& context) {
  const bool isVertex = stage == ProgramStage::Vertex;
  const shader::CompiledProgram result = shader::CompileProgramObject(
      *context.compile, {},
      {.type = isVertex ? shader::ProgramType::GlslVertex : shader::ProgramType::GlslFragment, .sources = sources});
  // A status that is neither Compiled nor Failed still counts as success; the log then says that
  // it may run in software.
  compiled = result.status != shader::ProgramStatus::Failed;
  if (compiled) compiledSources = sources;

  infoLog = isVertex ? "Vertex shader " : "Fragment shader ";
  if (result.status == shader::ProgramStatus::Compiled) {
    infoLog.append("was successfully compiled to run on hardware.\n").append(isVertex ? " " : "");
  } else {
    infoLog += compiled ? "was successfully compiled but may run in software.\n"
                        : "failed to compile with the following errors:\n";
  }
  infoLog += result.message;
}

GlslProgram::GlslProgram(const context::ContextLinks& context) {
  for (ProgramStage stage : kProgramStages) stages[stage] = CreateInternalProgram(context, stage);
}

void GlslProgram::validate() {
  validated = linked && checkSamplers();
  // checkSamplers writes the log for its own failures, so only success is left to report.
  if (validated) validationLog = "Validation successful. \n";
}

bool GlslProgram::checkSamplers() {
  const auto fail = [&](const char* reason) {
    validationLog = std::string("Validation failed - ") + reason + ". \n";
    return samplersValid = false;
  };
  for (ProgramStage stage : {ProgramStage::Vertex, ProgramStage::Fragment}) {
    // Starts anew for each stage, so the two may use one unit with different types. The zero value
    // must remain SymbolType::Unknown, which marks a unit as not yet taken.
    std::array<SymbolType, context::kMaxTextureImageUnits> typeOfUnit{};
    for (const GlslSymbol& symbol : symbols) {
      if (!shader::IsSampler(symbol.type)) continue;
      // A sampler that neither stage reads has no unit that the application could have given it.
      if (symbol.vertex.slot < 0 && symbol.fragment.slot < 0) return fail("not all sampler values have been set");
      if (symbol.place(stage).slot < 0) continue;
      if (symbol.unit < 0 || symbol.unit >= context::kMaxTextureImageUnits)
        return fail(stage == ProgramStage::Vertex ? "Invalid sampler value in vertex shader"
                                                  : "Invalid sampler value in fragment shader");
      // Buffer samplers are left out of the table, so they may share a unit with another type.
      if (symbol.type == SymbolType::SamplerBuffer) continue;
      // Stores this type and returns the former one: a second sampler on unit 2 fails if its type
      // differs from the first's and passes if it is the same.
      const SymbolType other = std::exchange(typeOfUnit[symbol.unit], symbol.type);
      if (other != SymbolType::Unknown && other != symbol.type)
        return fail("samplers of different types are bound to the same texture image unit");
    }
  }
  return samplersValid = true;
}

// The pointers lead into `symbols`, so they hold only until that vector changes.
std::vector<const GlslSymbol*> GlslProgram::activeSymbols(bool uniforms) const {
  std::vector<const GlslSymbol*> active;
  if (!linked) return active;
  for (const GlslSymbol& symbol : symbols) {
    if (symbol.isUniform() != uniforms || symbol.kind == shader::SymbolKind::VertexId) continue;
    // Compares with the last symbol kept, so the elements of an array must lie together: a[0],
    // a[1], a[2] yield a[0] alone.
    if (active.empty() || !symbol.continuesArray(*active.back())) active.push_back(&symbol);
  }
  return active;
}

}  // namespace vek::program
