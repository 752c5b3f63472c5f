/*
 * Checks the table of packed page files against the ui/ folder on disk, then how a request becomes
 * a path, a served file, a content type and a policy. ui_files gives the names expected from disk
 * and unpacked gives the bytes expected from the table, so the serving path is compared with a
 * direct lookup. The policy test hashes the scripts again as they are served and rebuilds the
 * whole policy text, so the order of the scripts matters as well as their content.
 */
#include "app/page_files.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/context.hpp"

namespace vessora {
namespace {

// The page's own files as ui/ holds them, folders too: "/index.html",
// "/views/heat.js"; with `ext`, those of that extension only.
std::set<std::string> ui_files(std::string_view ext = {}) {
    // Joined to the macro at compile time, so VESSORA_SOURCE_DIR has to be a string literal.
    const std::filesystem::path ui = VESSORA_SOURCE_DIR "/ui";
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ui)) {
        if (!e.is_regular_file()) continue;
        const std::string x = e.path().extension().string();
        // Other kinds of file may lie in ui/ without being expected in the table.
        if (x != ".html" && x != ".js" && x != ".css" && x != ".png") continue;
        if (!ext.empty() && x != ext) continue;
        // For ui/views/heat.js this gives "/views/heat.js". The set keeps the paths sorted, and
        // the policy test relies on that order.
        out.insert("/" + e.path().lexically_relative(ui).generic_string());
    }
    return out;
}

// Gives a marker text in place of a failure, so a missing or damaged file shows up as a readable
// mismatch in the comparison.
std::string unpacked(std::string_view path) {
    const PageFile* f = find_page_file(path);
    if (!f) return "(not in the table)";
    return unpack_page_file(*f).value_or("(does not unpack)");
}

TEST(PageFiles, TableHoldsThePageAndThreeJs) {
    std::set<std::string> paths;
    for (const PageFile& f : page_table().files) {
        paths.insert(std::string(f.path));
        // Compares addresses: if two entries shared a path, the lookup could not return both, and
        // one of them would fail here.
        EXPECT_EQ(find_page_file(f.path), &f) << f.path;
        EXPECT_TRUE(unpack_page_file(f).has_value()) << f.path;
    }
    std::set<std::string> want = ui_files();
    // Guards the comparison below against a ui/ folder that was read wrongly or only in part.
    for (const char* must : {"/index.html", "/main.js", "/views/design.js", "/logo.png"}) EXPECT_TRUE(want.contains(must)) << must;
    want.insert("/vendor/three.module.min.js");
    want.insert("/vendor/OrbitControls.js");
    EXPECT_EQ(paths, want);
    // The set above folds duplicates together; only the count shows a path that is in the table
    // twice.
    EXPECT_EQ(page_table().files.size(), want.size());
    // The lookup is exact: letter case, the leading slash and trailing characters all count, and a
    // folder is not a file.
    for (std::string_view miss : {"", "/", "index.html", "/INDEX.HTML", "/vendor", "/app.js ", "/logo.png/"}) {
        EXPECT_EQ(find_page_file(miss), nullptr) << miss;
    }
}

TEST(PageFiles, RequestPaths) {
    // In "/%2F" the decoded text is "//": the leading slash goes and the one that came from the
    // escape stays, although a plain trailing slash would be removed. Escapes that are not two hex
    // digits are left as they were.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/app.js", "app.js"},
        {"/app.js/", "app.js"},
        {"//app.js//", "/app.js/"},  // one slash off each end, no more
        {"/st%79les.css", "styles.css"},
        {"/vendor%2fOrbitControls.js", "vendor/OrbitControls.js"},
        {"/a%20b", "a b"},
        {"/%2F", "/"},            // decoded before the leading slash goes
        {"/100%", "100%"},        // a bare "%" stays
        {"/%zz%4", "%zz%4"},
    };
    for (const auto& [request, path] : cases) EXPECT_EQ(page_request_path(request), path) << request;
}

TEST(PageFiles, ServingTable) {
    struct Case {
        std::string_view request;
        std::string_view file;  // the table's file served
        std::string_view type;
    };
    // A path with no file gets index.html, and the type follows the file served and not the
    // request: "/no/such/file.js" is answered as text/html.
    const std::vector<Case> cases = {
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},
        {"/viewer3d.js", "/viewer3d.js", "text/javascript"},
        {"/views/heat.js", "/views/heat.js", "text/javascript"},
        {"/vendor/three.module.min.js", "/vendor/three.module.min.js", "text/javascript"},
        {"/vendor/OrbitControls.js", "/vendor/OrbitControls.js", "text/javascript"},
        {"/vendor%2FOrbitControls.js", "/vendor/OrbitControls.js", "text/javascript"},
        {"/step%2Dwords.js", "/step-words.js", "text/javascript"},
        {"/help.js/", "/help.js", "text/javascript"},
        {"/styles.css", "/styles.css", "text/css"},
        {"/logo.png", "/logo.png", "image/png"},
        {"/no/such/file.js", "/index.html", "text/html"},
        {"/vendor", "/index.html", "text/html"},
        {"/vendor/", "/index.html", "text/html"},
        {"/%00", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::optional<ServedPageFile> served = serve_page_file(c.request);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->bytes, unpacked(c.file));
        EXPECT_EQ(served->content_type, c.type);
        // Only HTML carries the policy; for scripts, styles and images the field is empty.
        EXPECT_EQ(served->policy, c.type == "text/html" ? std::string_view(page_policy()) : std::string_view());
    }
}

TEST(PageFiles, PolicyIsTheConfiguredOnePlusTheScriptHashes) {
    const std::string configured =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'none'";
    EXPECT_EQ(app_context().content_security_policy, configured);
    std::string want = configured + "; script-src 'self'";
    // Every script, each hashed here from the bytes it is served with, in
    // the table's order: ui/'s by path, then three.js.
    std::vector<std::string> scripts;
    for (const std::string& path : ui_files(".js")) scripts.push_back(path);
    scripts.push_back("/vendor/three.module.min.js");
    scripts.push_back("/vendor/OrbitControls.js");
    for (const std::string& path : scripts) {
        const std::string bytes = serve_page_file(path)->bytes;
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Room for the 44 characters that 32 bytes take in padded base64, and the closing zero
        // byte, which lets the buffer be appended as a C string below.
        char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
        want += std::string(" 'sha256-") + b64 + "'";
    }
    EXPECT_EQ(page_policy(), want);
    EXPECT_EQ(page_table().script_hashes.size(), scripts.size());
}

TEST(PageFiles, OrbitControlsImportsTheVendoredFile) {
    const std::string controls = unpacked("/vendor/OrbitControls.js");
    // A browser resolves this against /vendor/OrbitControls.js and so finds the served copy. The
    // bare name 'three' would need an import map.
    EXPECT_NE(controls.find("} from './three.module.min.js';"), std::string::npos);
    EXPECT_EQ(controls.find("from 'three'"), std::string::npos);
    EXPECT_TRUE(controls.starts_with("/**\n * @license\n * Copyright 2010-2023 Three.js Authors\n"));
    EXPECT_TRUE(unpacked("/vendor/three.module.min.js").starts_with("/**\n * @license\n"));
}

}  // namespace
}  // namespace vessora
