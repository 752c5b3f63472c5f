// The page test host: the page and its commands in any browser, on the
// loopback interface only.
//
//   page_host [--port N]        (0 or none: any free port)
//
// prints "page_host: http://127.0.0.1:{port}/" once it listens, then serves
// until SIGINT or SIGTERM:
//   GET  /...                  the page's files, as the window's scheme serves them
//                              (serve_page_file), under the window's policy but
//                              for connect-src 'self'
//   POST /invoke               {cmd, args}: the page's call, dispatched on the
//                              main loop as the window does it; the answer's
//                              JSON, or the error as a JSON string, told apart
//                              by the header X-Vessora-Outcome (answer, error)
//   GET  /events               the events the program sends the page, as a
//                              server-sent stream of {event, payload}
//   GET  /__host/interface.js  the page interface to install before the page loads:
//                              the window's own, over a channel to this host
//   POST /__host/dialogs       [path or null, ...]: the answers of the next file dialogs
//   POST /__host/emit          {event, payload}: an event sent to the page
//   GET  /__host/state         {documents, dirty, close_asked_at, dialogs, exits}
//
// The Documents folder is a fresh temporary folder, removed at the end.
// quit_app is recorded (with DIRTY as it stood at the exit request), not done.
//
// Only this host's own page may call: a request must name the host itself
// (Host 127.0.0.1:{port}, which a rebound name does not), and a POST that
// carries another Origin is refused; /invoke takes only its own page's calls.
#include <glib-unix.h>
#include <glib.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/close_guard.hpp"
#include "app/dispatch.hpp"
#include "app/page_call.hpp"
#include "app/page_files.hpp"
#include "engine/json.hpp"

namespace vessora::embedded {
extern const std::string_view page_host_interface_js;
extern const std::string_view page_interface_js;
}

namespace {

using namespace vessora;

// Events for the page: every stream reads them from where it joined.
class EventHub {
public:
    void push(std::string_view event, std::string_view payload_json) {
        std::string message = "{\"event\":";
        json::append_quoted(message, event);
        message += ",\"payload\":";
        message += payload_json.empty() ? "null" : payload_json;
        message += '}';
        {
            std::lock_guard lock(mutex_);
            log_.push_back(std::move(message));
        }
        changed_.notify_all();
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return log_.size();
    }
    // The messages from `from` on, waiting a little for one; none when closed.
    std::optional<std::vector<std::string>> after(std::size_t from) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(1), [&] { return closed_ || log_.size() > from; });
        if (closed_) return std::nullopt;
        return std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end());
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> log_;
    bool closed_ = false;
};

// What the tests script and read back.
struct Script {
    std::mutex mutex;
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<std::string> dialogs;  // each as JSON
    std::vector<std::string> exits;    // {"code":0,"dirty":false}
};

std::string dialog_json(const app::FileDialog& d) {
    static constexpr std::string_view kinds[] = {"open_file", "save_file", "folder"};
    std::string out = "{\"kind\":";
    json::append_quoted(out, kinds[static_cast<int>(d.kind)]);
    for (auto [key, value] : {std::pair<std::string_view, const std::string*>{"title", &d.title},
                              {"file_name", &d.file_name},
                              {"filter_name", &d.filter_name},
                              {"extension", &d.extension}}) {
        out += ",\"";
        out += key;
        out += "\":";
        json::append_quoted(out, *value);
    }
    out += ",\"start_folder\":";
    if (d.start_folder) json::append_quoted(out, d.start_folder->string());
    else out += "null";
    out += '}';
    return out;
}

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1) out += ',';
        out += item;
    }
    return out + "]";
}

// The window's policy, but the page may reach its own host.
std::string host_policy(std::string_view policy) {
    std::string p(policy);
    constexpr std::string_view none = "connect-src 'none'";
    if (auto at = p.find(none); at != std::string::npos) p.replace(at, none.size(), "connect-src 'self'");
    else p += "; connect-src 'self'";
    return p;
}

// Sends the body as it is. The library compresses every text it is handed
// whole, with brotli at its slowest setting: three.js then took seconds to
// reach the browser and a stress map longer to send than to work out, so
// every page test timed the host. A body handed over with its length is sent
// uncompressed, which costs nothing on the loopback interface.
void send(httplib::Response& res, std::string body, std::string_view type) {
    if (body.empty()) {
        res.set_content(std::string(), std::string(type));
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(shared->size(), std::string(type),
                             [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, length);
                             });
}

