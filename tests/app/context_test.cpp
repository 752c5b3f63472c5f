/*
 * Pins the values built into the application context: its identity, main window and updater
 * settings. It also checks which version texts the parser accepts and how the parsed versions are
 * ordered.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace vessora {
namespace {

// The version is held both as text and as numbers, so a version change has to be made in both
// expectations.
TEST(Context, IdentityAndWindow) {
    const AppContext& c = app_context();
    EXPECT_EQ(c.identifier, "com.kestrelforge.vessora");
    EXPECT_EQ(c.product_name, "Vessora");
    EXPECT_EQ(c.version, "0.25.0");
    EXPECT_EQ(c.semantic_version, (SemanticVersion{0, 25, 0}));
    EXPECT_EQ(c.short_name, "vessora");
    EXPECT_EQ(c.deep_link_scheme, "vessora");

    const WindowRecord& w = c.window;
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.created_by_shell);
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Vessora - Motor Case Design");
    EXPECT_EQ(w.width, 1400);
    EXPECT_EQ(w.height, 900);
    EXPECT_EQ(w.min_width, 1024);
    EXPECT_EQ(w.min_height, 680);
}

TEST(Context, SemanticVersions) {
    struct Case {
        std::string_view text;
        std::optional<SemanticVersion> want;
    };
    // Accepted are exactly three plain numbers without leading zeros, each fitting 32 bits:
    // 4294967295 is the largest, and one more is refused rather than wrapped.
    const std::vector<Case> cases = {
        {"0.25.0", SemanticVersion{0, 25, 0}},
        {"10.0.1", SemanticVersion{10, 0, 1}},
        {"4294967295.0.0", SemanticVersion{4294967295u, 0, 0}},
        {"4294967296.0.0", std::nullopt},
        {"0.25", std::nullopt},
        {"0.25.0.1", std::nullopt},
        {"0.25.", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.want) << c.text;
    EXPECT_LT(*parse_semantic_version("0.25.0"), *parse_semantic_version("0.26.0"));
    // Parts compare as numbers, so 9 is below 10; compared as text, 0.10.0 would come first.
    EXPECT_LT(*parse_semantic_version("0.9.9"), *parse_semantic_version("0.10.0"));
}

TEST(Context, UpdaterSettings) {
    const UpdaterSettings& u = app_context().updater;
    EXPECT_TRUE(u.endpoint.starts_with("https://"));
    EXPECT_TRUE(u.endpoint.ends_with("/vessora/latest.json"));
    EXPECT_EQ(u.install_mode, "passive");

    // The key is the Base64 text of a minisign public-key file: a comment
    // line, then the key line (Base64 of "Ed", an 8-byte id, a 32-byte key).
    ASSERT_EQ(u.pubkey.size(), 152u);
    // 152 Base64 characters decode to at most 114 bytes, so the buffer is larger than needed.
    std::string file(152, '\0');
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), u.pubkey.data(),
                                u.pubkey.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    // Without this cut the zero bytes left in the buffer would end up in key_line, and the second
    // decoding would fail on them.
    file.resize(len);
    ASSERT_TRUE(file.starts_with("untrusted comment: "));
    const std::size_t eol = file.find('\n');
    ASSERT_NE(eol, std::string::npos);
    std::string key_line = file.substr(eol + 1);
    // The decoder is given no characters to ignore, so a line end left on the key would make it
    // fail.
    if (key_line.ends_with('\n')) key_line.pop_back();
    unsigned char key[64];
    std::size_t key_len = 0;
    ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.data(), key_line.size(), nullptr, &key_len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // 2 bytes of algorithm, 8 of id and 32 of key make 42.
    EXPECT_EQ(key_len, 42u);
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
}

}  // namespace
}  // namespace vessora
