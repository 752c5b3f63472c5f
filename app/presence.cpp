/*
 * Writes this program's presence record into the Apps folder of the shared folder and reads the
 * records other programs leave there. On the way out own_presence fills the record,
 * presence_file_text lays it out and write_presence_file stores it. On the way in read_presence
 * finds and checks a file, and peers_command gathers three such records with the shared folder's
 * path into one JSON answer. A record that cannot be used reads as none, whereas a shared folder
 * that cannot be found fails the whole answer.
 */
#include "app/presence.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/exchange.hpp"
#include "app/folders.hpp"
#include "engine/interop.hpp"
#include "engine/record.hpp"

namespace vessora::app {

namespace {

namespace fs = std::filesystem;

// The exchange formats Vessora reads, each with the version it reads.
constexpr std::array<std::string_view, 7> OWN_ACCEPTS{
    "kestrelforge.case-reply/1",      "kestrelforge.case-loads/1",    "kestrelforge.case-request/1",
    "kestrelforge.granulon.design/1", "kestrelforge.motor-index/1",   "kestrelforge.vessora.design/1",
    "kestrelforge.erosive/2",
};

// One file for each program: "Granulon" gives Apps/Granulon.json below the shared folder. Reading
// and writing both come through here, so they agree on the place.
fs::path presence_path(const fs::path& shared, std::string_view program) {
    return shared / "Apps" / fmt::format("{}.json", program);
}

// Writes only the two-space indent, the key and the colon; the caller adds the value and the comma
// after it.
void pretty_member(std::string& out, std::string_view key) {
    out += "  ";
    json::append_quoted(out, key);
    out += ": ";
}

}  // namespace

std::expected<Presence, std::string> read_presence_record(const json::Value& v) { return json::read<Presence>(v); }

std::optional<Presence> read_presence_file(const fs::path& file) {
    auto text = read_shared_text(file, PRESENCE_LIMIT);
    if (!text) return std::nullopt;
    auto v = json::parse(*text);
    if (!v || !v->is_object()) return std::nullopt;
    // The format and version are checked before the record is read, so a file of another kind or
    // version counts as no presence, just as one that fails to parse does.
    const auto format = text_at(&*v, {"format"});
    if (!format || *format != PRESENCE_FORMAT) return std::nullopt;
    if (!is_whole_number(v->find("version"), {1})) return std::nullopt;
    auto p = read_presence_record(*v);
    if (!p) return std::nullopt;
    return std::move(*p);
}

std::optional<Presence> read_presence(const std::optional<fs::path>& documents, std::string_view program) {
    auto shared = shared_folder(documents);
    // The reason is dropped here; peers_command looks the folder up once more and has it reported.
    if (!shared) return std::nullopt;
    return read_presence_file(presence_path(*shared, program));
}

void write_presence_json(std::string& out, std::string_view key, const std::optional<Presence>& p) {
    begin_member(out, key);
    if (p) json::append_compact(out, *p);
    else out += "null";
}

Presence own_presence(bool scheme_registered, Clock clock) {
    const AppContext& context = app_context();
    Presence p;
    p.format = PRESENCE_FORMAT;
    p.version = 1;
    p.app = context.product_name;
    p.app_version = context.version;
    // Left unset when the scheme is not registered, which presence_file_text writes as null, so
    // the record names a scheme only when links to it were set up.
    if (scheme_registered) p.deep_link_scheme = std::string(context.deep_link_scheme);
    p.accepts.assign(OWN_ACCEPTS.begin(), OWN_ACCEPTS.end());
    p.written_utc = utc_now_text(clock) + "Z";
    return p;
}

// Vessora's own record has no members beyond the seven, so none are written.
std::string presence_file_text(const Presence& p) {
    std::string out = "{\n";
    pretty_member(out, "format");
    json::append_quoted(out, p.format);
    out += ",\n";
    pretty_member(out, "version");
    out += fmt::format("{},\n", p.version);
    pretty_member(out, "app");
    json::append_quoted(out, p.app);
    out += ",\n";
    pretty_member(out, "app_version");
    json::append_quoted(out, p.app_version);
    out += ",\n";
    pretty_member(out, "deep_link_scheme");
    if (p.deep_link_scheme) json::append_quoted(out, *p.deep_link_scheme);
    else out += "null";
    out += ",\n";
    pretty_member(out, "accepts");
    if (p.accepts.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < p.accepts.size(); ++i) {
            out += "    ";
            json::append_quoted(out, p.accepts[i]);
            // JSON allows no comma after the last entry: with seven formats, i = 6 makes i + 1
            // equal the size and only the line end is written.
            out += i + 1 < p.accepts.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += ",\n";
    pretty_member(out, "written_utc");
    json::append_quoted(out, p.written_utc);
    out += "\n}\n";
    return out;
}

std::expected<void, std::string> write_presence_file(const std::optional<fs::path>& documents, bool scheme_registered,
                                                     Clock clock) {
    const std::string text = presence_file_text(own_presence(scheme_registered, clock));
    auto shared = shared_folder(documents);
    if (!shared) return std::unexpected(std::move(shared.error()));
    // Apps is a real folder of the shared folder, never reached through a link.
    const fs::path file = presence_path(*shared, app_context().product_name);
    auto apps = open_shared_folder(file.parent_path(), 1, IfMissing::make);
    if (!apps) return std::unexpected(std::move(apps.error()));
    return write_file_in(*apps, file.filename().string(), text);
}

void write_presence(const std::optional<fs::path>& documents, bool scheme_registered, Clock clock) {
    // A failure ends here as a line on stderr, so a caller that must know of it uses
    // write_presence_file instead.
    if (auto written = write_presence_file(documents, scheme_registered, clock); !written) {
        fmt::print(stderr, "Could not write the presence file: {}\n", written.error());
    }
}

bool takes_cases(const std::optional<Presence>& p) {
    if (!p) return false;
    for (const std::string& id : p->accepts) {
        // The whole id must match, version included, so the same format with another number after
        // the slash does not count.
        if (id == CASE_SUGGESTION_FORMAT) return true;
    }
    return false;
}

// A record without a scheme compares unequal to GRANULON_SCHEME, so a missing presence and a null
// scheme both give false.
bool opens_by_link(const std::optional<Presence>& p) { return p && p->deep_link_scheme == GRANULON_SCHEME; }

std::expected<std::string, std::string> peers_answer(const std::optional<Presence>& granulon,
                                                     const std::optional<Presence>& quellbank,
                                                     const std::optional<Presence>& calorin,
                                                     const std::expected<fs::path, std::string>& shared) {
    // Without a shared folder the three records come back as none as well, so the error is
    // returned instead of an answer that looks as if no program had left a record.
    if (!shared) return std::unexpected(shared.error());
    std::string out = "{";
    write_presence_json(out, "granulon", granulon);
    write_presence_json(out, "quellbank", quellbank);
    write_presence_json(out, "calorin", calorin);
    // The comma can open this text because three members already stand before it; fmt prints the
    // two flags as JSON's true and false.
    out += fmt::format(",\"granulon_takes_cases\":{},\"granulon_links\":{},\"shared_folder\":", takes_cases(granulon),
                       opens_by_link(granulon));
    json::append_quoted(out, utf8_lossy(shared->native()));
    out += '}';
    return out;
}

Answer peers_command(const Call& call) {
    // Each read finds the Documents folder again, as every command does.
    const auto granulon = read_presence(documents_folder(call.services), "Granulon");
    const auto quellbank = read_presence(documents_folder(call.services), "Quellbank");
    const auto calorin = read_presence(documents_folder(call.services), "Calorin");
    return peers_answer(granulon, quellbank, calorin, shared_folder(documents_folder(call.services)));
}

CommandRows presence_commands() {
    using enum RunsAs;
    static constexpr Command rows[] = {
        {"peers", task, peers_command},
    };
    return rows;
}

}  // namespace vessora::app

namespace vessora {
// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<app::Presence>;
}  // namespace vessora
