#include "kernel/scheduler.h"

#include <algorithm>
#include <utility>

namespace vek::kernel {

uint64_t Scheduler::enqueue(gpu::CommandProcessor& processor, gpu::Engine engine, std::span<const uint32_t> words,
                            std::optional<std::vector<ByteRange>> touches) {
  const uint64_t fence = engine == gpu::Engine::Graphics ? ++lastFence_ : lastFence_ + 1;
  streams_.push_back({.processor = &processor,
                      .fence = fence,
                      .words = {words.begin(), words.end()},
                      .heard = toldProcessor_,
                      .touches = std::move(touches)});
  return fence;
}

std::optional<Scheduler::Claim> Scheduler::claimLast() {
  if (streams_.empty() || !streams_.back().touches || sharesWithEarlier(streams_.back())) return std::nullopt;
  return Claim(std::prev(streams_.end()));
}

bool Scheduler::sharesWithEarlier(const Stream& last) const {
  const auto overlap = [](const ByteRange& one, const ByteRange& other) {
    return one.first < other.end && other.first < one.end;
  };
  for (const Stream& earlier : streams_) {
    if (&earlier == &last) break;
    if (earlier.processor == last.processor || !earlier.touches) return true;
    for (const ByteRange& range : *earlier.touches)
      if (std::ranges::any_of(*last.touches, [&](const ByteRange& other) { return overlap(range, other); }))
        return true;
  }
  return false;
}

void Scheduler::Claim::run() {
  const auto start = std::chrono::steady_clock::now();
  reached_ = stream_->processor->run(stream_->words, stream_->position);
  took_ = std::chrono::steady_clock::now() - start;
}

bool Scheduler::finish(const Claim& claim) {
  executionTime_ += claim.took_;
  if (claim.reached_ >= claim.stream_->words.size()) {
    streams_.erase(claim.stream_);
    return true;
  }
  claim.stream_->position = claim.reached_;
  return false;
}

uint64_t Scheduler::enqueueBeside(gpu::CommandProcessor& processor, std::span<const uint32_t> words) {
  const uint64_t fence = streams_.empty() ? lastFence_ : std::max(lastFence_, streams_.back().fence);
  streams_.push_back(
      {.processor = &processor, .fence = fence, .words = {words.begin(), words.end()}, .heard = toldProcessor_});
  return fence;
}

void Scheduler::run() {
  while (runEachOnce()) {
  }
}

void Scheduler::runThrough(uint64_t fence) {
  for (run(); !streams_.empty() && streams_.front().fence <= fence; run()) dropStuck(streams_.begin());
}

void Scheduler::drain(const gpu::CommandProcessor& processor) {
  for (;;) {
    run();
    const auto stuck = std::find_if(streams_.begin(), streams_.end(),
                                    [&](const Stream& stream) { return stream.processor == &processor; });
    if (stuck == streams_.end()) return;
    dropStuck(stuck);
  }
}

bool Scheduler::runEachOnce() {
  bool advanced = false;
  std::vector<const gpu::CommandProcessor*> waiting;
  for (auto stream = streams_.begin(); stream != streams_.end();) {
    if (std::find(waiting.begin(), waiting.end(), stream->processor) == waiting.end()) {
      if (link_) link_->beginStream(stream->fence, stream->heard);
      const auto start = std::chrono::steady_clock::now();
      const size_t reached = stream->processor->run(stream->words, stream->position);
      executionTime_ += std::chrono::steady_clock::now() - start;
      advanced |= reached != std::exchange(stream->position, reached);
      if (reached >= stream->words.size()) {
        stream = streams_.erase(stream);
        continue;
      }
      waiting.push_back(stream->processor);
    }
    ++stream;
  }
  return advanced && !streams_.empty();
}

void Scheduler::dropStuck(std::list<Stream>::iterator stream) {
  faults_.record("the wait at word %zu (packet 0x%08X) can never end", stream->position,
                 stream->words[stream->position]);
  streams_.erase(stream);
}

}  // namespace vek::kernel
