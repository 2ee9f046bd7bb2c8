/*
 * Records the ops of a fragment shader in passes and pairs, and refuses those that do not fit. A
 * pass holds texture ops followed by arithmetic pairs, so a texture op that comes after arithmetic
 * opens the next pass. Each check comes before the change it guards, which keeps a refused op from
 * leaving a trace.
 */
#include "program/assembly/vek_definition.h"

#include <algorithm>

namespace vek::program::fragment_shader {
namespace {

constexpr size_t kMaxPasses = 2, kMaxPairs = 8;

}  // namespace

bool Definition::addTextureOp(const TextureOp& op) {
  const bool startsPass = !passes.back().pairs.empty();
  // A first pass with pairs makes this 2, which is allowed; a second pass with pairs makes it 3,
  // and the op is refused.
  const size_t passCount = passes.size() + startsPass;
  if (passCount > kMaxPasses) return false;
  // Registers hold something only after a pass, and never a q.
  const bool usesQ = op.swizzle == Swizzle::Stq || op.swizzle == Swizzle::StqOverQ;
  if (op.coordinates < kRegisterCount && (passCount == 1 || usesQ)) return false;
  // The check for a repeated destination cannot fail after this, as the new pass has no texture
  // ops yet.
  if (startsPass) passes.emplace_back();

  std::vector<TextureOp>& ops = passes.back().textureOps;
  if (std::ranges::count(ops, op.destination, &TextureOp::destination) != 0) return false;
  ops.push_back(op);
  return true;
}

bool Definition::addColorOp(ArithmeticOp op) {
  std::vector<OpPair>& pairs = passes.back().pairs;
  if (pairs.size() == kMaxPairs) return false;
  pairs.emplace_back().color = std::move(op);
  return true;
}

bool Definition::addAlphaOp(ArithmeticOp op) {
  std::vector<OpPair>& pairs = passes.back().pairs;
  // An alpha op joins the last pair unless that already has one: colour, alpha, alpha makes two
  // pairs, the second without a colour op.
  if (pairs.empty() || pairs.back().alpha) {
    if (pairs.size() == kMaxPairs) return false;
    pairs.emplace_back();
  }
  pairs.back().alpha = std::move(op);
  return true;
}

// An op that only brings coordinates into the register does not count.
bool Definition::samples(int unit) const {
  for (const Pass& pass : passes)
    for (const TextureOp& op : pass.textureOps)
      if (op.samples && op.destination == unit) return true;
  return false;
}

}  // namespace vek::program::fragment_shader
