#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace platform {

// A sender's own condition for going on waiting, looked at every `interval` while it waits;
// without `holds` only the answer and the stop token end the wait.
struct WaitCondition {
    std::chrono::milliseconds interval{0};
    std::function<bool()> holds;
};

// Carries calls from worker threads to the user-interface thread (the thread that creates
// the bridge). `post` queues a call and returns at once; `send` waits until the UI thread
// has handled the call, but gives up with no answer when its stop token is triggered (the
// machine of the sender closes) or when the bridge goes away before the call ran.
//
// Every call owns its payload (capture by value): a sender that gave up has returned, so
// nothing of its stack may be used once the call runs.
class UiBridge {
public:
    UiBridge();
    ~UiBridge();
    UiBridge(const UiBridge &) = delete;
    UiBridge &operator=(const UiBridge &) = delete;

    // True on the thread that handles the calls.
    bool OnUiThread() const;

    // Queues `call` for the UI thread. Calls still queued when the bridge is destroyed are
    // dropped.
    void Post(std::function<void()> call);

    // The handle through which a call started by `SendAsync` answers, possibly later from
    // the UI thread's event loop. The first answer counts; when every copy is gone without
    // an answer, the sender gets none.
    template <typename R>
    class Reply;

    // Starts `start` on the UI thread, which answers through the Reply it gets, and waits
    // for that answer. On the UI thread itself `start` runs at once and the event loop runs
    // until the answer is there. Returns nothing when `stop` was triggered first, when
    // `waitWhile` stopped holding, or when the call was dropped.
    template <typename R>
    std::optional<R> SendAsync(std::stop_token stop, std::function<void(Reply<R>)> start,
                               WaitCondition waitWhile = {});

    // Runs `call` on the UI thread and returns its result (on the UI thread: inline).
    template <typename R>
    std::optional<R> Send(std::stop_token stop, std::function<R()> call)
    {
        return SendAsync<R>(std::move(stop), [call = std::move(call)](Reply<R> reply) {
            reply(call());
        });
    }

private:
    template <typename R>
    struct State {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<R> answer;
        bool finished = false;
        bool abandoned = false; // the sender stopped waiting

        void finish(std::optional<R> value)
        {
            {
                std::lock_guard lock(mutex);
                if (finished)
                    return;
                finished = true;
                answer = std::move(value);
            }
            ready.notify_all();
        }
    };

    // Lives as long as someone can still answer; the last owner answers "nothing".
    template <typename R>
    struct Pending {
        explicit Pending(std::shared_ptr<State<R>> s) : state(std::move(s)) {}
        ~Pending() { state->finish(std::nullopt); }
        Pending(const Pending &) = delete;
        Pending &operator=(const Pending &) = delete;
        std::shared_ptr<State<R>> state;
    };

    // Runs the event loop of the UI thread until `finished` holds, looking at it at least
    // every `wake` when that is above zero.
    void runEventsUntil(const std::function<bool()> &finished, std::chrono::milliseconds wake);
    // On the UI thread: runs the oldest queued call.
    void runNext();

    // The queued calls, oldest first. They wait here, under a mutex of our own, rather than in
    // Qt's event queue, whose locking ThreadSanitizer cannot see: a call's payload, made on a
    // worker and used on the UI thread, is then handed over in a way it can follow.
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls;
    // Receives one event per queued call; deleting it drops the events still waiting.
    std::unique_ptr<QObject> m_context;
};

template <typename R>
class UiBridge::Reply {
public:
    void operator()(R value) const { m_pending->state->finish(std::move(value)); }
    // True once the sender stopped waiting; a late answer is then ignored.
    bool Abandoned() const
    {
        std::lock_guard lock(m_pending->state->mutex);
        return m_pending->state->abandoned;
    }

private:
    friend class UiBridge;
    explicit Reply(std::shared_ptr<Pending<R>> pending) : m_pending(std::move(pending)) {}
    std::shared_ptr<Pending<R>> m_pending;
};

template <typename R>
std::optional<R> UiBridge::SendAsync(std::stop_token stop, std::function<void(Reply<R>)> start,
                                     WaitCondition waitWhile)
{
    auto state = std::make_shared<State<R>>();
    auto pending = std::make_shared<Pending<R>>(state);

    if (OnUiThread()) {
        start(Reply<R>(std::move(pending)));
        // A stop requested from another thread wakes the waiting event loop.
        std::stop_callback wake(stop, [this] { Post([] {}); });
        auto nextLook = std::chrono::steady_clock::now() + waitWhile.interval;
        runEventsUntil(
            [&] {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->finished || stop.stop_requested())
                        return true;
                }
                if (!waitWhile.holds || std::chrono::steady_clock::now() < nextLook)
                    return false;
                nextLook = std::chrono::steady_clock::now() + waitWhile.interval;
                return !waitWhile.holds();
            },
            waitWhile.holds ? waitWhile.interval : std::chrono::milliseconds(0));
    } else {
        Post([pending = std::move(pending), start = std::move(start)]() mutable {
            {
                std::lock_guard lock(pending->state->mutex);
                if (pending->state->abandoned)
                    return;
            }
            start(Reply<R>(std::move(pending)));
        });
        const auto finished = [&] { return state->finished; };
        std::unique_lock lock(state->mutex);
        if (!waitWhile.holds) {
            state->ready.wait(lock, stop, finished);
        } else {
            while (!state->ready.wait_for(lock, stop, waitWhile.interval, finished) && !stop.stop_requested()) {
                lock.unlock();
                const bool holds = waitWhile.holds();
                lock.lock();
                if (!holds)
                    break;
            }
        }
    }

    std::lock_guard lock(state->mutex);
    if (!state->finished) {
        state->abandoned = true;
        return std::nullopt;
    }
    return state->answer;
}

} // namespace platform
