/*
 * Asks three sources in turn; a setting that is present but empty counts as missing, so the next
 * one is asked.
 */
#include "run/author_name.h"

#include "platform/os/os.h"

namespace run {

std::string get_author() {
    const std::string name = "ORVANTE_AUTHOR";
    if (auto value = platform::environment_variable(name); value && !value->empty()) return *value;
    if (auto value = platform::user_environment_setting(name); value && !value->empty()) {
        return *value;
    }
    return platform::login_name().value_or("");
}

}  // namespace run
