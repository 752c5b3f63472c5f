// Native dialogs on the main thread, asked from it and from workers; the
// test plays the user by answering the windows they open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/dispatch.hpp"
#include "app/shell/dialogs.hpp"
#include "tests/shell/desktop.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;
using app::FileDialog;
using app::MessageBox;

// Plays the user against NativeDialogs: the test's own thread is the GTK main thread, and
// questions come either from worker threads, which block in choose or ask until they are answered,
// or from the main thread through ask_then with a callback. A worker's question reaches the screen
// only while the main loop turns, so each test pumps it with run_until, picks up the window with
// one_shown, inspects it through GTK's getters and answers it with gtk_dialog_response. The
// fixture owns the dialogs and the queue they share. Ending the dialogs releases blocked workers,
// so that has to come before joining a worker whose question is still open.
FileDialog dialog(FileDialog::Kind kind, std::string title, std::optional<fs::path> start = {},
                  std::string file_name = {}) {
    FileDialog d;
    d.kind = kind;
    d.title = std::move(title);
    d.start_folder = std::move(start);
    d.file_name = std::move(file_name);
    return d;
}
constexpr auto OPEN = FileDialog::Kind::open_file;
constexpr auto SAVE = FileDialog::Kind::save_file;
constexpr auto FOLDER = FileDialog::Kind::folder;

// Runs the main loop until `done` holds (ten seconds at most).
bool run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so one that already holds returns true without
    // turning the loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // FALSE keeps the iteration from blocking. A worker that merely sets an atomic flag does
        // not wake the main context, so a blocking call could sleep past both the flag and the
        // deadline.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The shown dialogs of one kind, newest last.
template <class Is>
std::vector<GtkWidget*> shown(Is is) {
    std::vector<GtkWidget*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        // Hidden toplevels are in GTK's list too, and counting them would upset the callers that
        // expect exactly one window or none.
        if (is(w) && gtk_widget_get_visible(w)) out.push_back(w);
    }
    // Frees the list alone; the widgets in it are borrowed and carry no reference for the caller.
    g_list_free(all);
    return out;
}

// Whether the chooser shows `folder`, once it has loaded it.
bool shows_folder(GtkWidget* chooser, const fs::path& folder) {
    return run_until([&] {
        // The chooser loads its folder while the loop runs, so this may be null or another folder
        // at first. The string is a fresh copy on each turn and is freed on each turn.
        gchar* now = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        const bool there = now && folder == now;
        g_free(now);
        return there;
    });
}

bool is_chooser(GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }
bool is_box(GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); }

// The one dialog of that kind, waited for.
template <class Is>
GtkWidget* one_shown(Is is) {
    GtkWidget* found = nullptr;
    // The result is dropped because a timeout leaves found null, which the callers assert on. Two
    // matching windows also count as not found: the wait goes on until one is left or the time is
    // up.
    run_until([&] {
        const auto all = shown(is);
        if (all.size() == 1) found = all.front();
        return found != nullptr;
    });
    return found;
}

std::string box_text(GtkWidget* box) {
    gchar* text = nullptr;
    // Reading a string property gives a newly allocated copy, hence the g_free below.
    g_object_get(box, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::vector<std::string> box_buttons(GtkWidget* box) {
    std::vector<std::string> out;
    // Takes response ids to be button positions counted from 0 and stops at the first id without a
    // button. With two buttons, ids 0 and 1 give labels and id 2 ends the loop.
    for (int i = 0;; ++i) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), i);
        if (!b) break;
        out.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
    }
    return out;
}

