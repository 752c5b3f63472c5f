// TEMPORARY stand-ins until the layout module lands; removed on rebase.
#pragma once
#include <expected>
#include <string>
#include "engine/design.hpp"
#include "engine/materials.hpp"
namespace vessora {
double largest_seal_bore(const CaseDesign& design);
std::expected<Material, std::string> resolve_tube_material(const CaseDesign& design);
}
