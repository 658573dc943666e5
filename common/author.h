// Who tenders the bundle: the name that the cover sheets and the index show.
#pragma once

#include <string>

namespace common {

// The author name, settled once at start-up (run::get_author) and only read afterwards.
inline std::string AUTHOR;

}  // namespace common
