/*
 * Builds the WebKit view that shows the page and carries calls, files and events between the page
 * and the program. make_page_view hangs one ViewState on the web context and hands it to the
 * callbacks that need it. A call from the page enters at on_page_call, goes out through
 * route_page_call, and its answer returns by way of respond_to and PendingCall on the main thread.
 * Events take the other direction through emit_to_page. With the test channel on, the view also
 * runs a script after each load and accepts automation.
 */
#include "app/shell/webview.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/page_files.hpp"

namespace vessora::embedded {
extern const std::string_view page_interface_js;
}

namespace vessora {

namespace {

constexpr const char* HANDLER = "vessora";

// Runs fn on the main thread: at once when called there, else queued.
void on_main(std::function<void()> fn) {
    // The function moves to the heap because a queued call outlives this frame. The source is
    // removed after one run, and the destroy callback then deletes the function with everything it
    // captured.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool is_page_address(const char* uri) {
    if (!uri) return false;
    char* scheme = g_uri_parse_scheme(uri);
    const bool ours = scheme && std::string_view(scheme) == PAGE_SCHEME;
    g_free(scheme);
    return ours;
}

// One call of the page waiting for its answer. It lives and dies on the main
// thread: every closure that touches it is run there, and the last reference
// is always one of those closures' (see CallToken).
struct PendingCall {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string name;
    // Lets the first answer win; later ones, the destructor's included, do nothing.
    bool answered = false;

    // Takes its own references to the reply and the context, since the answer may come long after
    // the signal handler has returned.
    PendingCall(WebKitScriptMessageReply* r, JSCContext* c, std::string n)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))), name(std::move(n)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    // Rejects the call if nothing answered it, so the page's promise does not stay pending. This
    // must come before the references are released, because answer uses both.
    ~PendingCall() {
        answer(std::unexpected(fmt::format("The command {} ended without an answer.", name)));
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    // Settles the page's promise: a text resolves it with a JavaScript string, an error rejects it
    // with the sentence.
    void answer(PageAnswer a) {
        if (answered) return;
        answered = true;
        if (a) {
            JSCValue* v = jsc_value_new_string(context, a->c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
        } else {
            webkit_script_message_reply_return_error_message(reply, a.error().c_str());
        }
    }
};

// What the respond functions share. When the last of them goes, on whatever
// thread, the call is handed back to the main thread, which rejects it if it
// was never answered.
struct CallToken {
    std::shared_ptr<PendingCall> call;
    // The closure is empty because its capture is the point: the reference is released when the
    // closure is destroyed on the main thread. An answer still queued holds its own reference, so
    // this release cannot reject the call ahead of it.
    ~CallToken() {
        on_main([call = std::move(call)] {});
    }
};

// Copies of the returned function share one token, so dropping a copy rejects nothing while
// another is left. Each answer is moved into a closure for the main thread, where the JavaScript
// objects may be touched.
PageRespond respond_to(std::shared_ptr<PendingCall> call) {
    auto token = std::make_shared<CallToken>();
    token->call = std::move(call);
    return [token](PageAnswer a) {
        on_main([call = token->call, a = std::move(a)]() mutable { call->answer(std::move(a)); });
    };
}

// What one view's callbacks need. Owned by the view's web context.
struct ViewState {
    PageViewSetup setup;
    // Null until make_page_view has built the view, and null again once the view is gone.
    WebKitWebView* view = nullptr;  // weak
};

// Gives the fallback when the object is no object or the member no string: a message whose args is
// the number 5 yields "{}" in on_page_call.
std::string string_property(JSCValue* object, const char* name, std::string fallback) {
    if (!jsc_value_is_object(object)) return fallback;
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out = std::move(fallback);
    if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    g_object_unref(v);
    return out;
}

// The length of a string member in UTF-16 units, read without copying the
// text; 0 when the member is no string. Its UTF-8 form has at least as many bytes.
std::size_t string_units(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return 0;
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::size_t units = 0;
    if (jsc_value_is_string(v)) {
        JSCValue* length = jsc_value_object_get_property(v, "length");
        // fmax turns a NaN into 0 as well as a negative number; converting either straight to an
        // unsigned integer would be undefined.
        units = static_cast<std::size_t>(std::fmax(jsc_value_to_double(length), 0.0));
        g_object_unref(length);
    }
    g_object_unref(v);
    return units;
}

// A string member's first `most` UTF-16 units: a name longer than any
// command's is not copied whole off the page.
std::string string_head(JSCValue* object, const char* name, std::size_t most) {
    if (string_units(object, name) <= most) return string_property(object, name, "");
    JSCValue* v = jsc_value_object_get_property(object, name);
    // The cut is made inside the JavaScript engine: of a name of 300 units, slice(0, 256) leaves
    // 256 to copy out.
    JSCValue* head = jsc_value_object_invoke_method(v, "slice", G_TYPE_INT, 0, G_TYPE_INT, static_cast<int>(most),
                                                    G_TYPE_NONE);
    std::string out;
    if (head && jsc_value_is_string(head)) {
        char* s = jsc_value_to_string(head);
        out = s;
        g_free(s);
    }
    if (head) g_object_unref(head);
    g_object_unref(v);
    return out;
}

// Takes one call from the page. Returning TRUE tells WebKit that the reply is dealt with here,
// even when the answer itself comes later.
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<ViewState*>(data);
    std::string name = string_head(message, "cmd", 256);
    // Read now, on the main thread, and passed on as a plain bool. A view that is gone or shows an
    // address of another scheme gives false.
    const bool from_page = state->view && is_page_address(webkit_web_view_get_uri(state->view));
    auto call = std::make_shared<PendingCall>(reply, jsc_value_get_context(message), name);
    // Arguments past the limit are refused here, on the main loop, before
    // their text is copied, let alone parsed.
    if (auto refused = call_refusal(name, string_units(message, "args"), from_page)) {
        call->answer(std::unexpected(std::move(*refused)));
        return TRUE;
    }
    std::string args = string_property(message, "args", "{}");
    // Moving the call leaves the respond function as its only owner, so dropping that function
    // unanswered is what triggers the rejection. The name is a separate copy from the one kept in
    // PendingCall.
    route_page_call(name, std::move(args), from_page, state->setup.dispatch, respond_to(std::move(call)));
    return TRUE;
}

// Answers a request for one of the page's files by its path. An unknown path fails the request
// with an error instead of sending a response with a status.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
    std::optional<ServedPageFile> file = serve_page_file(webkit_uri_scheme_request_get_path(request));
    if (!file) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page has no such file.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The size is taken before the move empties the string. The bytes are then handed over without
    // a copy: the GBytes owns the heap string and deletes it when its last reference goes.
    const gsize size = file->bytes.size();
    auto* owner = new std::string(std::move(file->bytes));
    GBytes* bytes =
        g_bytes_new_with_free_func(owner->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    const std::string type(file->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!file->policy.empty()) {
        const std::string policy(file->policy);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// FALSE leaves the decision to WebKit's default, TRUE says it was made here. A navigation within
// the page's scheme therefore goes ahead, an https link is ignored, and a new window is refused
// even for one of the page's own addresses. Response decisions fall through to the default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_page_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Flushes after each line, because standard output is buffered in blocks when it goes to a pipe
// and a waiting reader would see nothing.
void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void on_test_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        print_line(fmt::format("vessora-test error: {}", error ? error->message : "no result"));
        if (error) g_error_free(error);
        return;
    }
    // Undefined has no JSON form, so a script that returns nothing prints "null".
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    print_line(fmt::format("vessora-test: {}", json ? json : "null"));
    g_free(json);
    g_object_unref(value);
}

// Acts only on a finished load with a script path set. The file is read anew each time, so an edit
// takes effect on the next load.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<ViewState*>(data);
    if (event != WEBKIT_LOAD_FINISHED || state->setup.channel.script_path.empty()) return;
    gchar* script = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(state->setup.channel.script_path.c_str(), &script, nullptr, &error)) {
        print_line(fmt::format("vessora-test error: {}", error->message));
        g_error_free(error);
        return;
    }
    webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_test_script_done, nullptr);
    g_free(script);
}

