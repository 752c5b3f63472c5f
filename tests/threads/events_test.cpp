// Events for the page sent from many threads at once, as commands send them:
// each reaches the main loop whole, once, and in its thread's order.
#include <gtest/gtest.h>
#include <glib.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/runtime.hpp"

namespace vessora {
namespace {

TEST(Events, FromEightThreadsEachOnceInOrder) {
    constexpr int threads = 8, per_thread = 500;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        auto main = std::make_shared<app::MainQueue>();
        std::vector<std::pair<std::string, std::string>> arrived;  // main thread only
        const auto main_thread = std::this_thread::get_id();
        bool off_main = false;
        auto emit = app::emit_on_main(main, [&](std::string_view event, std::string_view payload) {
            off_main = off_main || std::this_thread::get_id() != main_thread;
            arrived.emplace_back(event, payload);
        });

        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t) {
            senders.emplace_back([&emit, t] {
                // A payload long enough that a torn copy would show.
                const std::string filler(200 + t, static_cast<char>('a' + t));
                for (int i = 0; i < per_thread; ++i) {
                    emit(fmt::format("thread-{}", t), fmt::format(R"({{"n":{},"fill":"{}"}})", i, filler));
                }
            });
        }
        while (arrived.size() < std::size_t{threads} * per_thread) g_main_context_iteration(context, TRUE);
        for (auto& s : senders) s.join();
        while (g_main_context_iteration(context, FALSE)) {
        }

        EXPECT_FALSE(off_main);
        ASSERT_EQ(arrived.size(), std::size_t{threads} * per_thread);
        std::map<std::string, int> next;
        for (const auto& [event, payload] : arrived) {
            const int t = event.back() - '0';
            const int n = next[event]++;
            ASSERT_EQ(payload, fmt::format(R"({{"n":{},"fill":"{}"}})", n, std::string(200 + t, 'a' + t))) << event;
        }
        EXPECT_EQ(next.size(), std::size_t{threads});
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace
}  // namespace vessora
