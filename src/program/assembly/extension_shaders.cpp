/*
 * Binds, closes and selects the shaders that an application records call by call. Closing a
 * definition takes it out of the context, translates it to assembly text and loads that into the
 * bound object. Vertex text does not depend on the state, so from there on such a shader is
 * handled like an ARB program. Fragment text does depend on it, so the object keeps its
 * definition, and selection translates it anew for a state that its own code was not made for.
 */
#include "program/assembly/extension_shaders.h"

#include "base/bits.h"
#include "context/names/object_lock.h"
#include "context/names/object_namespace.h"
#include "program/assembly/arb_programs.h"
#include "program/builders.h"
#include "program/keys/variant_keys.h"
#include "program/stage_selection.h"
#include "shader/compile.h"

namespace vek::program {
namespace {

// Everything a variant depends on: `surroundings` shape the translated text, and `options` go into
// the compile record.
struct FragmentShaderKey {
  fragment_shader::Surroundings surroundings;
  FragmentOptions options;
};

/// Its text depends on the state, so its variants start from the definition.
class FragmentShaderObject : public ProgramObject {
 public:
  FragmentShaderObject() : ProgramObject(ProgramStage::Fragment) {}

  fragment_shader::Definition definition;
  /// What the object's own code was made for.
  FragmentShaderKey key;
};

// The cast holds because both places that create fragment shaders here, for name 0 and at the
// first bind, make a `FragmentShaderObject`. Any new way to create one must do the same.
FragmentShaderObject& BoundFragmentShader(ProgramStateRecord& programs) {
  return static_cast<FragmentShaderObject&>(*programs.stages.fragment.bound(ProgramSource::Extension));
}

fragment_shader::Surroundings SurroundingsOf(const fragment_shader::Definition& shader, const ProgramKeys& keys) {
  const FragmentProgramKey& key = keys.fragment;
  fragment_shader::Surroundings state = {
      .colorSum = key.colorSum, .fog = key.fog, .fogPerFragment = key.fog && key.fogPerFragment};
  // The mode stays at its default when fog is not applied per fragment, so a change of mode then
  // gives the same key and no new variant.
  if (state.fogPerFragment) state.fogMode = key.fogMode;
  for (int unit = 0; unit < fragment_shader::kRegisterCount; ++unit) {
    // Only units that the shader samples enter the key, so targets enabled elsewhere cause no new
    // variant. Of several enabled targets the highest bit wins: the bits 0110 give target 2.
    if (shader.samples(unit) && keys.enabledTargets[unit] != 0)
      state.targets[unit] = static_cast<shader::TextureTarget>(FloorLog2(keys.enabledTargets[unit]));
  }
  return state;
}

shader::CompiledProgram Compile(ProgramStateRecord& programs, const fragment_shader::Definition& shader,
                                const FragmentShaderKey& key) {
  shader::ProgramCompileRecord record;
  AddToCompileRecord(key.options, record);
  // No text is no program, and fails like one.
  const std::string text = Translate(shader, key.surroundings).value_or("");
  return shader::CompileProgramObject(*programs.links.compile, record,
                                      {.type = shader::ProgramType::ArbFragment, .text = text});
}

bool LoadFragmentShader(ProgramStateRecord& programs) {
  FragmentShaderObject& shader = BoundFragmentShader(programs);
  // Needs an open definition. The exchange closes it whether or not the load succeeds, so the
  // application can start another.
  shader.definition = *std::exchange(programs.extensionShaders->openFragmentShader, std::nullopt);
  // The code is made for the state at this moment with default options. `BuildExtensionProgram`
  // compares against this key to see whether the code still fits.
  shader.key = {SurroundingsOf(shader.definition, programs.keys), {}};
  return shader.load(programs.links, Compile(programs, shader.definition, shader.key));
}

bool LoadVertexShader(ProgramStateRecord& programs, ProgramObject& shader) {
  ExtensionShaderState& state = *programs.extensionShaders;
  // The definition taken out is a temporary that lives until the end of this statement, long
  // enough for `Translate` to read it. It is closed even when the translation fails.
  const auto text = Translate(*std::exchange(state.openVertexShader, std::nullopt), state.symbols.globals());
  return text && LoadProgramText(programs, shader, *text).loaded;
}

}  // namespace

context::ObjectRef<ProgramObject> CreateDefaultExtensionShader(const context::ContextLinks& context,
                                                               ProgramStage stage) {
  if (stage == ProgramStage::Vertex) return CreateInternalProgram(context, stage);
  return context.names->createUnnamed<FragmentShaderObject>(context::ObjectKind::VekFragmentShader).get();
}

void BindExtensionShader(ProgramStateRecord& programs, ProgramStage stage, uint32_t name) {
  context::ObjectNamespace& names = *programs.links.names;
  const context::NamespaceSection section(names);
  ProgramObject* shader = nullptr;
  if (name != 0) {
    // The two stages need different object types: a fragment shader must have room for its
    // definition and key.
    shader = stage == ProgramStage::Vertex
                 ? &names.lookupOrCreate<ProgramObject>(ExtensionShaderKind(stage), name, stage)
                 : &names.lookupOrCreate<FragmentShaderObject>(ExtensionShaderKind(stage), name);
  }
  BindProgramToStage(programs, stage, ProgramSource::Extension, shader);
  RefreshProgramReadiness(programs);
}

bool EndExtensionShader(ProgramStateRecord& programs, ProgramStage stage) {
  const context::NamespaceSection section(*programs.links.names);
  ProgramObject& shader = *programs.stages[stage].bound(ProgramSource::Extension);
  const bool loaded =
      stage == ProgramStage::Fragment ? LoadFragmentShader(programs) : LoadVertexShader(programs, shader);
  // A failed vertex load leaves the earlier code in the object. Without this, a shader whose new
  // definition is invalid would go on drawing with the old one.
  if (!loaded) shader.unload();
  // Done after a failure too, since the object has then lost its code.
  NoteProgramChanged(programs, shader);
  RefreshProgramReadiness(programs);
  return loaded;
}

ProgramObject* BuildExtensionProgram(ProgramStateRecord& programs, ProgramStage stage) {
  // Vertex variants differ only in their compile options, so the stored text is enough to make
  // them.
  if (stage == ProgramStage::Vertex)
    return SelectTextVariant(programs, *programs.stages.vertex.bound(ProgramSource::Extension));
  FragmentShaderObject& shader = BoundFragmentShader(programs);
  if (!shader.isLoaded()) return nullptr;
  const FragmentShaderKey key = {SurroundingsOf(shader.definition, programs.keys),
                                 FragmentVariantKey(programs.keys, shader)};
  // Still the state of the load, so the object's own code fits. Otherwise the variant is
  // translated again from the definition, since the stored key's text may differ.
  if (SameBits(key, shader.key)) return &shader;
  return FindOrCompile(programs, stage, &shader, key, [&] { return Compile(programs, shader.definition, key); });
}

}  // namespace vek::program
