#pragma once

#include <optional>
#include <span>
#include <string>

#include "il/program.h"

namespace vek::il {

inline constexpr size_t kHeaderTokens = 2;

/// Decodes the instruction at the front of `tokens` and drops its tokens from the span. Gives nothing,
/// and says why in `error`, when the tokens end early or hold what the language does not have.
std::optional<Instruction> DecodeInstruction(std::span<const Token>& tokens, std::string* error = nullptr);

/// Decodes a whole stream up to its `end`; whatever follows that is not looked at. The instructions go into the room
/// of `storage`, when given one.
std::optional<Program> Decode(std::span<const Token> tokens, std::string* error = nullptr,
                              std::vector<Instruction> storage = {});

void EncodeInstruction(const Instruction& instruction, Tokens& out);

Tokens Encode(const Program& program);

}  // namespace vek::il
