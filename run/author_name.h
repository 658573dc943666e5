// Who tenders the bundle.
#pragma once

#include <string>

#include "common/author.h"

namespace run {

// ORVANTE_AUTHOR from the environment, else from the per-user environment settings, else the
// login name, else "". Never fails.
std::string get_author();

}  // namespace run
