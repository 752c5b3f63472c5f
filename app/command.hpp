// The command layer's vocabulary: one call as its handler sees it, the ways a
// command is started, and a row of the command table. Each module of
// commands includes this header, never the dispatcher, and gives the rows of
// its own commands; the dispatcher (dispatch.hpp) joins them into one table.
//
// Adding a command: write its handler beside its module's other commands,
//
//     Answer references_command(const Call& call);                      // synchronous or task
//     std::expected<Job, std::string> analyze_case_command(const Call& call);  // task with job
//
// and put its row among the module's rows (`lookup_commands()` and the like),
// whose list dispatch.cpp reads. A handler reads its arguments from call.args
// with app::read_arg (args.hpp), key by key in the order of the page's
// contract; the first failure is the whole answer. A job owns what it uses:
// it moves the arguments in, and may keep a reference to call.services
// (which outlives the runtime), never to the call.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/runtime.hpp"
#include "app/services.hpp"
#include "engine/json.hpp"

namespace vessora::app {

// One call of a command, as its handler sees it.
struct Call {
    std::string_view command;  // the command's name
    json::Value args;          // the argument object as sent (text that is no JSON never reaches a handler)
    const Services& services;
    std::uint64_t task;  // the call's number in the runtime's texts
};

// A task with a listing job lists files of the shared folder: its job runs
// apart from the other commands' jobs (TaskRuntime).
enum class RunsAs : std::uint8_t { synchronous, task, task_with_job, task_with_listing };

// One row of the command table.
struct Command {
    std::string_view name;
    RunsAs runs_as = RunsAs::synchronous;
    // The handler of its kind: `run` for synchronous and task commands,
    // `start` for tasks with a job or a listing job. Neither while the command is not built:
    // the call is then answered with "The command {name} is not built yet."
    Answer (*run)(const Call&) = nullptr;
    std::expected<Job, std::string> (*start)(const Call&) = nullptr;
};

// The rows one module gives the table.
using CommandRows = std::span<const Command>;

}  // namespace vessora::app
