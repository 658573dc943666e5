/*
 * Writes PDF objects by hand into a RawPdf, which numbers them in the order they are added.
 * Literal references such as 2 0 R or 5 0 R rely on that order, so moving or inserting an add call
 * means changing them too. An object that must list later ones is added empty to hold its number
 * and filled by set once they exist.
 */
#include "tests/support/portfolio_pdf.h"

#include "tests/support/raw_pdf.h"

namespace test_support {

// The first text becomes objects 4 (contents) and 5 (page), the second 6 and 7. Texts are put
// between parentheses unescaped, so their own parentheses must balance and a backslash starts an
// escape.
std::string pages_saying(const std::vector<std::string>& texts) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const std::string& text : texts) {
        int contents = pdf.add_stream("", "BT /F1 20 Tf 72 700 Td (" + text + ") Tj ET");
        int page =
            pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(contents) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.set(2,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(texts.size()) + " >>");
    return pdf.bytes("/Root 1 0 R");
}

std::string portfolio_bytes(const std::vector<EmbeddedFileSpec>& files,
                            const std::optional<std::string>& collection) {
    RawPdf pdf;
    pdf.add("");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
    pdf.add_stream("", std::string("BT /F1 20 Tf 72 700 Td (") + PORTFOLIO_COVER + ") Tj ET");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string names;
    for (const EmbeddedFileSpec& file : files) {
        // Each file takes two objects, the stream and then the file specification that points to
        // it: 6 and 7 for the first file. The name tree gets the entries in the order of files;
        // nothing is sorted here.
        int stream =
            pdf.add_stream("/Type /EmbeddedFile /Params << /Size " +
                               std::to_string(file.bytes.size()) + " >> " + file.stream_entries,
                           file.bytes);
        std::string item =
            file.collection_item.empty() ? "" : " /CI << " + file.collection_item + " >>";
        int filespec =
            pdf.add("<< /Type /Filespec /F (" + file.file_name + ") /UF (" + file.file_name +
                    ") /EF << /F " + std::to_string(stream) + " 0 R >>" + item + " >>");
        names += "(" + file.key + ") " + std::to_string(filespec) + " 0 R ";
    }
    // Only an absent collection leaves the entry out; an empty string still writes /Collection
    // with its /Type.
    std::string catalog_collection =
        collection ? " /Collection << /Type /Collection " + *collection + " >>" : "";
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names +
                   "] >> >>" + catalog_collection + " >>");
    return pdf.bytes("/Root 1 0 R");
}

}  // namespace test_support
