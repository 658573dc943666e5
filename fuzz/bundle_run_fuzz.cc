// A whole run over a folder holding one file of the input's bytes beside a plain document: plan,
// merge, stamp, index, compaction, links and A4, as the tool does it. Every input either gives a
// bundle that reads back or is refused by the plan as unreadable; a file the plan takes and a later
// stage fails on is a finding, like a crash, a leak, a hang or a run away with memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/author.h"
#include "common/errors.h"
#include "platform/canvas.h"
#include "platform/pdf.h"
#include "run/bundle_run.h"

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// One folder per fuzzing process, removed when it ends; never destroyed itself, so that the exit
// handler can still name it.
const fs::path& case_folder() {
    static const fs::path* folder = [] {
        auto* f = new fs::path(fs::temp_directory_path() / ("tb-fuzz-" + std::to_string(getpid())) /
                               "case");
        fs::create_directories(*f);
        platform::Canvas canvas;
        canvas.begin_page(595, 842);
        canvas.set_font(platform::Font::helvetica, 12);
        canvas.draw_text(72, 720, "A plain page");
        canvas.finish_to_file(*f / "a plain.pdf");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(case_folder().parent_path(), ec);
        });
        return f;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = case_folder();
    write_bytes(folder / "b input.pdf", std::string(reinterpret_cast<const char*>(data), size));
    common::AUTHOR = "A. Clerk";
    fs::path bundle;
    try {
        bundle = run::build_bundle_for_folder(folder);
    } catch (const common::RunStop&) {
        return 0;  // "Could not read PDF: ..."
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a stage failed on a planned input: %s\n", e.what());
        std::abort();
    }
    try {
        platform::page_count(platform::open_pdf(bundle));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the bundle does not read back: %s\n", e.what());
        std::abort();
    }
    return 0;
}
