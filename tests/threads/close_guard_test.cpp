// The page's set_dirty and the guard on the main thread while a worker reads
// DIRTY, as the updater does just before it replaces the program file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/close_guard.hpp"

namespace vessora {
namespace {

TEST(CloseGuard, AWorkerReadsDirtyWhileTheMainThreadWritesIt) {
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0}, seen_dirty{0};
    std::thread worker([&] {
        while (!stop.load()) {
            if (app::DIRTY.load()) seen_dirty.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    int inhibits = 0, releases = 0, events = 0;
    for (int i = 0; i < 20'000; ++i) {
        const auto set = app::store_dirty(i % 3 != 0);
        inhibits += set.inhibit;
        releases += set.release;
        const auto close = app::guard_close(1'000'000 + static_cast<std::uint64_t>(i));
        events += close.emit_close_requested;
        if (i % 2 == 0) app::CLOSE_ASKED_AT.store(0);  // the page's close_ack
    }
    const auto quit = app::quit_now();
    while (reads.load() < 1000) std::this_thread::yield();
    stop = true;
    worker.join();
    EXPECT_EQ(inhibits, 6'667);
    EXPECT_EQ(releases + quit.release, inhibits);
    EXPECT_GT(events, 0);
    EXPECT_FALSE(app::DIRTY.load());
    app::CLOSE_ASKED_AT = 0;
}

}  // namespace
}  // namespace vessora
