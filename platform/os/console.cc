/*
 * Judges a ConsoleUse already filled in; zero attached processes gives false.
 */
#include "platform/os/console.h"

namespace platform {

bool window_closes_with_program(const ConsoleUse& use) {
    return use.attached_processes == 1 && !use.input_redirected && !use.output_redirected &&
           !use.error_redirected;
}

}  // namespace platform
