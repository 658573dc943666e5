// TEMPORARY: stand-ins so the compose tests link until the plan functions land. Delete then.
#include <string>

#include "plan/inputs.h"
#include "plan/labels.h"
#include "plan/metadata.h"

namespace plan {

std::string clean_display_title(std::string_view title) {
    std::string t(title);
    auto dot = t.rfind('.');
    return dot == std::string::npos ? t : t.substr(0, dot);
}

std::string format_bytes(std::uint64_t num) { return std::to_string(num) + " bytes"; }

Plan build_entries_from_inputs(const std::filesystem::path&) { return {}; }

}  // namespace plan
