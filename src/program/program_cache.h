#pragma once

#include <cstddef>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "program/program_object.h"

namespace vek::program {

/// A context's generated programs, or its variants of the application's, by the state that they were made for. When
/// it grows past its limit it forgets the half that was used longest ago.
class ProgramCache {
 public:
  static constexpr size_t kLimit = 1000;

  /// `base` is the program that the variant is of, as it is loaded now; null for a generated program.
  template <class Key>
  ProgramObject* find(const Key& key, const ProgramObject* base = nullptr) {
    return findBytes(BytesOf(key), RevisionOf(base));
  }

  /// Files the program under its own base. The key must not be there yet.
  template <class Key>
  void insert(const Key& key, context::ObjectRef<ProgramObject> program) {
    insertBytes(BytesOf(key), std::move(program));
  }

  /// Frees at once what a reload or a deletion has made unreachable.
  void dropVariantsOf(const ProgramObject& base);
  void clear();
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    uint64_t baseRevision;
    context::ObjectRef<ProgramObject> program;
  };
  using Entries = std::list<Entry>;

  struct Name {
    std::string_view key;
    uint64_t baseRevision;
    bool operator==(const Name&) const = default;
  };
  struct NameHash {
    size_t operator()(const Name& name) const { return std::hash<std::string_view>()(name.key) ^ name.baseRevision; }
  };

  template <class Key>
  static std::string_view BytesOf(const Key& key) {
    static_assert(std::has_unique_object_representations_v<Key>, "a key is compared as bytes");
    return {reinterpret_cast<const char*>(&key), sizeof key};
  }
  static uint64_t RevisionOf(const ProgramObject* base) { return base ? base->revision() : 0; }
  static Name NameOf(const Entry& entry) { return {entry.key, entry.baseRevision}; }

  ProgramObject* findBytes(std::string_view key, uint64_t baseRevision);
  void insertBytes(std::string_view key, context::ObjectRef<ProgramObject> program);
  Entries::iterator erase(Entries::iterator entry);

  /// The most recently used first.
  Entries entries_;
  std::unordered_map<Name, Entries::iterator, NameHash> index_;
};

}  // namespace vek::program
