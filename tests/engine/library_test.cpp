/*
 * Checks the life of a saved design: its content hash and id, the stamp it gets before a save, the
 * file written from it, the folder's index, the listing with and without a memo, and the interface
 * taken from an analysis. Most steps run on real files in a temporary folder, and the clocks are
 * passed in so that ids, times and file bytes can be compared exactly. A save runs in the order
 * stamp, write, index: the stamp reads the copy already in the folder to settle the revision, so
 * the state of that folder is part of the input to these calls. Tests that loop over a table start
 * each case from a fresh design or a wiped folder where an earlier case could leak in.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/analyze.hpp"
#include "engine/interop.hpp"
#include "engine/library.hpp"
#include "engine/materials.hpp"
#include "engine/presets.hpp"
#include "tests/fixtures/full_design.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace vessora {
namespace {

namespace fs = std::filesystem;

// ID sorts below OTHER. The expected index order relies on this where two designs share a name,
// because such entries then go by id.
const std::string ID = "vsc_0123456789abcdef01234567";
const std::string OTHER = "vsc_ffffffffffffffffffffffff";
// Nanoseconds since the Unix epoch. The unsigned 64-bit literals keep the product, about 1.77e18,
// in range.
constexpr std::uint64_t T_2026 = 1767225600ull * 1'000'000'000;  // 2026-01-01T00:00:00Z

std::uint64_t clock_2026() { return T_2026; }
// 2026 is not a leap year, so 365 days lead exactly to 2027-01-01T00:00:00Z. The resave test
// depends on that: it turns the year back by replacing four digits.
std::uint64_t clock_2027() { return T_2026 + 365ull * 86400 * 1'000'000'000; }

// Two designs made here with the same wall have the same content hash whatever their id and
// revision, since identity is not hashed. Passing another wall is how the tests make "other
// content" under the same id.
CaseDesign design_with(std::optional<std::string> id, std::optional<std::uint32_t> revision, double wall = 0.003175) {
    CaseDesign d = full_design(0);
    d.id = std::move(id);
    d.revision = revision;
    d.tube.wall = wall;
    return d;
}

// The interface of a design as an analysis that found nothing would give it.
CaseInterface interface_of(const CaseDesign& d) {
    // Apart from the design the analysis keeps its default values, and the empty list means no
    // scene pieces. Such an interface has no positions, but still a hardware mass, of 0.
    CaseAnalysis a;
    a.design = d;
    return case_interface(a, {});
}

// Program name and time are fixed, so the same design gives the same bytes each time. The result
// is dereferenced unchecked: use it with designs whose numbers are finite, as a NaN or infinity is
// refused when a file is written.
std::string file_text(const CaseDesign& d) {
    return *case_file_text(d, CaseInterface{}, "Vessora 0.25.0", "2026-01-01T00:00:00");
}

// ---------------------------------------------------------------- hash and ids

TEST(DesignHash, MatchesAnIndependentComputation) {
    // tests/fixtures/hash_design.py computes the same digest with Python's
    // json and hashlib from the same file.
    const std::string text = TempFolder::get(fs::path(VESSORA_SOURCE_DIR) / "tests/fixtures/hash_design.json");
    // The text goes through the same two steps as a real file, JSON value and then design, before
    // it is hashed. A member lost or added on the way is caught by the comparison of file forms
    // below, ahead of the less telling digest mismatch.
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto design = deserialize_case_design_file(*value);
    ASSERT_TRUE(design) << design.error();
    // The fixture is the design's whole file form, so both sides hash the same members.
    ASSERT_EQ(design_file_value(*design), *value);
    EXPECT_EQ(design_hash(*design), "00e3689d30f232ff155d4f164ce41ff992a091e760d48b8bdca1b957aae165e9");

    // The product is 7963307307, which needs more than 32 bits. The ull suffix keeps it whole, and
    // the expected id would not match if the sequence number were cut to 32 bits on the way.
    const std::uint64_t seq = 3ull * 0x9E3779B9;
    // Everything that would differ between runs, including the second clock reading, is passed in,
    // so the id is reproducible.
    EXPECT_EQ(new_case_id(1767225600123456789ull, 4242, seq, [] { return std::uint64_t{1767225600987654321ull}; }),
              "vsc_1c0b4ebca58003080e94f396");
}

TEST(DesignHash, WhatCountsAsContent) {
    const CaseDesign base = full_design(0);
    const std::string h = design_hash(base);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits.
    EXPECT_EQ(h.size(), 64u);
    struct Case {
        std::string what;
        std::function<void(CaseDesign&)> change;
        // True when the change must leave the hash alone, so that it raises no revision on the
        // next save. False when it must count as new content.
        bool same;
    };
    const std::vector<Case> cases = {
        {"name and notes", [](CaseDesign& d) { d.name = "other"; d.notes = "more"; }, true},
        {"identity", [](CaseDesign& d) { d.id = OTHER; d.revision = 2; d.content_sha256 = "x"; }, true},
        {"loads, proofs, motor, grains, reference, corners",
         [](CaseDesign& d) {
             d.loads.meop *= 2;
             d.proofs.clear();
             d.motor.reset();
             d.grains.clear();
             d.reference.reset();
             d.corners = {};
         },
         true},
        {"purchase details",
         [](CaseDesign& d) {
             // The supply is dereferenced without a check, so full_design(0) has to provide one.
             // The same holds for the winding, the thrust rings and the groove that other cases
             // reach into.
             auto& s = *d.tube.supply;
             s.supplier = "x", s.part_number = "x", s.url = "x", s.price = "x", s.checked = "x";
         },
         true},
        {"automatic choices",
         [](CaseDesign& d) {
             // Flags are flipped where the starting value would otherwise decide whether anything
             // changed. std::get throws if the variant holds another type, so these lines also
             // need screws forward and a snap ring aft. Note the asymmetry with the later case:
             // the forward ring's flag is left out of the hash, the aft ring's is part of it.
             d.liner.auto_ = !d.liner.auto_;
             d.tube.winding->auto_ = !d.tube.winding->auto_;
             std::get<Screws>(d.forward.retention).auto_ = true;
             std::get<SnapRing>(d.aft.retention).auto_ = true;
             d.forward.thrust_ring->auto_ = !d.forward.thrust_ring->auto_;
         },
         true},
        {"special order", [](CaseDesign& d) { d.tube.supply->special_order = !d.tube.supply->special_order; }, false},
        {"aft thrust ring auto", [](CaseDesign& d) { d.aft.thrust_ring->auto_ = !d.aft.thrust_ring->auto_; }, false},
        {"tube wall", [](CaseDesign& d) { d.tube.wall += 0.001; }, false},
        {"screw material", [](CaseDesign& d) { d.screw_material = ScrewMaterial::alloy_steel; }, false},
        // Without a winding or a thrust ring the removals are skipped.
        {"no winding", [](CaseDesign& d) { d.tube.winding.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so changes do not pile up and a difference can be put down
        // to one change alone.
        CaseDesign d = base;
        c.change(d);
        EXPECT_EQ(design_hash(d) == h, c.same);
    }
}

TEST(DigestHex, Bytes) {
    // 0x00 and 0x0A show that each byte takes two digits with a leading zero, and 0xFF and 0x0A
    // that the letters are lower case.
    const unsigned char bytes[] = {0x00, 0xFF, 0x0A};
    EXPECT_EQ(digest_hex(bytes), "00ff0a");
    EXPECT_EQ(digest_hex({}), "");
}

// ---------------------------------------------------------------- reading

TEST(ReadCaseFile, Sentences) {
    const std::string good = file_text(design_with(ID, 3));
    // Members in another order and compact read the same.
    auto value = json::parse(good);
    // Stops here on a parse failure, because the value is dereferenced below.
    ASSERT_TRUE(value);
    auto plain = read_case_file(good);
    ASSERT_TRUE(plain) << plain.error();
    // Compares whole results, so the compact text must give an equal design and not merely one
    // that reads without error.
    EXPECT_EQ(read_case_file(json::write_compact(*value)), plain);
    EXPECT_EQ(plain->revision, 3u);

    // The text ends in a newline, so a character appended to it stands first on the line after the
    // last one. With n newlines that is line n + 1, column 1.
    const std::string trailing = fmt::format("Not a Vessora file: trailing characters at line {} column 1",
                                             std::ranges::count(good, '\n') + 1);
    struct Case {
        std::string text;
        std::string sentence;
    };
    // The order of the checks shows in the sentences: JSON first, then the format, then the
    // version, then the case. A file with a wrong format is therefore never blamed for its
    // version. The version must be the integer 1: 1.0, "1" and a missing member are refused and
    // quoted as JSON would write them. A missing case reads as null.
    const std::vector<Case> cases = {
        {"", "Not a Vessora file: EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF" + good, "Not a Vessora file: expected value at line 1 column 1"},
        {good + "x", trailing},
        {"[]", "This is not a Vessora design (.vcase) file."},
        {R"({"version":1})", "This is not a Vessora design (.vcase) file."},
        {R"({"format":"kestrelforge.case-loads","version":1})", "This is not a Vessora design (.vcase) file."},
        {R"({"format":"kestrelforge.vessora.design","version":2})",
         "This file is version 2; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.vessora.design","version":1.0})",
         "This file is version 1.0; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.vessora.design","version":"1"})",
         "This file is version \"1\"; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.vessora.design"})",
         "This file is version null; this Vessora reads version 1. Update Vessora."},
        {R"({"format":"kestrelforge.vessora.design","version":1})",
         "The case in this file could not be read: invalid type: null, expected struct CaseDesign"},
        {R"({"format":"kestrelforge.vessora.design","version":1,"case":{"name":5}})",
         "The case in this file could not be read: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters because some of these texts are a whole design file.
        SCOPED_TRACE(c.text.substr(0, 80));
        auto r = read_case_file(c.text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.sentence);
    }
}

// ---------------------------------------------------------------- the stamp

using StampCase = TempFolder;

// The rule behind the table: take the larger of the copy's revision and the design's own, a copy
// without one counting as 1, add one if the content differs, and never go below 1 or past the
// largest value. So copy 3 and design 9 with other content give 10, copy 0 with other content
// gives 1, and UINT32_MAX stays where it is instead of wrapping to 0.
TEST_F(StampCase, Revisions) {
    struct Case {
        std::string what;
        // Two levels, because "no copy" and "a copy without a revision" differ. A bare
        // std::nullopt in the table leaves the outer one empty. An empty
        // std::optional<std::uint32_t> fills the outer one with an empty inner one.
        std::optional<std::optional<std::uint32_t>> copy;  // none: no copy in the library
        std::optional<std::uint32_t> own;
        bool differs;
        std::uint32_t revision;
    };
    const std::vector<Case> cases = {
        {"copy 7, other content", std::optional<std::uint32_t>{7}, 7, true, 8},
        {"copy 7, same content", std::optional<std::uint32_t>{7}, 7, false, 7},
        {"copy without revision, other content", std::optional<std::uint32_t>{}, std::nullopt, true, 2},
        {"copy without revision, same content", std::optional<std::uint32_t>{}, std::nullopt, false, 1},
        {"copy 0, same content", std::optional<std::uint32_t>{0}, 0, false, 1},
        {"copy 0, other content", std::optional<std::uint32_t>{0}, 0, true, 1},
        {"copy at the top, other content", std::optional<std::uint32_t>{UINT32_MAX}, UINT32_MAX, true, UINT32_MAX},
        // The copy never pulls the revision below the design's own.
        {"copy 3, design 9, other content", std::optional<std::uint32_t>{3}, 9, true, 10},
        {"copy 3, design 9, same content", std::optional<std::uint32_t>{3}, 9, false, 9},
        {"copy 9, design 3, other content", std::optional<std::uint32_t>{9}, 3, true, 10},
        {"no copy, design 5", std::nullopt, 5, false, 5},
        {"no copy, design without revision", std::nullopt, std::nullopt, false, 1},
        {"no copy, design 0", std::nullopt, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy left by the case before. Where the case has no copy the folder stays
        // missing, so this also shows that a stamp can be made without one.
        fs::remove_all(dir_);
        // The copy differs from the design by its wall alone, 0.004 against 0.003175, which is
        // enough to change the hash.
        if (c.copy) put(dir_ / (ID + ".vcase"), file_text(design_with(ID, *c.copy, c.differs ? 0.004 : 0.003175)));
        const CaseDesign design = design_with(ID, c.own);
        auto s = stamp_case(dir_, design, false, clock_2026);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->id, ID);
        EXPECT_EQ(s->revision, c.revision);
        // The hash of the design as passed in equals the stamped one, though the stamp may have
        // changed the revision: identity takes no part in the hash.
        EXPECT_EQ(s->content_sha256, design_hash(design));
    }
}

// A fresh id is given when the save is asked for as new, and also when the design has no id or one
// that is not well formed. A malformed id must never become part of a path, so it is replaced
// rather than used.
TEST_F(StampCase, NewIds) {
    put(dir_ / (ID + ".vcase"), file_text(design_with(ID, 5)));
    const std::string before = get(dir_ / (ID + ".vcase"));
    for (const auto& [id, as_new] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {ID, true}, {std::nullopt, false}, {"abc", false}, {"../" + ID, false}}) {
        SCOPED_TRACE(id.value_or("none"));
        auto s = stamp_case(dir_, design_with(id, 5), as_new, clock_2026);
        ASSERT_TRUE(s) << s.error();
        EXPECT_TRUE(is_case_id(*s->id));
        EXPECT_NE(s->id, ID);
        // The design carries revision 5, but that count belongs to the old id, so a new id starts
        // again at 1.
        EXPECT_EQ(s->revision, 1u);
        EXPECT_EQ(s->content_sha256->size(), 64u);
    }
    // Stamping reads the folder and writes nothing: the existing file keeps its bytes.
    EXPECT_EQ(get(dir_ / (ID + ".vcase")), before);
    // Two saves in one clock tick still differ: each takes its own step of the sequence.
    auto a = stamp_case(dir_, design_with(std::nullopt, std::nullopt), false, clock_2026);
    auto b = stamp_case(dir_, design_with(std::nullopt, std::nullopt), false, clock_2026);
    EXPECT_NE(a->id, b->id);
}

// Every read of a design file here against the same hostile files: the save's
// look at the library copy, read_case_file (through read_library_case), the
// index's design files and the old index itself.
using HostileFiles = TempFolder;

TEST_F(HostileFiles, EveryRead) {
    const std::string good = file_text(design_with(ID, 3));
    const std::string deep_head = R"({"format":"kestrelforge.vessora.design","version":1,"x":)";
    const std::string deep = deep_head + std::string(128, '[') + std::string(128, ']') + "}";
    const std::string trailing = fmt::format("Not a Vessora file: trailing characters at line {} column 1",
                                             std::ranges::count(good, '\n') + 1);
    // The inner lambda holds its own copy of the text. The table is built from temporaries, so a
    // reference would dangle by the time the case runs.
    auto content = [](std::string text) { return [text](const fs::path& p) { TempFolder::put(p, text); }; };
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> make;  // makes the file at the path
        std::string reason;                          // "" when it reads
        // Whether the index lists the file. This can differ from being readable, as the index
        // looks at less of the file than a full read does.
        bool indexed;
        bool file_problem = false;  // the reason comes from reading the file, not its text
        bool listed = true;         // a regular file (or a link to one), which the listing keeps
    };
    const std::vector<Case> cases = {
        {"empty", content(""), "Not a Vessora file: EOF while parsing a value at line 1 column 0", false},
        {"not UTF-8", content(file_text(design_with(ID, 3)).replace(20, 1, "\xff")), "stream did not contain valid UTF-8",
         false, true},
        {"byte-order mark", content("\xEF\xBB\xBF" + good), "Not a Vessora file: expected value at line 1 column 1", false},
        {"trailing text", content(good + "}"), trailing, false},
        {"128 levels", content(deep),
         // The object is the first level, the 127th bracket the 128th.
         fmt::format("Not a Vessora file: recursion limit exceeded at line 1 column {}", deep_head.size() + 127), false},
        {"wrong format", content(R"({"format":"kestrelforge.case-index","version":1,"case":{"id":")" + ID + "\"}}"),
         "This is not a Vessora design (.vcase) file.", false},
        {"version 2", content(R"({"format":"kestrelforge.vessora.design","version":2})"),
         "This file is version 2; this Vessora reads version 1. Update Vessora.", false},
        {"version 1.0", content(R"({"format":"kestrelforge.vessora.design","version":1.0})"),
         "This file is version 1.0; this Vessora reads version 1. Update Vessora.", false},
        {"version \"1\"", content(R"({"format":"kestrelforge.vessora.design","version":"1"})"),
         "This file is version \"1\"; this Vessora reads version 1. Update Vessora.", false},
        // The index does not read the design as a record: a file with a valid id is listed.
        {"failing case", content(R"({"format":"kestrelforge.vessora.design","version":1,"case":{"id":")" + ID + "\"}}"),
         "The case in this file could not be read: missing field `name`", true},
        {"sparse, over the limit",
         [](const fs::path& p) {
             // An empty file is stretched to one byte past the limit without writing its contents,
             // so the size check is tested at its edge at little cost in disk space.
             TempFolder::put(p, "");
             fs::resize_file(p, DESIGN_FILE_LIMIT + 1);
         },
         "File too large (over 4 MiB)", false, true},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file", false, true,
         false},
        {"link to a file",
         [&](const fs::path& p) {
             // The target lies one level above the library folder. A link to a regular file is
             // followed and read like a file.
             put(p.parent_path().parent_path() / "elsewhere.vcase", good);
             fs::create_symlink(p.parent_path().parent_path() / "elsewhere.vcase", p);
         },
         "", true},
        {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
         "Broken symbolic link", false, true, false},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }, "Too many levels of symbolic links", false, true,
         false},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory", false, true, false},
    };
    ::alarm(60);  // a read held up by the pipe ends the run instead of hanging it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cases_dir = dir_ / "Cases";
        // Wipes the whole temporary folder and not just Cases, because the link case puts its
        // target beside it.
        fs::remove_all(dir_);
        fs::create_directories(cases_dir);
        c.make(cases_dir / (ID + ".vcase"));
        // A good neighbour in each case: one bad file must not keep the others out of the listing
        // or the index.
        put(cases_dir / (OTHER + ".vcase"), file_text(design_with(OTHER, 1)));

        auto read = read_library_case(cases_dir, ID);
        // When a file already stands under the design's id, the stamp has to read it to compare
        // contents. If that fails it refuses, since going on would let the save replace something
        // it could not look at.
        auto stamp = stamp_case(cases_dir, design_with(ID, 3), false, clock_2026);
        if (c.reason.empty()) {
            EXPECT_TRUE(read) << read.error();
            EXPECT_TRUE(stamp) << stamp.error();
        } else {
            ASSERT_FALSE(read);
            ASSERT_FALSE(stamp);
            // A fault in reaching the file gets a lead-in, while a fault in its text has a
            // sentence that already stands by itself. The listing below follows the same split
            // with its own wording.
            EXPECT_EQ(read.error(), c.file_problem ? "Could not read that case: " + c.reason : c.reason);
            EXPECT_EQ(stamp.error(), "Cases/" + ID + ".vcase could not be read, so the save stopped before writing over it: " +
                                         c.reason);
        }

        // The listing: an entry, a line among the unreadable files, or nothing.
        const LibraryScan scan = scan_case_library(cases_dir, dir_ / "CaseLoads");
        std::vector<std::string> problems;
        for (const auto& u : scan.unreadable) problems.push_back(u.file + ": " + u.problem);
        // With no complaint the count tells the two remaining cases apart: 2 when the file is an
        // entry beside its neighbour, 1 when it is passed over, as a pipe, a folder or a broken
        // link is.
        if (c.reason.empty() || !c.listed) {
            EXPECT_TRUE(problems.empty());
            EXPECT_EQ(scan.entries.size(), c.listed ? 2u : 1u);
        } else {
            EXPECT_EQ(problems, std::vector<std::string>{ID + ".vcase: " +
                                                         (c.file_problem ? "Could not read it: " + c.reason : c.reason)});
        }

        write_case_index(cases_dir, "Vessora 0.25.0", clock_2026);
        auto index = json::parse(get(cases_dir / "index.json"));
        ASSERT_TRUE(index);
        std::vector<std::string> ids;
        for (const auto& e : index->find("cases")->as_array()) ids.emplace_back(e.find("id")->as_string());
        // Both designs have the same name, so the order is by id, ID before OTHER.
        EXPECT_EQ(ids, (c.indexed ? std::vector<std::string>{ID, OTHER} : std::vector<std::string>{OTHER}));

        // The same file as the old index is replaced by a good one; a folder
        // cannot be, and is left.
        fs::remove(cases_dir / "index.json");
        // A rename moves a link itself, not its target. The looping link still points at its old
        // path, which is now gone, so as the index it is a dangling link. That too must be
        // replaced by a regular file.
        fs::rename(cases_dir / (ID + ".vcase"), cases_dir / "index.json");
        write_case_index(cases_dir, "Vessora 0.25.0", clock_2026);
        // Read back under the index's own size limit, so the result is also shown to be one that a
        // later listing can load.
        auto rewritten = read_shared_file(cases_dir / "index.json", CASE_INDEX_LIMIT);
        if (c.what == "folder") {
            EXPECT_TRUE(fs::is_directory(cases_dir / "index.json"));
        } else {
            ASSERT_TRUE(rewritten) << rewritten.error().text;
            // Members are written in alphabetical order, which puts "cases" first.
            EXPECT_TRUE(rewritten->starts_with("{\n  \"cases\": [")) << *rewritten;
        }
    }
    ::alarm(0);
}

TEST_F(HostileFiles, IdsInsideAndOutside) {
    const fs::path cases_dir = dir_ / "Cases";
    // A file named for one case that holds another: opened as it is, never saved over.
    put(cases_dir / (ID + ".vcase"), file_text(design_with(OTHER, 2)));
    // The file name picks the file and its content gives the id: opening succeeds and returns the
    // id inside, with no check that the two agree.
    EXPECT_EQ(read_library_case(cases_dir, ID)->id, OTHER);
    // Saving is stricter than opening. The copy must hold the very id being saved, otherwise
    // writing would destroy another case. A copy without an id is refused below for the same
    // reason.
    auto stamp = stamp_case(cases_dir, design_with(ID, 3), false, clock_2026);
    ASSERT_FALSE(stamp);
    EXPECT_EQ(stamp.error(), "Cases/" + ID + ".vcase holds the case " + OTHER +
                                 ", not this one, so the save stopped before writing over it.");
    put(cases_dir / (ID + ".vcase"), file_text(design_with(std::nullopt, 2)));
    stamp = stamp_case(cases_dir, design_with(ID, 3), false, clock_2026);
    ASSERT_FALSE(stamp);
    EXPECT_EQ(stamp.error(), "Cases/" + ID + ".vcase holds a case without an id, so the save stopped before writing over it.");
    // Saving as new still works.
    EXPECT_TRUE(stamp_case(cases_dir, design_with(ID, 3), true, clock_2026));

    // Ids that would climb out of the folder name no file: a good file planted there is not read.
    put(dir_ / (ID + ".vcase"), file_text(design_with(ID, 3)));
    // Joined to the folder this would lead to Cases/../ and so to the good file planted above. The
    // refusal has to come from the form of the id, before any path is built.
    EXPECT_EQ(read_library_case(cases_dir, "../" + ID).error(), "That is not a case id.");
    // Here the file name is harmless and the id inside climbs. The index leaves the file out
    // altogether, so a reader of the index never meets such an id.
    put(cases_dir / "odd.vcase", file_text(design_with("../" + ID, 3)));
    write_case_index(cases_dir, "Vessora 0.25.0", clock_2026);
    const std::string index = get(cases_dir / "index.json");
    EXPECT_EQ(index.find("../"), std::string::npos);
    EXPECT_EQ(index.find("odd.vcase"), std::string::npos);
}

// ---------------------------------------------------------------- writing the file

using WriteCaseFile = TempFolder;

TEST_F(WriteCaseFile, RoundTripAndResave) {
    const fs::path cases_dir = dir_ / "Cases";
    // Cases does not exist yet. The stamp gets by without it, and the write that follows creates
    // it.
    auto stamped = stamp_case(cases_dir, design_with(std::nullopt, std::nullopt), false, clock_2026);
    ASSERT_TRUE(stamped);
    CaseInterface iface = interface_of(*stamped);
    iface.meop = NAN;  // the interface keeps its nulls
    auto saved = write_case_file(cases_dir, *stamped, iface, "Vessora 0.25.0", clock_2026);
    ASSERT_TRUE(saved) << saved.error();
    const fs::path path = cases_dir / (*stamped->id + ".vcase");
    EXPECT_EQ(saved->path, path.string());
    EXPECT_EQ(saved->design, *stamped);
    const std::string first = get(path);
    EXPECT_TRUE(first.ends_with("\n}\n"));
    // Pins the member order and the indent as well as the values. An overhang that is not known is
    // written as null and not dropped.
    EXPECT_NE(first.find("\n  \"format\": \"kestrelforge.vessora.design\",\n  \"generator\": \"Vessora 0.25.0\",\n  "
                         "\"interface\": {\n    \"aft_overhang\": null,"),
              std::string::npos);
    EXPECT_NE(first.find("\"meop\": null,"), std::string::npos);
    EXPECT_NE(first.find("\n  \"saved_utc\": \"2026-01-01T00:00:00Z\",\n  \"version\": 1\n}\n"), std::string::npos);
    // Unlike the other positions, this one is left out of the file when it is not known.
    EXPECT_EQ(first.find("grain_aft_from_exit"), std::string::npos);
    // Writing a case also brings the index up to date, without a separate call.
    EXPECT_TRUE(fs::exists(cases_dir / "index.json"));

    auto back = read_library_case(cases_dir, *stamped->id);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(design_file_value(*back), design_file_value(*stamped));

    // Saved again unchanged, a year on: only saved_utc differs.
    auto again = stamp_case(cases_dir, *back, false, clock_2027);
    // The content is the same, so id, revision and hash come out as before and the later clock
    // leaves no trace in the design itself.
    ASSERT_TRUE(again);
    EXPECT_EQ(design_file_value(*again), design_file_value(*stamped));
    ASSERT_TRUE(write_case_file(cases_dir, *again, iface, "Vessora 0.25.0", clock_2027));
    std::string second = get(path);
    const auto at = second.find("2027-01-01T00:00:00Z");
    ASSERT_NE(at, std::string::npos);
    // Replaces just the four digits of the year, "2027" by "2026". Equality with the first file
    // then shows that no other byte changed between the saves.
    EXPECT_EQ(second.replace(at, 4, "2026"), first);
}

// JSON has no form for NaN or infinity. In the design such a number stops the save, and the
// sentence names the member by its path, with the position for list elements, as in
// proofs[1].pressure. The interface is treated differently: a NaN there becomes null.
TEST_F(WriteCaseFile, RefusesNumbersTheFileCannotHold) {
    struct Case {
        std::function<void(CaseDesign&)> change;
        std::string path;
    };
    const std::vector<Case> cases = {
        {[](CaseDesign& d) { d.tube.wall = NAN; }, "tube.wall"},
        {[](CaseDesign& d) { d.proofs[1].pressure = INFINITY; }, "proofs[1].pressure"},
        {[](CaseDesign& d) { std::get<Screws>(d.forward.retention).edge_factor = -INFINITY; },
         "forward.retention.edge_factor"},
        {[](CaseDesign& d) { std::get<SnapRing>(d.aft.retention).groove->at(1) = NAN; },
         "aft.retention.groove[1]"},
        {[](CaseDesign& d) { d.loads.meop = NAN; }, "loads.meop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CaseDesign d = design_with(ID, 1);
        c.change(d);
        auto r = write_case_file(dir_, d, CaseInterface{}, "Vessora 0.25.0", clock_2026);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The case was not saved: " + c.path + " is not a finite number, and the file could not hold it.");
    }
    // A refused save leaves nothing behind: no design, no partial file and no index.
    EXPECT_TRUE(names(dir_).empty());
}

// A file past what the library reads is never written: it could not be opened again.
TEST_F(WriteCaseFile, RefusesAFileTooLargeToReadBack) {
    CaseDesign d = design_with(ID, 1);
    // The notes alone are as long as the limit, so the members around them are sure to push the
    // file over it.
    d.notes = std::string(DESIGN_FILE_LIMIT, 'n');
    auto r = write_case_file(dir_, d, CaseInterface{}, "Vessora 0.25.0", clock_2026);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The case was not saved: its file would be over 4 MiB, more than Vessora reads back.");
    EXPECT_TRUE(names(dir_).empty());
    // Each 'n' takes one byte in the file, so this leaves 100000 bytes for the rest of the design
    // and the interface. The write is then accepted and the read, under the same limit, returns
    // the notes at full length.
    d.notes.resize(DESIGN_FILE_LIMIT - 100000);
    ASSERT_TRUE(write_case_file(dir_, d, CaseInterface{}, "Vessora 0.25.0", clock_2026));
    auto back = read_library_case(dir_, ID);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->notes.size(), DESIGN_FILE_LIMIT - 100000);
}

// The whole save on a real analysis: what the analysis fills in is saved,
// the interface is that of the case's own scene, and a raised revision starts
// without a proof.
TEST_F(WriteCaseFile, SaveAnalysesStampsAndWrites) {
    const fs::path cases_dir = dir_ / "Cases";
    auto design = template_design("54mm", Hardware::imperial);
    ASSERT_TRUE(design) << design.error();
    // A second, separate analysis of the same design. save_case_file runs its own, and the two are
    // compared below.
    auto analysis = analyze_design(*design, nullptr);
    ASSERT_TRUE(analysis) << analysis.error();

    auto saved = save_case_file(cases_dir, *design, nullptr, false, "Vessora 0.25.0", clock_2026);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(saved->design.id && is_case_id(*saved->design.id));
    EXPECT_EQ(saved->design.revision, 1u);
    // The hash is that of the design after analysis, not of the one handed in, because the
    // analysis may fill in values that count as content.
    EXPECT_EQ(saved->design.content_sha256, design_hash(analysis->design));
    CaseDesign expected = analysis->design;  // as analysed, then stamped
    expected.id = saved->design.id;
    expected.revision = 1;
    expected.content_sha256 = saved->design.content_sha256;
    EXPECT_EQ(design_file_value(saved->design), design_file_value(expected));
    auto back = read_library_case(cases_dir, *saved->design.id);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(design_file_value(*back), design_file_value(expected));

    // The interface depends on the design's revision as well as on the results, so the stamped
    // design has to be put in before an interface built here can equal the saved one.
    analysis->design = saved->design;
    const CaseInterface& c = saved->interface;
    EXPECT_EQ(c, build_case_interface(*analysis));
    EXPECT_EQ(c.meop, analysis->rating.meop);
    const MassBreakdown& m = analysis->mass;
    // The sum of seven masses, taken from the analysis and not from the scene's pieces.
    EXPECT_EQ(c.hardware_mass, m.tube + m.forward + m.aft + m.nozzle + m.retainers + m.liner + m.washer);
    // The scene's positions: the case, up to its exit and past it, at least as
    // long as its tube, the centre of mass inside it, the grain ending ahead
    // of the exit.
    ASSERT_TRUE(c.overall_length && c.hardware_cg_from_aft && c.aft_overhang && c.grain_aft_from_exit);
    // The tube may reach past the exit, so its length is held against the overall length plus the
    // overhang.
    EXPECT_GE(*c.overall_length + *c.aft_overhang, expected.tube.length);
    EXPECT_GT(*c.hardware_cg_from_aft, 0);
    EXPECT_LT(*c.hardware_cg_from_aft, *c.overall_length);
    EXPECT_GE(*c.grain_aft_from_exit, 0);
    EXPECT_LT(*c.grain_aft_from_exit, *c.overall_length);
    EXPECT_FALSE(c.proof_tested);
    const std::string index = get(cases_dir / "index.json");
    EXPECT_NE(index.find(*saved->design.id), std::string::npos);

    // A passed proof of revision 1 at the required pressure: tested, same revision.
    CaseDesign proved = saved->design;
    // Proofs are not content, so adding one keeps revision 1, and the record, made for revision 1,
    // still applies after the save.
    proved.proofs.push_back(ProofRecord{1, "2026-01-01", analysis->proof.pressure, 60, true, ""});
    auto tested = save_case_file(cases_dir, proved, nullptr, false, "Vessora 0.25.0", clock_2026);
    ASSERT_TRUE(tested) << tested.error();
    EXPECT_EQ(tested->design.revision, 1u);
    EXPECT_EQ(tested->design.id, saved->design.id);
    EXPECT_TRUE(tested->interface.proof_tested);
    EXPECT_EQ(tested->interface.proof_provenance, "measured");
    // A longer tube is new content: revision 2, which no proof has tested yet.
    proved.tube.length += 0.01;
    auto changed = save_case_file(cases_dir, proved, nullptr, false, "Vessora 0.25.0", clock_2026);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->design.revision, 2u);
    EXPECT_FALSE(changed->interface.proof_tested);
    // Three saves under one id leave one design file, as each replaced the one before, and no
    // temporary files remain.
    EXPECT_EQ(names(cases_dir), (std::vector<std::string>{"index.json", *saved->design.id + ".vcase"}));

    // A design the analysis refuses: its sentence, and nothing read or written.
    CaseDesign bad = *design;
    bad.tube.wall = -1;
    // The analysis comes before any work on the folder, which is why not even the folder is
    // created when it fails.
    auto refused = save_case_file(dir_ / "Other", bad, nullptr, false, "Vessora 0.25.0", clock_2026);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), analyze_design(bad, nullptr).error());
    EXPECT_FALSE(fs::exists(dir_ / "Other"));
}

// ---------------------------------------------------------------- the index

using CaseIndex = TempFolder;

// Returns a copy and dereferences the parse unchecked, so the index has to exist and be valid
// JSON.
json::Value read_index(const fs::path& folder) { return *json::parse(TempFolder::get(folder / "index.json")); }

std::vector<std::string> index_column(const json::Value& index, std::string_view key) {
    std::vector<std::string> out;
    for (const auto& e : index.find("cases")->as_array()) {
        const json::Value* v = e.find(key);
        // Values are given as JSON text, so strings carry their quotes and null stays "null". The
        // dash stands for a member that is absent, which must not be confused with one that is
        // null.
        out.push_back(v ? json::write_compact(*v) : "-");
    }
    return out;
}

TEST_F(CaseIndex, EmptyAndMissingFolders) {
    // The folder is missing at this point. It is created, and an index of no cases is written, not
    // skipped.
    write_case_index(dir_ / "Cases", "Vessora 0.25.0", clock_2026);
    EXPECT_EQ(get(dir_ / "Cases" / "index.json"),
              "{\n  \"cases\": [],\n  \"format\": \"kestrelforge.case-index\",\n  \"generator\": \"Vessora 0.25.0\",\n"
              "  \"version\": 1,\n  \"written_utc\": \"2026-01-01T00:00:00Z\"\n}\n");
}

TEST_F(CaseIndex, EntriesOrderAndCopies) {
    // The ids are chosen against the variable names: c's begins with a and b's with f. So c comes
    // before b once their names are equal in lower case, which an order by file or by creation
    // would not give.
    CaseDesign a = design_with(ID, 3), b = design_with(OTHER, 1), c = design_with("vsc_aaaaaaaaaaaaaaaaaaaaaaaa", 1);
    a.name = "beta";
    b.name = "Alpha";
    c.name = "alpha";
    b.motor.reset();
    CaseInterface iface = interface_of(a);
    // Set by hand in the saved interface, so the entry's value below can be traced to the file and
    // not to an analysis.
    iface.meop = 6.0e6;
    put(dir_ / (ID + ".vcase"), *case_file_text(a, iface, "g", "2026-01-01T00:00:00"));
    put(dir_ / (OTHER + ".vcase"), file_text(b));
    put(dir_ / "copy of c.vcase", file_text(c));
    put(dir_ / "copy of a.vcase", file_text(a));  // same id and revision: the id's own file stays
    put(dir_ / "notes.vcase", "not JSON");
    write_case_index(dir_, "Vessora 0.25.0", clock_2026);
    json::Value index = read_index(dir_);
    // Alike in lower case, alpha and Alpha go by id.
    EXPECT_EQ(index_column(index, "name"), (std::vector<std::string>{"\"alpha\"", "\"Alpha\"", "\"beta\""}));
    EXPECT_EQ(index_column(index, "file"),
              (std::vector<std::string>{"\"copy of c.vcase\"", "\"" + OTHER + ".vcase\"", "\"" + ID + ".vcase\""}));
    EXPECT_EQ(index_column(index, "motor")[1], "-");
    const json::Value& entry = index.find("cases")->as_array()[2];
    // A full entry has 23 members. The entry for b, whose motor was removed, lacks that one.
    EXPECT_EQ(entry.as_object().size(), 23u);
    EXPECT_EQ(json::write_compact(*entry.find("motor")), json::write_compact(json::to_value(*a.motor)));
    EXPECT_EQ(*entry.find("meop"), json::Value(6.0e6));
    EXPECT_EQ(*entry.find("retention"), json::Value("screws+snap_ring"));
    // Without a scene there is no length, and the member is kept as null. The mass beside it is a
    // real 0.0, the sum of default masses.
    EXPECT_TRUE(entry.find("overall_length")->is_null());
    EXPECT_EQ(*entry.find("hardware_mass"), json::Value(0.0));
    EXPECT_EQ(*entry.find("revision"), json::Value(3u));
    // Checks the length alone. A time in the form 2026-01-01T00:00:00Z has 20 characters.
    EXPECT_EQ(entry.find("modified_utc")->as_string().size(), 20u);

    // A copy under another name at a higher revision wins.
    put(dir_ / "copy of a.vcase", file_text(design_with(ID, 4)));
    write_case_index(dir_, "Vessora 0.25.0", clock_2026);
    EXPECT_EQ(index_column(read_index(dir_), "file")[2], "\"copy of a.vcase\"");
}

TEST_F(CaseIndex, RewrittenOnlyWhenItChanges) {
    put(dir_ / (ID + ".vcase"), file_text(design_with(ID, 3)));
    write_case_index(dir_, "Vessora 0.25.0", clock_2026);
    const std::string first = get(dir_ / "index.json");
    // The inode is compared as well as the text. An index replaced by a new file with equal bytes
    // would pass the text check alone.
    struct stat before {};
    ::stat((dir_ / "index.json").c_str(), &before);
    // A later listing, even by another version of the program, leaves it be.
    write_case_index(dir_, "Vessora 0.26.0", clock_2027);
    struct stat after {};
    ::stat((dir_ / "index.json").c_str(), &after);
    EXPECT_EQ(get(dir_ / "index.json"), first);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // A change of content is written with its time.
    put(dir_ / (OTHER + ".vcase"), file_text(design_with(OTHER, 1)));
    // Time and generator do not count as a change by themselves, but once the cases differ they
    // are written afresh together with them.
    write_case_index(dir_, "Vessora 0.26.0", clock_2027);
    const std::string second = get(dir_ / "index.json");
    EXPECT_NE(second.find("\"written_utc\": \"2027-01-01T00:00:00Z\""), std::string::npos);
    EXPECT_NE(second.find("\"generator\": \"Vessora 0.26.0\""), std::string::npos);
}

// ---------------------------------------------------------------- the listing

using ScanLibrary = TempFolder;

// Loads of a motor peaking at `peak` Pa gauge.
std::string loads_text(std::string_view motor, double peak, std::uint32_t revision = 9) {
    // The doubled braces are fmt's escape for single ones. The run has the pressures 0 and `peak`,
    // so its highest value is `peak` itself.
    return fmt::format(R"({{"format":"kestrelforge.case-loads","version":1,"pressure_basis":"gauge",)"
                       R"("motor":{{"id":"{}","revision":{}}},"gas":{{"chamber_t":3000,"gamma":1.2,"molar_mass":25}},)"
                       R"("runs":[{{"label":"standard","burn_end":2,"t":[0,1],"pressure":[0,{}]}}]}})",
                       motor, revision, json::number_text(peak));
}

TEST_F(ScanLibrary, EntriesAndTheirMotors) {
    const fs::path cases_dir = dir_ / "Cases", loads_dir = dir_ / "CaseLoads";
    const std::string motor_a = "gnd_aaaaaaaaaaaaaaaaaaaaaaaa", motor_b = "gnd_bbbbbbbbbbbbbbbbbbbbbbbb";
    // motor_a peaks at 6.1e6 with the default revision 9, motor_b at 6.0e6 with revision 3. Both
    // differ from the revision 1 in the designs' links, so a revision taken from the link instead
    // of the loads would show.
    put(loads_dir / (motor_a + ".json"), loads_text(motor_a, 6.1e6));
    put(loads_dir / (motor_b + ".json"), loads_text(motor_b, 6.0e6, 3));
    // A good file where a climbing motor id would lead is never read.
    put(dir_ / (motor_a + ".json"), loads_text(motor_a, 9e9));
    struct Saved {
        std::string file, name, notes;
        std::optional<std::string> motor;
        // Kept as raw JSON text, so that members can be missing or have the wrong type, which a
        // CaseInterface could not express.
        std::string interface;  // the saved interface's members
    };
    // File names run against the order of the names, so an order by file would fail. The first
    // row's notes hold a space, an ideographic space and a newline, which count as no notes.
    const std::vector<Saved> saved = {
        {"1.vcase", "beta", " \u3000\n", motor_a, R"("meop":6000000,"retention":"screws","proof_tested":true)"},
        {"2.vcase", "alpha", "a note", motor_a, R"("meop":6.0e6,"meop_provenance":"calculated")"},
        {"3.vcase", "Alpha", "", motor_b, R"("meop":6.0e6,"meop_provenance":"calculated")"},
        {"4.vcase", "gamma", "", motor_a, R"("meop":6.0e6,"meop_provenance":"assumed")"},
        {"0.vcase", "alpha", "", "../" + motor_a, R"("meop":6.0e6)"},
        {"5.vcase", "delta", "", std::nullopt, R"("meop":"6e6","retention":5,"proof_tested":"yes")"},
    };
    for (const auto& c : saved) {
        // Each file holds the same id and revision. The listing shows them all, one row a file,
        // while the index keeps one file for an id.
        CaseDesign d = design_with(ID, 2);
        d.name = c.name;
        d.notes = c.notes;
        d.motor.reset();
        if (c.motor) d.motor = MotorLink{*c.motor, 1, "M", std::nullopt, std::nullopt};
        json::Value top = *json::parse(file_text(d));
        // Replaces the interface as a whole, so members not given in the table are truly absent
        // from the file.
        top.as_object()["interface"] = *json::parse("{" + c.interface + "}");
        put(cases_dir / c.file, json::write_pretty(top));
    }
    const LibraryScan scan = scan_case_library(cases_dir, loads_dir);
    EXPECT_TRUE(scan.unreadable.empty());
    std::vector<std::string> rows;
    for (const auto& e : scan.entries) {
        rows.push_back(fmt::format("{} {} meop={} {} peak={} now={} under={} notes={} tested={} retention={}", e.file, e.name,
                                   e.meop ? json::number_text(*e.meop) : "-", e.meop_provenance,
                                   e.motor_peak ? json::number_text(*e.motor_peak) : "-",
                                   e.motor_revision_now ? std::to_string(*e.motor_revision_now) : "-", e.under_rated,
                                   e.has_notes, e.proof_tested, e.retention));
    }
    // A case is under-rated when its meop is below the motor's peak and is not merely assumed:
    // 6.0e6 against 6.1e6 is, equal values are not, and the assumed one is not. A missing
    // provenance reads as calculated. Members of the wrong type read as absent, so "6e6" gives no
    // meop and "yes" no proof. Where the motor id climbs or is missing, peak and revision stay
    // empty.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "0.vcase alpha meop=6000000.0 calculated peak=- now=- under=false notes=false tested=false retention=",
                        "2.vcase alpha meop=6000000.0 calculated peak=6100000.0 now=9 under=true notes=true tested=false retention=",
                        "3.vcase Alpha meop=6000000.0 calculated peak=6000000.0 now=3 under=false notes=false tested=false retention=",
                        "1.vcase beta meop=6000000.0 calculated peak=6100000.0 now=9 under=true notes=false tested=true retention=screws",
                        "5.vcase delta meop=- calculated peak=- now=- under=false notes=false tested=false retention=",
                        "4.vcase gamma meop=6000000.0 assumed peak=6100000.0 now=9 under=false notes=false tested=false retention=",
                    }));
    const LibraryEntry& first = scan.entries[1];
    EXPECT_EQ(first.path, (cases_dir / "2.vcase").string());
    EXPECT_EQ(first.id, ID);
    EXPECT_EQ(first.revision, 2u);
    EXPECT_EQ(first.proofs, 2u);
    EXPECT_EQ(first.od, design_with(ID, 2).tube.od);
    // A library folder that does not exist is an empty library and not an error.
    EXPECT_EQ(scan_case_library(dir_ / "missing", loads_dir), LibraryScan{});
}

// A clock an hour ahead: every file written by the test has settled.
std::uint64_t clock_hour_ahead() { return system_nanos() + 3600ull * 1'000'000'000; }

TEST_F(ScanLibrary, KeptReadingsGiveWhatAFreshReadingGives) {
    const fs::path cases_dir = dir_ / "Cases", loads_dir = dir_ / "CaseLoads";
    const std::string motor_a = "gnd_aaaaaaaaaaaaaaaaaaaaaaaa", motor_b = "gnd_bbbbbbbbbbbbbbbbbbbbbbbb";
    put(loads_dir / (motor_a + ".json"), loads_text(motor_a, 6.1e6));
    const auto saved = [&](const std::string& file, std::string name, const std::string& motor) {
        CaseDesign d = design_with(ID, 2);
        d.name = std::move(name);
        d.motor = MotorLink{motor, 1, "M", std::nullopt, std::nullopt};
        put(cases_dir / file, file_text(d));
    };
    saved("1.vcase", "one", motor_a);
    saved("2.vcase", "two", motor_b);
    put(cases_dir / "bad.vcase", "{");
    put(cases_dir / "other.vcase", R"({"format":"kestrelforge.vessora.design","version":2})");
    // A good design under a file name that is not valid UTF-8. It does not appear among the
    // entries that names() returns.
    put(cases_dir / "bad\xff.vcase", file_text(design_with(ID, 2)));

    const std::shared_ptr<LibraryMemo> memo = new_library_memo();
    const std::unordered_set<std::string> wanted = {motor_a};
    // Each listing after each change, with the memo and without it, in an order
    // that asks the memo for parts an earlier listing did not take.
    const auto compare = [&] {
        // Comes first on purpose: it asks for the cases of one motor, so the memo may hold just
        // part of what the full scan after it needs. A memo that took partial readings for
        // complete ones would fail there.
        EXPECT_EQ(library_cases_of_motors(cases_dir, loads_dir, wanted, memo.get(), clock_hour_ahead),
                  library_cases_of_motors(cases_dir, loads_dir, wanted));
        EXPECT_EQ(scan_case_library(cases_dir, loads_dir, memo.get(), clock_hour_ahead),
                  scan_case_library(cases_dir, loads_dir));
        const LibraryScan listed = list_case_library(cases_dir, loads_dir, "Vessora", clock_2026, memo.get());
        const std::string index = get(cases_dir / "index.json");
        // Removed so that the listing without the memo has to write its own index. With the same
        // clock the two files can be compared byte for byte.
        fs::remove(cases_dir / "index.json");
        EXPECT_EQ(listed, list_case_library(cases_dir, loads_dir, "Vessora", clock_2026));
        EXPECT_EQ(get(cases_dir / "index.json"), index);
        EXPECT_EQ(scan_case_library(cases_dir, loads_dir, memo.get(), clock_hour_ahead),
                  scan_case_library(cases_dir, loads_dir));
    };
    // Hides the fixture's function of the same name. It lists through the memo, so the
    // expectations on it test the remembered readings against known names, where compare() tests
    // them against a fresh scan.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : scan_case_library(cases_dir, loads_dir, memo.get(), clock_hour_ahead).entries)
            out.push_back(e.file + " " + e.name);
        return out;
    };
    using Names = std::vector<std::string>;
    compare();
    EXPECT_EQ(names(), (Names{"1.vcase one", "2.vcase two"}));

    // Rewritten in place, its size and last-write time as they were, once the
    // file system's clock has moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The times are taken before the rewrite and put back after it. "one" and "eno" are equally
    // long, so the size is the same too. What still gives the change away is the file's change
    // time, which utimensat cannot set and itself moves forward.
    struct stat st {};
    ASSERT_EQ(::stat((cases_dir / "1.vcase").c_str(), &st), 0);
    saved("1.vcase", "eno", motor_a);
    // utimensat takes the access time first and the last-write time second.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (cases_dir / "1.vcase").c_str(), times, 0), 0);
    compare();
    EXPECT_EQ(names(), (Names{"1.vcase eno", "2.vcase two"}));

    // Another motor, a design that no longer reads, a repaired one, a removed one.
    saved("2.vcase", "two", motor_a);
    // The remembered failure of this file must be dropped as readily as a remembered design.
    // Turning 1.vcase into "[]" tests the opposite way, where a remembered design must not outlive
    // its text.
    saved("bad.vcase", "mended", motor_a);
    put(cases_dir / "1.vcase", "[]");
    fs::remove(cases_dir / "other.vcase");
    compare();
    // The order is by name, "mended" before "two". 1.vcase no longer reads and has left the
    // entries.
    EXPECT_EQ(names(), (Names{"bad.vcase mended", "2.vcase two"}));
}

// The index as last read serves the listings' comparison only while its file
// is unchanged: whatever another program does to it, the next listing writes
// it back whole.
TEST_F(ScanLibrary, KeptIndexFollowsItsFile) {
    const fs::path cases_dir = dir_ / "Cases", loads_dir = dir_ / "CaseLoads", index = cases_dir / "index.json";
    put(cases_dir / (ID + ".vcase"), file_text(design_with(ID, 2)));
    const std::shared_ptr<LibraryMemo> memo = new_library_memo();
    const auto list = [&] { (void)list_case_library(cases_dir, loads_dir, "Vessora", clock_hour_ahead, memo.get()); };
    // Gives the cases alone, because the written time follows a running clock and would differ
    // after a rewrite. No value means that the index is no JSON or has no such member.
    const auto cases_in_index = [&]() -> std::optional<json::Value> {
        auto v = json::parse(get(index));
        if (!v || !v->find("cases")) return std::nullopt;
        return *v->find("cases");
    };
    list();  // written
    // A second round is needed: the first wrote the index, this one finds it in place and takes it
    // into the memo.
    list();  // read and kept
    const auto cases = cases_in_index();
    ASSERT_TRUE(cases && cases->as_array().size() == 1u);
    struct stat kept {};
    ASSERT_EQ(::stat(index.c_str(), &kept), 0);
    list();
    struct stat left {};
    ASSERT_EQ(::stat(index.c_str(), &left), 0);
    EXPECT_EQ(left.st_ino, kept.st_ino);
    // The change time moves on any write or change of attributes. Together with the inode it shows
    // that the third listing left the file alone, neither replacing it nor writing to it in place.
    EXPECT_EQ(left.st_ctim.tv_nsec, kept.st_ctim.tv_nsec);

    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"rewritten in place, its size and last-write time as they were",
         [&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             struct stat st {};
             ASSERT_EQ(::stat(index.c_str(), &st), 0);
             std::string text = get(index);
             // Looks for a digit from the cases on, so the damage falls behind the start of that
             // member. The digit becomes 1, or 2 if it was 1, so it is sure to differ and the
             // length stays the same.
             const std::size_t digit = text.find_first_of("0123456789", text.find("\"cases\""));
             ASSERT_NE(digit, std::string::npos);
             text[digit] = text[digit] == '1' ? '2' : '1';
             put(index, text);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), times, 0), 0);
         }},
        {"replaced by an index of no cases",
         [&] { put(index, R"({"cases":[],"format":"kestrelforge.case-index","version":1})"); }},
        {"made no JSON", [&] { put(index, "{"); }},
        {"removed", [&] { fs::remove(index); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        // The first listing has to notice the damage and repair it. The second meets the repaired
        // file and must not fall back on the damaged one. The changes run in order, each on an
        // index the round before has mended.
        list();
        EXPECT_EQ(cases_in_index(), cases);
        list();
        EXPECT_EQ(cases_in_index(), cases);
    }
}

// ---------------------------------------------------------------- the interface

TEST(CaseInterfaceParts, FromTheDesign) {
    CaseDesign d = full_design(0);  // screws forward, snap ring aft
    CaseInterface c = interface_of(d);
    EXPECT_EQ(c.retention, "screws+snap_ring");
    d.aft.retention = Thread{};
    EXPECT_EQ(retention_text(d), "screws+thread");
    // With the same retention at both ends the word is given once, without a plus.
    d.aft.retention = Screws{};
    EXPECT_EQ(retention_text(d), "screws");
    // Despite its name case_id is no identifier: it is the tube's inside diameter, the outside
    // less two walls.
    EXPECT_EQ(c.case_id, d.tube.od - 2 * d.tube.wall);
    EXPECT_EQ(c.construction, "filament_wound");
    EXPECT_EQ(c.meop_provenance, "assumed");  // a copied maker's case that is not rated
    EXPECT_EQ(c.wall_temp_basis, "typed in by the user");
    EXPECT_EQ(c.nozzle_exit_d, d.nozzle.exit_d);
    EXPECT_EQ(c.pressure_basis, "gauge");

    struct Liner {
        std::string key;
        bool bonded;
    };
    // The key must match exactly. Another case or a longer key such as epdm-70 does not count as
    // bonded, so neither a prefix test nor a comparison without regard to case would do.
    for (const auto& l : std::vector<Liner>{{"epdm", true}, {"epdm-liner-a", true}, {"EPDM", false}, {"epdm-70", false}}) {
        SCOPED_TRACE(l.key);
        d.liner.material = l.key;
        EXPECT_EQ(interface_of(d).liner_case_bonded, l.bonded);
    }
    d.liner.material = "epdm";
    EXPECT_EQ(interface_of(d).liner_material, "EPDM rubber insulation");
    d.liner.material = "no-such-liner";
    // A key that is in no table is passed on as it stands, so the reader still sees what was
    // typed.
    EXPECT_EQ(interface_of(d).liner_material, "no-such-liner");

    // Each line takes away what led to an earlier result: no winding makes the construction metal,
    // no typed limit brings in the material's own basis, an exit diameter of 0 becomes an absent
    // value, and a rated reference turns the provenance to calculated.
    d.tube.winding.reset();
    d.factors.wall_temp_limit.reset();
    d.tube.material = "6061-T6";
    d.nozzle.exit_d = 0;
    d.reference->rated = true;
    c = interface_of(d);
    EXPECT_EQ(c.material, "6061-T6");
    EXPECT_EQ(c.construction, "metal");
    EXPECT_EQ(c.wall_temp_basis, material_by_key("6061-T6")->temp_limit_basis);
    EXPECT_FALSE(c.nozzle_exit_d);
    EXPECT_EQ(c.meop_provenance, "calculated");
    d.tube.material = "unobtainium";
    // With no typed limit and a material that is not known there is no basis to quote, and the
    // text is empty rather than an error.
    EXPECT_EQ(interface_of(d).wall_temp_basis, "");
}

TEST(CaseInterfaceParts, FromTheAnalysis) {
    CaseAnalysis a;
    a.design = full_design(0);
    CaseDesign& d = a.design;
    d.factors.df_ultimate = 2.0;
    d.factors.proof_factor = 1.5;
    d.revision = 3;
    d.proofs = {ProofRecord{3, "", 9e6, 60, true, ""}};
    d.nozzle.integral = true;  // with a throat insert of 0.03 m outside
    a.bore_d = 0.09;
    // Negative on purpose. The interface gives 0 in its place, and does the same for NaN further
    // down.
    a.grain_length = -0.1;
    a.rating.meop = 6e6;
    a.rating.basis = "tube burst";
    a.rating.burst_rt = 2.4e7;
    a.rating.temperature = 423.15;
    // About 9.009e6. The recorded proof of 9e6 then sits right at 0.999 of the required pressure,
    // the least that still counts as tested.
    a.proof.pressure = 9e6 / 0.999;
    a.mass = MassBreakdown{1, 2, 3, 4, 5, 6, 7};
    CaseInterface c = case_interface(a, {});
    EXPECT_EQ(c.bore_d, 0.09);
    EXPECT_EQ(c.grain_length, 0.0);
    EXPECT_EQ(c.meop, 6e6);
    EXPECT_EQ(c.meop_basis, "tube burst");
    // df_ultimate times the rating: 2.0 × 6e6 = 1.2e7. The proof pressure in the next line equals
    // proof_factor times the rating, 1.5 × 6e6 = 9e6.
    EXPECT_EQ(c.design_pressure, 1.2e7);
    EXPECT_EQ(c.proof_pressure, 9e6);
    EXPECT_EQ(c.burst_pressure, 2.4e7);
    EXPECT_EQ(c.wall_temp_limit, 423.15);
    EXPECT_EQ(c.nozzle_throat_max_d, 0.03);
    EXPECT_TRUE(c.proof_tested);
    EXPECT_EQ(c.proof_provenance, "measured");
    // The seven masses 1 to 7 add up to 28, so leaving any one out would show.
    EXPECT_EQ(c.hardware_mass, 28.0);
    // No scene: no positions, but a mass all the same.
    EXPECT_FALSE(c.overall_length || c.aft_overhang || c.hardware_cg_from_aft || c.grain_aft_from_exit);

    a.grain_length = NAN;
    // A lip hole of 0.02 gives 0.02 and not the insert's 0.03. It still holds once the nozzle is
    // not integral, when the insert plays no part. With neither of the two there is no limit to
    // report.
    a.aft.layout.lip_hole = 0.02;
    EXPECT_EQ(case_interface(a, {}).grain_length, 0.0);
    EXPECT_EQ(case_interface(a, {}).nozzle_throat_max_d, 0.02);
    d.nozzle.integral = false;
    EXPECT_EQ(case_interface(a, {}).nozzle_throat_max_d, 0.02);
    a.aft.layout.lip_hole.reset();
    EXPECT_FALSE(case_interface(a, {}).nozzle_throat_max_d);
    // A new revision starts untested.
    d.revision = 4;
    EXPECT_FALSE(case_interface(a, {}).proof_tested);

    // The exit is the carried nozzle's aft end when there is one; the grain
    // ends where the aft closure's body begins.
    d.reference.reset();
    d.tube.length = 0.5;
    // The grain's end follows from these: tube length 0.5, less the face 0.02, less the body 0.03,
    // gives 0.45.
    a.aft.layout.face = 0.02;
    a.aft.layout.length = 0.03;
    // Each point is a radius and an axial position, and the outline is turned about the axis. The
    // nozzle reaches 0.53, which is 0.03 past the tube's end.
    const std::vector<std::array<double, 2>> box = {{0.01, 0}, {0.02, 0}, {0.02, 0.5}, {0.01, 0.5}};
    const std::vector<std::array<double, 2>> tail = {{0.01, 0.48}, {0.02, 0.48}, {0.02, 0.53}, {0.01, 0.53}};
    const std::vector<MassPiece> scene = {*mass_piece("tube", "6061-T6", box), *mass_piece("nozzle", "6061-T6", tail)};
    c = case_interface(a, scene);
    EXPECT_FALSE(c.overall_length);  // no part keyed "aft"
    a.aft.layout.carried = CarriedNozzle{};
    c = case_interface(a, scene);
    EXPECT_NEAR(*c.overall_length, 0.53, 1e-15);
    EXPECT_NEAR(*c.grain_aft_from_exit, 0.53 - 0.45, 1e-15);
    // The carried nozzle is now the exit and also the rearmost part, so nothing lies past it. The
    // overhang is 0 and not absent.
    EXPECT_EQ(c.aft_overhang, 0.0);
}

// A proof counts when it passed, names the design's current revision and reached at least 0.999 of
// the required pressure. Each step below breaks one of these conditions.
TEST(CaseInterfaceParts, ProofState) {
    CaseDesign d = full_design(0);
    d.revision = 2;
    const double required = 9.3e6;
    d.proofs = {ProofRecord{1, "", required * 2, 60, true, ""}};  // an older revision
    EXPECT_FALSE(proof_tested(d, required));
    d.proofs.push_back(ProofRecord{2, "", 0.999 * required, 60, true, ""});
    EXPECT_TRUE(proof_tested(d, required));
    // The next double below the bound. With the check before it, this fixes the comparison as "at
    // least" to the last bit.
    d.proofs.back().pressure = std::nextafter(0.999 * required, 0.0);
    EXPECT_FALSE(proof_tested(d, required));
    // Comparisons with NaN are false, so a pressure that was never a number cannot pass for a high
    // one.
    d.proofs.back().pressure = NAN;
    EXPECT_FALSE(proof_tested(d, required));
    d.proofs.back() = ProofRecord{2, "", required, 60, false, ""};
    EXPECT_FALSE(proof_tested(d, required));
    d.revision.reset();  // compared with revision 0
    d.proofs = {ProofRecord{0, "", required, 60, true, ""}};
    EXPECT_TRUE(proof_tested(d, required));
}

TEST(CaseInterfaceParts, MassAndPositions) {
    // A plain tube: mass ρπ(ro² − ri²)L, centre of mass at L/2.
    const double ro = 0.05, ri = 0.045, length = 0.5;
    // The outline of the wall in radius and axial position. Turned about the axis it encloses
    // π(0.05² − 0.045²) × 0.5, about 7.46e-4 m³.
    const std::vector<std::array<double, 2>> tube = {{ri, 0}, {ro, 0}, {ro, length}, {ri, length}};
    auto p = mass_piece("tube", "6061-T6", tube);
    ASSERT_TRUE(p);
    const double rho = material_by_key("6061-T6")->density;
    EXPECT_NEAR(p->mass, rho * std::numbers::pi * (ro * ro - ri * ri) * length, 1e-12);
    EXPECT_NEAR(p->centroid_z, length / 2, 1e-15);
    EXPECT_EQ(p->z_min, 0);
    EXPECT_EQ(p->z_max, length);
    EXPECT_TRUE(p->material_known);
    // Walked the other way round it is the same body.
    const std::vector<std::array<double, 2>> reversed(tube.rbegin(), tube.rend());
    // The direction of the walk sets the sign of the enclosed area. The mass has to come out
    // positive and equal both ways.
    EXPECT_NEAR(mass_piece("tube", "6061-T6", reversed)->mass, p->mass, 1e-12);
    // Unknown material: 2700 kg/m³.
    auto odd = mass_piece("x", "unobtainium", tube);
    EXPECT_NEAR(odd->mass / p->mass, 2700 / rho, 1e-12);
    EXPECT_FALSE(odd->material_known);
    // Three points on one line enclose no volume, so no piece is made. This also keeps a mass of 0
    // out of the division that gives a centroid.
    EXPECT_FALSE(mass_piece("flat", "6061-T6", std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {2, 0}}));

    // A closure at the aft end, from 0.48 to 0.52; a 0.01 m spacer past the exit.
    auto aft = *mass_piece("aft", "6061-T6", std::vector<std::array<double, 2>>{{0, 0.48}, {ri, 0.48}, {ri, 0.52}, {0, 0.52}});
    auto spacer = *mass_piece("spacer", "6061-T6", std::vector<std::array<double, 2>>{{0.01, 0.52}, {0.02, 0.52}, {0.02, 0.53}, {0.01, 0.53}});
    const std::vector<MassPiece> pieces = {*p, aft, spacer};
    // The mean of the pieces' centres weighted by their masses, worked out here separately from
    // the function under test.
    const double cg = (p->mass * p->centroid_z + aft.mass * aft.centroid_z + spacer.mass * spacer.centroid_z) /
                      (p->mass + aft.mass + spacer.mass);
    // The key names the part whose aft end is the exit, here 0.52, and 0.45 is where the grain
    // ends. This gives a length of 0.52 from the tube's start at 0, an overhang of 0.53 − 0.52 =
    // 0.01 and a grain distance of 0.52 − 0.45 = 0.07.
    ScenePositions s = scene_positions(pieces, "aft", 0.45, false);
    EXPECT_NEAR(*s.overall_length, 0.52, 1e-15);
    EXPECT_NEAR(*s.aft_overhang, 0.01, 1e-15);
    EXPECT_NEAR(*s.hardware_cg_from_aft, 0.52 - cg, 1e-15);
    EXPECT_NEAR(*s.grain_aft_from_exit, 0.07, 1e-15);
    // A copied maker's case: no centre of gravity and no grain position.
    s = scene_positions(pieces, "aft", 0.45, true);
    EXPECT_TRUE(s.overall_length && s.aft_overhang);
    EXPECT_FALSE(s.hardware_cg_from_aft || s.grain_aft_from_exit);
    // One unknown material loses the centre of gravity only; a grain past the exit its position.
    std::vector<MassPiece> unknown = pieces;
    unknown[2].material_known = false;
    // Both losses are tested in one call, for separate reasons: the spacer's density is unknown,
    // and a grain end at 0.6 would give a distance of −0.08. The lengths need neither and remain.
    s = scene_positions(unknown, "aft", 0.6, false);
    EXPECT_FALSE(s.hardware_cg_from_aft || s.grain_aft_from_exit);
    EXPECT_TRUE(s.overall_length);
    // Without a piece under that key there is no exit to measure from, so each position is absent.
    EXPECT_EQ(scene_positions(pieces, "nozzle", 0.45, false), ScenePositions{});
}

}  // namespace
}  // namespace vessora
