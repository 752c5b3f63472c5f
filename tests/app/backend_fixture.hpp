// A backend for the command tests: scripted services, calls made from the
// test's thread as the window makes them from its main loop, and answers
// collected by running that loop's context (a fresh one per backend).
#pragma once

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "engine/design.hpp"

namespace vessora::testing {

// One call's answer as it reached the page: at most once, and on which thread.
struct Answered {
    int times = 0;
    app::Answer answer;
    std::thread::id thread;
};

class TestBackend {
public:
    explicit TestBackend(app::TaskRuntime::Sizes sizes = {}) : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
        app::Services services;
        services.documents_folder = [this] { return documents; };
        services.file_dialog = [this](const app::FileDialog& d) -> std::optional<std::filesystem::path> {
            dialogs.push_back(d);
            if (dialog_answers.empty()) return std::nullopt;
            auto a = dialog_answers.front();
            dialog_answers.pop_front();
            return a;
        };
        services.emit = [this](std::string_view event, std::string payload) {
            events.emplace_back(std::string(event), std::move(payload));
        };
        services.exit_app = [this](int code) { exits.push_back(code); };
        services.restart_app = [this] { ++restarts; };
        backend_ = std::make_unique<app::Backend>(std::move(services), sizes);
    }
    ~TestBackend() {
        backend_.reset();
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    app::Backend& backend() { return *backend_; }
    app::Services& services() { return backend_->services; }

    // Hands the call over; null when the name was not taken (and then it must
    // never be answered).
    std::shared_ptr<Answered> send(std::string_view name, std::string args, const app::CommandTable* table = nullptr) {
        auto answered = std::make_shared<Answered>();
        app::Respond respond = [answered](app::Answer a) {
            ++answered->times;
            answered->answer = std::move(a);
            answered->thread = std::this_thread::get_id();
        };
        const bool taken = table ? app::dispatch_with(*table, *backend_, name, std::move(args), respond)
                                 : app::dispatch_command(*backend_, name, std::move(args), respond);
        if (!taken) {
            while (g_main_context_iteration(context_, FALSE)) {
            }
            EXPECT_EQ(answered->times, 0) << name;
            return nullptr;
        }
        return answered;
    }

    // Runs the main loop until the call is answered (a minute at most).
    app::Answer wait(const std::shared_ptr<Answered>& a) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (a->times == 0 && std::chrono::steady_clock::now() < end) g_main_context_iteration(context_, TRUE);
        EXPECT_EQ(a->times, 1);
        if (a->times == 0) return std::unexpected("no answer");
        return a->answer;
    }

    app::Answer call(std::string_view name, std::string args = "{}", const app::CommandTable* table = nullptr) {
        auto a = send(name, std::move(args), table);
        if (!a) return std::unexpected("not handled");
        return wait(a);
    }

    // The answer of a call that must succeed, as text and as a tree (empty
    // once the failure is reported).
    std::string ok(std::string_view name, std::string args = "{}") {
        const app::Answer a = call(name, std::move(args));
        EXPECT_TRUE(a) << a.error();
        return a.value_or("");
    }
    json::Value ok_tree(std::string_view name, std::string args = "{}") {
        auto v = json::parse(ok(name, std::move(args)));
        EXPECT_TRUE(v) << name;
        return v.value_or(json::Value());
    }

    void run_for(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    GMainContext* context() const { return context_; }

    std::optional<std::filesystem::path> documents;
    std::deque<std::optional<std::filesystem::path>> dialog_answers;
    std::vector<app::FileDialog> dialogs;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<int> exits;
    int restarts = 0;

private:
    GMainContext* context_;
    std::unique_ptr<app::Backend> backend_;
};

// Arguments holding one design and whatever else is given as JSON members.
std::string design_args(const CaseDesign& design, std::string_view more = "");

// An answer without the marks of its quantities (the last member of it, or
// of each object of a list answer): the answer as the commands wrote it
// before marking.
inline std::string without_marks(std::string_view answer) {
    constexpr std::string_view key = ",\"marks\":{";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = answer.find(key); at != std::string_view::npos; at = answer.find(key, at + 1)) {
        // The object's end, its strings stepped over whole.
        std::size_t i = at + key.size() - 1;
        int depth = 0;
        for (; i < answer.size(); ++i) {
            if (answer[i] == '"') {
                for (++i; i < answer.size() && answer[i] != '"'; ++i) i += answer[i] == '\\';
            } else if (answer[i] == '{') {
                ++depth;
            } else if (answer[i] == '}' && --depth == 0) {
                break;
            }
        }
        if (i + 1 >= answer.size() || answer[i + 1] != '}') continue;  // not a last member
        out.append(answer, from, at - from);
        from = i + 1;
        at = i;
    }
    out.append(answer, from);
    return out;
}

}  // namespace vessora::testing
