// A run's reports carried from its worker to the window's thread; see RunRelay.h.
#include "app/RunRelay.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <utility>

namespace {

// How long one slice of queued calls may hold the window's thread before it lets
// painting and input in: well under what a person notices.
constexpr qint64 SliceMilliseconds = 10;

}  // namespace

TRunRelay::TRunRelay(TJobObserver& Target, QObject* Parent) : QObject(Parent), target_(Target) {}

TRunRelay::~TRunRelay()
{
    Abandon();
}

void TRunRelay::Post(std::function<void()> Call)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return abandoned_ || calls_.size() < Backlog; });
    if (abandoned_) return;
    calls_.push_back(std::move(Call));
    if (drainPosted_) return;
    drainPosted_ = true;
    // Queued to this object: carried out by the event loop of the window's thread.
    QMetaObject::invokeMethod(
        this, [this] { Drain(false); }, Qt::QueuedConnection);
}

void TRunRelay::Drain(bool All)
{
    // A call that opens a box runs an event loop of its own, which may come here
    // again; the outer slice goes on once the box is closed.
    if (draining_) return;
    draining_ = true;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty() || abandoned_) {
                drainPosted_ = false;
                break;
            }
            if (!All && slice.elapsed() >= SliceMilliseconds) {
                // The rest in the next turn of the event loop, after what waits there.
                QMetaObject::invokeMethod(
                    this, [this] { Drain(false); }, Qt::QueuedConnection);
                break;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        changed_.notify_all();
        call();
    }
    draining_ = false;
}

void TRunRelay::DrainAll()
{
    Drain(true);
}

void TRunRelay::Abandon()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        calls_.clear();
    }
    changed_.notify_all();
}

void TRunRelay::print1(const std::string& line)
{
    Post([this, line] { target_.print1(line); });
}

void TRunRelay::print2(const std::string& line)
{
    Post([this, line] { target_.print2(line); });
}

void TRunRelay::ClearLog()
{
    Post([this] { target_.ClearLog(); });
}

void TRunRelay::SetProgressMax(int32_t n)
{
    Post([this, n] { target_.SetProgressMax(n); });
}

void TRunRelay::SetProgressPosition(int32_t n)
{
    Post([this, n] { target_.SetProgressPosition(n); });
}

void TRunRelay::SetRunning(bool running)
{
    Post([this, running] { target_.SetRunning(running); });
}

void TRunRelay::ShowFolders(const std::string& source, const std::string& dest,
                            const std::string& logo)
{
    Post([this, source, dest, logo] { target_.ShowFolders(source, dest, logo); });
}

bool TRunRelay::ConfirmInPlace()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = -1;
    }
    Post([this] {
        const bool yes = target_.ConfirmInPlace();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            answer_ = yes ? 1 : 0;
        }
        changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return abandoned_ || answer_ >= 0; });
    return !abandoned_ && answer_ == 1;
}
