// The command dispatcher: the page's commands by name, and how each is
// started.
//
// The window and the page test host hand every call of the page to
// dispatch_command with the command's name, its arguments as JSON text and
// the function that answers the page. A name that is none of the table's is
// left to the caller ("Command {name} not found"); any other call is
// answered exactly once:
//   - synchronous commands run at once on the calling thread (the main loop's)
//     and answer before dispatch_command returns;
//   - task commands run on a task thread of the runtime (runtime.hpp);
//   - task commands with a job read their arguments on a task thread and hand
//     everything else to one blocking job, which writes the answer too.
// Answers of tasks come back on the main loop.
//
// The table is the rows each module of commands gives (command.hpp says how
// to add one); how many commands the page has is its length.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command.hpp"
#include "app/runtime.hpp"
#include "app/services.hpp"

namespace vessora::app {

// Commands found by name: by length first, then byte for byte over the whole
// name, without allocating.
class CommandTable {
public:
    explicit CommandTable(std::vector<Command> commands);
    // The rows of several modules, joined.
    explicit CommandTable(std::span<const CommandRows> modules);
    const Command* find(std::string_view name) const;
    std::span<const Command> commands() const { return commands_; }

private:
    static constexpr std::size_t kLongest = 32;
    std::vector<Command> commands_;            // by length, in the given order within one
    std::size_t first_[kLongest + 2] = {};     // commands of length n: [first_[n], first_[n + 1])
};

// The page's commands: every module's rows.
const CommandTable& command_table();

// What the dispatcher carries every call through.
struct Backend {
    explicit Backend(Services s, TaskRuntime::Sizes sizes = {}) : services(std::move(s)), runtime(sizes) {}
    Services services;
    TaskRuntime runtime;  // after the services: its threads end first
};

// Starts the command `name` with its arguments; false, answering nothing,
// when the name is none of the table's.
bool dispatch_command(Backend& backend, std::string_view name, std::string args_json, Respond respond);
bool dispatch_with(const CommandTable& table, Backend& backend, std::string_view name, std::string args_json,
                   Respond respond);

// dispatch_command over the backend, as the web view and the host take it.
PageDispatch page_dispatch(Backend& backend);

// The answer of a command that is not built yet.
std::string not_built_text(std::string_view command);

}  // namespace vessora::app