// Hands automation the view that already exists instead of making another one.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<ViewState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app_context().product_name.data());
    const SemanticVersion& v = app_context().semantic_version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

}  // namespace

// The text after "app" becomes the request's path, so "index.html" reaches on_page_request as
// "/index.html".
std::string page_uri(std::string_view page) { return fmt::format("{}://app/{}", PAGE_SCHEME, page); }

WebKitWebView* make_page_view(PageViewSetup setup) {
    const std::string cache = setup.data_folder + "/cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", setup.data_folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // From here on the setup is read through state, as the parameter has been moved from. The
    // context deletes the state, and the view keeps the context alive, so the state is there for
    // the view's callbacks.
    auto* state = new ViewState{std::move(setup)};
    g_object_set_data_full(G_OBJECT(context), "vessora-view", state,
                           [](gpointer p) { delete static_cast<ViewState*>(p); });
    const TestChannel& channel = state->setup.channel;

    // Before any web process starts.
    webkit_web_context_set_sandbox_enabled(context, channel.sandbox);
    webkit_web_context_set_automation_allowed(context, channel.on);
    if (channel.on) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state);

    webkit_web_context_register_uri_scheme(context, PAGE_SCHEME, on_page_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string source(embedded::page_interface_js);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (channel.on) {
        // The page installs its test interface (window.vessora) for the
        // channel's scripts and the automation.
        WebKitUserScript* mode =
            webkit_user_script_new("window.__vessoraTestMode = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, mode);
        webkit_user_script_unref(mode);
    }
    // No view exists yet, so no message can slip in between registering and connecting. The
    // signal's detail after the colons must equal HANDLER, or the page's calls reach no callback.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, HANDLER, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vessora", G_CALLBACK(on_page_call), state);

    // The context, the content manager and the automation flag can be set only at construction.
    // The view holds its own references, so the local ones are dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation",
                                              channel.on && state->setup.automation, nullptr));
    g_object_unref(content);
    g_object_unref(context);
    state->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state->view));

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, channel.on);
    webkit_settings_set_enable_developer_extras(settings, channel.on);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
    return view;
}

void emit_to_page(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
    const std::string name(event);
    const std::string payload(payload_json);
    // A GVariant string must be valid UTF-8. With an explicit length the check also refuses a zero
    // byte, which would otherwise cut the text short at c_str().
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
        !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr)) {
        g_warning("an event for the page is not UTF-8 text and was dropped");
        return;
    }
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The keys become the parameter names that the function body below uses, so the two must
    // agree.
    g_variant_dict_insert_value(&args, "name", g_variant_new_string(name.c_str()));
    g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(view, "window.__vessoraEvent(name, payload);", -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

GdkPixbuf* page_icon() {
    const PageFile* file = find_page_file("/logo.png");
    if (!file) return nullptr;
    std::optional<std::string> bytes = unpack_page_file(*file);
    if (!bytes) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The loader owns the pixbuf it returns; the extra reference keeps the icon alive after
        // the loader is released.
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace vessora
