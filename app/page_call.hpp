// One call of the page, as the window (app/shell/webview) and the page test
// host both carry it to the dispatcher.
//
// The page calls `invoke(name, args)`; the shell hands the name and the
// arguments as JSON text to a PageDispatch. The dispatch function either takes
// the call, returning true, and answers it exactly once through the
// PageRespond it was given (JSON text, or one sentence for the user), or
// returns false without answering: the call is then refused as not found.
//
// Facility names ("plugin:…") are not the dispatcher's: the page's one use of
// the shell's facilities, listening to events, lives inside the page interface
// itself, so every such name is refused, and so is every call from content not
// served by the page's own scheme.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vessora {

// The answer's JSON text, or the error sentence.
using PageAnswer = std::expected<std::string, std::string>;
// Answers the call; callable from any thread, once.
using PageRespond = std::function<void(PageAnswer)>;
// name, arguments as JSON text, respond → whether the name was taken.
using PageDispatch = std::function<bool(std::string_view, std::string, PageRespond)>;

// "Command {name} not found" and "Command {name} not allowed by ACL", a long
// name quoted by its head.
std::string command_not_found(std::string_view name);
std::string command_not_allowed(std::string_view name);

// The most argument text one call may carry. A design is tens of kilobytes
// and Granulon's loads for a motor a few megabytes at most; a call past this
// is refused before its text is parsed, or even copied off the page.
inline constexpr std::size_t ARGUMENT_LIMIT = std::size_t{32} << 20;
// "The arguments of {name} could not be read: they are more than the 32 MiB a
// call may carry."
std::string oversized_arguments(std::string_view name);

// Why a call is refused before the dispatcher sees it (not from the page's
// own content, a facility's name, arguments of more than ARGUMENT_LIMIT
// bytes), in that order; none when it may go on.
std::optional<std::string> call_refusal(std::string_view name, std::size_t args_size, bool from_page);

// Routes one call: refused as call_refusal says, refused as not found when
// the dispatcher leaves it, otherwise the dispatcher's to answer.
void route_page_call(std::string_view name, std::string args_json, bool from_page, const PageDispatch& dispatch,
                     const PageRespond& respond);

}  // namespace vessora
