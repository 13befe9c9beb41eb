// The ordered scheduler; see OrderedPool.h.
#include "job/OrderedPool.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

TStartOrder::TStartOrder(const std::vector<uint64_t>& Cost, int64_t Budget)
    : order_(Cost.size()), bytes_(Cost.size(), 0), started_(Cost.size(), 0), budget_(Budget)
{
    for (size_t k = 0; k < order_.size(); ++k) order_[k] = k;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return Cost[a] > Cost[b]; });
}

size_t TStartOrder::Next()
{
    const size_t n = Count();
    if (held_ >= budget_) return turn_ < n && !started_[turn_] ? turn_ : n;
    while (cursor_ < n && started_[order_[cursor_]]) ++cursor_;
    return cursor_ < n ? order_[cursor_] : n;
}

void TStartOrder::Start(size_t k)
{
    started_[k] = 1;
    ++startedCount_;
}

void TStartOrder::Prepared(size_t k, int64_t Bytes)
{
    bytes_[k] = Bytes;
    held_ += Bytes;
}

void TStartOrder::Delivered(size_t k)
{
    held_ -= bytes_[k];
    bytes_[k] = 0;
    turn_ = k + 1;
}

namespace {

bool RunInTurn(const TOrderedWork& Work)
{
    for (size_t k = 0; k < Work.Count; ++k) {
        if (Work.StopRequested && Work.StopRequested()) return false;
        if (Work.Prepare(k) == DroppedByStop) return false;
        Work.Deliver(k);
    }
    return true;
}

// What the workers and the delivering thread share, under Mutex.
struct TShared {
    static constexpr int64_t NotAsked = -1, Asking = -2;
    std::mutex Mutex;
    std::condition_variable Changed;
    TStartOrder Order;
    std::vector<char> Done;  // 1: prepared; 2: dropped by a stop
    bool Halt = false;       // start no more items
    std::exception_ptr Failure;
    // The memory rule: each item's need once asked (NotAsked before, Asking while
    // a worker asks it), and what the items being prepared need.
    std::vector<int64_t> Need;
    uint64_t Preparing = 0;
    size_t PreparingCount = 0;

    TShared(const TOrderedWork& Work)
        : Order(Work.Cost.empty() ? std::vector<uint64_t>(Work.Count) : Work.Cost, Work.ByteBudget),
          Done(Work.Count, 0),
          Need(Work.Count, Work.MemoryNeed ? NotAsked : 0)
    {
    }

    // The item to start or to ask the need of now, or Count() when none: the next
    // one in start order if its need fits (or is not known yet), else the one
    // whose turn it is once nothing is being prepared.
    size_t Candidate(const TOrderedWork& Work)
    {
        const size_t n = Order.Count();
        const size_t k = Order.Next();
        if (k == n || Need[k] == NotAsked) return k;
        if (Need[k] == Asking) return n;  // another worker is asking it
        const uint64_t held = uint64_t(std::max<int64_t>(Order.Held(), 0));
        if (!Work.MemoryNeed || Preparing + held + uint64_t(Need[k]) <= Work.MemoryBudget) return k;
        const size_t turn = Order.Turn();
        if (PreparingCount == 0 && turn < n && !Order.Started(turn) && Need[turn] != Asking)
            return turn;
        return n;
    }
};

// Asks item k's memory need with the lock released; the other workers wait for
// the answer rather than ask again.
void AskNeed(const TOrderedWork& Work, TShared& s, std::unique_lock<std::mutex>& lock, size_t k)
{
    s.Need[k] = TShared::Asking;
    lock.unlock();
    uint64_t need = 0;
    try {
        need = Work.MemoryNeed(k);
    } catch (...) {
    }
    lock.lock();
    s.Need[k] = int64_t(std::min<uint64_t>(need, uint64_t(INT64_MAX)));
    s.Changed.notify_all();
}

void Worker(const TOrderedWork& Work, TShared& s)
{
    const size_t n = Work.Count;
    std::unique_lock<std::mutex> lock(s.Mutex);
    for (;;) {
        size_t k = n;
        s.Changed.wait(lock, [&] {
            if (s.Halt || s.Order.AllStarted()) return true;
            k = s.Candidate(Work);
            return k < n;
        });
        if (s.Halt || s.Order.AllStarted()) return;
        if (Work.StopRequested && Work.StopRequested()) {
            s.Halt = true;
            s.Changed.notify_all();
            return;
        }
        if (s.Need[k] == TShared::NotAsked) {
            AskNeed(Work, s, lock, k);
            continue;
        }
        s.Order.Start(k);
        const auto need = uint64_t(s.Need[k]);
        s.Preparing += need;
        ++s.PreparingCount;
        lock.unlock();
        int64_t bytes = 0;
        std::exception_ptr error;
        try {
            bytes = Work.Prepare(k);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        s.Preparing -= need;
        --s.PreparingCount;
        if (error) {
            if (!s.Failure) s.Failure = error;
            s.Halt = true;
        } else if (bytes == DroppedByStop) {
            s.Done[k] = 2;
            s.Halt = true;
        } else {
            s.Order.Prepared(k, bytes);
            s.Done[k] = 1;
        }
        s.Changed.notify_all();
    }
}

// Stops and joins the workers on every way out, an error of Deliver included.
struct TWorkers {
    TShared& Shared;
    std::vector<std::thread> Threads;
    ~TWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(Shared.Mutex);
            Shared.Halt = true;
        }
        Shared.Changed.notify_all();
        for (std::thread& t : Threads) t.join();
    }
};

}  // namespace

bool RunOrdered(const TOrderedWork& Work)
{
    const size_t n = Work.Count;
    const size_t threads = std::min(Work.Threads, n);
    if (threads <= 1) return RunInTurn(Work);

    TShared s(Work);
    TWorkers workers{s, {}};
    for (size_t i = 0; i < threads; ++i)
        workers.Threads.emplace_back(Worker, std::cref(Work), std::ref(s));

    size_t delivered = 0;
    for (size_t k = 0; k < n; ++k) {
        {
            std::unique_lock<std::mutex> lock(s.Mutex);
            s.Changed.wait(
                lock, [&] { return s.Done[k] || s.Failure || (s.Halt && !s.Order.Started(k)); });
            if (s.Done[k] != 1) break;
        }
        Work.Deliver(k);
        {
            std::lock_guard<std::mutex> lock(s.Mutex);
            s.Order.Delivered(k);
            delivered = k + 1;
        }
        s.Changed.notify_all();
    }
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        failure = s.Failure;
    }
    if (failure) std::rethrow_exception(failure);
    return delivered == n;
}
