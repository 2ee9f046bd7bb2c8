/*
 * Keeps submitted word streams in one list in fence order, and runs them in passes that go on past
 * a stream that waits. Each stream goes in through an enqueue call, is advanced by `runEachOnce`
 * or by a `Claim` on another thread, is marked by `end`, and leaves the list in `forgetPassed`
 * once no unended stream is ahead of it. `unended_` points into that list and has to change
 * together with it. Whether a stream may run apart, and whether a fence has passed early, both
 * rest on `Meet` comparing the byte ranges of two streams.
 */
#include "kernel/scheduler.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace vek::kernel {

// Only a graphics stream advances `lastFence_`. With it at 4, a copy stream gets 5 and leaves it
// at 4, so the next graphics stream gets 5 as well.
uint64_t Scheduler::enqueue(gpu::CommandProcessor& processor, gpu::Engine engine, std::span<const uint32_t> words,
                            std::optional<std::vector<ByteRange>> touches, Words held,
                            std::optional<gpu::WriteClip> clip) {
  const uint64_t fence = engine == gpu::Engine::Graphics ? ++lastFence_ : lastFence_ + 1;
  if (touches) Normalize(*touches);
  // `unended_` and claims hold on to the stream itself, which works because list elements stay
  // where they are while others come and go.
  Stream& stream = streams_.emplace_back(Stream{.processor = &processor,
                                                .fence = fence,
                                                .words = words,
                                                .heard = toldProcessor_,
                                                .touches = std::move(touches),
                                                .clip = clip});
  if (held == Words::Copied) keep(stream);
  unended_.push_back(&stream);
  return fence;
}

void Scheduler::keep(Stream& stream) {
  stream.kept.assign(stream.words.begin(), stream.words.end());
  stream.words = stream.kept;
}

void Scheduler::keepBorrowed() {
  // A claimed stream is skipped because another thread may be reading its words. One whose words
  // already point at `kept` has its copy.
  for (Stream* stream : unended_)
    if (!stream->claimed && stream->words.data() != stream->kept.data()) keep(*stream);
}

// Merges in place: `merged` counts the finished ranges and never overtakes the one being read. A
// merged range counts as written if either part was, so a read of [0, 4) and a write of [4, 8)
// become a written [0, 8). That can only make streams wait more, not less.
void Scheduler::Normalize(std::vector<ByteRange>& ranges) {
  std::erase_if(ranges, [](const ByteRange& range) { return range.first >= range.end; });
  std::ranges::sort(ranges, std::less{}, &ByteRange::first);
  size_t merged = 0;
  for (const ByteRange& range : ranges) {
    if (merged != 0 && range.first <= ranges[merged - 1].end) {
      ranges[merged - 1].end = std::max(ranges[merged - 1].end, range.end);
      ranges[merged - 1].written = ranges[merged - 1].written || range.written;
      // What the two hold of their bytes together is no one rectangle.
      ranges[merged - 1].clipped = false;
    } else {
      ranges[merged++] = range;
    }
  }
  ranges.resize(merged);
}

std::optional<Scheduler::Claim> Scheduler::claimLast() {
  if (streams_.empty() || streams_.back().ended || !streams_.back().touches) return std::nullopt;
  Stream& last = streams_.back();
  bool followsUnended = false;
  // A clash rules the claim out. Bytes that both only read allow it, but the stream still follows
  // the earlier one, which holds its fence back.
  for (const Stream* earlier : unended_) {
    if (earlier == &last) continue;
    if (clashes(last, *earlier)) return std::nullopt;
    followsUnended = followsUnended || follows(last, *earlier);
  }
  last.claimed = true;
  Claim claim(std::prev(streams_.end()));
  claim.inOrder_ = !followsUnended;
  // Every stream that it follows has ended, and so has every one that those follow, unless one of them ran ahead of
  // a stream that waited: only then does its fence need the whole walk.
  claim.passesOnEnd_ = (!followsUnended && endedAhead_ == 0) || passes(last.fence, last.processor, &last);
  return claim;
}

