// Small documents and portfolios (PDFs whose catalog has /Collection and whose documents are
// embedded files) for the tests of what a portfolio brings into the bundle.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A document of one US Letter page per text, each page showing its text in Helvetica.
std::string pages_saying(const std::vector<std::string>& texts);

// The text every portfolio's own page shows.
inline constexpr const char* PORTFOLIO_COVER = "Open this portfolio in a reader";

struct EmbeddedFileSpec {
    std::string key;  // in the name tree, which must list its keys sorted
    std::string file_name;
    std::string bytes;
    std::string collection_item = "";  // the entries of the file's /CI dictionary
    std::string stream_entries = "";   // more entries of the embedded file's stream, e.g. /Filter
};

// A one-page portfolio holding files; collection holds the entries of the catalog's /Collection
// besides /Type. Without collection the document is an ordinary PDF with attachments.
std::string portfolio_bytes(const std::vector<EmbeddedFileSpec>& files,
                            const std::optional<std::string>& collection = "/View /D");

}  // namespace test_support
