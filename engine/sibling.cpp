/*
 * Exchanges JSON with companion programs and reads links that name a request. For a case it builds
 * a suggestion of calculated values, matches motor files to an index, grades recorded test firings
 * against a rating, and pairs the replies with the suggestions they answer. Firings and replies
 * follow one pattern: a reader turns a folder or file into nothing when it belongs elsewhere, an
 * error sentence when it cannot be used, or an entry, and the listing function files the last two
 * under unreadable or results and sorts the results. Failures come back as values for the caller
 * to show. No state outlives a call, and no code here writes to disk: the writers return the JSON.
 */
#include "engine/marks.hpp"
#include "engine/sibling.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "engine/case_analysis.hpp"
#include "engine/interop.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace fs = std::filesystem;

namespace {

// Converts to an expected of whatever value type the caller returns. In a function returning an
// optional expected, the result is a filled optional that holds an error, which its callers treat
// differently from an empty one.
std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

// The first `n` bytes when they end on a character boundary.
std::optional<std::string> leading_bytes(std::string_view s, std::size_t n) {
    // Text of exactly `n` bytes passes: the boundary test below is skipped then, because `s[n]`
    // would lie past the end.
    if (s.size() < n) return std::nullopt;
    // A UTF-8 continuation byte has the top bits 10, so finding one at `n` means the cut would
    // split a character. For the two bytes C3 A9 and n = 1, A9 & C0 is 80 and the result is
    // nothing.
    if (s.size() > n && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) return std::nullopt;
    return std::string(s.substr(0, n));
}

}  // namespace

// ---------------------------------------------------------------- links

std::optional<DeepLink> parse_case_link(std::string_view text) {
    constexpr std::string_view prefix = "vessora://";
    const std::string_view t = trim_white_space(text);
    // Guards the indexing of `t[i]` in the loop below.
    if (t.size() < prefix.size()) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return std::nullopt;
    }
    std::string_view rest = t.substr(prefix.size());
    // Drops a query or fragment before the slashes are counted, so a slash inside one does no
    // harm. With neither present, the search gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    // Exactly one slash may remain: "case-request/ID" goes on, while "case-request" and
    // "case-request/ID/" are both refused.
    if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view kind = rest.substr(0, slash), id = rest.substr(slash + 1);
    if (kind != "case-request" || !is_request_id(id)) return std::nullopt;
    return DeepLink{std::string(kind), std::string(id)};
}

// ---------------------------------------------------------------- small parts

namespace {

std::string_view decline_words(std::string_view code) {
    // Keep the array size equal to the number of rows. A spare row would be a pair of empty
    // strings, which an empty code would match, giving empty words instead of the fallback
    // "declined".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> words = {{
        {"wrong_unit", "the unit was not the one Granulon takes"},
        {"unknown_key", "Granulon does not know this value"},
        {"not_this_motor", "the suggestion was for another motor than the one open"},
        {"outside_physical", "the value is not physically possible"},
        {"declined_by_user", "declined in Granulon"},
    }};
    for (const auto& [c, w] : words) {
        if (c == code) return w;
    }
    return "declined";
}

std::optional<std::string> advisory_code(const json::Value& advisory) {
    if (const auto code = text_at(&advisory, {"code"})) return std::string(*code);
    return std::nullopt;
}

}  // namespace

// The code's fixed words, then the free reason in brackets if there is one: an unlisted code with
// the reason "too long" gives "declined (too long)".
std::string declined_why(const Declined& d) {
    std::string why(decline_words(d.code));
    if (!d.reason.empty()) why += fmt::format(" ({})", d.reason);
    return why;
}

std::vector<std::string> decline_texts(const std::vector<Declined>& declined) {
    std::vector<std::string> out;
    out.reserve(declined.size());
    for (const Declined& d : declined) out.push_back(fmt::format("{}: {}", d.key, declined_why(d)));
    return out;
}

std::string reply_read_error(std::string_view error) { return fmt::format("The reply could not be read: {}", error); }

// Keeps order and duplicates but skips advisories without a code, so a position in the result need
// not match a position in `advisories`.
std::vector<std::string> advisory_codes(const json::Array& advisories) {
    std::vector<std::string> out;
    for (const json::Value& a : advisories) {
        if (auto code = advisory_code(a)) out.push_back(std::move(*code));
    }
    return out;
}

