#include "capture/stream/command_capture.h"

#include "capture/stream/capture_pool.h"
#include "device/memory/gpu_heap.h"

namespace vek {

CapturedCommandBlock::CapturedCommandBlock() = default;
CapturedCommandBlock::~CapturedCommandBlock() = default;

CommandCapture::CommandCapture() = default;

/// What the context's teardown left: the streams are gone by now, so only the memory is given back.
CommandCapture::~CommandCapture() {
  while (head) {
    CapturedCommandBlock* block = head;
    head = block->next;
    if (block->cpuCopy) CountPoolBytes(-static_cast<ptrdiff_t>(block->size));
    if (block->gpuMemory) CountGpuBytes(-static_cast<ptrdiff_t>(block->gpuMemory->size()));
    delete block;
  }
  delete vertexDataBlock;
}

}  // namespace vek
