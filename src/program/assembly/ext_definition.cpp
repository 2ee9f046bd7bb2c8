/*
 * Hands out symbol ids for vertex shaders from one counter, which starts above the output ids.
 * Locals and local constants land in the open definition, while variants, invariants and bindings
 * land in the table itself. Because both share the counter, an id is found in one of the two maps
 * at most.
 */
#include "program/assembly/ext_definition.h"

#include "program/program_parameters.h"
#include "program/text_builder.h"

namespace vek::program::vertex_shader {

uint32_t SymbolTable::generate(DataType type, Storage storage, uint32_t count, Definition* open) {
  const bool isLocal = storage == Storage::Local || storage == Storage::LocalConstant;
  if (count == 0 || (isLocal && !open)) return 0;
  // Counted in 64 bits: 0x40000000 matrices are 2^32 rows, which would wrap to 0 in 32 bits and
  // pass the limit.
  const uint64_t rows = uint64_t{count} * (type == DataType::Matrix ? 4 : 1);
  if ((isLocal ? open->locals.size() : nextEnvironmentIndex_) + rows > kVertexShaderValueCount) return 0;

  const uint32_t first = nextId_;
  // On a new table, a variant matrix gets ids 37 to 40 and environment indices 0 to 3.
  for (; nextId_ - first < rows; ++nextId_) {
    if (isLocal) {
      open->locals[nextId_] = {type, storage, Fill(storage == Storage::Local ? "tmp%1" : "con%1", nextId_)};
    } else {
      globals_[nextId_] = {type, storage, Fill("program.env[%1]", nextEnvironmentIndex_), nextEnvironmentIndex_};
      ++nextEnvironmentIndex_;
    }
  }
  return first;
}

uint32_t SymbolTable::bind(uint32_t state, int unit, std::string name) {
  // `nextId_` is only offered here; it advances below if the pair of state and unit is new.
  const auto [binding, isNew] = bindings_.try_emplace({state, unit}, nextId_);
  if (isNew) globals_[nextId_++] = {.name = std::move(name)};
  return binding->second;
}

}  // namespace vek::program::vertex_shader
