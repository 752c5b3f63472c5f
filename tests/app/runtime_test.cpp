/*
 * Exercises the runtime that carries commands: which thread runs them, how exceptions become
 * answers, and what happens to calls still waiting when it ends. The probe commands form a table
 * of their own, passed to the backend in place of the real one. Answers from tasks and jobs are
 * delivered through the GLib main loop, so the tests must turn that loop, through wait, call or
 * g_main_context_iteration, before they can see them. Promises hold jobs in place where a test
 * depends on which one is running.
 */
#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "tests/app/backend_fixture.hpp"

namespace vessora {
namespace {

using app::Answer;
using app::Call;
using app::Job;
using testing::TestBackend;

// Quoted, so that the text is itself valid JSON and can be put into a JSON list unchanged.
std::string thread_text(std::thread::id id) { return fmt::format("\"{}\"", std::hash<std::thread::id>{}(id)); }

// Probes: each answers the thread it ran on, or throws what its arguments ask.
Answer where(const Call&) { return thread_text(std::this_thread::get_id()); }

// Runs in two parts on purpose: this body is the task, and the Job it returns is run afterwards.
// The exceptions are thrown in the second part, so they test the job's path and not the task's.
std::expected<Job, std::string> job_where(const Call& call) {
    const std::string task_thread = thread_text(std::this_thread::get_id());
    const json::Value* what = call.args.find("throw");
    std::string throws = what && what->is_string() ? std::string(what->as_string()) : "";
    // Both strings are captured by value, since the job may run after this function has returned
    // and its locals are gone.
    return Job([task_thread, throws]() -> Answer {
        if (throws == "text") throw std::runtime_error("bad \"value\"\n\tin\x01 a \\ job");
        if (throws == "memory") throw std::bad_alloc();
        if (throws == "number") throw 42;
        return "[" + task_thread + "," + thread_text(std::this_thread::get_id()) + "]";
    });
}

Answer task_throws(const Call&) { throw std::logic_error("in the task"); }
Answer sync_throws(const Call&) { throw std::out_of_range("in place"); }

const app::CommandTable& probes() {
    using enum app::RunsAs;
    // Static, because callers pass its address along with calls that may finish on other threads
    // later.
    static const app::CommandTable table({
        {"probe_sync", synchronous, where},
        {"probe_task", task, where},
        {"probe_job", task_with_job, nullptr, job_where},
        {"probe_task_throws", task, task_throws},
        {"probe_sync_throws", synchronous, sync_throws},
    });
    return table;
}

std::uint64_t task_of(const std::string& text) {
    // The number starts after the five characters of "task ". In "task 12 panicked" the next space
    // is at 7, so two characters are taken, giving 12. Text without a number there makes stoull
    // throw.
    return std::stoull(text.substr(5, text.find(' ', 5) - 5));
}

TEST(Runtime, SynchronousOnTheDeliveringThreadTasksAndJobsNever) {
    TestBackend b;
    const std::string main = thread_text(std::this_thread::get_id());

    auto sync = b.send("probe_sync", "{}", &probes());
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->times, 1);  // answered before dispatch returned
    EXPECT_EQ(sync->answer, main);

    const Answer task = b.wait(b.send("probe_task", "{}", &probes()));
    ASSERT_TRUE(task);
    EXPECT_NE(*task, main);