// Gives each test a fresh folder, queue and NativeDialogs, and leaves no dialog window behind for
// the next test.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = shell_test::test_root() / "home" / "dialogs";
        fs::create_directories(folder_);
        main_ = std::make_shared<app::MainQueue>();
        dialogs_ = std::make_unique<NativeDialogs>(main_);
    }
    void TearDown() override {
        // The dialogs end before their windows are destroyed, so open questions are answered by
        // the ending and not by the loss of a window.
        dialogs_.reset();
        // A chooser can outlive the dialogs object on the screen. Left there, it would make the
        // next test's one_shown see two windows.
        for (GtkWidget* w : shown([](GtkWidget* w) { return GTK_IS_DIALOG(w); })) gtk_widget_destroy(w);
        fs::remove_all(folder_);
    }

    // Asks on a worker; the answer once it has come.
    // A test that fails with a question still open ends the dialogs first,
    // so its worker is answered and can be joined.
    template <class T>
    struct Asked {
        std::thread worker;
        // Set after answer is written, so a thread that has seen it true may read answer without a
        // lock.
        std::atomic<bool> done{false};
        T answer{};
        // Points at the fixture's owning pointer, not at the object, so a reset from here leaves
        // TearDown an empty pointer to reset again harmlessly.
        std::unique_ptr<NativeDialogs>* dialogs = nullptr;
        ~Asked() {
            // Nobody turns the loop during the join, so a worker still waiting for its answer
            // would block it for good.
            if (!done) dialogs->reset();
            if (worker.joinable()) worker.join();
        }
    };
    std::unique_ptr<Asked<std::optional<fs::path>>> choose_on_worker(FileDialog d) {
        // On the heap, so the address the worker holds stays the same when the pointer is handed
        // to the caller.
        auto a = std::make_unique<Asked<std::optional<fs::path>>>();
        a->dialogs = &dialogs_;
        // The raw pointer stays valid for the whole run of the thread, because the destructor of
        // Asked joins it before the members go.
        a->worker = std::thread([this, a = a.get(), d = std::move(d)] {
            a->answer = dialogs_->choose(d);
            a->done = true;
        });
        return a;
    }

    // The temporary stream closes at the end of the statement, so the file is complete on return.
    void put_file(const char* name) const { std::ofstream(folder_ / name) << "x"; }

    fs::path folder_;
    std::shared_ptr<app::MainQueue> main_;
    std::unique_ptr<NativeDialogs> dialogs_;
};

TEST_F(Dialogs, OpenAFileAsTheCallerDescribesIt) {
    put_file("Case.VCASE");
    FileDialog open = dialog(OPEN, "Open a case design", folder_);
    open.filter_name = "Vessora design";
    open.extension = "vcase";
    auto asked = choose_on_worker(open);
    GtkWidget* chooser = one_shown(is_chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open a case design");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    ASSERT_EQ(g_slist_length(filters), 1u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Vessora design");
    // The filter takes the extension in any letter case, and nothing else.
    const auto passes = [&](const char* name) {
        GtkFileFilterInfo info{};
        // Only the display name is filled in and flagged, so the filter has to decide by the name
        // alone; these files need not exist.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info);
    };
    EXPECT_TRUE(passes("a.vcase"));
    EXPECT_TRUE(passes("Case.VCASE"));
    EXPECT_FALSE(passes("a.vcase.bak"));
    EXPECT_FALSE(passes("a.json"));
    // The filters belong to the chooser; only the list is freed, and not before the last use of
    // passes.
    g_slist_free(filters);
    EXPECT_TRUE(shows_folder(chooser, folder_));

    const fs::path file = folder_ / "Case.VCASE";
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), file.c_str());
    // Setting the file name takes effect only after the loop has run, so the chooser is polled
    // until it reports the file. Accepting earlier could answer with no file.
    ASSERT_TRUE(run_until([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool there = chosen && file == chosen;
        g_free(chosen);
        return there;
    }));
    // Selecting a file is not yet an answer; the worker must wait for the response.
    EXPECT_FALSE(asked->done);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(run_until([&] { return asked->done.load(); }));
    EXPECT_EQ(asked->answer, file);
    EXPECT_TRUE(shown(is_chooser).empty());
}

