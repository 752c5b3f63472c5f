/*
 * Fits a case, or just its nozzle, to a motor and turns the outcome into compact JSON. A fit
 * passes one motor record through a fixed sequence: it is read from its file, its throat is
 * corrected from the loads or else from an inbox request, and only then is the case designed
 * around it. The two throat steps share that record, its stale flag and one list of notes, and the
 * first to find a usable throat clears the flag, so the order between them matters. The nozzle
 * change touches no files and works on a copy of the design it is given.
 */
#include "app/fitting.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "app/answers.hpp"
#include "app/args.hpp"
#include "app/folders.hpp"
#include "engine/interop.hpp"
#include "engine/length_texts.hpp"
#include "engine/record.hpp"
#include "engine/request.hpp"
#include "engine/sibling.hpp"
#include "engine/util.hpp"
#include "engine/validate.hpp"

namespace vessora::app {

namespace {

// Two throats closer than this are the same throat: no note for a change.
constexpr double SAME_THROAT = 1e-7;

// With no old throat the answer is false, so a throat found where the file gave none still earns a
// note. In metres, 0.012 and 0.01200005 differ by 0.00000005 and count as the same.
bool same_throat(const std::optional<double>& old, double now) {
    return old && std::fabs(*old - now) <= SAME_THROAT;
}

// " (the .gmd file {verb} {old})", or nothing when the file gave no throat.
std::string was_text(const std::optional<double>& old, std::string_view verb) {
    return old ? fmt::format(" (the .gmd file {} {})", verb, inches_mm_text(*old)) : std::string();
}

// A motor file without a revision matches no request, so the mismatch note can be reached with no
// number to show.
std::string revision_text(const std::optional<std::uint32_t>& revision) {
    return revision ? fmt::format("{}", *revision) : std::string("unknown");
}

// The throat Granulon's simulation wrote into the loads, when the loads are
// of the file's own revision.
void throat_from_loads(MotorDesign& motor, const CaseLoads& loads, std::vector<std::string>& notes) {
    // Each early return leaves the motor as the file gave it, stale flag included, so
    // throat_from_requests still gets its turn.
    if (!loads.nozzle || !loads.nozzle->throat_d) return;
    const double throat = *loads.nozzle->throat_d;
    // Infinity would pass the test against zero, so finiteness is tested as well.
    if (!(std::isfinite(throat) && throat > 0)) return;
    if (!motor.revision || *motor.revision != loads.motor.revision) return;
    // Copied before the overwrite, because the comparison and the note below need the file's own
    // value.
    const std::optional<double> old = motor.throat_d;
    motor.throat_d = throat;
    // Cleared even when the throat did not change: the loads have confirmed it, and
    // throat_from_requests then returns at once.
    motor.throat_stale = false;
    const std::optional<double>& exit = loads.nozzle->exit_d;
    // An exit smaller than the throat is passed over and the motor keeps the one it had: with a
    // throat of 0.012, an exit of 0.010 is not taken.
    if (exit && std::isfinite(*exit) && *exit >= throat) motor.exit_d = *exit;
    if (!same_throat(old, throat)) {
        notes.push_back(fmt::format("Throat {} from Granulon's loads for revision {}: the throat the simulation used{}.",
                                    inches_mm_text(throat), loads.motor.revision, was_text(old, "gave")));
    }
}

// The newest readable request of the inbox for the motor: the greatest
// `created_utc`, byte by byte, the later of equals.
const Request* newest_request_for(const std::vector<RequestPeek>& peeks, const std::string& motor_id) {
    // The result points into `peeks`, so the caller must keep that vector alive while using it.
    const Request* best = nullptr;
    for (const RequestPeek& peek : peeks) {
        if (!peek.request || peek.request->motor.id != motor_id) continue;
        if (!best || peek.request->created_utc >= best->created_utc) best = &*peek.request;
    }
    return best;
}

// While the file's throat is only a starting value: the throat of
// Granulon's newest case request for the motor, when it is of the file's
// revision; else the notes that say why the throat may be stale.
void throat_from_requests(MotorDesign& motor, const std::filesystem::path& inbox, std::vector<std::string>& notes) {
    if (!motor.throat_stale) return;
    if (motor.motor_id) {
        // Held in a named variable because `request` points into it until the end of this block.
        const std::vector<RequestPeek> peeks = read_case_requests(inbox);
        if (const Request* request = newest_request_for(peeks, *motor.motor_id)) {
            // Only the newest request is weighed. If it is for revision 5 and the file is revision
            // 4, an older request for revision 4 is not looked for.
            if (motor.revision && *motor.revision == request->motor.revision) {
                const std::optional<double> old = motor.throat_d;
                const double throat = request->nozzle.throat_d;
                motor.throat_d = throat;
                motor.exit_d = request->nozzle.exit_d;
                motor.throat_stale = false;
                if (!same_throat(old, throat)) {
                    notes.push_back(fmt::format("Throat {} from Granulon's request {}: the throat the simulation used{}.",
                                                inches_mm_text(throat), request->id, was_text(old, "says")));
                }
            } else {
                // The stale flag stays set here, so this note is followed by the one below.
                notes.push_back(fmt::format(
                    "Granulon's request {} is for revision {} of this motor; the design file is revision {}. Its "
                    "throat was not used.",
                    request->id, request->motor.revision, revision_text(motor.revision)));
            }
        }
    }
    // Still set when the motor has no id, no request names it, or the newest request is of another
    // revision.
    if (motor.throat_stale) {
        notes.emplace_back(
            "Granulon sizes this motor's throat by Kn or pressure, and the file holds no simulated throat, so the "
            "throat here may be stale. Save the motor again in Granulon, which writes the throat it used.");
    }
}

MotorIndex motor_index(const std::filesystem::path& motors) {
    // An index that is missing or unreadable is no index: the motor file
    // alone still gives the motor.
    auto text = read_shared_text(motors / "index.json", MOTOR_INDEX_LIMIT);
    if (!text) return {};
    auto index = read_motor_index(*text);
    return index ? std::move(*index) : MotorIndex{};
}

}  // namespace

// A failure of the motor file, the tube choice or the fitting ends the call with its sentence. A
// missing index or missing loads does not: the fit goes on with less to work from.
std::expected<CaseFit, std::string> fit_case_blocking(const CaseDesign& design, const FitFolders& folders,
                                                      std::string_view file, double spacer) {
    auto text = read_shared_text(folders.motors / std::string(file), MOTOR_FILE_LIMIT);
    if (!text) return std::unexpected(fmt::format("Could not read {}: {}", file, text.error().text));
    const MotorIndex index = motor_index(folders.motors);
    auto motor = read_granulon_design(*text, index_entry_for_motor_file(index, file, *text));
    if (!motor) return std::unexpected(motor.error());

    CaseFit fit;
    // Loads are looked up by motor id, so without one there is nothing to search for.
    if (!motor->motor_id) {
        fit.loads_problem = "This design has no id yet: save it in Granulon 0.23 or later, which also writes its loads.";
    } else if (auto loads = read_case_loads(folders.case_loads, *motor->motor_id)) {
        fit.loads = std::move(*loads);
    } else {
        fit.loads_problem = std::move(loads.error());
    }

    // Both steps must run before the fitting below, which reads the throat and exit from this
    // motor.
    if (fit.loads) throat_from_loads(*motor, *fit.loads, fit.notes);
    throat_from_requests(*motor, folders.inbox, fit.notes);

    auto tube = choose_standard_case(motor->grain_od);
    if (!tube) return std::unexpected(tube.error());
    // A negative spacer counts as none: -0.005 is fitted as 0.0.
    auto fitted = design_case_for_motor(design, *motor, spacer < 0 ? 0.0 : spacer, *tube);
    if (!fitted) return std::unexpected(fitted.error());
    fit.design = std::move(fitted->design);
    fit.notes.insert(fit.notes.end(), std::make_move_iterator(fitted->notes.begin()),
                     std::make_move_iterator(fitted->notes.end()));
    fit.offer_bore = fitted->offer_bore;
    // Must follow the assignment of the fitted design, which would overwrite the link. Without
    // loads the design keeps the link the fitting returned.
    if (fit.loads) fit.design.motor = motor_link_from_loads(*fit.loads);
    return fit;
}

// The object is put together by hand, so each later field brings its own leading comma. If the
// design cannot be written, the partial text is dropped and only the error is returned.
Answer case_fit_answer(const CaseFit& fit) {
    std::string out = "{";
    if (auto put = put_design_field(out, fit.design); !put) return std::unexpected(put.error());
    out += ",\"notes\":";
    json::append_compact(out, fit.notes);
    out += ",\"offer_bore\":";
    out += fit.offer_bore ? "true" : "false";
    out += ",\"loads\":";
    if (fit.loads) write_case_loads_json(*fit.loads, out);
    else out += "null";
    out += ",\"loads_problem\":";
    json::append_compact(out, fit.loads_problem);
    out += '}';
    return out;
}

std::expected<Job, std::string> fit_case_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, file_arg, spacer_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, file, spacer] = *read;
    if (!is_file_name_with_extension(file, "gmd")) return std::unexpected("That is not a Granulon design file.");

    const auto documents = documents_folder(call.services);
    FitFolders folders;
    // Each name is paired with the field it fills, so the resolved path is written straight into
    // `folders`. The first folder that cannot be resolved ends the call before a job exists.
    for (auto [name, place] : {std::pair{"Motors", &folders.motors}, std::pair{"CaseLoads", &folders.case_loads}}) {
        auto folder = shared_subfolder(documents, name);
        if (!folder) return std::unexpected(folder.error());
        *place = std::move(*folder);
    }
    auto inbox = inbox_folder(documents);
    if (!inbox) return std::unexpected(inbox.error());
    folders.inbox = std::move(*inbox);

    // The job owns its values, since it can run after this function has returned and its locals
    // are gone.
    return Job([design = std::move(design), folders = std::move(folders), file = std::move(file),
                spacer = spacer]() -> Answer {
        return marked_work([&]() -> Answer {
            auto fit = fit_case_blocking(design, folders, file, spacer);
            if (!fit) return std::unexpected(fit.error());
            return case_fit_answer(*fit);
        });
    });
}

