/*
 * Carries an update from a manifest address to a replaced program file, each stage returning its
 * result or one line of text that says why it failed. build_updater checks the settings before the
 * network is touched. fetch_https then serves both manifest and package, while on_bytes and
 * on_progress record in a shared Transfer why they stopped it. download_update hands out bytes
 * only after verify_minisign accepts them; install_package checks no signature itself, so that
 * order must stay. check_update ends at the manifest, install_update reads it afresh and goes on
 * to the write, and the command functions wrap both as jobs.
 */
#include "app/updater.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/close_guard.hpp"
#include "app/command.hpp"
#include "engine/interop.hpp"
#include "engine/json.hpp"
#include "engine/record.hpp"

namespace vessora::app {

// Pairs each field of UpdateInfo with a key of the same name. A field added to the struct needs
// its own line here to be listed.
template <class Io>
void members(Io& io, UpdateInfo& u) {
    io.req("version", u.version);
    io.req("current", u.current);
    io.req("notes", u.notes);
}

namespace fs = std::filesystem;

namespace {

// The bare std::unexpected converts to a std::expected of whichever value type the caller returns,
// so functions with different results share this helper.
std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

// ---------------------------------------------------------------- minisign

// Standard Base64 (padded), white space at the ends of lines ignored.
std::optional<std::string> from_base64(std::string_view text) {
    // Room for the largest result: four characters give three bytes, and the extra 3 cover a last
    // group that the division drops. Eight characters get 9 bytes of room and decode to at most 6;
    // the resize below cuts the rest.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing `end` with the end of the text is what refuses trailing rubbish. Empty
    // text decodes to an empty string, not to nullopt.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The lines of a minisign file, without their line ends; a last empty line
// (the file's final line feed) is no line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a line feed ends the loop here; going on would compute npos + 1,
        // which is 0, and read the same line for ever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

bool sodium_ready() {
    // sodium_init answers 0 the first time, 1 when it has already run and -1 on failure, hence the
    // test for >= 0. The static runs it once even with several threads, and a failure is
    // remembered for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::expected<MinisignKey, std::string> read_minisign_key(std::string_view file_base64) {
    constexpr std::string_view bad = "the update key is not a minisign public key";
    const auto file = from_base64(file_base64);
    if (!file) return fail(std::string(bad));
    const auto lines = lines_of(*file);
    // Exactly two lines are accepted, so a file with an extra line is refused rather than read in
    // part.
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) return fail(std::string(bad));
    const auto raw = from_base64(lines[1]);
    MinisignKey k;
    // The decoded line is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact
    // size test comes before the copies below, which rely on it to stay inside `raw`.
    if (!raw || raw->size() != 2 + k.id.size() + k.key.size() || !raw->starts_with("Ed")) return fail(std::string(bad));
    std::memcpy(k.id.data(), raw->data() + 2, k.id.size());
    std::memcpy(k.key.data(), raw->data() + 2 + k.id.size(), k.key.size());
    return k;
}

// Works from the cheap checks to the costly ones: the file's shape, the algorithm, the key id,
// then the two signatures. Success carries no value, and each refusal has its own text, which
// install_update shows after its prefix.
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view signature_base64,
                                                 const MinisignKey& key) {
    if (!sodium_ready()) return fail("the signature cannot be checked: libsodium could not start");
    if (signature_base64.empty()) return fail("the update offers no signature for its package");
    constexpr std::string_view bad = "the package's signature is not a minisign signature";
    const auto file = from_base64(signature_base64);
    if (!file) return fail(std::string(bad));
    const auto lines = lines_of(*file);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The untrusted one is checked for its prefix only, and nothing signs its words.
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX)) {
        return fail(std::string(bad));
    }
    const auto sig = from_base64(lines[1]);
    const auto global = from_base64(lines[3]);
    constexpr std::size_t sig_size = crypto_sign_BYTES;
    // The signature line holds 2 + 8 + 64 = 74 bytes and the global one a bare 64. The pointer
    // arithmetic and both verify calls below depend on these sizes.
    if (!sig || sig->size() != 2 + key.id.size() + sig_size || !global || global->size() != sig_size) {
        return fail(std::string(bad));
    }
    const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
    // "Ed" marks a signature over the data itself and "ED" one over its hash; they differ only in
    // case, so the comparison must stay case-sensitive. A public key file, by contrast, carries
    // "Ed".
    if (algorithm == "Ed") return fail("the package carries a legacy minisign signature; only prehashed ones are accepted");
    if (algorithm != "ED") return fail(std::string(bad));
    // The id only picks out the wrong key early, for a clearer message. It proves nothing by
    // itself; the check with key.key below does.
    if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0) {
        return fail("the package was signed with another key than this program's update key");
    }
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 2 + key.id.size());

    // Prehashed: the signature is over the package's BLAKE2b-512.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_state state;
    // No key, and the full 64 bytes of output. BLAKE2b mixes its output length into the hash, so
    // another length would give a different hash, not a shorter piece of this one, and no
    // signature would verify.
    crypto_generichash_init(&state, nullptr, 0, sizeof hash);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    crypto_generichash_final(&state, hash, sizeof hash);
    if (crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data()) != 0) {
        return fail("the package's signature does not verify: the package is damaged or was changed");
    }
    // The trusted comment is signed together with the signature.
    const std::string_view comment = lines[2].substr(TRUSTED_PREFIX.size());
    // The signed message is the 64 raw signature bytes, without algorithm or key id, followed by
    // the comment without its prefix or line end. A comment of "abc" makes 67 bytes. This ties the
    // comment to this one signature, so it cannot be moved to another.
    std::string signed_comment(reinterpret_cast<const char*>(signature), sig_size);
    signed_comment.append(comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return fail("the trusted comment of the package's signature does not verify");
    }
    return {};
}

