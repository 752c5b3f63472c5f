// The case library and the files exchanged with the sibling programs.
#pragma once

#include <string_view>

namespace vessora {

// Ids are tested before anything named after them is opened: a file name
// made from an id can then hold no separator, no ".." and no drive.

// "vsc_" and 24 lower-case hexadecimal digits: a case of this program.
bool is_case_id(std::string_view id);
// "gnd_" and 24 lower-case hexadecimal digits: a Granulon motor design.
bool is_design_id(std::string_view id);
// "vkq_", a stamp of 1 to 32 digits or "T", "_", 6 lower-case hexadecimal digits.
bool is_request_id(std::string_view id);

}  // namespace vessora
