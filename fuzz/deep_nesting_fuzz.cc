// Documents that nest or loop deep, of every kind the PDF library walks recursively, through a
// whole run in process. The input is a recipe: the kind (1 byte), the depth (3 bytes), the level
// the deepest one loops back to (3 bytes; none when the top bit is set), then pairs of an offset
// (2 bytes) and a byte written there into the file made, for damage on top. Every file either gives
// a bundle that reads back or is refused by the plan as unreadable; nothing may exhaust the stack.
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/whole_run.h"
#include "platform/pdf/pdf.h"
#include "tests/support/deep_pdf.h"

namespace {

// Ten times past every bound; a whole run of that takes a few seconds under the sanitizers.
constexpr int MAX_DEPTH = 10000;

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

    const std::filesystem::path& folder = fuzz_support::case_folder("tb-fuzz-deep");
    fuzz_support::write_bytes(folder / "b deep.pdf", bytes);
    return fuzz_support::run_and_check(folder);
}
