// What decides whether a message must wait for a key press before the program's window closes.
#pragma once

namespace platform {

// How the program's standard streams and console are shared.
struct ConsoleUse {
    unsigned long attached_processes = 0;  // processes attached to the console; 0 without one
    bool input_redirected = false;
    bool output_redirected = false;
    bool error_redirected = false;
};

// Whether the console window closes when the program ends, taking its last message with it: the
// window is the program's own (only this process is attached: it was started from Explorer by a
// drag and drop, the context menu or a double-click, not from a Command Prompt, a script or another
// program that shares its console) and no standard stream is redirected (no one else reads it).
bool window_closes_with_program(const ConsoleUse& use);

}  // namespace platform
