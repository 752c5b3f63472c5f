/*
 * Turns a command name and its JSON argument text into one handler call. The modules' rows are
 * joined into one table ordered by name length, and a lookup scans just the rows as long as the
 * name asked for. The row found decides the path: a fixed answer when it has no handler, a call on
 * the spot, or a step given to the runtime that parses, calls and may return a job. Such a step
 * keeps a pointer to its row and a reference to the services, so table and backend must outlive
 * it.
 */
#include "app/dispatch.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/analysis.hpp"
#include "app/args.hpp"
#include "app/close_guard.hpp"
#include "app/exports.hpp"
#include "app/fitting.hpp"
#include "app/folders.hpp"
#include "app/inbox.hpp"
#include "app/library.hpp"
#include "app/links.hpp"
#include "app/lookups.hpp"
#include "app/motors.hpp"
#include "app/presence.hpp"
#include "app/studies.hpp"
#include "app/updater.hpp"

namespace vessora::app {

// Entry n of first_ becomes the position of the first row whose name has n or more bytes. With
// just quit_app, set_dirty and close_ack, first_[8] is 0, first_[9] is 1 and first_[10] is 3, so a
// 9-byte name is sought in rows 1 and 2. The stable sort keeps the given order within a length, so
// of two rows with the same name the earlier one is found.
CommandTable::CommandTable(std::vector<Command> commands) : commands_(std::move(commands)) {
    std::stable_sort(commands_.begin(), commands_.end(),
                     [](const Command& a, const Command& b) { return a.name.size() < b.name.size(); });
    std::size_t i = 0;
    for (std::size_t n = 0; n <= kLongest + 1; ++n) {
        while (i < commands_.size() && commands_[i].name.size() < n) ++i;
        first_[n] = i;
    }
}

const Command* CommandTable::find(std::string_view name) const {
    // Must come before the indexing: first_ ends at index 33, which a 32-byte name already reads
    // as its upper bound.
    if (name.size() > kLongest) return nullptr;
    for (std::size_t i = first_[name.size()]; i < first_[name.size() + 1]; ++i) {
        if (commands_[i].name == name) return &commands_[i];
    }
    return nullptr;
}

namespace {

std::vector<Command> joined(std::span<const CommandRows> modules) {
    std::vector<Command> all;
    for (CommandRows rows : modules) all.insert(all.end(), rows.begin(), rows.end());
    return all;
}

}  // namespace

CommandTable::CommandTable(std::span<const CommandRows> modules) : CommandTable(joined(modules)) {}

const CommandTable& command_table() {
    static const CommandRows modules[] = {
        presence_commands(), lookup_commands(),  motor_commands(),    studies_commands(),
        fitting_commands(),  close_guard_commands(), library_commands(), folder_commands(),
        link_commands(),     export_commands(),  analysis_commands(), inbox_commands(),
        updater_commands(),
    };
    // Built once, on the first call, and kept until the program ends, so row pointers from find
    // stay valid for steps still running.
    static const CommandTable table(modules);
    return table;
}

std::string not_built_text(std::string_view command) {
    return fmt::format("The command {} is not built yet.", command);
}

bool dispatch_with(const CommandTable& table, Backend& backend, std::string_view name, std::string args_json,
                   Respond respond) {
    const Command* command = table.find(name);
    if (!command) return false;
    const std::uint64_t task = TaskRuntime::next_task_number();
    if (!command->run && !command->start) {
        respond(std::unexpected(not_built_text(command->name)));
        return true;
    }
    if (command->runs_as == RunsAs::synchronous) {
        // Made outside the try block so that the catch can still answer through it when parsing or
        // the handler throws.
        Reply reply(std::move(respond), task, nullptr);
        try {
            auto args = parse_arguments(command->name, args_json);
            if (!args) {
                reply.answer(std::unexpected(std::move(args.error())));
                return true;
            }
            Call call{command->name, std::move(*args), backend.services, task};
            reply.answer(command->run(call));
        } catch (...) {
            reply.answer(std::unexpected(panic_text(task, std::current_exception())));
        }
        return true;
    }
    // The step owns the argument text and takes the name from the row, because the caller's view
    // of the name may be gone when the step runs.
    backend.runtime.spawn(backend.runtime.reply_on_main(std::move(respond), task),
                          [command, args = std::move(args_json), &services = backend.services, task]() -> TaskStep {
                              auto parsed = parse_arguments(command->name, args);
                              if (!parsed) return Answer(std::unexpected(std::move(parsed.error())));
                              Call call{command->name, std::move(*parsed), services, task};
                              if (command->runs_as == RunsAs::task) return command->run(call);
                              auto job = command->start(call);
                              if (!job) return Answer(std::unexpected(std::move(job.error())));
                              if (command->runs_as == RunsAs::task_with_listing) return ListingJob{std::move(*job)};
                              return std::move(*job);
                          });
    return true;
}

bool dispatch_command(Backend& backend, std::string_view name, std::string args_json, Respond respond) {
    return dispatch_with(command_table(), backend, name, std::move(args_json), std::move(respond));
}

PageDispatch page_dispatch(Backend& backend) {
    return [&backend](std::string_view name, std::string args_json, PageRespond respond) {
        return dispatch_command(backend, name, std::move(args_json), std::move(respond));
    };
}

}  // namespace vessora::app
