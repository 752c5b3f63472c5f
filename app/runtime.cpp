#include "app/runtime.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/json.hpp"
#include "engine/util.hpp"

namespace vessora::app {

// ---------------------------------------------------------------- texts

std::string panic_text(std::uint64_t task, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("task {} panicked with message {}", task, json::debug_quoted(utf8_lossy(e.what())));
    } catch (...) {
        return fmt::format("task {} panicked", task);
    }
}

std::string cancelled_text(std::uint64_t task) { return fmt::format("task {} was cancelled", task); }

// ---------------------------------------------------------------- the main queue

struct MainQueue::State {
    std::mutex mutex;
    std::deque<std::move_only_function<void()>> items;
    int fd = -1;
    GMainContext* context = nullptr;
    GSource* source = nullptr;

    ~State() {
        if (fd >= 0) close(fd);
        if (context) g_main_context_unref(context);
    }

    void wake() {
        const std::uint64_t one = 1;
        while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    // On the main context: everything posted so far, in order, outside the lock.
    void run() {
        std::uint64_t count;
        while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::deque<std::move_only_function<void()>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(items);
        }
        for (auto& fn : now) fn();
    }
};

namespace {

gboolean run_posted(gint, GIOCondition, gpointer data) {
    (*static_cast<std::shared_ptr<MainQueue::State>*>(data))->run();
    return G_SOURCE_CONTINUE;
}

void drop_state(gpointer data) { delete static_cast<std::shared_ptr<MainQueue::State>*>(data); }

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()) {
    state_->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    state_->context = g_main_context_ref_thread_default();
    state_->source = g_unix_fd_source_new(state_->fd, G_IO_IN);
    // The source keeps the state alive while GLib may still call it.
    g_source_set_callback(state_->source, G_SOURCE_FUNC(run_posted),
                          new std::shared_ptr<State>(state_), drop_state);
    g_source_attach(state_->source, state_->context);
}

MainQueue::~MainQueue() {
    g_source_destroy(state_->source);
    g_source_unref(state_->source);
}

void MainQueue::post(std::move_only_function<void()> fn) {
    {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back(std::move(fn));
    }
    state_->wake();
}

GMainContext* MainQueue::context() const { return state_->context; }

std::function<void(std::string_view, std::string)> emit_on_main(std::shared_ptr<MainQueue> main, DeliverEvent deliver) {
    auto shared = std::make_shared<const DeliverEvent>(std::move(deliver));
    return [main = std::move(main), shared](std::string_view event, std::string payload_json) {
        main->post([shared, event = std::string(event), payload = std::move(payload_json)] { (*shared)(event, payload); });
    };
}

// ---------------------------------------------------------------- replies

Reply::Reply(Respond respond, std::uint64_t task, std::shared_ptr<MainQueue> main)
    : respond_(std::move(respond)), task_(task), main_(std::move(main)) {}

Reply::Reply(Reply&& other) noexcept
    : respond_(std::exchange(other.respond_, nullptr)), task_(other.task_), main_(std::move(other.main_)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        release();
        respond_ = std::exchange(other.respond_, nullptr);
        task_ = other.task_;
        main_ = std::move(other.main_);
    }
    return *this;
}

Reply::~Reply() { release(); }

void Reply::release() noexcept {
    if (!respond_) return;
    try {
        answer(std::unexpected(cancelled_text(task_)));
    } catch (...) {
        // Out of memory even for the sentence: the respond function's own
        // owner answers a call it drops.
        respond_ = nullptr;
    }
}

void Reply::answer(Answer a) {
    if (!respond_) return;
    Respond respond = std::exchange(respond_, nullptr);
    if (main_) {
        main_->post([respond = std::move(respond), a = std::move(a)]() mutable { respond(std::move(a)); });
    } else {
        respond(std::move(a));
    }
}

// ---------------------------------------------------------------- pools

// Threads taking work from one queue; a thread is started when work waits
// and every thread is busy, up to the limit.
class TaskRuntime::Pool {
public:
    explicit Pool(unsigned limit) : limit_(std::max(1u, limit)) {}

    ~Pool() {
        std::deque<std::move_only_function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        ready_.notify_all();
        // Off the lock, and before waiting for the work that runs: what was
        // still queued answers as cancelled at once.
        dropped.clear();
        for (auto& t : threads_) t.join();
    }

