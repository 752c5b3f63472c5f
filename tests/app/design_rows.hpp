// Rows of design arguments: the full design fixture with members put in or
// taken out, each read through the argument step of `analyze_case`.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/args.hpp"
#include "engine/design.hpp"
#include "tests/app/arg_trees.hpp"
#include "tests/fixtures/full_design.hpp"

namespace vessora::testing {

// The outcome is the reason behind "invalid args `design` for command
// `analyze_case`: ", or "= " and the value read at `read_at` (the first
// edit's path when empty), written compact from the sorted tree.
struct Edit {
    std::string path;
    std::optional<std::string> json;  // none: the member taken out
};
struct Row {
    std::vector<Edit> edits;
    std::string outcome;
    std::string read_at = {};
};

inline constexpr auto none = std::nullopt;
inline constexpr std::string_view kWrap = "invalid args `design` for command `analyze_case`: ";

inline json::Value args_of(json::Value design) {
    json::Object o;
    o.emplace("design", std::move(design));
    o.emplace("loads", json::Value());
    return json::Value(std::move(o));
}

inline json::Value design_of(const Row& row) {
    json::Value v = design_file_value(full_design());
    for (const auto& e : row.edits) edit(v, e.path, e.json);
    return v;
}

inline void check_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.edits[0].path + " = " + row.edits[0].json.value_or("(taken out)"));
        auto read = app::read_arg(args_of(design_of(row)), app::design_arg, "analyze_case");
        if (row.outcome.starts_with("= ")) {
            ASSERT_TRUE(read) << read.error();
            json::Value tree = design_file_value(*read);
            const json::Value* at = value_at(tree, row.read_at.empty() ? row.edits[0].path : row.read_at);
            ASSERT_TRUE(at);
            EXPECT_EQ(json::write_compact(*at), row.outcome.substr(2));
        } else {
            EXPECT_EQ(read ? "read without complaint" : read.error(), std::string(kWrap) + row.outcome);
        }
    }
}

}  // namespace vessora::testing
