// Carries a batch run's reports from the worker thread that runs it to the
// window's thread: every observer call is queued and carried out there, in the
// order it was made, a slice at a time so that the window still paints and takes
// input between slices. The in-place question is asked there too, and the
// worker waits for its answer.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "job/JobObserver.h"

class TRunRelay : public QObject, public TJobObserver {
    Q_OBJECT
public:
    // Target receives the calls on the thread that Context (and this relay) lives on.
    explicit TRunRelay(TJobObserver& Target, QObject* Parent = nullptr);
    ~TRunRelay() override;

    // At most this many calls wait for the window; past it, the worker waits for
    // room. A window that falls behind holds the run back instead of piling up
    // lines, and a stop reaches the run while it is at most this far ahead.
    static constexpr size_t Backlog = 256;

    // On the worker: queue a call to Target.
    void print1(const std::string& line) override;
    void print2(const std::string& line) override;
    void ClearLog() override;
    void SetProgressMax(int32_t n) override;
    void SetProgressPosition(int32_t n) override;
    void SetRunning(bool running) override;
    void ShowFolders(const std::string& source, const std::string& dest,
                     const std::string& logo) override;
    // Asks Target on its thread and waits for the answer; No once abandoned.
    bool ConfirmInPlace() override;
    // On the worker: queue any call, carried out after those queued before it.
    void Post(std::function<void()> Call);

    // On the window's thread, when the window goes while a run is on: calls not
    // carried out yet are dropped, later ones too, a waiting question is
    // answered No and the worker never waits for the window again.
    void Abandon();

    // On the window's thread: carries out every call queued so far, at once.
    void DrainAll();

private:
    void Drain(bool All);

    TJobObserver& target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> calls_;
    bool drainPosted_ = false;
    bool abandoned_ = false;
    bool draining_ = false;
    // The answer to the question in hand: -1 none yet, 0 No, 1 Yes.
    int answer_ = -1;
};
