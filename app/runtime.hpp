// The task runtime: a few task threads, a pool of blocking workers, and the
// way back to the main loop.
//
// Every call of the page is answered through one Reply, exactly once: with
// the answer's JSON text or with one sentence. A task runs on a task thread;
// its outcome is its answer, or exactly one blocking job whose outcome is the
// answer. The job runs on a blocking worker, so a long analysis holds neither
// the main loop nor a task thread; a job that lists a folder of the shared
// folder runs on a listing worker, so that no other call waits behind a
// folder that other programs fill. An exception that escapes a task or a job
// (std::bad_alloc too) answers "task {n} panicked with message {text:?}", or
// "task {n} panicked" when it carries no text; a Reply dropped unanswered (a
// task or job still queued when the runtime ends) answers "task {n} was
// cancelled". Nothing is retried; the next call starts afresh.
//
// The way back is GLib's main loop, GLib alone (no GTK), so the window, the
// page test host and the tests share it: the runtime hands answers to the
// main context of the thread that made it, through a queue under a mutex
// woken by an eventfd that a GSource of that context watches. (g_idle_add
// from a worker would do the same through GLib's own locks, which
// ThreadSanitizer cannot see.) Whoever made the runtime runs that context: a
// GMainLoop, or g_main_context_iteration in a test.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/page_call.hpp"

using GMainContext = struct _GMainContext;

namespace vessora::app {

// The answer's JSON text, or one sentence for the user.
using Answer = PageAnswer;
// Carries an answer back to the page; the window's and the host's own.
using Respond = PageRespond;

// "task {n} panicked with message {text:?}" (the text quoted, with backslash
// escapes), or "task {n} panicked" for an exception that carries no text.
std::string panic_text(std::uint64_t task, std::exception_ptr error);
// "task {n} was cancelled".
std::string cancelled_text(std::uint64_t task);

// Functions run on one GLib main context, posted from any thread.
class MainQueue {
public:
    // Watches the main context of the calling thread (its thread-default
    // context, else the global default).
    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Runs `fn` on the main context, after everything posted before it.
    void post(std::move_only_function<void()> fn);
    GMainContext* context() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Sends the page an event from any thread: the event is handed to the main
// context through `main` and given to `deliver` there. Events sent from one
// thread arrive in the order they were sent, and after the answers that
// thread handed over before them.
using DeliverEvent = std::function<void(std::string_view event, std::string_view payload_json)>;
std::function<void(std::string_view event, std::string payload_json)> emit_on_main(std::shared_ptr<MainQueue> main,
                                                                                    DeliverEvent deliver);

// The way one call is answered: once, on the main loop when it has one, at
// once otherwise.
class Reply {
public:
    Reply() = default;
    // `main` null: answers call `respond` on the answering thread.
    Reply(Respond respond, std::uint64_t task, std::shared_ptr<MainQueue> main);
    Reply(Reply&& other) noexcept;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    // The first answer goes to the page; later ones are ignored.
    void answer(Answer a);
    bool answered() const { return !respond_; }
    std::uint64_t task() const { return task_; }

private:
    void release() noexcept;
    Respond respond_;
    std::uint64_t task_ = 0;
    std::shared_ptr<MainQueue> main_;
};

// The one blocking job of a task: everything it needs moved in.
using Job = std::move_only_function<Answer()>;
// A job that lists files of the shared folder.
struct ListingJob {
    Job job;
};
// What a task ends with: its answer, or the job that gives it.
using TaskStep = std::variant<Answer, Job, ListingJob>;

struct RuntimeSizes {
    unsigned task_threads = 2;
    unsigned blocking_workers = 0;  // 0: as many as the machine has cores, at least 4
    unsigned listing_workers = 0;   // likewise
};

class TaskRuntime {
public:
    using Sizes = RuntimeSizes;
    // Answers go to the main context of the calling thread.
    explicit TaskRuntime(Sizes sizes = {});
    // Waits for the running tasks and jobs; queued ones are dropped, which
    // answers them as cancelled.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // A number for a new task, unique in the process, from 1.
    static std::uint64_t next_task_number();

    // A Reply that hands its answer to the main loop.
    Reply reply_on_main(Respond respond, std::uint64_t task);

    // Runs the task on a task thread, and its job, if it ends with one, on a
    // blocking worker (a listing job on a listing worker); the outcome
    // answers `reply`. When the last task or job
    // at work ends and the program has grown by tens of megabytes since,
    // what the allocator keeps free (large jobs leave it in the threads'
    // arenas) goes back to the system.
    void spawn(Reply reply, std::move_only_function<TaskStep()> task);

    // Runs `fn` on the main loop.
    void post_to_main(std::move_only_function<void()> fn);
    const std::shared_ptr<MainQueue>& main_queue() const { return main_; }

    class Pool;

private:
    void ended();

    std::shared_ptr<MainQueue> main_;
    std::atomic<std::size_t> at_work_{0};  // tasks spawned whose answer or job has not ended
    std::atomic<std::size_t> kept_{0};     // resident bytes after the last give-back, or less since
    // Declared before the tasks: they hand them jobs.
    std::unique_ptr<Pool> blocking_;
    std::unique_ptr<Pool> listing_;
    std::unique_ptr<Pool> tasks_;
};

}  // namespace vessora::app