bool Scheduler::Meet(const Stream& later, const Stream& earlier, bool evenWhereBothRead) {
  if (later.processor == earlier.processor || !later.touches || !earlier.touches) return true;
  // Both lists are sorted and apart, so the range that ends first can meet nothing further in the other list.
  auto one = later.touches->begin(), other = earlier.touches->begin();
  while (one != later.touches->end() && other != earlier.touches->end()) {
    // Ends are exclusive, so ranges that merely touch share nothing. Overlapping ranges still
    // count as apart when their clip rectangles are.
    if (one->first < other->end && other->first < one->end && (evenWhereBothRead || one->written || other->written) &&
        !RectanglesApart(later, *one, earlier, *other))
      return true;
    one->end < other->end ? ++one : ++other;
  }
  return false;
}

bool Scheduler::RectanglesApart(const Stream& later, const ByteRange& one, const Stream& earlier,
                                const ByteRange& other) {
  if (!one.clipped || !other.clipped || !later.clip || !earlier.clip) return false;
  const gpu::WriteClip &a = *later.clip, &b = *earlier.clip;
  // Only with the same base and pitch do the two rectangles use the same coordinates. Right and
  // bottom are exclusive: columns 0 to 64 and 64 to 128 are apart, although the byte ranges of
  // their rows overlap.
  if (a.base != b.base || a.pitch != b.pitch) return false;
  return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

bool Scheduler::hasPassed(uint64_t fence, const gpu::CommandProcessor* asker) const {
  return passes(fence, asker, nullptr);
}

// Say the asker's stream has fence 3 and shares bytes with fence 1 but not with fence 2 of another
// processor. Once 1 and 3 have ended, 3 passes for the asker while 2 still waits; for anyone else
// it does not.
bool Scheduler::passes(uint64_t fence, const gpu::CommandProcessor* asker, const Stream* ending) const {
  if (fence <= passedFence()) return true;
  if (asker == nullptr || !handedTo(fence, *asker)) return false;
  // From the fence back: a stream counts when it is the asker's, or when a stream that counts follows it.
  std::vector<const Stream*> counted;
  for (auto stream = streams_.rbegin(); stream != streams_.rend(); ++stream) {
    if (stream->fence > fence) continue;
    if (stream->processor != asker &&
        std::ranges::none_of(counted, [&](const Stream* later) { return follows(*later, *stream); }))
      continue;
    if (!stream->ended && &*stream != ending) return false;
    counted.push_back(&*stream);
  }
  return true;
}

bool Scheduler::handedTo(uint64_t fence, const gpu::CommandProcessor& processor) const {
  // The latest fences are the ones asked after most.
  for (auto stream = streams_.rbegin(); stream != streams_.rend() && stream->fence >= fence; ++stream)
    if (stream->fence == fence && stream->processor == &processor) return true;
  return false;
}

// Leaves its results in the claim and the stream's `position` untouched; `finish` carries them
// over into the scheduler's shared state.
bool Scheduler::Claim::run() {
  const auto start = std::chrono::steady_clock::now();
  reached_ = stream_->processor->run(stream_->words, stream_->position, stream_->clip ? &*stream_->clip : nullptr);
  took_ = std::chrono::steady_clock::now() - start;
  return reached_ >= stream_->words.size();
}

bool Scheduler::finish(const Claim& claim) {
  executionTime_ += claim.took_;
  claim.stream_->claimed = false;
  if (claim.reached_ >= claim.stream_->words.size()) {
    end(*claim.stream_, claim.inOrder_);
    forgetPassed();
    return true;
  }
  claim.stream_->position = claim.reached_;
  return false;
}

// The last stream may be a copy stream whose fence is one above `lastFence_`, hence the larger of
// the two. No `touches` are given, so this stream counts as addressing anything, and no later one
// can be claimed until it ends.
uint64_t Scheduler::enqueueBeside(gpu::CommandProcessor& processor, std::span<const uint32_t> words) {
  const uint64_t fence = streams_.empty() ? lastFence_ : std::max(lastFence_, streams_.back().fence);
  Stream& stream =
      streams_.emplace_back(Stream{.processor = &processor, .fence = fence, .words = words, .heard = toldProcessor_});
  keep(stream);
  unended_.push_back(&stream);
  return fence;
}

void Scheduler::run() {
  // Another pass is needed as long as one makes progress, since a stream late in the list may
  // release one that waited earlier in it.
  while (runEachOnce()) {
  }
}

void Scheduler::runThrough(uint64_t fence, const gpu::CommandProcessor* asker) {
  for (run(); !hasPassed(fence, asker); run()) {
    const auto stuck = earliestHolding(fence, asker);
    // Nothing is left to drop, yet the fence has not passed, as for one not yet reached: with
    // `lastFence_` at 4 and no streams, asking for 5 would otherwise loop forever.
    if (stuck == streams_.end()) return;
    dropStuck(stuck);
  }
}

std::list<Scheduler::Stream>::iterator Scheduler::earliestHolding(uint64_t fence, const gpu::CommandProcessor* asker) {
  if (asker == nullptr || !handedTo(fence, *asker)) {
    // Every stream up to the fence counts; those before the first that has not ended are gone.
    return !streams_.empty() && streams_.front().fence <= fence ? streams_.begin() : streams_.end();
  }
  // The same walk as `hasPassed`, carried on past the streams that have not ended, since those they follow count too.
  std::vector<const Stream*> counted;
  auto earliest = streams_.end();
  for (auto stream = streams_.end(); stream != streams_.begin();) {
    --stream;
    if (stream->fence > fence) continue;
    if (stream->processor != asker &&
        std::ranges::none_of(counted, [&](const Stream* later) { return follows(*later, *stream); }))
      continue;
    // The walk goes backwards, so the last assignment is the earliest stream. Earlier streams of
    // the same processor count too, so it is not one held up behind another of its own.
    if (!stream->ended) earliest = stream;
    counted.push_back(&*stream);
  }
  return earliest;
}

// Drops one stream at a time and runs again, because those queued behind it may now finish by
// themselves.
void Scheduler::drain(const gpu::CommandProcessor& processor) {
  for (;;) {
    run();
    const auto stuck = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& stream) {
      return !stream.ended && stream.processor == &processor;
    });
    if (stuck == streams_.end()) return;
    dropStuck(stuck);
  }
}

