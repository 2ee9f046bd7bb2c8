#include "swrast/shared_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace vek::swrast {
namespace {

constexpr int kPieces = 4000;

/// Takes pieces from a shared count, as the renderer's callers do, and marks each index and each piece that it did.
struct Shared {
  explicit Shared(unsigned threads) : indices(threads), pieces(kPieces) {}

  void run(unsigned threads) {
    ShareAmongThreads(threads, [&](unsigned index) {
      ++indices.at(index);
      for (int piece; (piece = next.fetch_add(1)) < kPieces;) ++pieces[piece];
    });
  }
  /// Every piece once, every index at most once, and the calling thread's index always.
  void expectDoneOnce() const {
    for (int piece = 0; piece < kPieces; ++piece) ASSERT_EQ(pieces[piece].load(), 1) << "piece " << piece;
    EXPECT_EQ(indices[0].load(), 1);
    for (const std::atomic<int>& index : indices) EXPECT_LE(index.load(), 1);
  }

  std::vector<std::atomic<int>> indices, pieces;
  std::atomic<int> next = 0;
};

// Calls one after another reuse the waiting threads; calls from several threads at once, and a call made from inside
// another, find them taken and start their own. Each must still do all of its pieces, and nothing of another's.
TEST(ShareAmongThreads, DoesEveryPieceOnceWhoeverCalls) {
  for (const unsigned threads : {1u, 2u, 7u, 7u, 3u}) {
    Shared shared(threads);
    shared.run(threads);
    shared.expectDoneOnce();
  }

  constexpr unsigned kThreads = 5;
  std::deque<Shared> callers;
  for (int i = 0; i < 6; ++i) callers.emplace_back(kThreads);
  {
    std::vector<std::jthread> applications;
    for (Shared& caller : callers) applications.emplace_back([&caller] { caller.run(kThreads); });
  }
  for (const Shared& caller : callers) caller.expectDoneOnce();

  Shared outer(kThreads), inner(kThreads);
  ShareAmongThreads(kThreads, [&](unsigned index) {
    ++outer.indices.at(index);
    if (index == 0) inner.run(kThreads);
    for (int piece; (piece = outer.next.fetch_add(1)) < kPieces;) ++outer.pieces[piece];
  });
  outer.expectDoneOnce();
  inner.expectDoneOnce();
}

}  // namespace
}  // namespace vek::swrast
