/*
 * Turns one input PDF into a PdfMeta record: file name, size and modification time from the file
 * system, then first page size, text fields and dates from the open document. Both get_pdf_meta
 * overloads start from file_facts and hand the document to read_document_meta, which takes the
 * information dictionary first and lets XMP values fill only what is still empty. Raw strings pass
 * through clean_meta_text before they are stored or parsed as dates. Failures end as empty fields
 * rather than exceptions, so one broken part does not cost the rest of the record.
 */
#include "plan/metadata.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "platform/os/os.h"
#include "platform/text/text.h"

namespace plan {

namespace {

namespace fs = std::filesystem;

// Real XMP packets are kilobytes, rarely a few megabytes; a small stream can decode to gigabytes.
// A larger packet counts as unreadable.
constexpr std::size_t XMP_MAX_BYTES = 16 << 20;

// Month names for the two-digit month texts "01" to "12".
constexpr std::array<std::string_view, 12> MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// At least one character must stand between the brackets, so a bare "<>" is kept as text.
const platform::Regex& tag_re() {
    static const platform::Regex re("<[^>]+>");
    return re;
}

// Nothing is required after the eight digits, so a time and zone that follow are ignored.
const platform::Regex& pdf_date_re() {
    static const platform::Regex re(R"(^D:(\d{4})(\d{2})(\d{2}))");
    return re;
}

// The pattern has no anchor of its own; format_xmp_date ties it to the start through
// match_at_start.
const platform::Regex& xmp_date_re() {
    static const platform::Regex re(R"((\d{4})-(\d{2})-(\d{2}))");
    return re;
}

// Unicode decimal digits as ASCII digits, leading zeros kept.
std::string ascii_digits(const std::string& digits) {
    std::string out;
    for (char32_t c : platform::utf32_from_utf8(digits)) {
        // Callers pass only groups matched by \d, so the fallback to 0 merely keeps the output one
        // digit per character, which display_date relies on when it indexes.
        out.push_back(static_cast<char>('0' + platform::decimal_digit_value(c).value_or(0)));
    }
    return out;
}

// The display date of year, month and day digit groups; "" for an unknown month. The day is not
// checked against the month.
std::string display_date(const platform::Regex::Match& match) {
    std::string year = ascii_digits(*match.groups[1]);
    std::string month = ascii_digits(*match.groups[2]);
    std::string day = ascii_digits(*match.groups[3]);
    // The patterns guarantee two digits here: "05" gives 0 * 10 + 5 = 5, and MONTHS[4] is "May".
    // The range check must come before that lookup.
    int month_number = (month[0] - '0') * 10 + (month[1] - '0');
    if (month_number < 1 || month_number > 12) return "";
    int day_number = (day[0] - '0') * 10 + (day[1] - '0');
    // Going through a number drops the day's leading zero ("05" becomes "5"), while the year keeps
    // its four digits as text.
    return std::to_string(day_number) + " " + std::string(MONTHS[month_number - 1]) + " " + year;
}

// The XMP date rule: yyyy-mm-dd at the start of the value.
std::string format_xmp_date(std::string_view value) {
    std::optional<platform::Regex::Match> match = xmp_date_re().match_at_start(value);
    return match ? display_date(*match) : "";
}

// Uses std::to_chars so that the decimal point does not depend on the locale. A value too long for
// the buffer gives "".
std::string fixed(double value, int decimals) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "";
    return std::string(buffer, end);
}

std::string two_digits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

// White space is collapsed last, so that gaps left by removed tags close up: "a <b> x </b> c < d"
// becomes "a x c < d", the lone "<" surviving in the tail after the last ">".
std::string clean_meta_text(const std::optional<std::string>& value) {
    std::string text = platform::valid_utf8(value.value_or(""));
    // A "<" with no ">" after it can start no tag; leaving that tail out of the search keeps it
    // linear on hostile input.
    std::size_t last_close = text.rfind('>');
    if (last_close != std::string::npos) {
        text = tag_re().replace_all(std::string_view(text).substr(0, last_close + 1), "") +
               text.substr(last_close + 1);
    }
    return platform::collapse_white_space(text);
}

// The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575 is still below the MB limit
// and gives "1024.0 KB".
std::string format_bytes(std::uint64_t num) {
    if (num < 1024) return std::to_string(num) + " bytes";
    if (num < 1048576) return fixed(static_cast<double>(num) / 1024.0, 1) + " KB";
    return fixed(static_cast<double>(num) / 1048576.0, 2) + " MB";
}

std::string format_dt(double ts) {
    std::optional<platform::LocalTime> t = platform::local_time_from_epoch(ts);
    if (!t || t->month < 1 || t->month > 12) return "";
    // On the 12-hour clock hours 0 and 12 both show as 12: hour 0 is "12 AM", 12 is "12 PM" and 15
    // is "03 PM".
    int hour_12 = t->hour % 12 == 0 ? 12 : t->hour % 12;
    return two_digits(t->day) + " " + std::string(MONTHS[t->month - 1]) + " " +
           std::to_string(t->year) + " " + two_digits(hour_12) + ":" + two_digits(t->minute) +
           (t->hour < 12 ? " AM" : " PM");
}

// A point is 1/72 inch and an inch 25.4 mm, so 612 pt gives 215.9 mm.
double points_to_mm(double pt) { return pt * 25.4 / 72.0; }

std::string page_size_label(const platform::PdfDocument& doc, int page_0based) {
    try {
        platform::PdfBox box = platform::media_box(doc, page_0based);
        // A box stored with its corners swapped has the same size.
        double width = std::fabs(points_to_mm(box.width()));
        double height = std::fabs(points_to_mm(box.height()));
        // Without this check, fixed would write "inf" or "nan" into the label.
        if (!std::isfinite(width) || !std::isfinite(height)) return "";
        return fixed(width, 1) + " x " + fixed(height, 1) + " mm";
    } catch (const std::exception&) {
        return "";
    }
}

std::string _format_pdf_date(std::string_view pdf_date) {
    if (pdf_date.empty()) return "";
    std::optional<platform::Regex::Match> match = pdf_date_re().match_at_start(pdf_date);
    return match ? display_date(*match) : "";
}

std::string _extract_xmp_text(std::string_view xmp_bytes, std::string_view tag) {
    // Same result as searching "<tag[^>]*>(.*?)</tag>" (letters in any case, "." taking line
    // breaks), found in three linear steps: that pattern backtracks quadratically on hostile
    // packets. The leftmost "<tag" decides: the opening tag ends at the first ">" after it, and
    // if no closing tag follows, none follows any later opening either.
    std::string text;
    try {
        // Cleaned before searching, so that the match offsets below index this same text.
        text = platform::valid_utf8(xmp_bytes);
        std::string name = platform::Regex::literal(tag);
        platform::Regex::Options any_case{.case_insensitive = true};
        std::optional<platform::Regex::Match> open =
            platform::Regex("<" + name, any_case).search(text);
        if (!open) return "";
        std::size_t content_begin = text.find('>', open->end);
        if (content_begin == std::string::npos) return "";
        ++content_begin;
        // The closing tag is sought only after the opening one, and its offset counts from rest,
        // not from text. Tags nested inside the element stay in the result; read_document_meta
        // strips them with clean_meta_text.
        std::string_view rest = std::string_view(text).substr(content_begin);
        std::optional<platform::Regex::Match> close =
            platform::Regex("</" + name + ">", any_case).search(rest);
        if (!close) return "";
        return platform::collapse_white_space(rest.substr(0, close->begin));
    } catch (const std::exception&) {
        return "";
    }
}

namespace {

PdfMeta file_facts(const fs::path& pdf_path) {
    PdfMeta meta;
    meta.file_name = platform::utf8_from_path(pdf_path.filename());

    // The modification time is asked for only once the size is known; if the size cannot be read,
    // both stay unset.
    if (std::optional<std::uintmax_t> size = platform::file_size(pdf_path)) {
        meta.file_size_bytes = *size;
        if (std::optional<double> modified = platform::modification_time(pdf_path)) {
            meta.file_modified_str = format_dt(*modified);
        }
    }
    return meta;
}

}  // namespace

PdfMeta get_pdf_meta(const fs::path& pdf_path) {
    platform::PdfDocument doc;
    try {
        doc = platform::open_pdf(pdf_path);
    } catch (const std::exception&) {
        // A file that cannot be opened as a PDF still gets its name, size and time.
        return file_facts(pdf_path);
    }
    return get_pdf_meta(pdf_path, doc);
}

PdfMeta get_pdf_meta(const fs::path& pdf_path, const platform::PdfDocument& doc) {
    PdfMeta meta = file_facts(pdf_path);
    read_document_meta(doc, meta);
    return meta;
}

// The order of the steps matters: information dictionary, then XMP, then the date fallback. Each
// has its own try block, so a failure keeps what was already stored and lets the next step run.
void read_document_meta(const platform::PdfDocument& doc, PdfMeta& meta) {
    int pages = 0;
    try {
        pages = platform::page_count(doc);
        if (pages > 0) meta.first_page_size = page_size_label(doc, 0);
    } catch (const std::exception&) {
        // Zero also makes the XMP step skip its read, which needs a first page.
        pages = 0;
    }

    try {
        if (platform::has_info(doc)) {
            auto entry = [&](const char* key) {
                return clean_meta_text(platform::info_text(doc, key));
            };
            meta.pdf_title = entry("/Title");
            meta.pdf_author = entry("/Author");
            meta.pdf_subject = entry("/Subject");
            meta.pdf_keywords = entry("/Keywords");
            meta.pdf_creator = entry("/Creator");
            meta.pdf_producer = entry("/Producer");
            std::string creation = entry("/CreationDate");
            std::string modified = entry("/ModDate");
            meta.pdf_creation_date = _format_pdf_date(creation);
            meta.pdf_mod_date = _format_pdf_date(modified);
            // The creation date wins over the modification date.
            if (!meta.pdf_creation_date.empty()) {
                meta.date_str = meta.pdf_creation_date;
            } else if (!meta.pdf_mod_date.empty()) {
                meta.date_str = meta.pdf_mod_date;
            }
        }
    } catch (const std::exception&) {
    }

    try {
        std::optional<std::string> xmp;
        // The packet comes from the first page's own /Metadata entry.
        if (pages > 0) xmp = platform::page_entry_stream_data(doc, 0, "/Metadata", XMP_MAX_BYTES);
        if (xmp) {
            auto value = [&](std::string_view tag) {
                return clean_meta_text(_extract_xmp_text(*xmp, tag));
            };
            std::string title = value("dc:title");
            std::string creator = value("dc:creator");
            std::string description = value("dc:description");
            std::string creator_tool = value("xmp:CreatorTool");
            std::string create_date = value("xmp:CreateDate");
            std::string modify_date = value("xmp:ModifyDate");
            // Never overwrites, so the information dictionary takes precedence over XMP field by
            // field. Keywords and producer have no XMP fallback.
            auto fill = [](std::string& field, const std::string& found) {
                if (field.empty() && !found.empty()) field = found;
            };
            fill(meta.pdf_title, title);
            fill(meta.pdf_author, creator);
            fill(meta.pdf_subject, description);
            fill(meta.pdf_creator, creator_tool);
            // XMP dates have their own shape: "2023-01-05T10:00:00" gives "5 January 2023".
            fill(meta.pdf_creation_date, format_xmp_date(create_date));
            fill(meta.pdf_mod_date, format_xmp_date(modify_date));
        }
    } catch (const std::exception&) {
    }

    // Reached with an empty date only if the dictionary gave neither date. When it gave just a
    // modification date, that one stays, even if XMP has since filled in the creation date.
    if (meta.date_str.empty()) {
        meta.date_str =
            !meta.pdf_creation_date.empty() ? meta.pdf_creation_date : meta.pdf_mod_date;
    }
}

}  // namespace plan
