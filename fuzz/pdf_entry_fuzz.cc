// A PDF file's bytes, as the plan reads an input: open it, count its pages, read its page boxes
// and links, gather its metadata and XMP, and draw its cover sheet from the entry.
#include <cstdint>
#include <string>

#include "compose/cover_sheet.h"
#include "plan/entry.h"
#include "plan/inputs.h"
#include "plan/labels.h"
#include "plan/metadata.h"
#include "platform/crypto/digest.h"
#include "platform/pdf/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    platform::Sha256 digest;
    digest.update(bytes);

    platform::PdfDocument doc;
    int pages = 0;
    try {
        doc = platform::open_pdf_from_memory(bytes, "fuzz.pdf");
        pages = platform::page_count(doc);
    } catch (const platform::PdfError&) {
        return 0;  // the plan's "Could not read PDF" case
    }

    // What the later stages ask of every source page; failures are reported, never crashes.
    for (int i = 0; i < pages && i < 32; ++i) {
        try {
            platform::media_box(doc, i);
            platform::page_rotation(doc, i);
            platform::read_links(doc, i);
        } catch (const std::exception&) {
        }
    }

    plan::PdfMeta meta;
    meta.file_name = "2023-01-05 fuzz.pdf";
    plan::read_document_meta(doc, meta);

    plan::Entry entry;
    entry.annexure_letter = plan::alpha_label(1);
    entry.title = meta.file_name;
    entry.date_str = plan::date_from_title(entry.title);
    entry.source_pdf = entry.title;
    entry.source_page_count = pages;
    entry.sha256 = digest.hex_digest();
    entry.file_name = meta.file_name;
    entry.file_size_bytes = size;
    plan::copy_document_facts(meta, entry);
    entry.start_page_1based = 1;
    entry.end_page_1based = 1 + pages;
    compose::make_annexure_cover_pdf(entry, "A. Clerk", 1);
    return 0;
}
