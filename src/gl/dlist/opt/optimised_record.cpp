/*
 * Creates, measures and frees the records of a list's captured draws, which live in the list's
 * pool and are chained from `list.records`, while draw nodes merely point to them.
 */
#include "gl/dlist/opt/optimised_record.h"

#include <numeric>

#include "device/memory/gpu_heap.h"
#include "gl/dlist/opt/bounding_volume.h"
#include "gl/dlist/opt/record_drawers.h"

namespace vek::gl {

uint64_t OptimisedListRecord::indexCount() const {
  // In the joined forms `counts` holds vertices per draw, not indices, so it is not summed.
  if (form != RecordForm::Separate) return joinedCount;
  return std::accumulate(counts, counts + primitiveCount, uint64_t{0});
}

OptimisedListRecord* CreateOptimisedRecord(DisplayList& list) {
  void* memory = list.heap().pool().allocate(sizeof(OptimisedListRecord));
  if (!memory) return nullptr;
  auto* record = new (memory) OptimisedListRecord;
  // Linked before it is filled, so a record whose filling fails is still freed with the list.
  record->next = std::exchange(list.records, record);
  return record;
}

void FreeOptimisedRecords(device::HwContext* hw, DisplayList& list) {
  BlockPool& pool = list.heap().pool();
  list.optimisedRecord = nullptr;
  while (OptimisedListRecord* record = list.records) {
    list.records = record->next;
    // A pointer to the record's own field is no pool block.
    if (record->counts != &record->joinedCount) pool.free(record->counts);
    if (record->offsets != &record->joinedOffset) pool.free(record->offsets);
    pool.free(record->issuedModes);
    DestroyBoundingVolume(pool, record->volume);
    if (hw) device::RetireGpuBuffer(*hw, std::move(record->prebuiltDrawGpu));
    record->~OptimisedListRecord();
    pool.free(record);
  }
}

void OptimisedDrawNode::execute(DriverContext& context, const std::byte*) const {
  DrawOptimisedRecord(context, *record);
}

}  // namespace vek::gl
