// The small synchronous commands: a starting design, the aft end changed in
// one step, and the built-in tables the page offers in its lists.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "engine/catalog.hpp"
#include "engine/design.hpp"

namespace vessora::app {

// `aft_fix` (`design`, `layout`): the design with its aft end laid out as
// "insert", "graphite" or "carrier".
Answer aft_fix_command(const Call& call);
// `template` (`preset`, `hardware`): a starting design.
Answer template_command(const Call& call);
// `references`: every reload of every reference case, as
// ["{id}:{reload}", "{maker} {size}", reload, description].
Answer references_command(const Call& call);
// `epdm_defaults`: {"liner": the default EPDM liner, "presets": [[name, material] × 3]}.
Answer epdm_defaults_command(const Call& call);
// `app_version`: "0.25.0".
Answer app_version_command(const Call& call);
// `presets`: the eleven size presets.
Answer presets_command(const Call& call);
// `catalogs`: the catalog, the materials, the pins and the standard tubes.
Answer catalogs_command(const Call& call);

// The rows of these commands in the command table.
CommandRows lookup_commands();

// The design with its aft end in the named layout (exact text), or the
// sentence saying why not.
std::expected<CaseDesign, std::string> apply_aft_layout(CaseDesign design, std::string_view layout);

}  // namespace vessora::app
