/*
 * Fills the table of functions through which the program code reaches GL state, so that it need
 * not know the GL context's types.
 */
#include "gl/state/program_state_calls.h"

#include "gl/driver_context.h"
#include "gl/state/draw_state_commit.h"
#include "gl/state/gl_error.h"
#include "gl/state/state_record.h"
#include "gl/vertex/buffer_hooks.h"
#include "program/state_calls.h"

namespace vek::gl {
namespace {

constexpr program::ProgramStateCalls kGlCalls = {
    .validateProgramEnables = ValidateProgramEnables,
    .requestProgramValidation = [](DriverContext& context) { context.pendingValidation.set(Validation::Programs); },
    .setInvalidProgram =
        [](DriverContext& context, bool invalid) {
          // The draw block is touched only when it would change, so repeated reports of the same
          // state cost one test.
          if (context.drawBlocks.any(DrawBlock::InvalidProgram) != invalid)
            SetDrawBlock(context, DrawBlock::InvalidProgram, invalid);
        },
    .markAuxTextureChanged = [](GLStateRecord& state) { state.auxTexture.markChanged(); },
    .hasIntegerRegisters = [](const GLStateRecord& state) { return state.limits.deviceClass == DeviceClass::Unified; },
    .describeProgramTexture = DescribeProgramTexture,
};

}  // namespace

void InstallGlProgramStateCalls() { program::InstallProgramStateCalls(kGlCalls); }

}  // namespace vek::gl
