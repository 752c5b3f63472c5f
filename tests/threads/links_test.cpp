// Links stored and taken from eight threads at once: every link stored is
// taken once, replaced once by a newer one, or still waiting at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/links.hpp"

namespace vessora {
namespace {

TEST(Links, StoresAndTakesFromEightThreadsLoseNothing) {
    constexpr int threads = 8, per_thread = 2000;
    app::take_pending_link();
    std::vector<std::vector<std::string>> seen(threads);  // taken or replaced, per thread
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &seen] {
            for (int i = 0; i < per_thread; ++i) {
                auto replaced = app::store_pending_link(DeepLink{"case-request", fmt::format("vkq_{}_{:06x}", t, i)});
                if (replaced) seen[t].push_back(replaced->id);
                if (i % 3 == 0) {
                    if (auto taken = app::take_pending_link()) seen[t].push_back(taken->id);
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    std::vector<std::string> all;
    for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    if (auto last = app::take_pending_link()) all.push_back(last->id);
    std::sort(all.begin(), all.end());
    std::vector<std::string> stored;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < per_thread; ++i) stored.push_back(fmt::format("vkq_{}_{:06x}", t, i));
    }
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(all, stored);
}

}  // namespace
}  // namespace vessora
