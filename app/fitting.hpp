// The commands that fit the case to a Granulon motor: `fit_case` designs a
// case round a motor design file of the shared Motors folder, and
// `motor_nozzle` gives the design's nozzle the throat and exit of the
// motor's loads. Both read their arguments on the call's task and do every
// file and engine step in one blocking job; nothing is written to disk.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/fit.hpp"

namespace vessora::app {

// What the page is told of a fitted case.
struct CaseFit {
    CaseDesign design;
    std::optional<CaseLoads> loads;
    std::vector<std::string> notes;             // the throat's notes first, then the fitting's
    std::optional<std::string> loads_problem;   // set exactly when there are no loads
    bool offer_bore = false;
    bool operator==(const CaseFit&) const = default;
};

// Where fit_case finds its files, each resolved afresh by the call.
struct FitFolders {
    std::filesystem::path motors;
    std::filesystem::path case_loads;
    std::filesystem::path inbox;
};

// `fit_case` (`design`, `file`, `spacer`): the file name is checked and the
// folders resolved on the task, before the job.
std::expected<Job, std::string> fit_case_command(const Call& call);
// The job: the motor file, the motor index, the loads, the throat to trust,
// the standard tube, the fitted case and its link to the loads.
std::expected<CaseFit, std::string> fit_case_blocking(const CaseDesign& design, const FitFolders& folders,
                                                      std::string_view file, double spacer);
// {"design", "notes", "offer_bore", "loads", "loads_problem"} as compact
// JSON, or the sentence of a design the page could not take back.
Answer case_fit_answer(const CaseFit& fit);

// `motor_nozzle` (`design`, `throatD`, `exitD` or null).
std::expected<Job, std::string> motor_nozzle_command(const Call& call);

// The rows of these commands in the command table.
CommandRows fitting_commands();

struct NozzleChange {
    CaseDesign design;
    std::vector<std::string> notes;
    bool operator==(const NozzleChange&) const = default;
};

// The job: a throat in (0, 1) m, an exit used when it is neither smaller
// than the throat nor 2 m or more, set on a copy of the design that is no
// longer a catalog nozzle, its aft end sized again, then checked whole.
std::expected<NozzleChange, std::string> motor_nozzle_blocking(const CaseDesign& design, double throat_d,
                                                               std::optional<double> exit_d);
// {"design", "notes"} as compact JSON, or the sentence of a design the page
// could not take back.
Answer nozzle_change_answer(const NozzleChange& change);

}  // namespace vessora::app
