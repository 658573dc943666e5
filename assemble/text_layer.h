// The invisible text layer of scanned pages: which pages of the merged document show a scan
// without its text, the words read from their pictures, and the layer that puts those words
// where they stand, so that search, selection and copy work on every page.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plan/entry.h"
#include "platform/ocr/ocr.h"
#include "platform/pdf/page_marks.h"
#include "platform/pdf/pdf.h"

namespace assemble {

// A bundle page that shows a scan without its text: its size (the merged page is plain, its
// media box [0 0 width height]) and where text is typed over the scan already, whose words the
// layer does not repeat.
struct ScannedPage {
    int page_0based = 0;
    double width = 0;
    double height = 0;
    std::vector<platform::PdfBox> typed_text;
};

// The pages of a merged document (assemble::merged_document) that show a scan without its text:
// source pages (never cover sheets) whose content paints one picture over at least half the page
// and shows text over little of it. Pages without a large picture in their resources are passed
// over without their content being read. A run has the merge find them as it goes
// (find_scanned_source_pages); read from the merged document itself, they are what the merge must
// find.
std::vector<ScannedPage> find_scanned_pages(const platform::PdfDocument& merged,
                                            const plan::Plan& entries);
// The same pages found in a source whose pages the merged document holds copies of (or will):
// those whose copies show a scan without its text once made plain (make_page_plain), each with
// what find_scanned_pages hands on for its copy, numbered within the source. Nothing of the source
// changes but what copying its pages changes anyway, so a thread of its own may do this while the
// merged document is busy elsewhere.
std::vector<ScannedPage> find_scanned_source_pages(const platform::PdfDocument& source);

// The words read from one scanned page, placed on it.
struct PageText {
    int page_0based = 0;
    std::vector<platform::InvisibleWord> words;
};

struct ReadingOptions {
    std::vector<platform::LanguageData> languages = platform::built_in_languages();
    unsigned threads = 0;  // 0: one per core
};

// Reads the words of the pages from their pictures, drawn from merged_file (merged as written),
// in parallel on every core and within a bound on the pixels held at once. A page that cannot be
// drawn or read, or whose picture is too large, gets no words; so does every page when the
// languages cannot be loaded. merged is read, one thread at a time, while this runs: nothing else
// may use it or any other document meanwhile. pages_done, called on the calling thread, is told
// how many pages have been read.
std::vector<PageText> read_scanned_pages(const platform::PdfDocument& merged,
                                         const std::filesystem::path& merged_file,
                                         const std::vector<ScannedPage>& pages,
                                         const std::function<void(int pages_done)>& pages_done,
                                         const ReadingOptions& options = {});

// Adds each page's words to it as invisible text.
void add_text_layers(platform::PdfDocument& merged, const std::vector<PageText>& text);

}  // namespace assemble
