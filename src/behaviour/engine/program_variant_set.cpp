/*
 * Turns one program template into a table of fragment programs addressed by a bit mask, and picks
 * a slot of it at a draw from the state that the hooks recorded. A selection packs comparisons of
 * that state into an index whose bits mean the same as those the table was built with, so both
 * sides must change together. The index is worked out again only after parametersChanged was set;
 * until then the group's cached one serves. A recognised lookup texture leaves its constants
 * pending, to be stored once the chosen program is bound.
 */
#include "behaviour/engine/program_variant_set.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "behaviour/program_texts.h"
#include "context/names/object_lock.h"
#include "program/assembly/arb_programs.h"
#include "program/program_parameters.h"

namespace vek::behaviour {

using program::ProgramObject;
using program::ProgramStage;

namespace {

/// Where a kind's variants go, the symbols that all of them define, and the flag that marks the group built.
struct KindRow {
  // -1 for a kind that is never built.
  int group;
  uint32_t baseMask;
  uint8_t builtBit;
};

// Kinds 0, 1 and 3 share group 0 and its built bit, so the first of them to arrive with a template
// fills the group, with its own base mask, for the others too.
constexpr KindRow kKindRows[kVariantKinds] = {
    {0, 0, 1 << 0},       {0, 0x8000, 1 << 0},  {-1, 0, 0},           {0, 0, 1 << 0},
    {1, 0x20000, 1 << 1}, {2, 0x10000, 1 << 2}, {3, 0x30000, 1 << 3}, {4, 0, 1 << 4},
};

constexpr uint32_t Bit(int n) { return 1u << n; }
/// The fingerprint symbols: the first means a recognised lookup texture, the second its absence.
constexpr uint32_t kFingerprintSymbols = Bit(12) | Bit(13);
/// The index bit that asks for unit 0 as an unconverted cube map.
constexpr uint32_t kUnconvertedCube = Bit(5);

/// The symbols that variant `index` defines, or nothing when the combination is one that never draws.
std::optional<uint32_t> VariantMask(int kind, uint32_t index, uint32_t baseMask) {
  uint32_t mask = index | baseMask;
  if (kind == 7) {
    // computeIndex leaves bit 0 clear for kind 7, so such a slot would never be asked for.
    if (mask & Bit(0)) return std::nullopt;
    if (index & kUnconvertedCube) mask &= ~kFingerprintSymbols;
  } else if (index & kUnconvertedCube) {
    // An unconverted cube map forces symbol 12 and drops 13: index 0x20 becomes 0x1020 whether the
    // base mask is 0 or 0x3000.
    const uint32_t adjusted = (mask & ~Bit(13)) | Bit(12);
    if (adjusted == mask) return std::nullopt;
    mask = adjusted;
  }
  const bool b0 = mask & Bit(0), b1 = mask & Bit(1), b2 = mask & Bit(2);
  // Bit 0 says that the first two fragment parameters agree (for kind 1, up to a factor of one
  // half), bits 1 and 2 that the first or the second is zero. Parameters that agree are both zero
  // or both not, so low bits 1 and 7 pass while 3 and 5 are dropped.
  if (b0 && b1 != b2) return std::nullopt;
  if (!b0 && b1 && b2) return std::nullopt;
  if (!b0 && (mask & (Bit(7) | Bit(18)))) return std::nullopt;
  if ((mask & Bit(8)) && (mask & (Bit(14) | Bit(19)))) return std::nullopt;
  return mask;
}

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r'; }

/// The template's symbol names stand before the word "end"; its program begins at the first '!' after it.
struct ParsedTemplate {
  // Views into the caller's text, which must outlive them.
  std::vector<std::string_view> symbols;
  std::string_view program;
};

// "A B end !!ARBfp1.0 ..." gives the symbols A and B and a program that starts at "!!ARBfp1.0".
// Without the word "end", or a '!' after it, there is no result.
std::optional<ParsedTemplate> ParseTemplate(std::string_view text) {
  ParsedTemplate parsed;
  size_t at = 0;
  for (;;) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string_view token = text.substr(at, end - at);
    at = end;
    if (token == "end") break;
    // Names past the limit are dropped, but the scan goes on, because the program is looked for
    // only after "end".
    if (parsed.symbols.size() < kMaxTemplateSymbols) parsed.symbols.push_back(token);
  }
  const size_t bang = text.find('!', at);
  if (bang == text.npos) return std::nullopt;
  parsed.program = text.substr(bang);
  return parsed;
}

// Compares bits, not values, so 0.0 and -0.0 differ; the fourth component does not count.
bool SameWords3(const Vec4& a, const Vec4& b) {
  for (int c = 0; c < 3; ++c)
    if (std::bit_cast<uint32_t>(a[c]) != std::bit_cast<uint32_t>(b[c])) return false;
  return true;
}
bool AllEqual3(const Vec4& a, float value) { return a[0] == value && a[1] == value && a[2] == value; }

}  // namespace

