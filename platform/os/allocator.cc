#include "platform/os/allocator.h"

#if defined(TB_MIMALLOC)
#include <mimalloc.h>
#endif

namespace platform {

void keep_freed_memory_for_later_stages() {
#if defined(TB_MIMALLOC)
    // mimalloc hands freed pages and segments back after 25 and 500 ms; a stage takes seconds.
    // Kept longer, they serve the next stage: the peak stays what it was, the faults are fewer.
    constexpr long KEEP_MILLISECONDS = 5000;
    mi_option_set(mi_option_decommit_delay, KEEP_MILLISECONDS);
    mi_option_set(mi_option_segment_decommit_delay, KEEP_MILLISECONDS);
#endif
}

}  // namespace platform