bool Scheduler::runEachOnce() {
  bool advanced = false;
  std::vector<const gpu::CommandProcessor*> waiting;
  for (Stream& stream : streams_) {
    // A processor in `waiting` has stopped in this pass, and its later streams must not overtake
    // the one that waits.
    if (stream.ended || std::find(waiting.begin(), waiting.end(), stream.processor) != waiting.end()) continue;
    if (link_) link_->beginStream(stream.fence, stream.heard);
    const auto start = std::chrono::steady_clock::now();
    const size_t reached = stream.processor->run(stream.words, stream.position, stream.clip ? &*stream.clip : nullptr);
    executionTime_ += std::chrono::steady_clock::now() - start;
    // Progress means that the position moved; a stream that stops at the same word again adds
    // none.
    advanced |= reached != std::exchange(stream.position, reached);
    if (reached >= stream.words.size()) {
      end(stream);
    } else {
      waiting.push_back(stream.processor);
    }
  }
  // Only after the loop, since this removes elements from the list being walked.
  forgetPassed();
  return advanced && !unended_.empty();
}

void Scheduler::dropStuck(std::list<Stream>::iterator stream) {
  // Recorded before `end`, which clears the words. The callers pass a stream that has just run and
  // stopped short, so `position` is within them.
  faults_.record("the wait at word %zu (packet 0x%08X) can never end", stream->position,
                 stream->words[stream->position]);
  end(*stream);
  forgetPassed();
}

void Scheduler::end(Stream& stream, bool inOrder) {
  const auto at = std::ranges::find(unended_, &stream);
  // Has to be worked out while the stream is still in `unended_`, as only those ahead of it there
  // can be ones it overtook.
  stream.endedAhead =
      !inOrder && std::any_of(unended_.begin(), at, [&](const Stream* earlier) { return follows(stream, *earlier); });
  endedAhead_ += stream.endedAhead;
  unended_.erase(at);
  stream.ended = true;
  stream.words = {};
  // Swapping with an empty vector frees the memory at once, where `clear` would keep its capacity.
  // `touches` stays, as later fence checks still compare against it.
  std::vector<uint32_t>().swap(stream.kept);
}

// Lets go from the front only. With 4 ended, 5 waiting and 6 ended, just 4 goes and the passed
// fence is 4; when 5 ends, both go and it becomes `lastFence_`.
void Scheduler::forgetPassed() {
  for (; !streams_.empty() && streams_.front().ended; streams_.pop_front()) endedAhead_ -= streams_.front().endedAhead;
  passedBesideLock_.store(passedFence(), std::memory_order_release);
}

}  // namespace vek::kernel