// Errors do not reach the caller: a folder that cannot be opened gives an empty list, and a
// failure midway gives what was gathered so far. The order is whatever the file system yields, so
// a caller that needs a fixed order must sort.
std::vector<FolderEntry> subfolders(const fs::path& folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so that one entry whose status cannot be read is skipped without
        // ending the loop, which stops on `ec`.
        std::error_code kind;
        // The entry itself, not what a link leads to.
        const auto status = it->symlink_status(kind);
        if (kind || !fs::is_directory(status)) continue;
        out.push_back({utf8_lossy(it->path().filename().string()), it->path()});
    }
    return out;
}

// ---------------------------------------------------------------- case suggestions

std::expected<json::Value, std::string> write_case_suggestion(std::string_view id, const CaseAnalysis& analysis,
                                                              const std::optional<SuggestionMotor>& motor,
                                                              const std::vector<std::string>& keys,
                                                              std::string_view reason, Clock clock) {
    const CaseDesign& design = analysis.design;
    // Both are dereferenced when the "case" object is built below, so this test has to come first.
    if (!design.id || !design.revision)
        return refuse("Save the case first: Granulon links a suggestion to the case's id and revision.");
    if (motor && !is_design_id(motor->id)) return refuse("That is not a Granulon design id.");
    json::Array values;
    // A single key that cannot be offered refuses the whole suggestion. A repeated key gives a
    // repeated row, of which `offered` later finds the first.
    for (const std::string& key : keys) {
        double value = 0;
        json::Object row;
        if (key == "grain_od") {
            value = analysis.bore_d;
        } else if (key == "grain_length") {
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // lengths.
            if (!(analysis.grain_length > 0)) return refuse("The case leaves no room for propellant.");
            value = analysis.grain_length;
        } else if (key == "max_pressure") {
            value = analysis.rating.meop;
            // Only the pressure row has a basis. It marks the value as gauge pressure, the same
            // footing on which `grade` compares peaks.
            row.emplace("basis", fmt::format("{}; gauge", analysis.rating.basis));
        } else {
            return refuse(fmt::format("{} is not a value Vessora offers.", text_head(key)));
        }
        row.emplace("key", key);
        row.emplace("provenance", "calculated");
        row.emplace("unit", key == "max_pressure" ? "Pa" : "m");
        // JSON has no form for NaN or infinity, so such a value is written as null and its row
        // stays.
        row.emplace("value", std::isfinite(value) ? json::Value(value) : json::Value());
        values.emplace_back(std::move(row));
    }
    if (keys.empty()) return refuse("Choose at least one value to offer.");
    json::Object top;
    top.emplace("case", json::Object{{"id", *design.id}, {"name", design.name}, {"revision", *design.revision}});
    top.emplace("created_utc", fmt::format("{}Z", utc_now_text(clock)));
    top.emplace("format", "kestrelforge.case-suggestion");
    top.emplace("from", json::Object{{"app", "Vessora"}, {"version", PROGRAM_VERSION}});
    top.emplace("id", id);
    // A suggestion need not be aimed at a motor; the field is then present with null.
    top.emplace("motor", motor ? json::Value(json::Object{{"id", motor->id}, {"revision", motor->revision}}) : json::Value());
    top.emplace("reason", reason);
    top.emplace("values", std::move(values));
    top.emplace("version", 1u);
    return json::Value(std::move(top));
}

// ---------------------------------------------------------------- motor index

std::optional<MotorIndex> read_motor_index(std::string_view bytes) {
    auto v = json::parse(bytes);
    // A missing format is an empty optional, which compares unequal to the text and so is refused
    // as well.
    if (!v || text_at(&*v, {"format"}) != "kestrelforge.motor-index") return std::nullopt;
    if (!is_whole_number(v->find("version"), {1})) return std::nullopt;
    const json::Value* motors = v->find("motors");
    if (!motors || !motors->is_array()) return std::nullopt;
    MotorIndex index;
    for (const json::Value& m : motors->as_array()) {
        // Entries without a file name are left out, and if two share one the later replaces the
        // earlier. An empty list therefore gives an empty index, whereas a missing list gives
        // none.
        if (const auto file = text_at(&m, {"file"})) index.insert_or_assign(std::string(*file), m);
    }
    return index;
}

