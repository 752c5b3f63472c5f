// The web view that shows the page (WebKitGTK 4.1). Every view has a web
// context of its own on the data folder its caller names, so a fresh folder
// gives a fresh view.
//
// - The page's files come from the URI scheme PAGE_SCHEME (registered secure
//   and CORS-enabled), answered by serve_page_file with its content type and,
//   for HTML, its content security policy.
// - The page interface (page_interface.js: window.__VESSORA__.invoke and
//   .listen) is injected at document start into the top frame; its calls
//   reach the PageDispatch through route_page_call (page_call.hpp). The
//   answer may be given from any thread; an answer object dropped unanswered
//   rejects the call.
// - Events go in as data: emit_to_page passes the name and the payload's JSON
//   text as arguments of a function call in the page, never as script text.
// - Navigation to any address outside the page's scheme, and every new
//   window, is refused.
// - WebKit's sandbox is on, unless the test channel turns it off
//   (test_channel.hpp).
//
// Everything here runs on the GTK main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/page_call.hpp"
#include "app/test_channel.hpp"

namespace vessora {

inline constexpr const char* PAGE_SCHEME = "vessora-page";

// The address of one of the page's files in the view: "vessora-page://app/index.html".
std::string page_uri(std::string_view page);

struct PageViewSetup {
    std::string data_folder;  // local storage and the view's other data; made when missing
    PageDispatch dispatch;
    TestChannel channel;      // settle_test_channel()'s, read once at start
    // WebKitWebDriver started the program (its --automation argument); only
    // with the test channel on.
    bool automation = false;
};

// A new web view (a floating reference, as gtk widgets are) with nothing
// loaded yet: load page_uri(app_context().window.page) into it.
WebKitWebView* make_page_view(PageViewSetup setup);

// Calls the page's listeners of `event` with the payload, given as JSON text
// (UTF-8; anything else is dropped with a warning).
void emit_to_page(WebKitWebView* view, std::string_view event, std::string_view payload_json);

// The page's logo as the window's icon (a new reference), or null.
GdkPixbuf* page_icon();

}  // namespace vessora
