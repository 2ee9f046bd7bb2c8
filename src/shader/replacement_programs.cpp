/*
 * Keeps program texts with their replacements in an order where the first match is the one that
 * wins. Stored and looked-up texts are reduced alike, so plain string equality decides.
 */
#include "shader/replacement_programs.h"

#include <algorithm>

namespace vek::shader {
namespace {

std::string Normalized(std::string_view text) {
  std::string kept;
  bool inComment = false;
  for (char c : text) {
    const bool endsLine = c == '\n' || c == '\r';
    // A comment runs from # to the line's end, so "MOV a, b; # x" becomes "MOVa,b;".
    inComment = c == '#' || (inComment && !endsLine);
    if (!inComment && !endsLine && c != ' ' && c != '\t') kept += c;
  }
  return kept;
}

}  // namespace

uint32_t ReplacementPrograms::add(std::string_view matched, std::string replacement, bool hasPriority) {
  const ProgramType type =
      matched.find("!!ARBfp1.0") == matched.npos ? ProgramType::ArbVertex : ProgramType::ArbFragment;
  const std::lock_guard guard(lock_);
  // Entries with priority form the front of the list: a new one goes behind the last of them, one
  // without goes to the very end.
  const auto place = std::partition_point(entries_.begin(), entries_.end(),
                                          [&](const Entry& entry) { return entry.hasPriority || !hasPriority; });
  return entries_.insert(place, {++lastId_, hasPriority, type, Normalized(matched), std::move(replacement)})->id;
}

void ReplacementPrograms::remove(uint32_t id) {
  const std::lock_guard guard(lock_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
}

std::optional<std::string> ReplacementPrograms::find(ProgramType type, std::string_view text) const {
  const std::lock_guard guard(lock_);
  if (entries_.empty()) return std::nullopt;
  const std::string normalized = Normalized(text);
  for (const Entry& entry : entries_) {
    // Returns a copy, which stays valid if the entry is removed once the lock is released.
    if (entry.type == type && entry.matched == normalized) return entry.replacement;
  }
  return std::nullopt;
}

}  // namespace vek::shader
