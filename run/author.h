// Who tenders the bundle.
#pragma once

#include <string>

namespace run {

// The author name, settled once at start-up by main (get_author) and only read afterwards.
inline std::string AUTHOR;

// ORVANTE_AUTHOR from the environment, else from the per-user environment settings, else the
// login name, else "". Never fails.
std::string get_author();

}  // namespace run