    auto job = b.send("probe_job", "{}", &probes());
    ASSERT_NE(job, nullptr);
    // The answer has to come through the main loop, which has not been turned since the call was
    // sent, so this holds however fast the job is.
    EXPECT_EQ(job->times, 0);  // never before dispatch returns
    const Answer threads = b.wait(job);
    ASSERT_TRUE(threads);
    auto pair = json::parse(*threads);
    ASSERT_TRUE(pair);
    // as_string gives the value without its quotes; they are put back so that it compares with
    // thread_text.
    const std::string task_thread = "\"" + std::string(pair->as_array()[0].as_string()) + "\"";
    const std::string job_thread = "\"" + std::string(pair->as_array()[1].as_string()) + "\"";
    EXPECT_NE(task_thread, main);
    EXPECT_NE(job_thread, main);
    // Every answer reached the page on the main loop.
    EXPECT_EQ(job->thread, std::this_thread::get_id());
}

TEST(Runtime, PanicsAnswerTheirTaskAndTheNextCallWorks) {
    TestBackend b;
    struct Case {
        std::string_view command, args, text;  // the text after "task {n} "
    };
    const std::vector<Case> cases = {
        {"probe_job", R"({"throw":"text"})", R"(panicked with message "bad \"value\"\n\tin\u{1} a \\ job")"},
        {"probe_job", R"({"throw":"memory"})", R"(panicked with message "std::bad_alloc")"},
        {"probe_job", R"({"throw":"number"})", "panicked"},
        {"probe_task_throws", "{}", R"(panicked with message "in the task")"},
        {"probe_sync_throws", "{}", R"(panicked with message "in place")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Answer a = b.call(c.command, std::string(c.args), &probes());
        ASSERT_FALSE(a);
        EXPECT_TRUE(a.error().starts_with("task ")) << a.error();
        // The number is not known beforehand, so it is read from the answer and put back; the
        // comparison then fixes all the rest of the text.
        EXPECT_EQ(a.error(), fmt::format("task {} {}", task_of(a.error()), c.text));
        // The runtime goes on.
        EXPECT_TRUE(b.call("probe_job", "{}", &probes()));
    }
}

TEST(Runtime, TaskNumbersAreTheCallsOwn) {
    TestBackend b;
    const Answer first = b.call("probe_job", R"({"throw":"number"})", &probes());
    const Answer second = b.call("probe_job", R"({"throw":"number"})", &probes());
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_LT(task_of(first.error()), task_of(second.error()));
    // An empty message keeps its quotes, which sets it apart from a thrown value that has none.
    EXPECT_EQ(app::panic_text(7, std::make_exception_ptr(std::runtime_error(""))), R"(task 7 panicked with message "")");
    // A message that is not UTF-8 still gives a text the page can show.
    EXPECT_EQ(app::panic_text(8, std::make_exception_ptr(std::runtime_error("\xff"))),
              "task 8 panicked with message \"\xEF\xBF\xBD\"");
}

TEST(Runtime, AReplyDroppedUnansweredRejects) {
    std::vector<Answer> got;
    {
        app::Reply reply([&](Answer a) { got.push_back(std::move(a)); }, 12, nullptr);
        // After the move only the new object may answer. Both are destroyed at the end of the
        // block, and the single entry in got shows that the emptied one stays silent.
        app::Reply moved = std::move(reply);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::unexpected(std::string("task 12 was cancelled")));

    got.clear();
    {
        app::Reply reply([&](Answer a) { got.push_back(std::move(a)); }, 13, nullptr);
        reply.answer("1");
        // The first answer wins: the second is ignored, and destroying an answered reply adds no
        // cancellation.
        reply.answer("2");
    }
    EXPECT_EQ(got, std::vector<Answer>{"1"});
}

// A job still queued when the runtime ends is answered as cancelled; the one
// running is waited for.
TEST(Runtime, EndingTheRuntimeCancelsWhatWaits) {
    TestBackend b;
    auto runtime = std::make_unique<app::TaskRuntime>(app::TaskRuntime::Sizes{1, 1});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::vector<Answer> got;
    // The callback runs inside g_main_context_iteration on this thread, so got needs no lock
    // although the jobs run elsewhere.
    auto reply = [&](std::uint64_t n) {
        return runtime->reply_on_main([&](Answer a) { got.push_back(std::move(a)); }, n);
    };
    runtime->spawn(reply(101), [&]() -> app::TaskStep {
        return Job([&, released]() -> Answer {
            started.set_value();
            released.wait();
            return "\"done\"";
        });
    });
    // Without this wait the first job might itself still be queued when the runtime ends, and
    // would be cancelled too.
    started.get_future().wait();
    runtime->spawn(reply(102), []() -> app::TaskStep { return Job([]() -> Answer { return "\"never\""; }); });
    // Whether the second task still waits or has handed its job to the one
    // busy worker, it is dropped unanswered.
    std::thread ending([&] { runtime.reset(); });
    while (got.empty()) g_main_context_iteration(b.context(), TRUE);
    // The first job is still held here, so the cancellation did not wait for it. The runtime is
    // ended on another thread because that blocks until the running job is done, while this thread
    // must turn the loop.
    EXPECT_EQ(got[0], std::unexpected(std::string("task 102 was cancelled")));
    release.set_value();
    ending.join();
    // The loop is not turned after the release, so the first job's answer is not among those
    // received.
    EXPECT_EQ(got.size(), 1u);
}

// Lists that hold every listing worker (a folder that other programs fill
// may be slow to read) hold up no other call: a task answers, and a job
// runs, while they wait.
TEST(Runtime, NoCallWaitsBehindTheLists) {
    TestBackend b;
    auto runtime = std::make_unique<app::TaskRuntime>(app::TaskRuntime::Sizes{2, 1, 1});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Each answer is kept with its call's number, since the order of arrival is not fixed.
    std::vector<std::pair<std::uint64_t, Answer>> got;
    auto reply = [&](std::uint64_t n) {
        return runtime->reply_on_main([&got, n](Answer a) { got.emplace_back(n, std::move(a)); }, n);
    };
    // Three lists for a single listing worker: one occupies it and two queue behind it.
    for (std::uint64_t n : {1, 2, 3}) {
        runtime->spawn(reply(n), [released]() -> app::TaskStep {
            return app::ListingJob{Job([released]() -> Answer {
                released.wait();
                return "\"listed\"";
            })};
        });
    }
    runtime->spawn(reply(4), []() -> app::TaskStep { return Answer("\"task\""); });
    runtime->spawn(reply(5), []() -> app::TaskStep { return Job([]() -> Answer { return "\"job\""; }); });
    while (got.size() < 2) g_main_context_iteration(b.context(), TRUE);
    // The task and the job run independently and may finish in either order.
    std::ranges::sort(got, {}, &std::pair<std::uint64_t, Answer>::first);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, Answer>>{{4, "\"task\""}, {5, "\"job\""}}));
    release.set_value();
    while (got.size() < 5) g_main_context_iteration(b.context(), TRUE);
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(got[i].second, "\"listed\"");
    // got is declared after runtime and would be destroyed before it; ending the runtime here
    // stops its workers while all that the callbacks refer to still exists.
    runtime.reset();
}

}  // namespace
}  // namespace vessora
