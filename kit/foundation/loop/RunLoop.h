// One run loop per thread (made on first use), as on the platform. It runs posted blocks, timers, delayed
// performs and display-link frames in time order, and sleeps until the next is due or work is posted.
// perform() and the timer calls may be used from any thread; running a loop only on its own thread.
//
// On the manual clock (Clock::useManual), the main loop's runFor(seconds) fires everything due within
// those seconds in time order without sleeping, moving the clock to each fire time, while real worker
// threads keep running; runUntil(predicate, timeout) pumps posted work in real time until the predicate
// holds or the real timeout passes (it does not move the manual clock).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kit {

class RunLoop;

// A timer on a run loop. The loop keeps a valid timer alive; invalidate() (from any thread) stops it.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Schedules on the current thread's run loop.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);
    // Schedules on the given loop, first firing at fireDate (Clock::now() seconds).
    static std::shared_ptr<Timer> schedule(RunLoop& loop, double fireDate, double interval, bool repeats,
                                           Block block);

    void invalidate();
    bool isValid() const;
    double interval() const;
    double fireDate() const;
    // Fires now (on the calling thread) without changing the schedule, as the platform's fire does.
    void fire();

    struct State;
    explicit Timer(std::shared_ptr<State> state);
    ~Timer();

private:
    std::shared_ptr<State> m_state;
};

// Frames at 60 per second on the main run loop until invalidated (the platform's display link). The frames
// fall on one 1/60-second grid of the clock, as a display's refresh does. The main loop keeps a running
// display link alive; a paused one is kept only by its owner.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Block = std::function<void(const DisplayLink&)>;
    static std::shared_ptr<DisplayLink> create(Block block);  // added to the main loop at once
    ~DisplayLink();
    void invalidate();
    bool isValid() const;
    void setPaused(bool paused);
    bool isPaused() const;
    double timestamp() const;  // clock time of the current frame; 0 before the first
    double duration() const;   // 1/60

    struct State;
    explicit DisplayLink(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> m_state;
};

class RunLoop {
public:
    static RunLoop& current();
    static RunLoop& main();  // the main thread's loop (kit::markMainThread)

    // Posts a block; safe from any thread; wakes the loop. Blocks run in the order posted, also when a
    // block, or a runUntil predicate, runs the loop again.
    void perform(std::function<void()> block);
    // Posts like perform() a block that the calling thread then waits for (a synchronous hand-over). After
    // running it the loop looks for the next one for a moment before it sleeps, so a thread handing over
    // block after block need not wait for the loop's thread to be woken each time.
    void performAwaited(std::function<void()> block);
    // Posts like perform(), and stays safe to call after this loop has gone with its thread: blocks posted
    // then are dropped. For objects that may outlive the loop they report on. Any thread.
    using Performer = std::function<void(std::function<void()>)>;
    Performer performer() const;
    // Wakes the loop so that a waiting run call looks again at its condition (any thread).
    void wakeUp();

    // Delayed perform with a target, cancellable by target (and selector): the platform's
    // performSelector:withObject:afterDelay: and cancelPreviousPerformRequestsWithTarget:. A null target
    // makes a plain delayed block that no cancel reaches. Any thread.
    void performAfterDelay(double delay, const void* target, std::string selector,
                           std::function<void()> block);
    void cancelPerforms(const void* target);
    void cancelPerforms(const void* target, const std::string& selector);

    // Runs until stop() is called (the application's main loop). It never moves the manual clock.
    void run();
    void stop();  // any thread; ends the innermost run call (or the next one, when none runs)
    // Runs until the clock reaches date or stop(); returns early only through stop(). On the manual clock
    // the main loop moves the clock there as runFor does; other loops wait until someone else does.
    void runUntilDate(double date);
    // One pass: runs what is due, waiting at most until date for something to arrive. True when
    // something ran. On the manual clock the main loop moves the clock to the next due date instead of
    // waiting (never past untilDate).
    bool runOnce(double untilDate);

    // Manual clock, main loop: fires everything due in the next `seconds` in time order, running posted
    // blocks between them (also those posted meanwhile, from blocks or other threads), and leaves the clock
    // at exactly now + seconds; real clock: runs the loop for that long.
    void runFor(double seconds);
    // Runs the loop until predicate() holds (checked after each piece of work and at least every few
    // milliseconds) or `timeout` real seconds pass. True when the predicate held.
    bool runUntil(const std::function<bool()>& predicate, double timeout);

    // Tests: drops every pending block, timer, perform and display link of this loop (the timers and links
    // become invalid; a MainQueue::sync waiting for a dropped block is released).
    void reset();

    bool isMain() const;
    ~RunLoop();

    struct Impl;

private:
    RunLoop();
    explicit RunLoop(bool isMain);
    void assertOwnThread() const;
    std::unique_ptr<Impl> m_impl;
    friend class Timer;
    friend class DisplayLink;
};

}  // namespace kit
