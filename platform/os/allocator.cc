#include "platform/os/allocator.h"

#if defined(TB_MIMALLOC)
#include <mimalloc.h>
#endif

namespace platform {

void keep_freed_memory_a_moment() {
#if defined(TB_MIMALLOC)
    // mimalloc hands freed pages and segments back after 25 and 500 ms. Kept a little longer,
    // they serve the work that follows at once, with fewer faults. Not for seconds: what one
    // thread freed then stays in the process while others take new memory, and the peak grows by
    // a quarter (the synthetic corpora: 104 against 138 MiB for 2,000 pages).
    constexpr long KEEP_MILLISECONDS = 200;
    mi_option_set(mi_option_decommit_delay, KEEP_MILLISECONDS);
    mi_option_set(mi_option_segment_decommit_delay, KEEP_MILLISECONDS);
    // The free pages of a worker thread that ended are handed back too, after the same delay.
    // Otherwise they stay until another thread takes over the thread's memory, which the worker
    // pools, started afresh for each stage and ending with it, seldom do: 2,000 pages peaked 14
    // MiB higher with them.
    mi_option_enable(mi_option_abandoned_page_decommit);
#endif
}

}  // namespace platform
