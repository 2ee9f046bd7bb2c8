/* What the host layers count, and the controls with which tests make the kernel misbehave. */
#ifndef VEK_INSPECT_H
#define VEK_INSPECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The value of a counter, summed over all adapters, or 0 for an unknown name:
 *   "draws", "vertices", "primitives", "fragments"   the work of the GPU
 *   "samplesPassed"                                  what occlusion queries count
 *   "packets", "dmaPackets", "packets:0x2D"          packets run: all, the copy engine's, those of one opcode
 *   "blockCopies"                                    draws that copied texels one to a pixel, which the model
 *                                                    moved as blocks of memory
 *   "submissions", "submittedBytes"                  command streams that the kernel accepted
 *   "submittingThreads"                              the threads that submitted them
 *   "submittedDigest"                                a hash of the accepted streams in order: each stream's
 *                                                    bytes hashed (Hash64 of src/base) from the digest before it
 *   "pendingSubmissions"                             streams that have not run to their end
 *   "executionNanoseconds"                           the time that the GPU model took to run them
 *   "gpuWorkers"                                     the threads with which each GPU model draws
 *   "presents", "flips"                              frames copied to the screen as the kernel was told, and
 *                                                    flips of the display; each is the frame of the GPU that drew
 *                                                    the most of it
 *   "faults"                                         what real hardware would not have survived
 *   "pageMapReads"                                   the system's page map read to refresh page-table entries
 *   "liveAllocations", "allocationsMade", "videoBytesInUse", "systemBytesInUse", "liveContexts"
 *   "serviceMemory:0x27"                             memory that the escape service made, by the request's usage word
 *   "serviceMaps:0x80000", "serviceClientMemory"     buffers that it mapped, by mapping flags; client memory it took
 *   "gpu1:draws"                                     the work of one GPU of a board of linked GPUs */
uint64_t vekHostCounter(const char* name);

/* The text of a recorded fault, good until vekClearFaults; NULL past the last one kept. */
const char* vekHostFault(unsigned int index);
void vekClearFaults(void);

/* Takes the place of VEK_ADAPTER: "yolt", "vorn" or "ID:REVISION". Returns 0 for any other text, and once the driver
 * has opened the adapter. */
int vekSelectAdapter(const char* profile);

/* Sets how much memory the adapters have. What is already allocated stays. */
void vekSetMemoryBudget(uint64_t videoBytes, uint64_t systemBytes);

/* Sets what the kernel answers when a driver reads register INDEX (a dword index) of an adapter, such as the pipe
 * and memory configuration of a Vorn chip, which otherwise read 0 and so one pipe. The indexed form answers a read of
 * the data register that follows INDEX_REGISTER once INDEX has been written there. Both return 0 once the driver has
 * opened an adapter; they apply to the adapters opened after them, until vekSelectAdapter. */
int vekSetRegisterAnswer(unsigned int index, unsigned int value);
int vekSetIndexedRegisterAnswer(unsigned int indexRegister, unsigned int index, unsigned int value);

/* The answers with which the kernel can turn a submission away. */
enum {
  VEK_ANSWER_NOT_TAKEN = 0,
  VEK_ANSWER_DRAWABLE_CHANGED = -10,
  VEK_ANSWER_BUFFERS_LOST = -11,
  VEK_ANSWER_MEMORY_MOVED = -12, /* Everything in video memory also gets a new address. */
  VEK_ANSWER_TRY_AGAIN = -17,
  VEK_ANSWER_DRAWABLE_MOVED = -22,
  VEK_ANSWER_RENDER_PATH_CHANGED = -23
};

/* Queues an answer for the next submission that has none queued. */
void vekScriptSubmitAnswer(int answer);

/* Sets how many threads each GPU model draws its pixels with, the thread that runs the stream included, from the next
 * draw on: 0 for one on each core, 1 for that thread alone. Until it is called, VEK_GPU_WORKERS decides. */
void vekSetGpuWorkers(unsigned int count);

/* While this is on, a stream runs only when the driver waits for it, as on a GPU that is far behind. */
void vekDeferExecution(int on);

/* While this is on, the display driver refuses to map page tables, as a system without the mechanism does. */
void vekRefusePageTables(int refuse);

/* While this is on, the driver may not write the runtime's per-thread entries, and hands whole tables over instead. */
void vekRefuseDirectEntries(int refuse);

#ifdef __cplusplus
}
#endif

#endif
