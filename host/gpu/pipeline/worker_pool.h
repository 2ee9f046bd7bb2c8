#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vek::gpu {

/// What a front end keeps for one worker from draw to draw. Draws run one at a time, so the contexts of a GPU share it.
class WorkerState {
 public:
  virtual ~WorkerState() = default;
};

/// Threads that share the pieces of one job with the thread that hands it to them. The threads start with the first
/// job that needs them. A process forked from the one that started them has none of them, and works alone.
class WorkerPool {
 public:
  /// `workers` counts the submitting thread; 0 means one for each core.
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  static unsigned Cores();

  unsigned size() const { return size_; }

  using Piece = std::function<void(unsigned worker, unsigned index)>;

  /// Calls `piece(worker, index)` once for each index below `count` and returns when all have returned. The calling
  /// thread is worker 0; each worker below `size()`, `count` and `most` runs one piece at a time.
  void run(unsigned count, const Piece& piece, unsigned most = ~0u) {
    start(count, piece, most);
    finish();
  }
  /// The first half of `run`: the other workers begin, and the caller may do other work meanwhile. `piece` must
  /// last until `finish`, which has to come before the next job.
  void start(unsigned count, const Piece& piece, unsigned most = ~0u);
  /// The caller takes the pieces that are left, and waits for the others.
  void finish();

  using Home = std::function<unsigned(unsigned index)>;

  /// Counts the jobs of one piece or more started, so that the submitting thread can tell whether the workers did
  /// anything else between two of its jobs.
  uint64_t jobsStarted() const { return jobsStarted_; }

  /// Like `run`, but piece `index` goes first to worker `home(index) % size()`, and only the workers that are home
  /// to a piece are woken. A worker that has run its own pieces takes those of a worker that is late. Jobs that
  /// cut one memory the same way and give its parts the same homes thus read what the same worker wrote last,
  /// while it is still in that worker's cache.
  void runHomed(unsigned count, const Home& home, const Piece& piece);

  /// Worker `worker`'s state of type `T`, made from `arguments` when it has none of that type. Only for the
  /// submitting thread, between jobs.
  template <class T, class... Arguments>
  T& state(unsigned worker, Arguments&&... arguments) {
    if (worker >= states_.size()) states_.resize(worker + 1);
    std::unique_ptr<WorkerState>& state = states_[worker];
    if (dynamic_cast<T*>(state.get()) == nullptr) state = std::make_unique<T>(std::forward<Arguments>(arguments)...);
    return static_cast<T&>(*state);
  }

 private:
  struct Helper {
    std::thread thread;
    std::condition_variable wake;
    bool wanted = false;  ///< Whether it may join the current job; set while the crew is locked.
    unsigned place = 0;   ///< Where a wanted helper stands in `Crew::wanted`, from 1.
    /// Set while the crew is locked, before it waits: one that is not asleep sees a new job without a wake.
    std::atomic<bool> asleep = false;
  };
  /// The pieces of one worker in a job with homes: `order_[next..end)`, on a line of its own as `next_` is.
  struct alignas(64) Queue {
    std::atomic<unsigned> next{0};
    unsigned end = 0;
  };
  /// Whatever the helpers lock or wait on. A forked process neither locks, waits on nor destroys it: its
  /// threads do not exist there, and a lock that one of them held at the fork stays held for good.
  struct Crew {
    std::mutex mutex;
    std::condition_variable finished;
    std::list<Helper> helpers;  ///< Helper n is worker n + 1.
    bool stopping = false;
    // The current job. A helper joins it only while it is open, so the thread that hands it out never waits for
    // one that wakes late.
    uint64_t job = 0;  ///< Counts the jobs handed out.
    /// `job`, for the helpers that look for a new one without the lock; it also moves when the crew stops.
    std::atomic<uint64_t> announced = 0;
    bool open = false;
    unsigned working = 0;  ///< Those that joined and have not finished.
    /// The helpers that the current job wants, in the order of their places. It changes only when a job opens,
    /// which waits for all that joined the one before: one that joined may read it unlocked.
    std::vector<Helper*> wanted;
  };

  bool forked() const;
  void serve(unsigned worker, Helper& self);
  void wakeFrom(unsigned place);
  void takePieces(unsigned worker);
  void takeHomedPieces(unsigned worker);
  /// Opens the job to the helpers below `workers` that `wanted` picks and wakes them.
  template <class Wanted>
  void open(unsigned count, const Piece& piece, unsigned workers, const Wanted& wanted);

  const unsigned size_;
  int owner_ = 0;  ///< The process whose threads these are.
  std::unique_ptr<Crew> crew_ = std::make_unique<Crew>();
  // The current job, set while the crew is locked, or without it in a forked process, which runs its jobs alone.
  const Piece* piece_ = nullptr;
  unsigned count_ = 0;
  bool alone_ = false;  ///< Whether the current job was started in a forked process.
  uint64_t jobsStarted_ = 0;
  bool homed_ = false;               ///< Whether the current job's pieces are taken from `queues_`.
  std::vector<unsigned> order_;      ///< A homed job's pieces, worker by worker.
  std::unique_ptr<Queue[]> queues_;  ///< One for each worker, made with the first homed job.
  /// The next piece to hand out, on a line of its own: each worker takes it at every piece, and where it shared the
  /// line with the job's fields, every take made the others miss on their next read of them.
  alignas(64) std::atomic<unsigned> next_{0};
  std::vector<std::unique_ptr<WorkerState>> states_;
};

}  // namespace vek::gpu
