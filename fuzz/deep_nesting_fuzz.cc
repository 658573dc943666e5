// Documents that nest or loop deep, of every kind the PDF library walks recursively, through a
// whole run in process. The input is a recipe: the kind (1 byte), the depth (3 bytes), the level
// the deepest one loops back to (3 bytes; none when the top bit is set), then pairs of an offset
// (2 bytes) and a byte written there into the file made, for damage on top. Every file either gives
// a bundle that reads back or is refused by the plan as unreadable; nothing may exhaust the stack.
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
#include "tests/support/deep_pdf.h"

namespace {

namespace fs = std::filesystem;

// Ten times past every bound; a whole run of that takes a few seconds under the sanitizers.
constexpr int MAX_DEPTH = 10000;

const fs::path& case_folder() {
    static const fs::path* folder = [] {
        auto* f = new fs::path(fs::temp_directory_path() /
                               ("tb-fuzz-deep-" + std::to_string(getpid())) / "case");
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

unsigned number(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes) {
    unsigned n = 0;
    for (int i = 0; i < bytes; ++i) {
        n = (n << 8) | (at + i < size ? data[at + i] : 0);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test_support::DeepShape shape;
    shape.kind =
        static_cast<test_support::Nesting>(number(data, size, 0, 1) % test_support::NESTING_KINDS);
    shape.depth = 1 + static_cast<int>(number(data, size, 1, 3) % MAX_DEPTH);
    unsigned loop = number(data, size, 4, 3);
    shape.loop_to = (loop & 0x800000) ? -1 : static_cast<int>(loop % shape.depth);
    std::string bytes = test_support::deep_pdf_bytes(shape);
    for (std::size_t at = 7; at + 2 < size && !bytes.empty(); at += 3) {
        bytes[number(data, size, at, 2) * 7919u % bytes.size()] = static_cast<char>(data[at + 2]);
    }

    // The library's readers of what the bundle does not take over.
    try {
        platform::PdfDocument doc = platform::open_pdf_from_memory(bytes, "deep.pdf");
        platform::read_outline(doc);
        for (int i = 0; i < platform::page_count(doc) && i < 8; ++i) platform::read_links(doc, i);
    } catch (const std::exception&) {
    }

    const fs::path& folder = case_folder();
    {
        std::ofstream out(folder / "b deep.pdf", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) std::abort();
    }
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