// The name finds the entry and the id inside the bytes confirms it, so a different motor saved
// under an indexed name gives null. The returned pointer points into `index` and is good only
// while that entry exists.
const json::Value* index_entry_for_motor_file(const MotorIndex& index, std::string_view file, std::string_view bytes) {
    auto v = json::parse(bytes);
    if (!v) return nullptr;
    const auto id = text_at(&*v, {"motor", "id"});
    if (!id) return nullptr;
    const auto it = index.find(file);
    if (it == index.end()) return nullptr;
    const auto entry_id = text_at(&it->second, {"id"});
    return entry_id && *entry_id == *id ? &it->second : nullptr;
}

// ---------------------------------------------------------------- firings

namespace {

constexpr std::string_view FIRING_SCHEMA = "kestrelforge.erosive";

// How motor.gmd ties a firing folder to the case.
struct MotorTie {
    // Stays false when motor.gmd cannot be read or parsed, or names another case or none;
    // `revision` is then empty too.
    bool this_case = false;
    // Can be empty although the case matches, when motor.gmd gives no usable revision.
    std::optional<std::uint32_t> revision;
};

MotorTie motor_tie(const fs::path& folder, std::string_view case_id) {
    auto bytes = read_shared_file(folder / "motor.gmd", MOTOR_FILE_LIMIT);
    if (!bytes) return {};
    auto v = json::parse(*bytes);
    if (!v) return {};
    const auto id = text_at(&*v, {"motor", "case", "id"});
    if (!id || *id != case_id) return {};
    return {true, revision_at(&*v, {"motor", "case", "revision"})};
}

// A folder named "{date}_{time}_{first eight characters of the test id but '-'}".
bool is_canonical_folder(std::string_view folder, std::string_view test_id) {
    // Builds the ending the folder must have, counting characters and not bytes: the test id
    // "1a2b-3c4d-5e6f" gives "_1a2b3c4d". The two underscores required below then leave room for
    // just the date and the time before it.
    std::string tail = "_";
    std::size_t kept = 0;
    for (std::size_t i = 0; i < test_id.size() && kept < 8;) {
        std::size_t len = 0;
        const char32_t c = code_point_at(test_id, i, len);
        if (c != U'-') {
            tail.append(test_id.substr(i, len));
            ++kept;
        }
        i += len;
    }
    return std::ranges::count(folder, '_') == 2 && folder.ends_with(tail);
}

// The grade of a measured firing with a peak: over or within, and why.
void grade(FiringEntry& e, const CaseKey& key) {
    // The order of the tests below decides the grade: first whether the record is a measurement,
    // then the recorded advisory, then the rating stored with the firing, and last this case's
    // rating, which counts only for the same revision. `over` ends as true, false, or empty for
    // not graded.
    const bool record_calculated = e.meop_provenance == "calculated";
    const auto not_graded = [&](std::string why) {
        e.over.reset();
        e.grade_basis = std::move(why);
    };
    // True only when both revisions are known and unequal. A missing revision is not a difference
    // and leads to another explanation.
    const auto revisions_differ = e.case_revision && key.revision && *e.case_revision != *key.revision;
    // Dereferences both revisions, so call it only when `revisions_differ` is true.
    const auto fired_in = [&] {
        return fmt::format("Not graded: fired in revision {}; this is revision {}, and the record does not hold "
                           "revision {}'s rating.",
                           *e.case_revision, *key.revision, *e.case_revision);
    };
    if (!e.measured) {
        return not_graded(fmt::format("Not graded: Quellbank marks this record \"{}\", not a measurement.",
                                      e.provenance.empty() ? "not stated" : e.provenance));
    }
    // Comes before the test for a peak, so the advisory settles the grade even when the record has
    // no chamber pressure.
    if (e.over_meop) {
        e.over = true;
        e.grade_basis = "Quellbank's own advisory: the peak was above the case's calculated MEOP.";
        return;
    }
    if (!e.peak_gauge) return not_graded("Not graded: the record has no chamber pressure.");
    if (record_calculated && e.meop_pa) {
        // The comparison is strict: a peak of 5,000,000 Pa against a MEOP of 5,000,000 Pa counts
        // as within, and 5,000,001 Pa as over.
        e.over = *e.peak_gauge > *e.meop_pa;
        e.grade_basis = fmt::format("Against the MEOP of the revision fired ({}, calculated).", psi_text(*e.meop_pa));
        return;
    }
    // Must precede the use of this case's rating; otherwise a firing recorded with an assumed
    // rating could be graded against the current one.
    if (e.meop_provenance == "assumed")
        return not_graded("Not graded: the revision fired had an assumed rating (stand-in geometry), which is not a limit.");
    if (key.meop_provenance != "calculated")
        return not_graded("Not graded: this case's rating is assumed (stand-in geometry), which is not a limit.");
    if (key.meop) {
        // Both revisions must be known and equal, since a rating calculated for one revision says
        // nothing about the geometry of another.
        if (e.case_revision && key.revision && !revisions_differ) {
            e.over = *e.peak_gauge > *key.meop;
            e.grade_basis = fmt::format("Against this revision's MEOP ({}, calculated).", psi_text(*key.meop));
            return;
        }
        if (revisions_differ) return not_graded(fired_in());
        return not_graded("Not graded: the record does not say which revision was fired.");
    }
    if (revisions_differ) return not_graded(fired_in());
    not_graded("Not graded: this case has no rating yet.");
}

// The firing of one folder, a problem with it, or nothing of this case.
std::optional<std::expected<FiringEntry, std::string>> read_firing(const FolderEntry& folder, const CaseKey& key) {
    auto bytes = read_shared_file(folder.path / "samples.evidence.json", FIRING_RECORD_LIMIT);
    if (!bytes) return std::nullopt;
    // Read before the record is parsed: if the record turns out to be broken, motor.gmd is the
    // only sign of whose firing it is. Without a tie to this case the folder is passed over, so
    // another case's damaged record is not reported here.
    const MotorTie tie = motor_tie(folder.path, key.id);
    auto record = json::parse(*bytes);
    if (!record) {
        if (!tie.this_case) return std::nullopt;
        return refuse(fmt::format("samples.evidence.json is not valid JSON ({}).", record.error()));
    }
    const json::Value* r = &*record;
    FiringEntry e;
    const auto case_id = text_at(r, {"case", "id"});
    // The record's own case id decides. The tie through motor.gmd serves only when the record has
    // no case id; a record that names a different case is dropped even if motor.gmd names this
    // one.
    if (case_id && *case_id == key.id) {
        e.matched_by = "case";
        e.case_revision = revision_at(r, {"case", "revision"});
    } else if (!tie.this_case || case_id) {
        return std::nullopt;
    } else {
        e.matched_by = "motor_design";
        e.case_revision = tie.revision;
    }

    // Checked after the match, so that a record of another case with a foreign schema is passed
    // over and not listed as a problem.
    const auto schema = text_at(r, {"schema"});
    if (!schema || *schema != FIRING_SCHEMA)
        return refuse(fmt::format("its schema is {}; Vessora reads {}.", schema ? *schema : "not given", FIRING_SCHEMA));
    if (!is_whole_number(r->find("schema_version"), {1, 2}))
        return refuse(fmt::format("it is {} version {}; this Vessora reads versions 1 and 2. Update Vessora.", FIRING_SCHEMA,
                                  compact_or_null(r->find("schema_version"))));
    const auto test_id = text_at(r, {"test_id"});
    // `grade_firings` merges folders by this id, so a record without one cannot be placed.
    if (!test_id || test_id->empty()) return refuse("it has no test_id.");

    e.test_id = *test_id;
    if (const auto n = text_at(r, {"test_number"}); n && !n->empty()) e.test_number = *n;
    e.folder = folder.name;
    const auto provenance = text_at(r, {"provenance"});
    e.provenance = provenance ? *provenance : "";
    e.measured = e.provenance == "measured";

    // The recorded peak is absolute and ratings are gauge, so ambient is taken off: 3,101,325 Pa
    // less 101,325 Pa gives 3,000,000 Pa. A record without its own ambient uses one standard
    // atmosphere.
    const double ambient = number_at(r, {"conditions", "p_amb_Pa"}).value_or(101325.0);
    if (auto peak = number_at(r, {"derived", "peak_pressure_pa"})) e.peak_gauge = *peak - ambient;
    const auto burn_start = number_at(r, {"derived", "burn_start_s"});
    e.case_temp_from_ignition = burn_start.has_value();
    if (const json::Value* channels = r->find("channels"); channels && channels->is_array()) {
        const auto& list = channels->as_array();
        const auto channel = std::ranges::find_if(list, [](const json::Value& c) {
            return text_at(&c, {"kind"}) == "temperature" && text_at(&c, {"role"}) == "case";
        });
        if (channel != list.end()) {
            e.case_temp_peak = number_at(&*channel, {"peak"});
            // Shifts the time to count from ignition when the burn start is known: a peak at 12.5
            // s with a start at 2.0 s gives 10.5 s. Otherwise the time stays on the record's
            // clock, which `case_temp_from_ignition` tells the reader.
            if (auto t = number_at(&*channel, {"t_peak_s"})) e.case_temp_t = *t - burn_start.value_or(0.0);
        }
    }
    if (const json::Value* advisories = r->find("advisories"); advisories && advisories->is_array()) {
        e.advisories = advisory_codes(advisories->as_array());
        for (const json::Value& a : advisories->as_array()) {
            if (advisory_code(a) == "over_rating_on_file") {
                const auto detail = text_at(&a, {"detail"});
                // An advisory without detail still sets the field, to an empty text, because its
                // presence is what calls for the caution below. Only the first such advisory is
                // used.
                e.over_rating_on_file = detail ? *detail : "";
                break;
            }
        }
    }
    e.over_meop = std::ranges::find(e.advisories, "over_meop") != e.advisories.end();
    e.meop_pa = number_at(r, {"case", "meop_pa"});
    if (const auto p = text_at(r, {"case", "meop_provenance"})) e.meop_provenance = *p;

    const auto started = text_at(r, {"started_utc"});
    // Takes ten bytes from the start time, or from the folder name if that is missing or too
    // short. Only the length and the character boundary are tested, not whether the text is a
    // date.
    auto date = started ? leading_bytes(*started, 10) : std::nullopt;
    if (!date) date = leading_bytes(folder.name, 10);
    e.date = date.value_or("");

    // Needs the provenance, peak, revision, advisory flag and recorded MEOP, so it has to follow
    // all the assignments above.
    grade(e, key);
    // Comparing the optional with true lets both "within" and "not graded" through. A firing
    // already graded over gets no caution on top.
    if (e.measured && e.over != true && e.over_rating_on_file) {
        const std::string_view detail = trim_white_space(*e.over_rating_on_file);
        e.caution = detail.empty() ? "Quellbank recorded a peak above a rating on file that this firing cannot be "
                                     "graded against. Inspect the case before using it again."
                                   : upper_first(detail);
    }
    return e;
}

}  // namespace

