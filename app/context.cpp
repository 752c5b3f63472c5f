#include "app/context.hpp"

// Settings of the build (app/CMakeLists.txt), checked there and again here.
#ifndef VESSORA_UPDATE_ENDPOINT
#error "VESSORA_UPDATE_ENDPOINT is set by the build"
#endif
#ifndef VESSORA_UPDATER_PUBKEY
#error "VESSORA_UPDATER_PUBKEY is set by the build"
#endif

namespace vessora {

namespace {

constexpr std::string_view UPDATE_ENDPOINT = VESSORA_UPDATE_ENDPOINT;
constexpr std::string_view UPDATER_PUBKEY = VESSORA_UPDATER_PUBKEY;

static_assert(UPDATE_ENDPOINT.starts_with("https://") && UPDATE_ENDPOINT.ends_with(UPDATE_MANIFEST_PATH),
              "the update endpoint is an HTTPS address ending in /vessora/latest.json");
static_assert(UPDATER_PUBKEY.size() == 152, "the updater key is the Base64 text of a minisign public-key file");

constexpr std::optional<SemanticVersion> PROGRAM_SEMVER = parse_semantic_version(PROGRAM_VERSION);
static_assert(PROGRAM_SEMVER.has_value(), "the program's version is a semantic version");

// The page talks to the back end through WebKit's script message handler,
// which no policy governs, so there is nothing for it to connect to.
constexpr std::string_view POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'none'";

constexpr AppContext CONTEXT{
    .identifier = "com.kestrelforge.vessora",
    .product_name = "Vessora",
    .version = PROGRAM_VERSION,
    .semantic_version = *PROGRAM_SEMVER,
    .description = "Vessora - solid vezera motor case and closure design",
    .short_name = "vessora",
    .author = "Kestrel Forge",
    .window = {.label = "main",
               .created_by_shell = false,
               .page = "index.html",
               .title = "Vessora - Motor Case Design",
               .width = 1400,
               .height = 900,
               .min_width = 1024,
               .min_height = 680},
    .content_security_policy = POLICY,
    .deep_link_scheme = "vessora",
    .updater = {.endpoint = UPDATE_ENDPOINT, .pubkey = UPDATER_PUBKEY, .install_mode = "passive"},
};

}  // namespace

const AppContext& app_context() { return CONTEXT; }

}  // namespace vessora
