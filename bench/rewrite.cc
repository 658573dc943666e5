// bench-rewrite: reads PDF files and writes them again through the project's own PDF layer, with
// nothing done in between: the floor of a stage. bench/run.sh sets it against each stage.
//
// Usage: bench-rewrite <settings> <output> <input>...
//        bench-rewrite --one-document <folder> <input>...
//
// The first form is the floor of a stage that reads its input from a file: settings are plain
// (compressed, no object streams: the merged and numbered documents), as-stored (streams copied
// as stored, no object streams: the assembled bundle), object-streams (the A4 bundle) or compact
// (the compact document's rewrite). Several inputs are merged page by page into one new document,
// as the merge stage does. It prints "seconds <s>".
//
// The second form is the floors of a run that passes one document on in memory: the inputs opened
// (the plan's floor), their pages copied into one new document and written plain (the merge's),
// then that document written again with each later stage's settings (stamp: plain, compact,
// A4: object streams, linearized), the files going into folder. It prints
// "floor <stage> <s>" for each.
//
// Either runs twice, as a stage runs after others, with the allocator's memory and the files
// already in use, and reports the second. Opening and writing count, freeing the document does
// not.
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "platform/pdf/qpdf.h"

namespace {

double rewrite(const std::string& settings, int argc, char** argv) {
    const auto output = platform::path_from_utf8(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (settings == "compact") {
        if (argc != 4) throw std::runtime_error("compact takes one input");
        // qpdf's document lives inside the call and is freed there, which counts here. The input
        // is the numbered work file, which the stage takes as its own (PdfOrigin::drawn_here).
        platform::write_compact_pdf(platform::path_from_utf8(argv[3]), output,
                                    platform::PdfOrigin::drawn_here);
        return seconds();
    }
    platform::WriteOptions options;
    if (settings == "as-stored") {
        options.compress_streams = false;
    } else if (settings == "object-streams") {
        options.object_streams = true;
    } else if (settings != "plain") {
        throw std::runtime_error("unknown settings " + settings);
    }
    platform::PdfDocument doc;
    if (argc == 4) {
        doc = platform::open_pdf(platform::path_from_utf8(argv[3]));
    } else {
        doc = platform::new_pdf();
        for (int i = 3; i < argc; ++i) {
            platform::append_all_pages(doc, platform::open_pdf(platform::path_from_utf8(argv[i])));
        }
    }
    platform::write_pdf(doc, output, options);
    return seconds();
}

struct Floors {
    std::vector<std::pair<std::string, double>> seconds;
};

Floors one_document(int argc, char** argv) {
    const auto folder = platform::path_from_utf8(argv[2]);
    Floors floors;
    auto start = std::chrono::steady_clock::now();
    auto lap = [&](const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        floors.seconds.emplace_back(stage, std::chrono::duration<double>(now - start).count());
        start = now;
    };
    std::vector<platform::PdfDocument> inputs;
    for (int i = 3; i < argc; ++i)
        inputs.push_back(platform::open_pdf(platform::path_from_utf8(argv[i])));
    lap("plan");
    platform::PdfDocument doc = platform::new_pdf();
    for (auto& input : inputs) platform::append_all_pages(doc, input);
    inputs.clear();
    platform::write_pdf(doc, folder / "floor-merged.pdf", {});
    lap("merge");
    platform::write_pdf(doc, folder / "floor-numbered.pdf", {});
    lap("stamp");
    platform::write_compact_pdf(doc, folder / "floor-compact.pdf");
    lap("compact");
    platform::write_pdf(doc, folder / "floor-a4.pdf", {.object_streams = true, .linearize = true});
    lap("A4");
    return floors;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "Usage: bench-rewrite <settings> <output> <input>...\n"
                     "       bench-rewrite --one-document <folder> <input>...\n");
        return 2;
    }
    try {
        if (std::string(argv[1]) == "--one-document") {
            one_document(argc, argv);
            for (const auto& [stage, seconds] : one_document(argc, argv).seconds) {
                std::printf("floor %s %.3f\n", stage.c_str(), seconds);
            }
            return 0;
        }
        rewrite(argv[1], argc, argv);
        std::printf("seconds %.3f\n", rewrite(argv[1], argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-rewrite: %s\n", e.what());
        return 1;
    }
    return 0;
}
