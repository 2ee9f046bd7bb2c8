#pragma once

#include <optional>
#include <span>
#include <string>

#include "il/program.h"

namespace vek::il {

/// Checks what a consumer may rely on: blocks nest and close, `break` and `continue` have something to
/// leave, every called subroutine exists once and none is recursive, operands suit their roles, and
/// every field holds a defined value. Says what is wrong in `error`.
bool Validate(const Program& program, std::string* error = nullptr);

/// The way in for a stream from outside; `storage` as for `Decode`.
std::optional<Program> DecodeAndValidate(std::span<const Token> tokens, std::string* error = nullptr,
                                         std::vector<Instruction> storage = {});

}  // namespace vek::il