int port_argument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--port") return std::atoi(argv[i + 1]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/vessora-host-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("page_host: mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    const std::filesystem::path documents = root / "Documents";
    std::filesystem::create_directories(documents);

    EventHub hub;
    Script script;
    app::Services services;
    services.documents_folder = [documents] { return std::optional(documents); };
    services.memos = app::new_listing_memos();
    services.file_dialog = [&script](const app::FileDialog& d) -> std::optional<std::filesystem::path> {
        std::lock_guard lock(script.mutex);
        script.dialogs.push_back(dialog_json(d));
        if (script.answers.empty()) return std::nullopt;
        auto answer = script.answers.front();
        script.answers.pop_front();
        return answer;
    };
    services.emit = [&hub](std::string_view event, std::string payload) { hub.push(event, payload); };
    services.exit_app = [&script](int code) {
        std::lock_guard lock(script.mutex);
        script.exits.push_back(fmt::format("{{\"code\":{},\"dirty\":{}}}", code, app::DIRTY.load()));
    };
    // On this thread, whose main loop runs below: answers come back to it.
    app::Backend backend(std::move(services));
    const PageDispatch dispatch = app::page_dispatch(backend);

    httplib::Server server;
    const int wanted = port_argument(argc, argv);
    const int port = wanted > 0 ? (server.bind_to_port("127.0.0.1", wanted) ? wanted : -1)
                                : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        fmt::print(stderr, "page_host: cannot listen on 127.0.0.1:{}\n", wanted);
        return 1;
    }
    const std::string host = fmt::format("127.0.0.1:{}", port);
    std::atomic<bool> stopping{false};
    const std::string origin = "http://" + host;

    // Only requests for this host, and no POST from another origin.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        const bool foreign = req.get_header_value("Host") != host ||
                             (req.method == "POST" && req.has_header("Origin") && req.get_header_value("Origin") != origin);
        if (!foreign) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 403;
        send(res, "\"This host serves its own page only.\"", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });

    server.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
        std::string name, args = "{}";
        if (auto body = json::parse(req.body); body && body->is_object()) {
            if (const json::Value* c = body->find("cmd"); c && c->is_string()) name = c->as_string();
            if (const json::Value* a = body->find("args"); a && a->is_string()) args = a->as_string();
        }
        const bool from_page = req.get_header_value("Origin") == origin;
        auto answer = std::make_shared<std::promise<PageAnswer>>();
        auto once = std::make_shared<std::once_flag>();
        // Delivered on the main loop, as the window delivers the page's calls.
        backend.runtime.post_to_main([&dispatch, name, args = std::move(args), from_page, answer, once]() mutable {
            PageRespond respond = [answer, once](PageAnswer a) {
                std::call_once(*once, [&] { answer->set_value(std::move(a)); });
            };
            route_page_call(name, std::move(args), from_page, dispatch, respond);
        });
        auto future = answer->get_future();
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (!stopping) continue;
            res.status = 503;
            send(res, "\"The host is ending.\"", "application/json");
            return;
        }
        // Always 200, so that the browser logs no failed request for a
        // command's refusal; a header tells the answer from the error text.
        PageAnswer a = future.get();
        if (a) {
            res.set_header("X-Vessora-Outcome", "answer");
            send(res, std::move(*a), "application/json");
        } else {
            std::string error;
            json::append_quoted(error, a.error());
            res.set_header("X-Vessora-Outcome", "error");
            send(res, error, "application/json");
        }
    });

    server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        auto next = std::make_shared<std::size_t>(hub.size());
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider("text/event-stream", [&hub, next](std::size_t, httplib::DataSink& sink) {
            auto messages = hub.after(*next);
            if (!messages) return false;
            std::string out = messages->empty() ? ": still here\n\n" : "";
            for (const std::string& m : *messages) out += "data: " + m + "\n\n";
            *next += messages->size();
            return sink.write(out.data(), out.size());
        });
    });

    // The host's channel, then the window's own page interface over it.
    server.Get("/__host/interface.js", [](const httplib::Request&, httplib::Response& res) {
        send(res, std::string(embedded::page_host_interface_js) + "\n" + std::string(embedded::page_interface_js),
                        "text/javascript");
    });

    server.Post("/__host/dialogs", [&](const httplib::Request& req, httplib::Response& res) {
        auto list = json::parse(req.body);
        if (!list || !list->is_array()) {
            res.status = 400;
            send(res, "\"A list of paths or nulls, please.\"", "application/json");
            return;
        }
        std::lock_guard lock(script.mutex);
        for (const json::Value& v : list->as_array()) {
            script.answers.push_back(v.is_string() ? std::optional<std::filesystem::path>(std::string(v.as_string()))
                                                   : std::nullopt);
        }
        send(res, "null", "application/json");
    });

    server.Post("/__host/emit", [&](const httplib::Request& req, httplib::Response& res) {
        auto body = json::parse(req.body);
        const json::Value* event = body && body->is_object() ? body->find("event") : nullptr;
        if (!event || !event->is_string()) {
            res.status = 400;
            send(res, "\"{event, payload}, please.\"", "application/json");
            return;
        }
        const json::Value* payload = body->find("payload");
        hub.push(event->as_string(), payload ? json::write_compact(*payload) : "null");
        send(res, "null", "application/json");
    });

    server.Get("/__host/state", [&](const httplib::Request&, httplib::Response& res) {
        std::string out = "{\"documents\":";
        json::append_quoted(out, documents.string());
        out += fmt::format(",\"dirty\":{},\"close_asked_at\":{}", app::DIRTY.load(), app::CLOSE_ASKED_AT.load());
        std::lock_guard lock(script.mutex);
        out += ",\"dialogs\":" + json_list(script.dialogs) + ",\"exits\":" + json_list(script.exits) + "}";
        send(res, out, "application/json");
    });

    // Everything else is the page, as the window's scheme serves it.
    server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        std::optional<ServedPageFile> file = serve_page_file(req.path);
        if (!file) {
            res.status = 404;
            return;
        }
        if (!file->policy.empty()) res.set_header("Content-Security-Policy", host_policy(file->policy));
        res.set_header("Cache-Control", "no-store");
        send(res, std::move(file->bytes), std::string(file->content_type));
    });

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    auto quit = [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, loop);
    g_unix_signal_add(SIGTERM, quit, loop);

    std::thread listening([&] { server.listen_after_bind(); });
    std::printf("page_host: http://%s/\n", host.c_str());
    std::fflush(stdout);
    g_main_loop_run(loop);

    stopping = true;
    hub.close();
    server.stop();
    listening.join();
    g_main_loop_unref(loop);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
