// A whole run over a folder holding one file of the input's bytes beside a plain document: plan,
// merge, stamp, index, compaction, links and A4, as the tool does it. Every input either gives a
// bundle that reads back or is refused by the plan as unreadable; a file the plan takes and a later
// stage fails on is a finding, like a crash, a leak, a hang or a run away with memory.
#include <cstdint>
#include <string>

#include "fuzz/whole_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = fuzz_support::case_folder("tb-fuzz");
    fuzz_support::write_bytes(folder / "b input.pdf",
                              std::string(reinterpret_cast<const char*>(data), size));
    return fuzz_support::run_and_check(folder);
}
