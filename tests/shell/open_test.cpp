// Links and folders handed to the desktop's default program through GIO.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/folders.hpp"
#include "tests/shell/desktop.hpp"

namespace vessora::app {
namespace {

namespace fs = std::filesystem;
using shell_test::test_root;
using shell_test::wait_for_calls;
using Calls = std::vector<std::vector<std::string>>;

class OpenInShell : public ::testing::Test {
protected:
    // One command through the dispatcher, with the user's Documents folder.
    static app::Answer command(std::string_view name, std::string args) {
        app::Services services;
        services.documents_folder = [] { return user_documents_folder(); };
        app::Backend backend{std::move(services)};
        std::optional<app::Answer> answer;
        EXPECT_TRUE(app::dispatch_command(backend, name, std::move(args), [&](app::Answer a) { answer = std::move(a); }));
        while (!answer) g_main_context_iteration(nullptr, TRUE);
        return *answer;
    }

    void SetUp() override {
        shell_test::clear_calls();
        // Nothing reaches a real program: the recorder is the default for both.
        for (const char* type : {"x-scheme-handler/https", "inode/directory"}) {
            GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
            ASSERT_NE(app, nullptr) << type;
            EXPECT_STREQ(g_app_info_get_id(app), "vessora-test-recorder.desktop") << type;
            g_object_unref(app);
        }
    }
};

TEST_F(OpenInShell, OnlyHttpsLinksStartTheHandler) {
    const std::vector<std::string> refused = {
        "http://example.org/",          "HTTPS://example.org/",          "https://example.org/a b",
        "https://example.org/\tb",      "https://example.org/\xc2\xa0",  "https://example.org/\xe2\x80\xa8",
        "https://example.org/\n",       "https://example.org/\"",        std::string("https://example.org/\0", 21),
    };
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        EXPECT_EQ(open_link(url).error(), "Only https links open from here.");
    }
    EXPECT_EQ(command("open_link", R"({"url":"https://"})"), "null");
    EXPECT_EQ(wait_for_calls(1), (Calls{{"https://"}}));
}

TEST_F(OpenInShell, ALinkIsOneArgumentAndNoCommand) {
    // open_link refuses blanks; what it hands on is never read by a shell either.
    const std::string url = "https://example.org/$(touch x);y `touch z` 'q\"&r|s";
    ASSERT_TRUE(open_in_shell(url));
    EXPECT_EQ(wait_for_calls(1), (Calls{{url}}));
    for (const fs::path& where : {test_root() / "work", test_root() / "home", fs::current_path()}) {
        EXPECT_FALSE(fs::exists(where / "x")) << where;
        EXPECT_FALSE(fs::exists(where / "z")) << where;
    }
}

TEST_F(OpenInShell, OpenFolderMakesTheFolderAndHandsOverItsUri) {
    const auto documents = user_documents_folder();
    ASSERT_EQ(documents, test_root() / "home" / "Documents");
    ASSERT_FALSE(fs::exists(*documents));

    EXPECT_EQ(command("open_folder", R"({"which":"cases"})"), "null");
    EXPECT_TRUE(fs::is_directory(*documents / "Kestrel Forge" / "Cases"));
    // GIO gives a program that takes URIs a local file's path.
    EXPECT_EQ(wait_for_calls(1), (Calls{{(*documents / "Kestrel Forge" / "Cases").string()}}));

    // A plain file where the folder goes: the system's sentence, nothing started.
    shell_test::clear_calls();
    const fs::path loads = *documents / "Kestrel Forge" / "CaseLoads";
    std::ofstream(loads) << "x";
    EXPECT_EQ(command("open_folder", R"({"which":"caseloads"})"), std::unexpected("Not a directory (os error 20)"));
    EXPECT_EQ(wait_for_calls(0), Calls{});
}

TEST_F(OpenInShell, NoProgramForTheTarget) {
    const auto failed = open_in_shell("vessora-nothing-opens-this:x");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Could not open it: ")) << failed.error();
    EXPECT_GT(failed.error().size(), std::string_view("Could not open it: ").size());
}

}  // namespace
}  // namespace vessora::app
