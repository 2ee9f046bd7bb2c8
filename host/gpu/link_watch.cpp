/*
 * Finds reads of one GPU that nothing orders after the other's write. Each write stamps its pages
 * with the writer, the number of signals it had sent and the stream's fence; signals, waits and
 * peer transfers move the counts in `sent_` and `heard_`, and a read compares its pages with them.
 * A second record, the flags by page, gathers GPU writes until `takeGpuWrites` collects them. One
 * lock covers all this state.
 */
#include "gpu/link_watch.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "hw/chip/packets.h"

namespace vek::gpu {

void LinkWatch::add(std::span<const std::byte> memory) {
  const std::scoped_lock hold(lock_);
  Memory& watched = memories_[memory.data()];
  // A further mapping of the same memory only raises the count, so the history of its pages
  // survives.
  if (watched.mappings++ != 0) return;
  watched.size = memory.size();
  watched.pages.assign((memory.size() + kPageBytes - 1) / kPageBytes, Page{});
  watched.gpuWrote.assign(watched.pages.size(), true);
  watched.anyGpuWrote = true;
}

void LinkWatch::remove(const std::byte* memory) {
  const std::scoped_lock hold(lock_);
  const auto found = memories_.find(memory);
  if (found == memories_.end() || --found->second.mappings != 0) return;
  // The host may hand the same bytes out again, with signals of their own.
  signals_.erase(signals_.lower_bound(memory), signals_.lower_bound(memory + found->second.size));
  memories_.erase(found);
}

std::span<LinkWatch::Page> LinkWatch::pagesOf(std::span<const std::byte> bytes, bool byGpu) {
  auto found = memories_.upper_bound(bytes.data());
  if (found == memories_.begin() || bytes.empty()) return {};
  --found;
  Memory& memory = found->second;
  const uint64_t offset = static_cast<uint64_t>(bytes.data() - found->first);
  if (offset >= memory.size) return {};
  const uint64_t end = std::min<uint64_t>(offset + bytes.size(), memory.size);
  const size_t first = offset / kPageBytes;
  // The last byte decides the last page: 200 bytes at offset 4000 end at 4200, and 4199 / 4096 + 1
  // - 0 gives 2 pages.
  const size_t count = (end - 1) / kPageBytes + 1 - first;
  if (byGpu) {
    std::fill_n(memory.gpuWrote.begin() + static_cast<ptrdiff_t>(first), count, true);
    memory.anyGpuWrote = true;
  }
  return std::span(memory.pages).subspan(first, count);
}

void LinkWatch::wrote(unsigned gpu, std::span<const std::byte> bytes) {
  const std::scoped_lock hold(lock_);
  std::ranges::fill(pagesOf(bytes, true), Page{static_cast<uint8_t>(gpu), sent_[gpu], streamFence_});
}

void LinkWatch::read(unsigned gpu, GpuAddress address, std::span<const std::byte> bytes, const char* what) {
  const std::scoped_lock hold(lock_);
  for (const Page& page : pagesOf(bytes)) {
    // A signal clears a write only if sent after it: a page written after 3 signals needs signal
    // 4, so having heard 3 is not enough. Failing that, a fence that the processor knew had passed
    // will do.
    if (page.writer == kNoGpu || page.writer == gpu || heard_[gpu][page.writer] > page.signalsBefore ||
        page.fence <= streamHeard_)
      continue;
    faults_.record("GPU %u reads %s at 0x%" PRIx64 ", which GPU %u wrote with no signal or peer transfer since", gpu,
                   what, address, unsigned{page.writer});
    // One fault stands for the whole read, however many of its pages are stale.
    return;
  }
}

void LinkWatch::processorWrote(std::span<const std::byte> bytes) {
  const std::scoped_lock hold(lock_);
  std::ranges::fill(pagesOf(bytes), Page{});
}

void LinkWatch::signalled(unsigned gpu, const std::byte* place) {
  const std::scoped_lock hold(lock_);
  // Numbers begin at 1, so a heard count of 0 means that no signal has arrived.
  signals_[place] = {gpu, ++sent_[gpu]};
}

void LinkWatch::waited(unsigned gpu, const std::byte* place) {
  const std::scoped_lock hold(lock_);
  const auto found = signals_.find(place);
  if (found == signals_.end() || found->second.gpu == gpu) return;
  uint32_t& heard = heard_[gpu][found->second.gpu];
  // Waits can end out of order: after signal 5, a wait that finds signal 3 must not take back what
  // was heard.
  heard = std::max(heard, found->second.number);
}

void LinkWatch::beginStream(uint64_t fence, uint64_t heard) {
  const std::scoped_lock hold(lock_);
  streamFence_ = fence;
  streamHeard_ = heard;
}

void LinkWatch::takeGpuWrites(const std::byte* memory, uint64_t size, std::vector<ByteRun>& runs) {
  runs.clear();
  const std::scoped_lock hold(lock_);
  const auto found = memories_.find(memory);
  if (found == memories_.end()) {
    if (size != 0) runs.push_back({0, size});
    return;
  }
  Memory& watched = found->second;
  // Spares the scan of the flags when no GPU has written since the last call.
  if (!std::exchange(watched.anyGpuWrote, false)) return;
  const uint64_t end = std::min(size, watched.size);
  std::vector<bool>& wrote = watched.gpuWrote;
  for (size_t page = 0; page < wrote.size(); ++page) {
    if (!wrote[page]) continue;
    wrote[page] = false;
    const uint64_t offset = page * kPageBytes;
    if (offset >= end) continue;
    const uint64_t bytes = std::min(kPageBytes, end - offset);
    // Adjacent pages join: writes to pages 0, 1 and 3 give the runs {0, 8192} and {12288, 4096}.
    if (!runs.empty() && runs.back().offset + runs.back().size == offset) {
      runs.back().size += bytes;
    } else {
      runs.push_back({offset, bytes});
    }
  }
}

void LinkWatch::transferred(unsigned source, unsigned destination) {
  if (source >= kGpuCount || destination >= kGpuCount || source == destination) return;
  const std::scoped_lock hold(lock_);
  // Counts as a signal sent and heard at once, so its number exceeds that stamped on any page the
  // source wrote before.
  heard_[destination][source] = ++sent_[source];
}

void NoteTransferMark(LinkWatch* watch, std::span<const uint32_t> nopData) {
  if (watch == nullptr || nopData.size() < 2 || nopData[0] != pm4::kPeerTransferTag) return;
  watch->transferred(pm4::PeerTransferSource(nopData[1]), pm4::PeerTransferDestination(nopData[1]));
}

}  // namespace vek::gpu