// ---------------------------------------------------------------- HTTPS

namespace {

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    return true;
}

// The standard reason phrase of a status that is not a success.
std::string_view reason_phrase(long status) {
    static constexpr std::pair<long, std::string_view> phrases[] = {
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Content"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return phrase;
    }
    // A status outside the table, such as 418, gives an empty view, and fetch_https then prints
    // the number alone.
    return {};
}

// Whole mebibytes are shortened and other sizes are given exactly: 268435456 reads "256 MiB", 1500
// reads "1500 bytes".
std::string size_text(std::uint64_t bytes) {
    if (bytes % (std::uint64_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

// One request's terms. The views and pointers are borrowed, so what they refer to must outlive the
// fetch_https call. A callback may be missing in two ways, as a null pointer or as an empty
// std::function, and the libcurl callbacks test for both.
struct Fetch {
    std::string_view url;
    std::chrono::milliseconds limit;
    std::string_view ca_file;
    std::uint64_t max_bytes;
    std::string_view what;  // "Manifest" or "Download", for a status's description
    const ChunkCallback* on_chunk = nullptr;
    const std::function<bool()>* abandon = nullptr;
};

// What one transfer's callbacks share.
struct Transfer {
    // Lets on_bytes ask for the status and length in the middle of the transfer; the unique_ptr in
    // fetch_https owns the handle.
    CURL* curl = nullptr;
    const Fetch* fetch = nullptr;
    std::string body{};
    long refused_status = 0;     // the answer was no success
    bool over_limit = false;     // stated or received past max_bytes
    bool abandoned = false;      // the program is ending
    std::exception_ptr thrown{};  // by the chunk callback, carried past libcurl's C frames
};

// Gives 0 when no answer has arrived, which the callers' 200 to 299 test counts as no success.
long status_of(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::optional<std::uint64_t> stated_length(CURL* curl) {
    // libcurl reports -1 for a length the server did not state. That becomes nullopt, so a stated
    // length of 0 stays distinct from an unknown one.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

// libcurl's write callback: its size argument is always 1, so `n` is the byte count. Returning
// anything but the count taken ends the transfer, and the reason is left in Transfer because
// libcurl itself would report only a write error.
std::size_t on_bytes(char* data, std::size_t, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // The pieces of an answer that is no success are not the package.
    if (const long status = status_of(t.curl); status < 200 || status > 299) {
        t.refused_status = status;
        return CURL_WRITEFUNC_ERROR;
    }
    const auto length = stated_length(t.curl);
    // The stated length refuses an oversized answer at its first piece; the running sum catches
    // one that states no length or too small a one. With a limit of 10 and 8 bytes held, a piece
    // of 2 fits and a piece of 3 is refused before it is stored.
    if ((length && *length > t.fetch->max_bytes) || t.body.size() + n > t.fetch->max_bytes) {
        t.over_limit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.body.append(data, n);
    if (t.fetch->on_chunk && *t.fetch->on_chunk) {
        try {
            (*t.fetch->on_chunk)(n, length);
        } catch (...) {
            t.thrown = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return n;
}

// libcurl asks between pieces, and about once a second while none arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // The last test is the actual question; calling an empty std::function would throw. A non-zero
    // return makes libcurl end the transfer, and the flag tells fetch_https that this was the
    // cause.
    if (t.fetch->abandon && *t.fetch->abandon && (*t.fetch->abandon)()) {
        t.abandoned = true;
        return 1;
    }
    return 0;
}

void start_curl() {
    // libcurl's global setup is not thread-safe in every build, so call_once makes a second thread
    // wait until the first has finished it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body of a 2xx answer at `url`, over HTTPS alone.
std::expected<std::string, std::string> fetch_https(const Fetch& f) {
    if (!is_https(f.url)) return fail(fmt::format("the address {} is not an HTTPS address", f.url));
    start_curl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("the download could not be prepared");
    // Copies, because a string_view need not end in the zero byte that libcurl's string options
    // expect.
    const std::string url(f.url);
    const std::string ca(f.ca_file);
    char error[CURL_ERROR_SIZE] = {};
    Transfer t{.curl = curl.get(), .fetch = &f};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // is_https has seen only the first address. This option holds every redirect to HTTPS as well;
    // libcurl's default would also follow one to plain HTTP.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Left unset, libcurl uses its default certificates; an empty path must not be passed on as a
    // file name.
    if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    // Covers the whole transfer, redirects included. libcurl reads 0 as no limit, so a zero
    // `limit` would switch it off.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(f.limit.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads run beside this one
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Vessora");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_bytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line on_progress would never run and
    // `abandon` would never be asked.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(c);
    // The recorded reasons come before `code`, because each of them stops the transfer from a
    // callback and leaves only a general write or abort error there.
    if (t.thrown) std::rethrow_exception(t.thrown);
    if (t.abandoned) return fail(std::string(PROGRAM_ENDING));
    const auto status_failure = [&](long status) {
        const std::string_view phrase = reason_phrase(status);
        return fail(phrase.empty() ? fmt::format("{} request failed with status: {}", f.what, status)
                                   : fmt::format("{} request failed with status: {} {}", f.what, status, phrase));
    };
    if (t.refused_status != 0) return status_failure(t.refused_status);
    if (t.over_limit) return fail(fmt::format("the download is larger than {}", size_text(f.max_bytes)));
    // The first address has already passed is_https, so a refused protocol is taken to be a
    // redirect's.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) return fail("the server redirected the request to an address that is not HTTPS");
    // libcurl does not fill the error buffer for every failure; its general text for the code
    // stands in when the buffer is empty.
    if (code != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
    // on_bytes runs only when body bytes arrive. A 404 with an empty body ends with CURLE_OK and
    // no recorded refusal, so status and length are tested once more here.
    if (const long status = status_of(c); status < 200 || status > 299) return status_failure(status);
    if (const auto length = stated_length(c); length && *length > f.max_bytes) {
        return fail(fmt::format("the download is larger than {}", size_text(f.max_bytes)));
    }
    // The body is a member of `t`, which a plain return would copy; the move spares a second
    // package-sized buffer.
    return std::move(t.body);
}

}  // namespace

// ---------------------------------------------------------------- check, download, install

UpdaterSetup built_in_updater_setup() {
    const AppContext& context = app_context();
    // ca_file and package_limit keep their defaults: the usual certificates and
    // UPDATE_PACKAGE_LIMIT.
    return {.endpoint = std::string(context.updater.endpoint),
            .pubkey = std::string(context.updater.pubkey),
            .version = std::string(context.version)};
}

// Parses version and key once, so the later steps work on checked values. `abandon` is left empty;
// check_update and install_update set it before their first request.
std::expected<Updater, std::string> build_updater(const UpdaterSetup& setup, std::chrono::milliseconds limit) {
    if (setup.endpoint.empty()) return fail("the update settings name no endpoint");
    if (!is_https(setup.endpoint)) return fail(fmt::format("the update endpoint {} is not an HTTPS address", setup.endpoint));
    const auto current = parse_semantic_version(setup.version);
    if (!current) return fail(fmt::format("the running version {} is not a version", setup.version));
    auto key = read_minisign_key(setup.pubkey);
    if (!key) return std::unexpected(std::move(key.error()));
    return Updater{.endpoint = setup.endpoint,
                   .key = *key,
                   .current = *current,
                   .current_text = setup.version,
                   .limit = limit,
                   .ca_file = setup.ca_file,
                   .package_limit = setup.package_limit};
}

std::expected<std::optional<OfferedUpdate>, std::string> read_manifest(std::string_view text,
                                                                       SemanticVersion current,
                                                                       std::string_view current_text) {
    const auto manifest = json::parse(text);
    if (!manifest) return fail("the update manifest is not JSON: " + manifest.error());
    const json::Value* root = &*manifest;
    const auto version_text = text_at(root, {"version"});
    if (!version_text) return fail("the update manifest names no version");
    const auto version = parse_semantic_version(*version_text);
    if (!version) return fail(fmt::format("the update manifest's version {} is not of the form major.minor.patch",
                                          compact_or_null(member_at(root, {"version"}))));
    // Decided before a package is looked for, so a manifest with no newer version is not an error
    // even when it names no package. Running 2.1.0, an offer of 2.1.0 gives nothing and 2.2.0 goes
    // on.
    if (*version <= current) return std::nullopt;
    const json::Value* entry = member_at(root, {"platforms", UPDATE_PLATFORM});
    // Falls back to the top level only when the platform's entry is missing or not an object. An
    // entry that is an object but has no "url" fails below, even if the top level has one.
    if (!entry || !entry->is_object()) entry = root;
    const auto url = text_at(entry, {"url"});
    if (!url) return fail(fmt::format("the update manifest offers no package for {}", UPDATE_PLATFORM));
    // The strings are copied, as the parsed manifest ends with this function. A missing signature
    // becomes "", so the update is still offered by a check, but verify_minisign refuses its
    // package after the download.
    return OfferedUpdate{.version = std::string(*version_text),
                         .current = std::string(current_text),
                         .notes = std::string(text_at(root, {"notes"}).value_or("")),
                         .url = std::string(*url),
                         .signature = std::string(text_at(entry, {"signature"}).value_or(""))};
}

std::expected<std::optional<OfferedUpdate>, std::string> check_for_update(const Updater& updater) {
    auto text = fetch_https({.url = updater.endpoint,
                             .limit = updater.limit,
                             .ca_file = updater.ca_file,
                             .max_bytes = UPDATE_MANIFEST_LIMIT,
                             .what = "Manifest",
                             .abandon = &updater.abandon});
    if (!text) return std::unexpected(std::move(text.error()));
    return read_manifest(*text, updater.current, updater.current_text);
}

// `on_chunk` sees only piece sizes, before anything is verified; the bytes leave this function
// only once the signature holds. The package address comes from the manifest, and fetch_https
// checks that it is HTTPS.
std::expected<std::string, std::string> download_update(const Updater& updater, const OfferedUpdate& update,
                                                        const ChunkCallback& on_chunk) {
    auto bytes = fetch_https({.url = update.url,
                              .limit = updater.limit,
                              .ca_file = updater.ca_file,
                              .max_bytes = updater.package_limit,
                              .what = "Download",
                              .on_chunk = &on_chunk,
                              .abandon = &updater.abandon});
    if (!bytes) return bytes;
    if (auto ok = verify_minisign(*bytes, update.signature, updater.key); !ok) return std::unexpected(std::move(ok.error()));
    return bytes;
}

std::optional<std::uint64_t> chunk_step(std::uint64_t& received, std::uint64_t piece,
                                        std::optional<std::uint64_t> length) {
    // Counted before the early return, so the total stays right even when no percentage can be
    // given.
    received += piece;
    if (!length || *length == 0) return std::nullopt;
    // The 128-bit product cannot overflow, whatever the 64-bit total. With 300 bytes received, a
    // piece of 200 and a length of 1500, it is 500 × 100 / 1500 = 33.
    const unsigned __int128 percent = static_cast<unsigned __int128>(received) * 100 / *length;
    return percent > 100 ? 100 : static_cast<std::uint64_t>(percent);
}

std::expected<void, std::string> install_package(const fs::path& program_file, std::string_view bytes,
                                                 const std::function<bool()>& unsaved) {
    if (program_file.empty()) return fail("the program's own file is not known");
    // Mode 0755 keeps the new file executable, which execv in restart_program needs. An empty
    // `unsaved` counts as nothing unsaved.
    auto written = write_file_atomic(program_file, bytes, {.mode = 0755, .last_check = [&]() -> std::optional<std::string> {
                                                               if (unsaved && unsaved()) return std::string(UNSAVED_CHANGES);
                                                               return std::nullopt;
                                                           }});
    if (written) return {};
    std::string why = std::move(written.error());
    // The writer's sentences begin "Could not …"; here they follow a colon.
    if (why.starts_with("Could not")) why[0] = 'c';
    return fail(std::move(why));
}

fs::path own_program_file() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    // The empty path stands for failure, and both install_package and restart_program refuse it
    // with a message.
    return ec ? fs::path{} : p;
}

// ---------------------------------------------------------------- the commands

std::expected<std::string, std::string> check_update(const UpdaterSetup& setup, std::chrono::milliseconds limit,
                                                     std::function<bool()> abandon) {
    auto updater = build_updater(setup, limit);
    if (!updater) return fail(std::string(CHECK_FAILED) + updater.error());
    updater->abandon = std::move(abandon);
    auto offered = check_for_update(*updater);
    if (!offered) return fail(std::string(CHECK_FAILED) + offered.error());
    // The text "null" is a successful answer meaning no update; a failure travels in the error
    // side, with its prefix already added.
    if (!*offered) return std::string("null");
    const OfferedUpdate& u = **offered;
    return json::to_compact(UpdateInfo{.version = u.version, .current = u.current, .notes = u.notes});
}

std::expected<void, std::string> install_update(const UpdaterSetup& setup, const InstallHooks& hooks,
                                                std::chrono::milliseconds limit) {
    // Fetches the manifest again instead of taking an earlier check's result, so what gets
    // installed is what the endpoint offers now. The limit applies to each request: at 600
    // seconds, manifest and package together may take up to 1200.
    auto updater = build_updater(setup, limit);
    if (!updater) return fail(std::string(CHECK_FAILED) + updater.error());
    updater->abandon = hooks.abandon;
    auto offered = check_for_update(*updater);
    if (!offered) return fail(std::string(CHECK_FAILED) + offered.error());
    if (!*offered) return fail(std::string(ALREADY_UP_TO_DATE));
    // Lives outside the callback, which captures it by reference, so the count runs across all
    // pieces of the download.
    std::uint64_t received = 0;
    const ChunkCallback on_chunk = [&](std::uint64_t piece, std::optional<std::uint64_t> length) {
        // Reports after each piece, so the same percentage can be sent several times in a row;
        // without a stated length nothing is sent.
        if (const auto percent = chunk_step(received, piece, length); percent && hooks.progress) hooks.progress(*percent);
    };
    auto package = download_update(*updater, **offered, on_chunk);
    if (!package) return fail(std::string(INSTALL_FAILED) + package.error());
    auto installed = install_package(hooks.program_file, *package, hooks.unsaved);
    if (!installed) return fail(std::string(INSTALL_FAILED) + installed.error());
    return {};
}

std::string restart_program(const fs::path& program_file) {
    if (program_file.empty()) return "the program's own file is not known";
    const std::string file = program_file.string();
    // execv needs a null-terminated array of non-const pointers but does not change the text.
    // `file` must stay alive until the call, since argv points into it.
    char* const argv[] = {const_cast<char*>(file.c_str()), nullptr};
    ::execv(file.c_str(), argv);
    // Reached only when execv failed. On success the process id stays and no destructors or exit
    // handlers run, so whatever must be finished has to be done before this function is called.
    return fmt::format("could not start {}: {}", file, std::strerror(errno));
}

std::expected<Job, std::string> check_update_command(const Call& call) {
    // The job holds a reference to the services, not a copy, so they must outlive it.
    return Job([&services = call.services]() -> Answer {
        return check_update(services.updater, CHECK_TIME_LIMIT, services.ending);
    });
}

std::expected<Job, std::string> install_update_command(const Call& call) {
    return Job([&services = call.services]() -> Answer {
        // The hooks live on the job's stack for as long as install_update runs. DIRTY is read when
        // the hook is called, not here, so changes made during the download still count.
        const InstallHooks hooks{.program_file = services.program_file,
                                 .unsaved = [] { return DIRTY.load(); },
                                 .progress = [&services](std::uint64_t percent) {
                                     emit_event(services, UPDATE_PROGRESS_EVENT, fmt::format("{}", percent));
                                 },
                                 .abandon = services.ending};
        if (auto installed = install_update(services.updater, hooks); !installed) {
            return std::unexpected(std::move(installed.error()));
        }
        // Reached only after the program file was replaced; every failure has returned above. With
        // no restart_app set, the job still answers "null" and the old image keeps running.
        if (services.restart_app) services.restart_app();
        return "null";
    });
}

std::span<const Command> updater_commands() {
    using enum RunsAs;
    // Static storage keeps the rows alive after the return, since the span only points at them.
    static constexpr Command rows[] = {
        {"check_update", task_with_job, nullptr, check_update_command},
        {"install_update", task_with_job, nullptr, install_update_command},
    };
    return rows;
}

}  // namespace vessora::app