std::expected<NozzleChange, std::string> motor_nozzle_blocking(const CaseDesign& design, double throat_d,
                                                               std::optional<double> exit_d) {
    // Written as a negated range so that NaN is refused too; 0 and 1 themselves are also refused.
    if (!(throat_d > 0 && throat_d < 1)) return std::unexpected("Granulon's loads give no usable throat.");
    // An unusable exit is dropped rather than refused: with a throat of 0.012, an exit of 0.010
    // becomes none and the throat is still applied.
    if (exit_d && !(*exit_d >= throat_d && *exit_d < 2)) exit_d.reset();
    NozzleChange change{design, {}};
    // The nozzle is made to the motor's size now, no longer a catalog part.
    change.design.nozzle.catalog.reset();
    auto notes = nozzle_from_granulon(change.design, throat_d, exit_d);
    if (!notes) return std::unexpected(notes.error());
    // Checked after the change, so a design that was already invalid elsewhere is refused here
    // too.
    if (auto valid = validate_design(change.design); !valid) return std::unexpected(valid.error());
    change.notes = std::move(*notes);
    return change;
}

Answer nozzle_change_answer(const NozzleChange& change) {
    std::string out = "{";
    if (auto put = put_design_field(out, change.design); !put) return std::unexpected(put.error());
    out += ",\"notes\":";
    json::append_compact(out, change.notes);
    out += '}';
    return out;
}

// The throat's range is tested in the job, so a value outside it is reported as the job's answer.
std::expected<Job, std::string> motor_nozzle_command(const Call& call) {
    auto read = read_args(call.args, call.command, design_arg, throat_arg, exit_arg);
    if (!read) return std::unexpected(std::move(read.error()));
    auto& [design, throat, exit] = *read;
    return Job([design = std::move(design), throat = throat, exit = exit]() -> Answer {
        auto change = motor_nozzle_blocking(design, throat, exit);
        if (!change) return std::unexpected(change.error());
        return nozzle_change_answer(*change);
    });
}

CommandRows fitting_commands() {
    using enum RunsAs;
    // Static, so the rows outlive this call and the returned value may refer to them. The third
    // field is null because these commands answer through the job made by the fourth.
    static constexpr Command rows[] = {
        {"fit_case", task_with_job, nullptr, fit_case_command},
        {"motor_nozzle", task_with_job, nullptr, motor_nozzle_command},
    };
    return rows;
}

}  // namespace vessora::app