GradedFirings grade_firings(const fs::path& firings, const CaseKey& key) {
    GradedFirings out;
    // Without a valid case id the result is empty and no folder is looked at.
    if (!is_case_id(key.id)) return out;
    std::vector<FolderEntry> folders = subfolders(firings);
    // Gives the unreadable list a fixed order, and makes the merging below independent of the
    // order in which the file system lists folders.
    std::ranges::stable_sort(folders, {}, &FolderEntry::name);
    // Holds positions and not pointers, because `out.firings` may reallocate as it grows.
    std::unordered_map<std::string, std::size_t> by_test;  // where each test's entry is
    for (const FolderEntry& folder : folders) {
        const std::string lower = unicode_lower(folder.name);
        // Tested on the lowered name, so "X.OLD" is skipped like "x.old".
        if (lower.ends_with(".part") || lower.ends_with(".old")) continue;
        auto firing = read_firing(folder, key);
        if (!firing) continue;
        if (!*firing) {
            out.unreadable.push_back({folder.name, firing->error()});
            continue;
        }
        FiringEntry& e = **firing;
        // One entry per test: the folder named for it, else the greater name.
        const auto [at, added] = by_test.try_emplace(e.test_id, out.firings.size());
        if (added) {
            out.firings.push_back(std::move(e));
            continue;
        }
        FiringEntry* same = &out.firings[at->second];
        const bool kept_canonical = is_canonical_folder(same->folder, e.test_id);
        const bool new_canonical = is_canonical_folder(e.folder, e.test_id);
        // If just one of the two folders is named for the test, that one wins whatever the order.
        // If both or neither are, the greater name wins, so of "run_a" and "run_b" the entry from
        // "run_b" is kept.
        const bool replace = kept_canonical != new_canonical ? new_canonical : e.folder > same->folder;
        // Overwrites in place, so the position held in `by_test` stays right.
        if (replace) *same = std::move(e);
    }
    // Greatest folder name first, which for names that begin with a year-first date means newest
    // first. The positions in `by_test` no longer hold after this sort.
    std::ranges::stable_sort(out.firings, std::greater<>{}, &FiringEntry::folder);
    return out;
}

