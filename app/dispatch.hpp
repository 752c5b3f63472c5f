// The command dispatcher: the page's 41 commands by name, and how each is
// started.
//
// The window and the page test host hand every call of the page to
// dispatch_command with the command's name, its arguments as JSON text and
// the function that answers the page. A name that is none of the 41 is left
// to the caller ("Command {name} not found"); any other call is answered
// exactly once:
//   - synchronous commands run at once on the calling thread (the main loop's)
//     and answer before dispatch_command returns;
//   - task commands run on a task thread of the runtime (runtime.hpp);
//   - task commands with a job read their arguments on a task thread and hand
//     everything else to one blocking job, which writes the answer too.
// Answers of tasks come back on the main loop.
//
// Adding a command: write its handler beside its module's other commands,
//
//     Answer references_command(const Call& call);                      // synchronous or task
//     std::expected<Job, std::string> analyze_case_command(const Call& call);  // task with job
//
// and put it in its row of command_table() in dispatch.cpp. A handler reads
// its arguments from call.args with app::read_arg (args.hpp), key by key in
// the order of the page's contract; the first failure is the whole answer.
// A job owns what it uses: it moves the arguments in, and may keep a
// reference to call.services (which outlives the runtime), never to the call.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/runtime.hpp"
#include "app/services.hpp"
#include "engine/json.hpp"

namespace vessora::app {

// One call of a command, as its handler sees it.
struct Call {
    std::string_view command;  // the command's name
    json::Value args;          // the argument object as sent; null when the text is no JSON
    const Services& services;
    std::uint64_t task;  // the call's number in the runtime's texts
};

enum class RunsAs : std::uint8_t { synchronous, task, task_with_job };

struct Command {
    std::string_view name;
    RunsAs runs_as = RunsAs::synchronous;
    // The handler of its kind: `run` for synchronous and task commands,
    // `start` for tasks with a job. Neither while the command is not built:
    // the call is then answered with "The command {name} is not built yet."
    Answer (*run)(const Call&) = nullptr;
    std::expected<Job, std::string> (*start)(const Call&) = nullptr;
};

// Commands found by name: by length first, then byte for byte over the whole
// name, without allocating.
class CommandTable {
public:
    explicit CommandTable(std::vector<Command> commands);
    const Command* find(std::string_view name) const;
    std::span<const Command> commands() const { return commands_; }

private:
    static constexpr std::size_t kLongest = 32;
    std::vector<Command> commands_;            // by length, in the given order within one
    std::size_t first_[kLongest + 2] = {};     // commands of length n: [first_[n], first_[n + 1])
};

// The page's 41 commands.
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
