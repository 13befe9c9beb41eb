// The ordered scheduler: items 0..n-1 prepared side by side on a few threads,
// the costliest first, as many at once as their memory needs fit a budget, and
// delivered one by one on the calling thread in index order. It knows nothing
// of what the items are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Which item may start next. The costliest start first (equal costs in index
// order), so that no long item is left to run alone at the end. An item prepared
// ahead of its turn waits, holding the bytes its preparation reported; while the
// waiting items hold the budget or more, only the item whose turn it is may
// start, so the run always moves on, even with a budget of 0. Not thread-safe:
// the pool calls it under its lock.
class TStartOrder {
public:
    TStartOrder(const std::vector<uint64_t>& Cost, int64_t Budget);

    size_t Count() const { return started_.size(); }
    // The item to start now, or Count() when none may start.
    size_t Next();
    // The item whose turn it is to be delivered, or Count() when all were.
    size_t Turn() const { return turn_; }
    void Start(size_t k);
    // Item k is prepared and holds Bytes until it is delivered.
    void Prepared(size_t k, int64_t Bytes);
    // Item k, the one whose turn it was, is delivered; the next one's turn begins.
    void Delivered(size_t k);

    bool Started(size_t k) const { return started_[k] != 0; }
    bool AllStarted() const { return startedCount_ == started_.size(); }
    // What the items prepared ahead of their turn hold.
    int64_t Held() const { return held_; }

private:
    std::vector<size_t> order_;  // item numbers, in the order they start
    std::vector<int64_t> bytes_;
    std::vector<char> started_;
    size_t cursor_ = 0;  // where in order_ to look for the next item
    size_t startedCount_ = 0;
    size_t turn_ = 0;  // the next item to deliver
    int64_t held_ = 0;
    int64_t budget_;
};

// What Prepare gives for an item that a stop request cut short: it is not
// delivered, and neither is any item after it.
constexpr int64_t DroppedByStop = -1;

struct TOrderedWork {
    size_t Count = 0;
    // Worker threads, at most one per item; 1 or less: each item is prepared and
    // delivered in turn on the calling thread.
    size_t Threads = 1;
    std::vector<uint64_t> Cost;  // per item; empty: all alike
    int64_t ByteBudget = 0;
    // On a worker thread: prepares item k and gives the bytes it holds until it
    // is delivered, or DroppedByStop.
    std::function<int64_t(size_t k)> Prepare;
    // Side by side, with a memory budget: the memory item k takes while it is
    // prepared, asked once, on a worker, before the item starts (an error counts
    // as 0). An item starts only when its need fits beside what the items being
    // prepared need and what the items prepared ahead of their turn hold; the
    // next one in start order waits for room, and none passes it. When nothing
    // is being prepared, the item whose turn it is starts whatever it needs, so
    // the run always moves on (going over the budget by no more than what the
    // waiting items hold). Empty: no memory rule.
    std::function<uint64_t(size_t k)> MemoryNeed;
    uint64_t MemoryBudget = 0;
    // On the calling thread, in index order.
    std::function<void(size_t k)> Deliver;
    // Asked before each item starts; true ends the run early.
    std::function<bool()> StopRequested;
};

// Runs the work. True when every item was delivered. After a stop, the items
// before the first one not started (or dropped by the stop) are delivered, as a
// run of one item at a time stopped there would; items started after that one are
// dropped undelivered, and the result is false. An error raised by Prepare stops the starting of
// items and is raised here once the items before the first unfinished one are delivered; one raised
// by Deliver is raised at once. Every worker has ended when this returns or raises.
bool RunOrdered(const TOrderedWork& Work);