TEST_F(Dialogs, SaveAndFolderChoicesOrNone) {
    struct Case {
        const char* name;
        FileDialog dialog;
        gint response;
        std::optional<fs::path> want;
    };
    const fs::path missing = folder_ / "not here";
    // An accepted save joins the folder and the suggested name, so folder_ and case.pdf give
    // folder_/case.pdf. Cancelling and closing the window both give no path, even though the save
    // dialog had a name filled in.
    const std::vector<Case> cases = {
        {"save", dialog(SAVE, "Save the drawings", folder_, "case.pdf"), GTK_RESPONSE_ACCEPT, folder_ / "case.pdf"},
        {"folder", dialog(FOLDER, "Choose a folder", folder_), GTK_RESPONSE_ACCEPT, folder_},
        {"cancelled", dialog(OPEN, "Open", folder_), GTK_RESPONSE_CANCEL, std::nullopt},
        {"closed", dialog(SAVE, "Save", missing, "x"), GTK_RESPONSE_DELETE_EVENT, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so its worker is joined before the next dialog is asked
        // for.
        auto asked = choose_on_worker(c.dialog);
        GtkWidget* chooser = one_shown(is_chooser);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(chooser)), c.dialog.title);
        // A starting folder that is not there is not given.
        if (c.dialog.start_folder == folder_) {
            EXPECT_TRUE(shows_folder(chooser, folder_));
        } else {
            gchar* start = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
            EXPECT_FALSE(start && c.dialog.start_folder == start);
            g_free(start);
        }
        if (c.dialog.kind == FileDialog::Kind::save_file) {
            gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
            EXPECT_EQ(std::string(name ? name : ""), c.dialog.file_name);
            g_free(name);
        }
        gtk_dialog_response(GTK_DIALOG(chooser), c.response);
        ASSERT_TRUE(run_until([&] { return asked->done.load(); }));
        EXPECT_EQ(asked->answer, c.want);
    }
}

TEST_F(Dialogs, AMessageBoxWithTheCallersButtons) {
    const MessageBox quit{"Vessora",
                          "This case has changes that are not saved, and the window is not answering. Quit anyway "
                          "and lose them?",
                          MessageBox::Icon::info,
                          {"Quit without saving", "Cancel"}};
    struct Case {
        gint response;
        std::optional<std::string> want;
    };
    // The response id is an index into the caller's buttons: 0 gives the first label, 1 the
    // second. Closing the window matches no button and gives none.
    for (const Case& c : std::vector<Case>{{0, "Quit without saving"}, {1, "Cancel"}, {GTK_RESPONSE_DELETE_EVENT, {}}}) {
        SCOPED_TRACE(c.response);
        // Asked on the main thread: it returns at once and the loop goes on.
        int answers = 0;
        std::optional<std::string> got;
        dialogs_->ask_then(quit, [&](std::optional<std::string> a) {
            ++answers;
            got = std::move(a);
        });
        GtkWidget* box = one_shown(is_box);
        ASSERT_NE(box, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Vessora");
        EXPECT_EQ(box_text(box), quit.text);
        GtkMessageType type{};
        g_object_get(box, "message-type", &type, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_INFO);
        EXPECT_EQ(box_buttons(box), quit.buttons);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), nullptr);
        // The callback must not run before the user has answered.
        EXPECT_EQ(answers, 0);
        gtk_dialog_response(GTK_DIALOG(box), c.response);
        ASSERT_TRUE(run_until([&] { return answers > 0; }));
        EXPECT_EQ(got, c.want);
        // Counted, not just flagged, so that a second call of the callback would show.
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(shown(is_box).empty());
    }

    // Texts are shown as they are: no format, no mnemonic.
    std::optional<std::string> got;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        // The percent signs would be altered or read missing arguments if either string were used
        // as a printf format. The answer has to be the label exactly as given, underscore
        // included.
        got = dialogs_->ask({"100% %s", "50% %d %n", MessageBox::Icon::error, {"_Keep %s"}});
        done = true;
    });
    GtkWidget* box = one_shown(is_box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box_text(box), "50% %d %n");
    EXPECT_EQ(box_buttons(box), std::vector<std::string>{"_Keep %s"});
    gtk_dialog_response(GTK_DIALOG(box), 0);
    run_until([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(got, "_Keep %s");
}

// Eight jobs wait on their dialogs at once while the loop goes on running;
// each gets its own answer.
TEST_F(Dialogs, EightWorkersWaitWhileTheLoopRuns) {
    constexpr int kWorkers = 8;
    // Sized before the threads start, so each worker writes its own element without a lock and
    // nothing is moved under it.
    std::vector<std::optional<std::string>> answers(kWorkers);
    std::atomic<int> done = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        // The index is captured by value, since the loop goes on changing i while the worker runs.
        workers.emplace_back([&, i] {
            if (i % 2 == 0) {
                answers[i] = dialogs_->ask({"Job", fmt::format("{}", i), MessageBox::Icon::question,
                                            {fmt::format("yes {}", i), "no"}});
            } else {
                const auto chosen = dialogs_->choose(dialog(OPEN, fmt::format("{}", i), folder_));
                answers[i] = chosen ? std::optional(chosen->string()) : std::nullopt;
            }
            // Counted after the answer is stored, so a count of eight means that every element is
            // written.
            ++done;
        });
    }
    // All eight on the screen at once: every worker waits, the loop runs.
    EXPECT_TRUE(run_until([] { return shown(is_box).size() + shown(is_chooser).size() == std::size_t{kWorkers}; }));
    // Answers whatever is visible on each turn. Even workers get response 0, so worker 4 must
    // receive "yes 4" and no other job's label; odd ones are cancelled and must receive none.
    const bool answered = run_until([&] {
        for (GtkWidget* box : shown(is_box)) gtk_dialog_response(GTK_DIALOG(box), 0);
        for (GtkWidget* chooser : shown(is_chooser)) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        return done == kWorkers;
    });
    EXPECT_TRUE(answered);
    // Releases workers that are still waiting, or the joins below would hang the test instead of
    // failing it.
    if (!answered) dialogs_.reset();
    for (auto& w : workers) w.join();
    for (int i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i], i % 2 == 0 ? std::optional(fmt::format("yes {}", i)) : std::nullopt);
    }
}

