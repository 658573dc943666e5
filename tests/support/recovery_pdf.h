// Damaged files that readers show and that libqpdf 12, as Debian ships it, did not: each holds one
// page showing a text, and readers (poppler) show that text.
#pragma once

#include <string>

namespace test_support {

struct RecoveryCase {
    std::string name;
    std::string bytes;
    std::string page_text;  // what the one page shows
};

// An update whose trailer lacks /Root; the original trailer before it names the catalog. With
// damaged_chain the update's /Prev misses the original cross-reference table.
RecoveryCase catalog_in_earlier_trailer(bool damaged_chain);
// Not damaged: the same update with /Root in its trailer, the catalog in the original section only.
RecoveryCase incremental_update();
// Laid out as a linearized file whose startxref names the main cross-reference table, whose
// trailer has no /Root: only the first page's trailer, at the start, names the catalog.
RecoveryCase catalog_only_in_first_page_trailer();
// The page's text was made longer by hand: the content stream's /Length and the offsets of the
// objects after it were left as they were, so the cross-reference table points inside the stream.
RecoveryCase content_longer_than_its_length();
// Objects numbered sparsely, 8790 to 8797, in a file of under 1 KB: more numbers than its size
// could hold objects. With damaged_xref, startxref misses the cross-reference table, so the file
// must be reconstructed.
RecoveryCase sparse_object_numbers(bool damaged_xref);
// The keyword after the page's content is misspelt ("endstrem") and its endobj is lost, so the
// next object follows the stream data; the cross-reference table is right.
RecoveryCase content_end_misspelt();

}  // namespace test_support