ProgramVariantSet::~ProgramVariantSet() {
  if (builtKinds_ == 0) return;
  // The members are destroyed only after this body, so the references are dropped here, while the
  // section is still held.
  const context::NamespaceSection section(*context_.names);
  for (auto& group : programs_) group.clear();
}

void ProgramVariantSet::build(int kind, std::string_view text) {
  if (kind < 0 || kind >= kVariantKinds || kKindRows[kind].group < 0) return;
  const KindRow& row = kKindRows[kind];
  // Without a template there is nothing to build, now or later.
  if (text.empty() || (builtKinds_ & row.builtBit)) return;
  // Set before parsing: a template that turns out malformed is not tried again.
  builtKinds_ |= row.builtBit;

  const std::optional<ParsedTemplate> parsed = ParseTemplate(text);
  if (!parsed) return;
  const uint32_t baseMask = row.baseMask | (fingerprintOption == 1 ? kFingerprintSymbols : 0);
  auto& programs = programs_[row.group];
  // One slot for each index, so that a selection can address the table directly; skipped and
  // failed variants stay null.
  programs.assign(variantCount, nullptr);

  const context::NamespaceSection section(*context_.names);
  std::string output;
  for (uint32_t index = 0; index < variantCount; ++index) {
    const std::optional<uint32_t> mask = VariantMask(kind, index, baseMask);
    if (!mask) continue;
    output.clear();
    if (!PreprocessProgramTemplate(parsed->program, output, *mask, parsed->symbols)) continue;
    context::ObjectRef<ProgramObject> program = program::CreateInternalProgram(context_, ProgramStage::Fragment);
    if (!program::LoadProgramText(*context_.programs, *program, output).loaded) continue;
    programs[index] = std::move(program);
  }
}

ProgramObject* ProgramVariantSet::variant(int group, uint32_t index) const {
  const auto& programs = programs_[group];
  return index < programs.size() ? programs[index].get() : nullptr;
}

size_t ProgramVariantSet::builtCount(int group) const {
  return std::ranges::count_if(programs_[group], [](const auto& program) { return program != nullptr; });
}

// For kind 0 with both fragment parameters +0.0, bits 0, 1, 2 and 4 are set; with the full variant
// count bit 9 joins them, which makes 0x217 if no other test holds.
uint32_t ProgramVariantSet::computeIndex(int kind) {
  const auto& V = vertexEnvironment;
  const auto& F = fragmentEnvironment;
  uint32_t index = 0;
  const bool offsetAtUnit = V[16][0] == 0.0f && V[16][1] == 1.0f;
  if (kind == 1) {
    // An unknown white texture is 0, which would otherwise match two units with nothing bound.
    if (whiteTexture != 0 && boundTexture[2] == whiteTexture && boundTexture[3] == whiteTexture) index = Bit(6);
    if (F[0][0] == 0.5f * F[1][0] && F[0][1] == 0.5f * F[1][1] && F[0][2] == 0.5f * F[1][2]) index |= Bit(0);
    if (offsetAtUnit) index |= Bit(3);
  } else if (kind == 0) {
    if (SameWords3(F[0], F[1])) index = Bit(0);
    if (AllEqual3(V[16], 0.0f) && AllEqual3(V[17], 1.0f)) index |= Bit(3);
  } else {
    if (kind != 7 && SameWords3(F[0], F[1])) index = Bit(0);
    if (offsetAtUnit) index |= Bit(3);
  }
  if (AllEqual3(F[0], 0.0f)) index |= Bit(1);
  if (AllEqual3(F[1], 0.0f)) index |= Bit(2);
  if (kind != 7) {
    const auto same = [&](int a, int b) { return V[a] == V[b]; };
    // A zero parameter makes its pair of vertex rows irrelevant, so bit 4 needs equal rows only
    // for the parameters that are not zero.
    const bool first = (index & Bit(1)) || (same(10, 12) && same(11, 13));
    const bool second = (index & Bit(2)) || (same(10, 14) && same(11, 15));
    if (first && second) index |= Bit(4);
  }
  if (fingerprintOption > 1 && fingerprintOf(boundTexture[2])) {
    index |= Bit(8);
    const uint32_t first = kind == 7 ? 2 : 0;
    pending = {.set = true, .indices = {first, first + 1}, .texture = boundTexture[2]};
  } else {
    pending.set = false;
  }
  // With all 1024 variants a selection uses the upper half of the table and never swizzles; with
  // 512, bits 0 to 8 stay within the table and bit 9 remains clear.
  if (variantCount == kMaxProgramVariants) index |= Bit(9);
  return index;
}

