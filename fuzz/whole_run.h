// What the whole-run fuzz targets share: a folder per fuzzing process holding a plain document
// beside the file under test, and the run over it with its check.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/author.h"
#include "common/errors.h"
#include "platform/draw/canvas.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"

namespace fuzz_support {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// The folder for this process (named after prefix), with "a plain.pdf" in it, removed when the
// process ends; never destroyed itself, so that the exit handler can still name it.
inline const std::filesystem::path& case_folder(const std::string& prefix) {
    namespace fs = std::filesystem;
    static const fs::path* folder = [&] {
        auto* f = new fs::path(fs::temp_directory_path() /
                               (prefix + "-" + std::to_string(getpid())) / "case");
        fs::create_directories(*f);
        platform::Canvas canvas;
        canvas.begin_page(595, 842);
        canvas.set_font(platform::Font::helvetica, 12);
        canvas.draw_text(72, 720, "A plain page");
        canvas.finish_to_file(*f / "a plain.pdf");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder->parent_path(), ec);
        });
        return f;
    }();
    return *folder;
}

// A whole run over folder: the plan refuses the file as unreadable, or every stage succeeds and
// the bundle reads back. A file the plan takes and a later stage fails on is a finding.
inline int run_and_check(const std::filesystem::path& folder) {
    common::AUTHOR = "A. Clerk";
    std::filesystem::path bundle;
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

}  // namespace fuzz_support
