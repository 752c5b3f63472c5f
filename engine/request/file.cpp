// The request file: its record's reader and writer, the checks a request
// passes before anything is designed from it, and the inbox listing.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "engine/interop.hpp"
#include "engine/request.hpp"
#include "engine/util.hpp"

namespace vessora {

namespace fs = std::filesystem;

namespace {

// Lets each check return its sentence in one step, whatever value type the caller's std::expected
// holds.
std::unexpected<std::string> refuse(std::string sentence) { return std::unexpected(std::move(sentence)); }

bool is_request_format(const json::Value& v) { return text_at(&v, {"format"}) == REQUEST_FORMAT; }

// Zero, negatives and NaN fail the first test, infinity the second.
bool positive_finite(double x) { return x > 0 && std::isfinite(x); }

// Steps 2 to 9 of the read, on the parsed file.
std::expected<Request, std::string> request_from_value(const json::Value& v) {
    // The format is checked before the version, so some other JSON file is told it is no case
    // request instead of being told to update.
    if (!is_request_format(v)) return refuse("This is not a case request from Granulon.");
    const json::Value* version = v.find("version");
    if (!is_whole_number(version, {1}))
        return refuse(fmt::format("This case request is version {}; this Vessora reads version 1. Update Vessora.",
                                  compact_or_null(version)));
    // The version is settled before the record is read, so a request of another version is
    // reported as such and not as a field that could not be read.
    auto r = request_from_json(v);
    if (!r) return refuse(fmt::format("The case request could not be read: {}", r.error()));
    if (!is_request_id(r->id)) return refuse("The case request has no valid id.");
    if (!is_design_id(r->motor.id)) return refuse("The case request names no saved Granulon design.");
    // An empty basis is taken as absolute; any other word is refused, so the pressures are never
    // used on a wrong basis.
    if (!r->pressure.basis.empty() && r->pressure.basis != "absolute")
        return refuse(fmt::format(
            "The case request gives its pressures as {}; this Vessora reads absolute pressures. Update Vessora.",
            r->pressure.basis));
    const Column& c = r->column;
    if (!(positive_finite(c.grain_od) && c.grain_od < 2.0 && positive_finite(c.stack_length) && c.stack_length < 20.0))
        return refuse("The case request gives no grain size.");
    const NozzleReq& n = r->nozzle;
    // Exit equal to throat passes. The throat needs no upper limit of its own, since the exit is
    // at least as large and must stay under 2.0.
    if (!(positive_finite(n.throat_d) && positive_finite(n.exit_d) && n.exit_d >= n.throat_d && n.exit_d < 2.0))
        return refuse("The case request gives no nozzle throat and exit.");
    return r;
}

}  // namespace

// Only fills the record: the format, version, id and size checks are in request_from_value, so a
// caller that needs a checked request goes through read_case_request.
std::expected<Request, std::string> request_from_json(const json::Value& v) { return json::read<Request>(v); }

void request_to_json(const Request& request, std::string& out) { json::append_compact(out, request); }

std::expected<Request, std::string> read_case_request(std::string_view bytes) {
    auto v = json::parse(bytes);
    if (!v) return refuse(fmt::format("Not a case request: {}", v.error()));
    return request_from_value(*v);
}

// None means the bytes are not JSON or not a case request, and the listing passes over them. Once
// the format matches there is always a peek, holding either the request or the sentence that
// refused it.
std::optional<RequestPeek> peek_case_request(std::string_view file, std::string_view bytes) {
    auto v = json::parse(bytes);
    if (!v || !is_request_format(*v)) return std::nullopt;
    RequestPeek peek;
    peek.file = file;
    // The id is shown even when a later check fails.
    if (const auto id = text_at(&*v, {"id"}); id && is_request_id(*id)) peek.id = *id;
    auto r = request_from_value(*v);
    if (r) {
        // Written once per reading: a listing of kept readings writes none again.
        request_to_json(*r, peek.request_json);
        // Moved only after its text has been written above, since the move empties it.
        peek.request = std::move(*r);
    } else {
        peek.problem = std::move(r.error());
    }
    return peek;
}

// What one request file gave: none when it is no request.
struct RequestMemo : FileMemo<std::shared_ptr<const RequestPeek>> {};

// The memo's type is defined in this file; callers just hold the pointer and hand it back to the
// listing.
std::shared_ptr<RequestMemo> new_request_memo() { return std::make_shared<RequestMemo>(); }

std::vector<std::shared_ptr<const RequestPeek>> list_case_requests(const fs::path& inbox, RequestMemo* memo,
                                                                   Clock clock) {
    const std::vector<ListedFile> files = list_files_with_extension(inbox, "json");
    std::vector<std::shared_ptr<const RequestPeek>> out;
    out.reserve(files.size());
    // The clock is read only when there is a memo to use the time.
    MemoListing<std::shared_ptr<const RequestPeek>> kept(memo, memo ? clock() : 0);
    std::string buffer;  // one for every file read
    for (const ListedFile& f : files) {
        std::shared_ptr<const RequestPeek> peek;
        // A hit may hold a null pointer: the file was read before and was no request, so it is
        // skipped below without being read again.
        if (const auto* found = kept.find(f)) {
            peek = *found;
        } else {
            auto bytes = read_shared_file(f.path, REQUEST_FILE_LIMIT, buffer);
            // A file that could not be read is left out of this listing and not kept, so the next
            // listing tries it again.
            if (!bytes) continue;
            if (auto fresh = peek_case_request(f.name, *bytes)) peek = std::make_shared<const RequestPeek>(std::move(*fresh));
            auto shared = peek;
            // Kept before the name is checked, so the memo holds what the file's content gave and
            // the name is judged anew in each listing.
            kept.keep(f, shared);
        }
        if (!peek) continue;
        // Listed, it could be neither designed nor dismissed by its name.
        if (const auto bad_name = name_problem(f))
            peek = std::make_shared<const RequestPeek>(RequestPeek{std::nullopt, f.name, "", std::string(*bad_name), ""});
        out.push_back(std::move(peek));
    }
    // Dated requests newest first, then undated ones, then those with a problem.
    struct Key {
        int rank = 0;
        std::string_view created;
        // The dates compare as text, the greater first, and only within rank 0. Entries of rank 1
        // or 2 tie among themselves and stay in listing order under the stable sort.
        bool operator<(const Key& o) const { return rank != o.rank ? rank < o.rank : rank == 0 && created > o.created; }
    };
    std::vector<Key> keys;
    keys.reserve(out.size());
    // The keys view text inside the shared peeks. Sorting moves the pointers and not the peeks, so
    // the views stay valid.
    for (const auto& p : out) {
        if (!p->request) keys.push_back({2, {}});
        else keys.push_back({p->request->created_utc.empty() ? 1 : 0, p->request->created_utc});
    }
    stable_sort_by_keys(out, keys);
    return out;
}

// Copies each peek, for callers that want values of their own instead of readings shared with the
// memo.
std::vector<RequestPeek> read_case_requests(const fs::path& inbox, RequestMemo* memo, Clock clock) {
    std::vector<RequestPeek> out;
    for (const auto& peek : list_case_requests(inbox, memo, clock)) out.push_back(*peek);
    return out;
}

// Made here once; the header declares them for every file that uses them.
template struct json::RecordCodec<FromApp>;
template struct json::RecordCodec<MotorRef>;
template struct json::RecordCodec<CaseRef>;
template struct json::RecordCodec<Column>;
template struct json::RecordCodec<NozzleReq>;
template struct json::RecordCodec<Pressures>;
template struct json::RecordCodec<Performance>;
template struct json::RecordCodec<GasReq>;
template struct json::RecordCodec<LinerReq>;
template struct json::RecordCodec<Wants>;
template struct json::RecordCodec<Request>;

}  // namespace vessora
