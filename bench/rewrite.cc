// bench-rewrite: reads PDF files and writes them again through the project's own PDF layer, with
// nothing done in between: the floor of a stage that reads the same input and writes with the same
// settings. bench/run.sh sets it against each stage.
//
// Usage: bench-rewrite <settings> <output> <input>...
//   settings: plain (compressed, no object streams: the merged and numbered documents),
//   as-stored (streams copied as stored, no object streams: the assembled bundle),
//   object-streams (the A4 bundle), compact (the compact document's qpdf rewrite).
// Several inputs are merged page by page into one new document, as the merge stage does.
//
// The rewrite runs twice, as a stage runs after others, with the allocator's memory and the files
// already in use, and prints the seconds of the second: "seconds <s>". Opening and writing count,
// freeing the document does not.
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/os.h"
#include "platform/pdf.h"
#include "platform/qpdf.h"

namespace {

double rewrite(const std::string& settings, int argc, char** argv) {
    const auto output = platform::path_from_utf8(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (settings == "compact") {
        if (argc != 4) throw std::runtime_error("compact takes one input");
        // qpdf's document lives inside the call and is freed there, which counts here.
        platform::write_compact_pdf(platform::path_from_utf8(argv[3]), output);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "Usage: bench-rewrite <settings> <output> <input>...\n");
        return 2;
    }
    try {
        rewrite(argv[1], argc, argv);
        std::printf("seconds %.3f\n", rewrite(argv[1], argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-rewrite: %s\n", e.what());
        return 1;
    }
    return 0;
}
