#include "gl/state/program_state_calls.h"

#include "gl/driver_context.h"
#include "gl/state/clip_planes.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/state/validation.h"
#include "gl/texture/program_textures.h"
#include "gl/vertex/buffer_hooks.h"
#include "gl/vertex/program_hooks.h"
#include "program/state_calls.h"

namespace vek::gl {
namespace {

constexpr program::ProgramStateCalls kGlCalls = {
    .validateProgramEnables = ValidateProgramEnables,
    .requestProgramValidation = [](DriverContext& context) { context.pendingValidation.set(Validation::Programs); },
    .reportOutOfMemory = [](const context::ContextLinks& context) { RecordGLError(context, GL_OUT_OF_MEMORY); },
    .setInvalidProgram =
        [](DriverContext& context, bool invalid) {
          if (context.drawBlocks.any(DrawBlock::InvalidProgram) != invalid)
            SetDrawBlock(context, DrawBlock::InvalidProgram, invalid);
        },
    .setVertexProgramInputs = SetVertexProgramInputs,
    .setHwClipAllowed = SetProgramHwFlag,
    .configureAuxTexture = [](GLStateRecord& state, int sampler,
                              int slot) { state.auxTexture.configure(sampler, slot); },
    .markAuxTextureChanged = [](GLStateRecord& state) { state.auxTexture.markChanged(); },
    .fogHint = [](const GLStateRecord& state) { return state.hints.fog; },
    .hasIntegerRegisters = [](const GLStateRecord& state) { return state.limits.deviceClass == DeviceClass::Unified; },
    .bindProgramTextureUnits = BindProgramTextureUnits,
    .collectTextureClassChanges = CollectTextureClassChanges,
    .describeProgramTexture = DescribeProgramTexture,
};

}  // namespace

void InstallGlProgramStateCalls() { program::InstallProgramStateCalls(kGlCalls); }

}  // namespace vek::gl