// ---------------------------------------------------------------- case replies

std::expected<Reply, std::string> read_reply(const json::Value& v) { return json::read<Reply>(v); }

std::string write_reply_json(const Reply& r) { return json::to_compact(r); }

namespace {

// The first offered value of that key in the suggestion copy.
const json::Value* offered(const std::optional<json::Value>& copy, std::string_view key) {
    // Gives null when there is no copy or no list of values. A result that is found points into
    // `copy`, which must outlive its use.
    const json::Value* values = copy ? copy->find("values") : nullptr;
    if (!values || !values->is_array()) return nullptr;
    for (const json::Value& v : values->as_array()) {
        if (text_at(&v, {"key"}) == key) return &v;
    }
    return nullptr;
}

ReplyLine reply_line(const std::optional<json::Value>& copy, std::string key, bool accepted, std::string why) {
    ReplyLine line{std::move(key), std::nullopt, std::nullopt, accepted, std::move(why)};
    // Looks up `line.key` because `key` has already been moved from. Without a copy, or when the
    // copy does not offer the key, value and unit stay empty but the line is still listed.
    if (const json::Value* v = offered(copy, line.key)) {
        line.value = number_at(v, {"value"});
        if (const auto unit = text_at(v, {"unit"})) line.unit = *unit;
    }
    return line;
}

// What one listing of the replies read of the other files, each once
// however many replies name it: the suggestion copies by their id, the
// library's cases by theirs.
struct RepliesRead {
    struct LibraryCase {
        std::string name;
        std::optional<std::uint32_t> revision;
    };
    // Both paths are references to the caller's, so this object must not outlive the call that
    // made it.
    const fs::path& inbox;
    const fs::path& cases;
    std::unordered_map<std::string, std::optional<json::Value>> copies;
    std::unordered_map<std::string, std::optional<LibraryCase>> library;
    std::string buffer;  // one for every reply read

