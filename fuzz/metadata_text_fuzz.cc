// The text rules that read what a PDF or a file name says: metadata cleaning, the PDF and XMP
// date rules, XMP elements, dates and display titles in file names, and the number texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plan/labels.h"
#include "plan/metadata.h"

namespace {

constexpr std::string_view MONTH_NAMES[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

// A display date is "<day> <month name> <year>", or nothing at all.
void require_display_date_or_empty(const std::string& date) {
    if (date.empty()) return;
    std::size_t first = date.find(' ');
    std::size_t last = date.rfind(' ');
    if (first == std::string::npos || first == last) std::abort();
    std::string_view month = std::string_view(date).substr(first + 1, last - first - 1);
    bool known = false;
    for (std::string_view name : MONTH_NAMES) known = known || month == name;
    if (!known) std::abort();
}

// Cleaned metadata has no white space at either end and no two blanks together.
void require_collapsed(const std::string& text) {
    if (text.empty()) return;
    if (text.front() == ' ' || text.back() == ' ') std::abort();
    if (text.find("  ") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    require_collapsed(plan::clean_meta_text(std::string(input)));
    require_display_date_or_empty(plan::_format_pdf_date(input));
    for (std::string_view tag : {"dc:title", "dc:creator", "dc:description", "xmp:CreatorTool",
                                 "xmp:CreateDate", "xmp:ModifyDate"}) {
        require_collapsed(plan::clean_meta_text(plan::_extract_xmp_text(input, tag)));
    }
    // A tag taken from the input itself, so that odd names (regular-expression characters
    // included) are tried too.
    std::size_t cut = input.find('\n');
    if (cut != std::string_view::npos && cut < 64) {
        plan::_extract_xmp_text(input.substr(cut + 1), input.substr(0, cut));
    }

    require_display_date_or_empty(plan::date_from_title(input));
    plan::clean_display_title(input);

    if (size >= sizeof(std::uint64_t) + sizeof(double)) {
        std::uint64_t number;
        double seconds;
        std::memcpy(&number, data, sizeof number);
        std::memcpy(&seconds, data + sizeof number, sizeof seconds);
        plan::format_bytes(number);
        plan::alpha_label(static_cast<long long>(number));
        plan::format_dt(seconds);
        plan::points_to_mm(seconds);
    }
    return 0;
}