// Once the dialogs end, no job is left waiting: what was asked, shown or
// not, is answered none, and so is anything asked later.
TEST_F(Dialogs, EndingAnswersEveryQuestionLeft) {
    auto shown_one = choose_on_worker(dialog(OPEN, "shown"));
    ASSERT_NE(one_shown(is_chooser), nullptr);
    // Asked, not shown yet: the loop does not run until the end.
    std::atomic<bool> late_done = false;
    // Starts with a text, so that none at the end proves the answer was really delivered.
    std::optional<std::string> late = "unset";
    std::thread unshown([&] {
        late = dialogs_->ask({"late", "late", MessageBox::Icon::info, {"OK"}});
        late_done = true;
    });
    // Gives the worker time to get into ask while the loop stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int then_answers = 0;
    dialogs_->ask_then({"t", "t", MessageBox::Icon::info, {"OK"}}, [&](std::optional<std::string> a) {
        ++then_answers;
        EXPECT_EQ(a, std::nullopt);
    });

    dialogs_.reset();
    // Joined with no turn of the loop in between: the reset itself has to release the worker.
    unshown.join();
    EXPECT_EQ(late, std::nullopt);
    ASSERT_TRUE(run_until([&] { return shown_one->done.load(); }));
    EXPECT_EQ(shown_one->answer, std::nullopt);
    EXPECT_EQ(then_answers, 1);

    // The chooser still on the screen answers nobody a second time.
    for (GtkWidget* chooser : shown(is_chooser)) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    run_until([] { return shown(is_chooser).empty(); });
    EXPECT_TRUE(shown(is_box).empty());
    EXPECT_EQ(then_answers, 1);
}

TEST_F(Dialogs, TheServicesOfTheDesktop) {
    app::Services services;
    // From here on the app-level functions reach these dialogs through the services alone.
    dialogs_->fill(services);
    EXPECT_EQ(app::documents_folder(services), shell_test::test_root() / "home" / "Documents");

    std::optional<std::string> got = "unset";
    app::show_message_box(services, {"t", "x", MessageBox::Icon::warning, {"OK"}},
                          [&](std::optional<std::string> a) { got = std::move(a); });
    GtkWidget* box = one_shown(is_box);
    ASSERT_NE(box, nullptr);
    gtk_dialog_response(GTK_DIALOG(box), 0);
    ASSERT_TRUE(run_until([&] { return got != "unset"; }));
    EXPECT_EQ(got, "OK");

    std::optional<fs::path> chosen = "unset";
    std::atomic<bool> done = false;
    // The file dialog returns its answer directly and so blocks, which needs a worker; the message
    // box above takes a callback and can be asked on the loop's own thread.
    std::thread worker([&] {
        chosen = app::show_file_dialog(services, dialog(OPEN, "from the services"));
        done = true;
    });
    GtkWidget* chooser = one_shown(is_chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "from the services");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    run_until([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace vessora
