// The records the annexure plan is made of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plan {

// File facts and metadata of one input PDF. Every text field but file_name is trimmed, with each
// inner run of white space made one plain space.
struct PdfMeta {
    std::string filed_by;           // always empty; nothing fills it
    std::string date_str;           // the metadata date of the annexure, a display date
    std::string pdf_title;
    std::string pdf_author;
    std::string pdf_subject;
    std::string pdf_keywords;
    std::string pdf_creator;
    std::string pdf_producer;
    std::string pdf_creation_date;  // display date
    std::string pdf_mod_date;       // display date
    std::string first_page_size;    // e.g. "210.0 x 297.0 mm"
    std::string file_name;          // last component of the path, extension included
    std::uint64_t file_size_bytes = 0;
    std::string file_modified_str;
};

// One annexure of the plan. Texts are UTF-8.
struct Entry {
    std::string annexure_letter;
    std::string title;  // the input's file name with its extension
    std::string filed_by;
    std::string date_str;
    std::filesystem::path source_pdf;
    int source_page_count = 0;
    std::string sha256;
    std::string file_name;
    std::uint64_t file_size_bytes = 0;
    std::string file_modified_str;
    std::string pdf_title;
    std::string pdf_author;
    std::string pdf_subject;
    std::string pdf_keywords;
    std::string pdf_creator;
    std::string pdf_producer;
    std::string pdf_creation_date;
    std::string pdf_mod_date;
    std::string first_page_size;
    int start_page_1based = 0;  // bundle page of the cover sheet
    int end_page_1based = 0;    // bundle page of the last source page
};

using Plan = std::vector<Entry>;

}  // namespace plan
