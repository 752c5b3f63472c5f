#include "app/dispatch.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/analysis.hpp"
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
    if (name.size() > kLongest) return nullptr;
    for (std::size_t i = first_[name.size()]; i < first_[name.size() + 1]; ++i) {
        if (commands_[i].name == name) return &commands_[i];
    }
    return nullptr;
}

const CommandTable& command_table() {
    using enum RunsAs;
    // By the length of the name, as the page's contract lists them. A row
    // without a handler is a command still to be built.
    static const CommandTable table({
        {"peers", task, peers_command},
        {"aft_fix", synchronous, aft_fix_command},
        {"presets", synchronous, presets_command},
        {"firings", task_with_job, nullptr, firings_command},
        {"template", synchronous, template_command},
        {"catalogs", synchronous, catalogs_command},
        {"fit_case", task_with_job, nullptr, fit_case_command},
        {"quit_app", synchronous, quit_app_command},
        {"save_case", task_with_job, nullptr, save_case_command},
        {"open_case", task_with_job, nullptr, open_case_command},
        {"open_link", synchronous, open_link_command},
        {"take_link", synchronous, take_link_command},
        {"set_dirty", synchronous, set_dirty_command},
        {"close_ack", synchronous, close_ack_command},
        {"references", synchronous, references_command},
        {"stress_map", task_with_job, nullptr, stress_map_command},
        {"case_by_id", task_with_job, nullptr, case_by_id_command},
        {"link_check", task_with_job, nullptr, link_check_command},
        {"export_one", task_with_job, nullptr, export_one_command},
        {"app_version", synchronous, app_version_command},
        {"open_folder", task, open_folder_command},
        {"analyze_case", task_with_job, nullptr, analyze_case_command},
        {"library_list", task_with_job, nullptr, library_list_command},
        {"motor_nozzle", task_with_job, nullptr, motor_nozzle_command},
        {"sent_waiting", task, sent_waiting_command},
        {"check_update", task_with_job, nullptr, check_update_command},
        {"epdm_defaults", synchronous, epdm_defaults_command},
        {"suggest_fixes", task_with_job, nullptr, suggest_fixes_command},
        {"case_requests", task_with_job, nullptr, case_requests_command},
        {"archive_reply", task, archive_reply_command},
        {"nozzle_options", task_with_job, nullptr, nozzle_options_command},
        {"library_remove", task_with_job, nullptr, library_remove_command},
        {"caseloads_list", task_with_job, nullptr, caseloads_list_command},
        {"caseloads_read", task_with_job, nullptr, caseloads_read_command},
        {"export_package", task_with_job, nullptr, export_package_command},
        {"install_update", task_with_job, nullptr, install_update_command},
        {"granulon_motors", task_with_job, nullptr, granulon_motors_command},
        {"send_to_granulon", task_with_job, nullptr, send_to_granulon_command},
        {"granulon_replies", task, granulon_replies_command},
        {"design_case_request", task_with_job, nullptr, design_case_request_command},
        {"dismiss_case_request", task, dismiss_case_request_command},
    });
    return table;
}

std::string not_built_text(std::string_view command) {
    return fmt::format("The command {} is not built yet.", command);
}

namespace {

json::Value parse_args(std::string_view text) {
    auto v = json::parse(text);
    // Text that is no JSON is read as no arguments at all: every required
    // argument is then missing, which is what the page is told.
    return v ? std::move(*v) : json::Value();
}

}  // namespace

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
        Reply reply(std::move(respond), task, nullptr);
        try {
            Call call{command->name, parse_args(args_json), backend.services, task};
            reply.answer(command->run(call));
        } catch (...) {
            reply.answer(std::unexpected(panic_text(task, std::current_exception())));
        }
        return true;
    }
    backend.runtime.spawn(backend.runtime.reply_on_main(std::move(respond), task),
                          [command, args = std::move(args_json), &services = backend.services, task]() -> TaskStep {
                              Call call{command->name, parse_args(args), services, task};
                              if (command->runs_as == RunsAs::task) return command->run(call);
                              auto job = command->start(call);
                              if (!job) return Answer(std::unexpected(std::move(job.error())));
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
