// The allocator's settings for a run.
#pragma once

namespace platform {

// Lets the allocator keep the memory that a stage frees for the stages after it, rather than hand
// it back to the system within milliseconds for the next stage to fault in again page by page.
// Does nothing in a build that allocates through another allocator.
void keep_freed_memory_for_later_stages();

}  // namespace platform
