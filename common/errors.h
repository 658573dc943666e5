// The one error type that ends a run with a message of its own.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

// Thrown when a condition makes the run pointless (not a folder, the tool's own Bundle folder,
// another run at work on the folder, no PDFs, an unreadable PDF).
// `main` prints what() unchanged on standard error and exits with status 1. Every other exception
// is a failure of a stage and is reported as "Error: " followed by its message, with status 2.
class RunStop : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace common