void ProgramVariantSet::select(int kind, bool condition1, bool condition2) {
  chosen = swizzle = false;
  chosenProgram = nullptr;
  // parametersChanged stays set here, so the next selection that passes both conditions still
  // recomputes.
  if (!condition1 || !condition2) return;
  const int group = VariantGroupOf(kind);
  uint32_t index = cachedIndex_[group];
  if (parametersChanged) {
    parametersChanged = false;
    index = computeIndex(kind);
    if (boundNon2D[0]) {
      unit0Converted = isConverted(boundTexture[0]);
      if (!unit0Converted) index |= kUnconvertedCube;
    }
    cachedIndex_[group] = index;
  }
  if (ProgramObject* program = variant(group, index)) {
    chosenProgram = program;
    swizzle = (index & Bit(9)) == 0;
    chosen = true;
  }
}

void ProgramVariantSet::addConvertedCubeMap() {
  if (!isConverted(activeTexture())) converted_.push_back(activeTexture());
  // Bit 5 of the index depends on this list, so the cached index is out of date.
  parametersChanged = true;
}

void ProgramVariantSet::forgetConvertedCubeMap() {
  if (!boundNon2D[activeUnit]) return;
  std::erase(converted_, activeTexture());
  parametersChanged = true;
}

bool ProgramVariantSet::isConverted(GLuint texture) const { return std::ranges::count(converted_, texture) != 0; }

// The pointer goes into a vector that matchFingerprint changes, so it must not be kept across an
// upload.
const FingerprintRecord* ProgramVariantSet::fingerprintOf(GLuint texture) const {
  const auto found = std::ranges::find(fingerprints_, texture, &FingerprintRecord::texture);
  return found == fingerprints_.end() ? nullptr : &*found;
}

void ProgramVariantSet::matchFingerprint(std::span<const TextureFingerprint> table, GLenum target, GLint level,
                                         GLenum internalFormat, GLsizei width, GLsizei height, bool compressed,
                                         GLenum format, GLenum type, std::span<const uint8_t> image) {
  if (target != GL_TEXTURE_2D || level != 0) return;
  // Whatever the texture was, its level 0 is new now; either change is a change of the variant to choose.
  if (std::erase_if(fingerprints_, [&](const FingerprintRecord& record) { return record.texture == activeTexture(); }))
    parametersChanged = true;
  // The old record is gone by now, so an unreadable image leaves the texture unrecognised.
  if (image.empty()) return;
  const auto matches = [&](const TextureFingerprint& entry) {
    if (entry.width != static_cast<uint32_t>(width) || entry.height != static_cast<uint32_t>(height) ||
        entry.internalFormat != internalFormat || entry.compressed != compressed)
      return false;
    if (!compressed && (entry.format != format || entry.type != type)) return false;
    // An offset past the end of the image is a mismatch, not a read; the first entry of the table
    // that matches wins.
    return std::ranges::all_of(entry.samples, [&](const SamplePoint& sample) {
      return sample.offset < image.size() && image[sample.offset] == sample.value;
    });
  };
  if (const auto entry = std::ranges::find_if(table, matches); entry != table.end()) {
    fingerprints_.push_back({activeTexture(), entry->constantA, entry->constantB});
    parametersChanged = true;
  }
}

// Must follow the binding of the chosen variant, since local parameters belong to the bound
// program.
void ProgramVariantSet::applyFingerprintConstants() {
  if (!pending.set) return;
  if (const FingerprintRecord* record = fingerprintOf(pending.texture)) {
    program::ProgramStateRecord& programs = *context_.programs;
    program::SetProgramLocalParams(programs, ProgramStage::Fragment, pending.indices[0], 1, record->constantA.data());
    program::SetProgramLocalParams(programs, ProgramStage::Fragment, pending.indices[1], 1, record->constantB.data());
    pending.set = false;
  }
}

}  // namespace vek::behaviour
