/*
 * Keeps the record of touched registers and looks up a stage's symbols by kind and name. The
 * pointers handed out lead into the stage's `symbols`, so that vector must not grow while they are
 * in use.
 */
#include "glsl/link/pre_link_data.h"

namespace vek::glsl {

void RegisterUse::add(int32_t reg, unsigned mask) {
  // Returning before the resize keeps the last entry nonzero, which lets size() tell where use
  // ends.
  if (mask == 0) return;
  if (reg >= size()) masks.resize(reg + 1);
  masks[reg] |= static_cast<uint8_t>(mask);
}

void RegisterUse::add(const RegisterUse& other) {
  for (int32_t reg = 0; reg < other.size(); ++reg) add(reg, other.at(reg));
}

bool RegisterUse::any(int32_t first, int32_t count) const {
  for (int32_t reg = first; reg < std::min(first + count, size()); ++reg) {
    if (at(reg)) return true;
  }
  return false;
}

std::vector<VEKSymbol*> StageLinkData::symbolsOf(SymbolKind kind) {
  std::vector<VEKSymbol*> found;
  for (const auto* names : {&variables, &samplers}) {
    for (const auto& [name, index] : *names) {
      if (symbols[index].kind == kind) found.push_back(&symbols[index]);
    }
  }
  return found;
}

VEKSymbol* StageLinkData::find(std::string_view name, SymbolKind kind) {
  // Searches `variables` alone, so a name held only in `samplers` gives null.
  const auto found = variables.find(name);
  return found != variables.end() && symbols[found->second].kind == kind ? &symbols[found->second] : nullptr;
}

std::map<std::string_view, PerStage<VEKSymbol*>> PreLinkData::pairUp(SymbolKind kind) {
  std::map<std::string_view, PerStage<VEKSymbol*>> pairs;
  for (const Language stage : kStages) {
    // The first access to a name creates both pointers as null, and each stage fills in its own.
    for (VEKSymbol* symbol : symbolsOf(stage, kind)) pairs[symbol->name][stage] = symbol;
  }
  return pairs;
}

}  // namespace vek::glsl
