// The ordered scheduler on its own: which item may start (costliest first, the
// byte budget, the turn), and the pool of threads: index order kept, the budget
// kept, no deadlock at a budget of 0, a stop, an error handed over.
#include "job/OrderedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t NoBudget = std::numeric_limits<int64_t>::max();

// One step of a script against a TStartOrder: what Next gives, or an event.
struct TEvent {
    enum { Next, Start, Prepared, Delivered } What;
    size_t Item;
    int64_t Bytes = 0;
};

TEvent Next(size_t item)
{
    return {TEvent::Next, item};
}
TEvent Start(size_t item)
{
    return {TEvent::Start, item};
}
TEvent Prepared(size_t item, int64_t bytes)
{
    return {TEvent::Prepared, item, bytes};
}
TEvent Delivered(size_t item)
{
    return {TEvent::Delivered, item};
}

std::vector<size_t> Iota(size_t n)
{
    std::vector<size_t> v(n);
    std::iota(v.begin(), v.end(), size_t(0));
    return v;
}

}  // namespace

TEST(StartOrder, CostliestFirstWithinTheBudgetElseOnlyTheTurn)
{
    constexpr size_t None = 5;  // Count(): nothing may start
    struct Case {
        const char* what;
        std::vector<uint64_t> cost;
        int64_t budget;
        std::vector<TEvent> script;
    } cases[] = {
        {"costliest first, equal costs in index order",
         {5, 1, 3, 3, 2},
         NoBudget,
         {Next(0), Start(0), Next(2), Start(2), Next(3), Start(3), Next(4), Start(4), Next(1),
          Start(1), Next(None)}},
        {"past the budget only the turn, which here has started",
         {0, 0, 0, 0, 0},
         25,
         {Next(0), Start(0), Next(1), Start(1), Prepared(1, 10), Next(2), Start(2), Prepared(2, 10),
          Next(3), Start(3), Prepared(3, 10), Next(None), Prepared(0, 10), Next(None), Delivered(0),
          Next(None), Delivered(1), Next(4)}},
        {"past the budget the turn starts even when it is the cheapest",
         {1, 9, 8, 0, 0},
         10,
         {Next(1), Start(1), Prepared(1, 10), Next(0), Start(0), Next(None), Prepared(0, 0),
          Next(None), Delivered(0), Next(None), Delivered(1), Next(2)}},
        {"a budget of 0 is one item at a time in index order",
         {4, 3, 2, 1, 0},
         0,
         {Next(0), Start(0), Next(None), Prepared(0, 0), Delivered(0), Next(1), Start(1),
          Next(None), Prepared(1, 7), Delivered(1), Next(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStartOrder order(c.cost, c.budget);
        ASSERT_EQ(order.Count(), None);
        for (size_t i = 0; i < c.script.size(); ++i) {
            const TEvent& e = c.script[i];
            SCOPED_TRACE("event " + std::to_string(i));
            switch (e.What) {
                case TEvent::Next:
                    ASSERT_EQ(order.Next(), e.Item);
                    break;
                case TEvent::Start:
                    order.Start(e.Item);
                    break;
                case TEvent::Prepared:
                    order.Prepared(e.Item, e.Bytes);
                    break;
                case TEvent::Delivered:
                    order.Delivered(e.Item);
                    break;
            }
        }
    }
}

// Every item is prepared once, off the calling thread, and delivered on it in
// index order, whatever the costs, threads and budget.
TEST(OrderedPool, DeliversInIndexOrderOnTheCallingThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (const size_t threads : {1, 2, 3, 8}) {
        for (const int64_t budget : {int64_t(0), int64_t(1), int64_t(250), NoBudget}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, budget " + std::to_string(budget));
            constexpr size_t n = 40;
            std::vector<std::atomic<int>> prepared(n);
            std::vector<size_t> delivered;
            bool offThread = true, onCaller = true;
            TOrderedWork work;
            work.Count = n;
            work.Threads = threads;
            for (size_t k = 0; k < n; ++k) work.Cost.push_back((k * 7919) % 13);
            work.ByteBudget = budget;
            work.Prepare = [&](size_t k) {
                ++prepared[k];
                if (threads > 1 && std::this_thread::get_id() == caller) offThread = false;
                return int64_t(k % 5) * 20;
            };
            work.Deliver = [&](size_t k) {
                if (std::this_thread::get_id() != caller) onCaller = false;
                EXPECT_EQ(prepared[k].load(), 1) << k;
                delivered.push_back(k);
            };
            EXPECT_TRUE(RunOrdered(work));
            EXPECT_EQ(delivered, Iota(n));
            EXPECT_TRUE(offThread);
            EXPECT_TRUE(onCaller);
        }
    }
}

// Item 0 is held back until three items are prepared ahead of it; each holds 10
// of a budget of 25, so after the third no other item may start until the turn
// has moved past them: exactly items 0 to 3 are prepared when 0 and 1 are
// delivered, and the rest follow.
TEST(OrderedPool, KeepsTheByteBudget)
{
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finishedAhead = 0;
    std::vector<int> startedAtDelivery;
    TOrderedWork work;
    work.Count = 8;
    work.Threads = 2;
    work.ByteBudget = 25;
    work.Prepare = [&](size_t k) {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        if (k == 0)
            changed.wait(lock, [&] { return finishedAhead == 3; });
        else
            ++finishedAhead;
        changed.notify_all();
        return int64_t(10);
    };
    work.Deliver = [&](size_t) {
        std::lock_guard<std::mutex> lock(mutex);
        startedAtDelivery.push_back(started);
    };
    EXPECT_TRUE(RunOrdered(work));
    ASSERT_EQ(startedAtDelivery.size(), 8u);
    EXPECT_EQ(startedAtDelivery[0], 4);
    EXPECT_EQ(startedAtDelivery[1], 4);
    EXPECT_EQ(startedAtDelivery.back(), 8);
}

// Items side by side while their needs fit the memory budget together: the first
// three fit and are prepared at once (item 0 waits for the other two to start);
// the needs in flight never exceed the budget, except for an item that needs
// more than the whole budget, which runs alone; each need is asked once.
TEST(OrderedPool, KeepsTheMemoryBudget)
{
    const std::vector<uint64_t> needs = {30, 40, 20, 60, 250, 10, 90, 50, 50, 5, 100, 35};
    const size_t n = needs.size();
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t inFlight = 0;
    std::vector<int> started(n, 0);
    std::vector<std::string> overBudget;
    std::vector<std::atomic<int>> asked(n);
    TOrderedWork work;
    work.Count = n;
    work.Threads = 4;
    work.ByteBudget = NoBudget;
    work.MemoryBudget = 100;
    work.MemoryNeed = [&](size_t k) {
        ++asked[k];
        return needs[k];
    };
    work.Prepare = [&](size_t k) {
        std::unique_lock<std::mutex> lock(mutex);
        started[k] = 1;
        inFlight += needs[k];
        if (inFlight > 100 && inFlight != needs[k])
            overBudget.push_back(std::to_string(k) + ": " + std::to_string(inFlight));
        changed.notify_all();
        if (k == 0) changed.wait(lock, [&] { return started[1] && started[2]; });
        lock.unlock();
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        lock.lock();
        inFlight -= needs[k];
        return int64_t(0);
    };
    std::vector<size_t> delivered;
    work.Deliver = [&](size_t k) { delivered.push_back(k); };
    EXPECT_TRUE(RunOrdered(work));
    EXPECT_EQ(delivered, Iota(n));
    EXPECT_TRUE(overBudget.empty()) << overBudget.front();
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(asked[k].load(), 1) << k;
}

// A stop asked for while item 3 is prepared: no item starts after it, the items
// before the first one not started are delivered, and the run says it ended
// early.
TEST(OrderedPool, StopDeliversThePicturesStartedBeforeIt)
{
    for (const size_t threads : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        constexpr size_t n = 12;
        std::atomic<bool> stop{false};
        std::vector<std::atomic<int>> prepared(n);
        std::atomic<int> preparedAfterStop{0};
        std::vector<size_t> delivered;
        TOrderedWork work;
        work.Count = n;
        work.Threads = threads;
        work.ByteBudget = NoBudget;
        work.StopRequested = [&] { return stop.load(); };
        work.Prepare = [&](size_t k) {
            if (stop) ++preparedAfterStop;
            ++prepared[k];
            if (k == 3) stop = true;
            return int64_t(0);
        };
        work.Deliver = [&](size_t k) { delivered.push_back(k); };
        EXPECT_FALSE(RunOrdered(work));
        size_t firstNotStarted = 0;
        while (firstNotStarted < n && prepared[firstNotStarted] == 1) ++firstNotStarted;
        ASSERT_LT(firstNotStarted, n);
        EXPECT_GE(firstNotStarted, 4u);
        EXPECT_EQ(delivered, Iota(firstNotStarted));
        // Workers that had taken an item when the stop came finish it; none takes another.
        EXPECT_LE(preparedAfterStop.load(), int(threads) - 1);
    }
}

// An error of Prepare ends the run: it comes out of RunOrdered once the items
// before the first unfinished one are delivered, and no worker is left behind.
// An error of Deliver comes out at once.
TEST(OrderedPool, HandsAnErrorOverToTheCaller)
{
    for (const size_t threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<size_t> delivered;
        TOrderedWork work;
        work.Count = 10;
        work.Threads = threads;
        work.ByteBudget = NoBudget;
        work.Prepare = [&](size_t k) -> int64_t {
            if (k == 5) throw std::runtime_error("five");
            return 0;
        };
        work.Deliver = [&](size_t k) { delivered.push_back(k); };
        try {
            RunOrdered(work);
            ADD_FAILURE() << "expected the error of item 5";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "five");
        }
        EXPECT_LE(delivered.size(), 5u);
        EXPECT_EQ(delivered, Iota(delivered.size()));
        if (threads == 1) {
            EXPECT_EQ(delivered.size(), 5u);
        }

        delivered.clear();
        work.Prepare = [](size_t) { return int64_t(0); };
        work.Deliver = [&](size_t k) {
            if (k == 2) throw std::runtime_error("deliver");
            delivered.push_back(k);
        };
        EXPECT_THROW(RunOrdered(work), std::runtime_error);
        EXPECT_EQ(delivered, Iota(2));
    }
}