    // The empty entry goes in before the file is tried, so a missing or broken copy is remembered
    // and not read again for the next reply. The reference returned stays valid when later ids are
    // added, as an unordered_map does not move its elements.
    const std::optional<json::Value>& copy(const std::string& id) {
        auto [at, fresh] = copies.try_emplace(id);
        if (fresh) {
            // The id becomes part of a file name here, so it must have passed `is_suggestion_id`
            // before the call.
            if (auto bytes = read_shared_file(inbox / "sent" / fmt::format("{}.json", id), REPLY_FILE_LIMIT)) {
                if (auto parsed = json::parse(*bytes)) at->second = std::move(*parsed);
            }
        }
        return at->second;
    }
    const std::optional<LibraryCase>& library_case(const std::string& id) {
        auto [at, fresh] = library.try_emplace(id);
        if (fresh) {
            if (auto design = read_library_case(cases, id)) at->second = LibraryCase{std::move(design->name), design->revision};
        }
        return at->second;
    }
};

// The reply of one inbox file, the problem with it, or nothing for a file of
// another kind (a case request).
std::optional<std::expected<ReplyEntry, std::string>> read_reply_file(const ListedFile& f, RepliesRead& read) {
    auto bytes = read_shared_file(f.path, REPLY_FILE_LIMIT, read.buffer);
    if (!bytes) return refuse("Could not read it.");
    auto v = json::parse(*bytes);
    if (!v) return refuse("It is not valid JSON.");
    const auto format = text_at(&*v, {"format"});
    if (!format) return refuse("It names no format.");
    // Tested before the version, so that a file of another kind is passed over whatever version it
    // carries.
    if (*format != "kestrelforge.case-reply") return std::nullopt;
    if (!is_whole_number(v->find("version"), {1}))
        return refuse(fmt::format("This reply from Granulon is version {}; this Vessora reads version 1. Update Vessora.",
                                  compact_or_null(v->find("version"))));
    auto reply = read_reply(*v);
    if (!reply) return refuse(reply_read_error(reply.error()));
    // Tested before the id names the copy's file.
    if (!is_suggestion_id(reply->id)) return refuse("The reply's id is not a suggestion id.");

    ReplyEntry e;
    e.file = f.name;
    e.sent = read.copy(reply->id);
    for (const Key& k : reply->accepted) e.lines.push_back(reply_line(e.sent, k.key, true, ""));
    for (const Declined& d : reply->declined) e.lines.push_back(reply_line(e.sent, d.key, false, declined_why(d)));
    const json::Value* copy = e.sent ? &*e.sent : nullptr;
    e.revision_sent = revision_at(copy, {"case", "revision"});
    const auto& library = read.library_case(reply->case_.id);
    // Empty both when the library lacks the case and when the case it holds has no revision.
    const std::optional<std::uint32_t> now = library ? library->revision : std::nullopt;
    const std::uint32_t seen = reply->case_.revision_seen;
    // A reply to a different revision than the one sent is noted first, ahead of the library's
    // state. With 3 sent and 2 seen the first note applies; with 3 sent, 3 seen and 5 in the
    // library, the last one does; with 3 throughout there is no note.
    if (e.revision_sent && *e.revision_sent != seen) {
        e.revision_note =
            fmt::format("Granulon answered for revision {} of the case; revision {} was sent.", seen, *e.revision_sent);
        e.revision_now = now;
    } else if (!now) {
        e.revision_note = "The case this answers is no longer in the library.";
    } else {
        if (*now != seen)
            e.revision_note = fmt::format("Granulon answered for revision {}; the case is now revision {}. Send it again "
                                          "for Granulon to take the new revision's values.",
                                          seen, *now);
        e.revision_now = now;
    }
    e.declined_words = decline_texts(reply->declined);
    // Prefers the name the case had when it was sent, and falls back on its present name in the
    // library.
    if (const auto name = text_at(copy, {"case", "name"})) {
        e.case_name = *name;
    } else if (library) {
        e.case_name = library->name;
    }
    // Moved last, because the lines, the revisions and the declined words above still read from
    // `reply`.
    e.reply = std::move(*reply);
    return e;
}

}  // namespace

