// The allocator's settings for a run.
#pragma once

namespace platform {

// Lets the allocator keep the memory freed for a moment longer than its default, for the work that
// follows at once, and no longer: kept for seconds it adds to the peak. Does nothing in a build
// that allocates through another allocator.
void keep_freed_memory_a_moment();

}  // namespace platform
