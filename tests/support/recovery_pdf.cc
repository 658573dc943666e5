/*
 * Builds small PDF files whose damage or layout is exact to the byte, each returned with its name
 * and the text its page should show. Most cases start from the same five one-page object bodies,
 * which are numbered and joined either by RawPdf or by the local helpers. A case then appends an
 * update, overwrites bytes in place or spoils an object before the table is made. Byte offsets tie
 * the steps together: each is taken from the length of the output so far, so a later edit must
 * keep lengths equal or mean to leave the offsets stale.
 */
#include "tests/support/recovery_pdf.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace test_support {

namespace {

// The text goes into a PDF literal string unescaped, so it must hold no backslash or unbalanced
// parenthesis.
std::string content(const std::string& text) {
    return "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
}

// /Length counts the data alone, not the line break before endstream.
std::string stream_body(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1 catalog, 2 page tree, 3 page, 4 its content, 5 the font.
std::vector<std::string> one_page_objects(const std::string& text) {
    // The bodies refer to each other by number, so callers must number them from 1 in this order.
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 "
            "R >> >> /Contents 4 0 R >>",
            stream_body(content(text)), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

std::string object(int number, const std::string& body) {
    return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// An entry is exactly 20 bytes: offset 15 gives "0000000015 00000 n " and a line feed. Code that
// overwrites entries in place relies on this.
std::string xref_line(std::size_t offset) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    return line;
}

// A file of the given objects, each written as it is given (from "n 0 obj" on), with a sound
// cross-reference table of one subsection per object.
std::string file_of(const std::vector<std::pair<int, std::string>>& objects,
                    const std::string& trailer_entries) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::string table = "xref\n0 1\n0000000000 65535 f \n";
    // /Size is the highest object number plus one, whatever the order of the objects: 8797 gives
    // 8798.
    int size = 1;
    for (const auto& [number, text] : objects) {
        // The offset must be taken before the object is appended.
        table += std::to_string(number) + " 1\n" + xref_line(out.size());
        out += text;
        size = std::max(size, number + 1);
    }
    const std::size_t xref = out.size();
    return out + table + "trailer\n<< /Size " + std::to_string(size) + " " + trailer_entries +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

namespace {

std::string with_update(const std::string& update_trailer_entries, bool damaged_chain) {
    RawPdf pdf;
    for (const std::string& body : one_page_objects("Page as first written")) pdf.add(body);
    std::string out = pdf.bytes("/Root 1 0 R");
    // The "0 " keeps the search from stopping at the end of "startxref", where an offset follows
    // instead.
    const std::size_t first_xref = out.rfind("xref\n0 ");
    // The update replaces the content; its trailer has /Prev but no /Root.
    const std::size_t updated = out.size();
    out += object(4, stream_body(content("Page as updated")));
    const std::size_t xref = out.size();
    // The table lists object 4 alone, so the other objects are reached through /Prev. Adding 5
    // skips "xref" and its line feed, so a broken /Prev lands on the subsection header.
    out += "xref\n0 1\n0000000000 65535 f \n4 1\n" + xref_line(updated) + "trailer\n<< /Size 6 " +
           update_trailer_entries + "/Prev " +
           std::to_string(first_xref + (damaged_chain ? 5 : 0)) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace

RecoveryCase catalog_in_earlier_trailer(bool damaged_chain) {
    return {damaged_chain ? "CatalogInAnEarlierTrailerBrokenChain" : "CatalogInAnEarlierTrailer",
            with_update("", damaged_chain), "Page as updated"};
}

RecoveryCase incremental_update() {
    return {"IncrementalUpdate", with_update("/Root 1 0 R ", false), "Page as updated"};
}

RecoveryCase catalog_only_in_first_page_trailer() {
    const std::vector<std::string> bodies = one_page_objects("First page trailer");
    // The first page's section lists objects 1 to 5 and comes first; the main section lists only
    // the free head of the list. Offsets are known only once the objects are placed, so the two
    // tables are written with fixed-width numbers and filled in after.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    out += object(6, "<< /Linearized 1 >>");
    const std::size_t first_xref = out.size();
    std::string first = "xref\n1 5\n";
    // Placeholders of the final width, so filling them in moves nothing.
    for (int i = 0; i < 5; ++i) first += xref_line(0);
    first += "trailer\n<< /Size 7 /Root 1 0 R /Prev 0000000000 >>\nstartxref\n0\n%%EOF\n";
    out += first;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += object(static_cast<int>(i + 1), bodies[i]);
    }
    const std::size_t main_xref = out.size();
    out += "xref\n0 1\n0000000000 65535 f \n6 1\n" + xref_line(out.find("6 0 obj")) +
           "trailer\n<< /Size 7 >>\nstartxref\n" + std::to_string(main_xref) + "\n%%EOF\n";
    // The 9 bytes skipped are "xref" and "1 5" with their line feeds; object 3's entry then starts
    // 40 bytes further on.
    std::size_t at = first_xref + 9;
    for (std::size_t offset : offsets) {
        out.replace(at, 20, xref_line(offset));
        at += 20;
    }
    char prev[16];
    std::snprintf(prev, sizeof prev, "%010zu", main_xref);
    out.replace(out.find("/Prev 0000000000") + 6, 10, prev);
    return {"CatalogOnlyInFirstPageTrailer", out, "First page trailer"};
}

RecoveryCase content_longer_than_its_length() {
    RawPdf pdf;
    for (const std::string& body : one_page_objects("Draft")) pdf.add(body);
    std::string out = pdf.bytes("/Root 1 0 R");
    const std::string edited = "Draft, amended by hand in a text editor";
    // The text grows from 5 to 39 characters, so object 5 starts 34 bytes after its listed offset.
    // The /Length of 36 now ends the data after "Draft, amend".
    out.replace(out.find("(Draft)") + 1, 5, edited);
    // Only the end was mended: startxref finds the table again, whose entries are stale.
    const std::size_t xref = out.rfind("xref\n0 ");
    out = out.substr(0, out.rfind("startxref\n") + 10) + std::to_string(xref) + "\n%%EOF\n";
    return {"ContentLongerThanItsLength", out, edited};
}

RecoveryCase sparse_object_numbers(bool damaged_xref) {
    const std::string text = "Sparse object numbers";
    const std::vector<std::pair<int, std::string>> objects = {
        {8797, object(8797, "<< /Type /Catalog /Pages 8795 0 R >>")},
        {8795, object(8795, "<< /Type /Pages /Kids [8790 0 R] /Count 1 >>")},
        {8790, object(8790,
                      "<< /Type /Page /Parent 8795 0 R /MediaBox [0 0 595 842] /Resources << "
                      "/Font << /F1 8792 0 R >> >> /Contents 8791 0 R >>")},
        {8791, object(8791, stream_body(content(text)))},
        {8792, object(8792, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")}};
    std::string out = file_of(objects, "/Root 8797 0 R");
    if (damaged_xref) {
        const std::size_t at = out.rfind("startxref\n") + 10;
        // Adding 7 points startxref at the "1" of the "0 1" header, past the keyword. The number
        // stands after all objects and the table, so a change in its length shifts no offset.
        out.replace(at, out.find('\n', at) - at, std::to_string(out.rfind("xref\n0 1") + 7));
    }
    return {damaged_xref ? "SparseObjectNumbersDamagedXref" : "SparseObjectNumbers", out, text};
}

RecoveryCase content_end_misspelt() {
    const std::string text = "Content ending in a misspelt keyword";
    const std::vector<std::string> bodies = one_page_objects(text);
    std::vector<std::pair<int, std::string>> objects;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        std::string written = object(number, bodies[i]);
        if (number == 4) {
            // The 16 bytes replaced are both keywords and the line feed between them. This happens
            // before file_of measures the objects, so the offsets match the shortened text.
            written.replace(written.rfind("endstream\nendobj"), 16, "endstrem");
        }
        objects.emplace_back(number, written);
    }
    return {"ContentEndMisspelt", file_of(objects, "/Root 1 0 R"), text};
}

}  // namespace test_support