CaseReplies read_case_replies(const fs::path& inbox, const fs::path& cases) {
    CaseReplies out;
    RepliesRead read{inbox, cases, {}, {}, {}};
    for (const ListedFile& f : list_files_with_extension(inbox, "json")) {
        auto entry = read_reply_file(f, read);
        // An empty optional is a file of another kind: it appears in neither list, and its name is
        // not checked.
        if (!entry) continue;
        if (*entry) {
            // Listed, it could not be filed by its name.
            if (const auto bad_name = name_problem(f)) {
                // A reply that was read in full still lands among the unreadable ones if its file
                // name has a problem.
                out.unreadable.push_back({f.name, std::string(*bad_name)});
                continue;
            }
            out.replies.push_back(std::move(**entry));
        } else {
            out.unreadable.push_back({f.name, entry->error()});
        }
    }
    // Replies with the same id keep the order in which their files were listed. The explicit
    // reference return type spares a copy of the id at each comparison.
    std::ranges::stable_sort(out.replies, {}, [](const ReplyEntry& e) -> const std::string& { return e.reply.id; });
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<DeepLink>;
template struct json::RecordCodec<Declined>;
template struct json::RecordCodec<CaseKey>;
template struct json::RecordCodec<FiringEntry>;
template struct json::RecordCodec<Key>;
template struct json::RecordCodec<Seen>;
template struct json::RecordCodec<Reply>;
template struct json::RecordCodec<ReplyLine>;
template struct json::RecordCodec<ReplyEntry>;

}  // namespace vessora