    // False when the pool is stopping; the work is then dropped.
    bool submit(std::move_only_function<void()> work) {
        std::unique_lock lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(work));
        if (idle_ < queue_.size() && threads_.size() < limit_) threads_.emplace_back([this] { serve(); });
        lock.unlock();
        ready_.notify_one();
        return true;
    }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // Each piece of work answers its own failures; nothing escapes.
            work();
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::move_only_function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    unsigned limit_;
    bool stopping_ = false;
};

namespace {

// The work's outcome, or the runtime's text for its panic.
template <class F>
auto guarded(std::uint64_t task, F& work) -> std::variant<decltype(work()), std::string> {
    try {
        return std::variant<decltype(work()), std::string>(std::in_place_index<0>, work());
    } catch (...) {
        return std::variant<decltype(work()), std::string>(std::in_place_index<1>,
                                                           panic_text(task, std::current_exception()));
    }
}

// The program's resident size in bytes (0 where it cannot be read).
std::size_t resident_bytes() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    ssize_t n;
    while ((n = read(fd, text, sizeof text)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n <= 0) return 0;
    // The second number counts resident pages.
    const char* begin = text;
    const char* end = begin + n;
    const char* p = std::find(begin, end, ' ');
    std::size_t pages = 0;
    if (p == end || std::from_chars(p + 1, end, pages).ec != std::errc{}) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? pages * static_cast<std::size_t>(page) : 0;
}

void answer_job(Reply& reply, Job& job) {
    auto outcome = guarded(reply.task(), job);
    job = nullptr;  // what the job owned goes before the answer
    if (auto* a = std::get_if<Answer>(&outcome)) reply.answer(std::move(*a));
    else reply.answer(std::unexpected(std::move(std::get<std::string>(outcome))));
}

}  // namespace

TaskRuntime::TaskRuntime(Sizes sizes) : main_(std::make_shared<MainQueue>()) {
    // The allocator's thresholds, fixed: left to themselves they grow with
    // the largest block freed, up to 32 MB, and then the large blocks of a
    // stress map or a fix search stay in the workers' arenas, where giving
    // memory back cannot reach them. A megabyte or more is mapped and
    // unmapped on its own.
    static const bool thresholds = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
        return true;
    }();
    (void)thresholds;
    const auto workers = [](unsigned asked) { return asked != 0 ? asked : std::max(4u, std::thread::hardware_concurrency()); };
    blocking_ = std::make_unique<Pool>(workers(sizes.blocking_workers));
    listing_ = std::make_unique<Pool>(workers(sizes.listing_workers));
    tasks_ = std::make_unique<Pool>(sizes.task_threads);
}

TaskRuntime::~TaskRuntime() = default;

std::uint64_t TaskRuntime::next_task_number() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

Reply TaskRuntime::reply_on_main(Respond respond, std::uint64_t task) { return Reply(std::move(respond), task, main_); }

void TaskRuntime::spawn(Reply reply, std::move_only_function<TaskStep()> task) {
    at_work_.fetch_add(1);
    tasks_->submit([this, reply = std::move(reply), task = std::move(task)]() mutable {
        auto outcome = guarded(reply.task(), task);
        task = nullptr;
        if (auto* panic = std::get_if<std::string>(&outcome)) {
            reply.answer(std::unexpected(std::move(*panic)));
            ended();
            return;
        }
        auto& step = std::get<TaskStep>(outcome);
        if (auto* a = std::get_if<Answer>(&step)) {
            reply.answer(std::move(*a));
            ended();
            return;
        }
        auto* listing = std::get_if<ListingJob>(&step);
        Pool& pool = listing ? *listing_ : *blocking_;
        pool.submit([this, reply = std::move(reply),
                     job = listing ? std::move(listing->job) : std::move(std::get<Job>(step))]() mutable {
            answer_job(reply, job);
            ended();
        });
    });
}

void TaskRuntime::ended() {
    if (at_work_.fetch_sub(1) != 1) return;
    // Freed blocks stay with the arena of the thread that used them: after
    // many jobs at once, or one large one, hundreds of megabytes the program
    // no longer uses. Once nothing is at work (the answer is on its way) and
    // the program has grown well past what it kept after the last give-back,
    // they go back. Small jobs, one per edit, reuse what they find and leave
    // the allocator alone.
    constexpr std::size_t grown = std::size_t{24} << 20;
    const std::size_t now = resident_bytes();
    const std::size_t kept = kept_.load();
    if (now <= kept) {
        kept_.store(now);
    } else if (now - kept > grown) {
        malloc_trim(0);
        kept_.store(resident_bytes());
    }
}

void TaskRuntime::post_to_main(std::move_only_function<void()> fn) { main_->post(std::move(fn)); }

}  // namespace vessora::app
