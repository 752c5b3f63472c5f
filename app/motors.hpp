// The commands on Granulon's motors and Quellbank's firings: the case loads
// Granulon wrote (`caseloads_list`, `caseloads_read`), its motor designs
// (`granulon_motors`), how a design's motor link stands against the loads
// as they are now (`link_check`), and the firings of one case graded against
// its rating (`firings`).
//
// Each command reads its arguments, finds its folders (exchange.hpp) and
// hands the file work to one blocking job; the blocking works below are
// plain functions of what the job owns. None of them writes anything, and
// every file is read through the shared reader with its limit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.hpp"
#include "app/command.hpp"
#include "engine/caseloads.hpp"
#include "engine/design.hpp"
#include "engine/fit.hpp"
#include "engine/json.hpp"
#include "engine/library.hpp"
#include "engine/sibling.hpp"

namespace vessora::app {

// ---------------------------------------------------------------- case loads

// One readable loads file of the CaseLoads folder as the page lists it.
struct CaseLoadsEntry {
    static constexpr std::string_view json_name = "CaseLoadsEntry";
    std::string file;
    std::string motor_id;
    std::string motor_name;
    std::uint32_t revision = 0;
    std::string created_utc;
    std::vector<std::string> runs;  // the labels, in the file's order
    std::optional<std::string> erosive_method;  // "" for an erosive run without one
    double peak_gauge = 0;  // Pa gauge
    std::optional<std::string> case_id;
    std::optional<std::string> notice;  // a stale or failed erosive prediction
    std::vector<LibraryEntry> cases;    // the library's cases linked to this motor
    bool operator==(const CaseLoadsEntry&) const = default;
};
template <class Io>
void members(Io& io, CaseLoadsEntry& e) {
    io.req("file", e.file);
    io.req("motor_id", e.motor_id);
    io.req("motor_name", e.motor_name);
    io.req("revision", e.revision);
    io.req("created_utc", e.created_utc);
    io.req("runs", e.runs);
    io.null("erosive_method", e.erosive_method);
    io.req("peak_gauge", e.peak_gauge);
    io.null("case_id", e.case_id);
    io.null("notice", e.notice);
    io.req("cases", e.cases);
}
void write_caseloads_entry_json(std::string& out, const CaseLoadsEntry& entry);

struct CaseLoadsListing {
    std::vector<CaseLoadsEntry> entries;     // by motor name in lower case, then motor id
    std::vector<UnreadableFile> unreadable;  // in listing order
    bool operator==(const CaseLoadsListing&) const = default;
};

// The answer of `caseloads_read`: the loads as read and the link a design
// records for them.
struct LoadsAndLink {
    static constexpr std::string_view json_name = "LoadsAndLink";
    CaseLoads loads;
    MotorLink link;
    bool operator==(const LoadsAndLink&) const = default;
};
template <class Io>
void members(Io& io, LoadsAndLink& l) {
    io.req("loads", l.loads);
    io.req("link", l.link);
}

// The library is scanned once; every ".json" file of `case_loads` is read
// and parsed. Never fails.
CaseLoadsListing caseloads_list_blocking(const std::filesystem::path& case_loads, const std::filesystem::path& cases);
std::expected<LoadsAndLink, std::string> caseloads_read_blocking(const std::filesystem::path& case_loads,
                                                                 std::string_view motor_id);

// ---------------------------------------------------------------- motors

// One motor design file of the Motors folder.
struct MotorEntry {
    static constexpr std::string_view json_name = "MotorEntry";
    std::string file;
    MotorDesign propellant;
    bool has_loads = false;  // Granulon wrote the motor's loads
    json::Value summary;     // the index entry whole, or the file's own "summary", as read
    std::vector<LibraryEntry> cases;
    bool operator==(const MotorEntry&) const = default;
};
template <class Io>
void members(Io& io, MotorEntry& e) {
    io.req("file", e.file);
    io.req("propellant", e.propellant);
    io.req("has_loads", e.has_loads);
    io.req("summary", e.summary);
    io.req("cases", e.cases);
}
void write_motor_entry_json(std::string& out, const MotorEntry& entry);

struct MotorList {
    std::vector<MotorEntry> entries;         // by motor name in lower case, then file name in lower case
    std::vector<UnreadableFile> unreadable;  // in listing order
    bool operator==(const MotorList&) const = default;
};

// Granulon's motor index, the library and every ".gmd" file of `motors`.
// Never fails.
MotorList granulon_motors_blocking(const std::filesystem::path& motors, const std::filesystem::path& case_loads,
                                   const std::filesystem::path& cases);

// ---------------------------------------------------------------- the link check

// How a design's motor link stands against the motor's loads file now.
struct LinkCheck {
    static constexpr std::string_view json_name = "LinkCheck";
    std::string motor_id;
    bool missing = false;             // no loads file for a well-formed id
    std::optional<std::string> problem;  // why the loads could not be read
    std::optional<std::uint32_t> revision;
    std::optional<std::string> created_utc;
    bool changed = false;  // the loads are not the ones the page holds
    std::vector<LinkNotice> notices;
    std::optional<MotorLink> link;   // what a re-check records
    std::optional<CaseLoads> loads;  // only when changed
    bool operator==(const LinkCheck&) const = default;
};
template <class Io>
void members(Io& io, LinkCheck& c) {
    io.req("motor_id", c.motor_id);
    io.req("missing", c.missing);
    io.null("problem", c.problem);
    io.null("revision", c.revision);
    io.null("created_utc", c.created_utc);
    io.req("changed", c.changed);
    io.req("notices", c.notices);
    io.null("link", c.link);
    io.null("loads", c.loads);
}
void write_link_notice_json(std::string& out, const LinkNotice& notice);

// Reads the motor's loads file and compares it with the link and with what
// the page holds (none: nothing). Never fails: a missing or unreadable file
// is a notice.
LinkCheck link_check_blocking(const std::filesystem::path& case_loads, const MotorLink& link,
                              const std::optional<SeenLoads>& seen);

// ---------------------------------------------------------------- firings

GradedFirings firings_blocking(const std::filesystem::path& firings, const CaseKey& key);

// ---------------------------------------------------------------- the commands

// `caseloads_list`: {"entries", "unreadable"}.
std::expected<Job, std::string> caseloads_list_command(const Call& call);
// `caseloads_read` (`motorId`): {"loads", "link"}.
std::expected<Job, std::string> caseloads_read_command(const Call& call);
// `granulon_motors`: {"entries", "unreadable"}.
std::expected<Job, std::string> granulon_motors_command(const Call& call);
// `link_check` (`link`, `seen`): the LinkCheck.
std::expected<Job, std::string> link_check_command(const Call& call);
// `firings` (`case`): {"firings", "unreadable"}.
std::expected<Job, std::string> firings_command(const Call& call);

// The rows of these commands in the command table.
CommandRows motor_commands();

}  // namespace vessora::app

namespace vessora {
// The record kit's readers and writers of these records are made once, in app/motors.cpp.
extern template struct json::RecordCodec<app::CaseLoadsEntry>;
extern template struct json::RecordCodec<app::LoadsAndLink>;
extern template struct json::RecordCodec<app::MotorEntry>;
extern template struct json::RecordCodec<app::LinkCheck>;
}  // namespace vessora
