// File facts and document metadata of one input PDF, best effort.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plan/entry.h"
#include "platform/pdf/pdf.h"

namespace plan {

// Gathers the record for one input. Never throws: whatever cannot be read stays empty.
PdfMeta get_pdf_meta(const std::filesystem::path& pdf_path);
// The same, from the input's document already opened (so that it is not read twice).
PdfMeta get_pdf_meta(const std::filesystem::path& pdf_path, const platform::PdfDocument& doc);
// The part of get_pdf_meta that reads an open document: first page size, information dictionary,
// XMP fallbacks and the date. Never throws; fills only fields of meta it can read.
void read_document_meta(const platform::PdfDocument& doc, PdfMeta& meta);

// Tags removed, white space trimmed and collapsed; an absent value gives "".
std::string clean_meta_text(const std::optional<std::string>& value);

// "1023 bytes", "1.5 KB", "5120.00 MB".
std::string format_bytes(std::uint64_t num);

// Local time as "05 January 2023 03:07 PM"; "" when it cannot be converted.
std::string format_dt(double ts);

double points_to_mm(double pt);

// The page's media box as "210.0 x 297.0 mm"; "" when it cannot be read.
std::string page_size_label(const platform::PdfDocument& doc, int page_0based);

// "D:20230105..." -> "5 January 2023"; "" when it does not start with D: and eight digits of a
// known month.
std::string _format_pdf_date(std::string_view pdf_date);

// The text of the first element named tag in an XMP packet, white space collapsed; "" if none.
std::string _extract_xmp_text(std::string_view xmp_bytes, std::string_view tag);

}  // namespace plan
