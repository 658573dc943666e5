// Text rules for annexure letters, display titles, dates in file names and bookmark titles.
#pragma once

#include <string>
#include <string_view>

#include "plan/entry.h"

namespace plan {

// Bijective base 26: 1 -> "A", 26 -> "Z", 27 -> "AA", 703 -> "AAA"; "" for n <= 0.
std::string alpha_label(long long n);

// The first yyyy-mm-dd shape in a file name as "5 January 2023", or "" when there is none or it
// is not a real date.
std::string date_from_title(std::string_view title);

// The file name without its extension and without a leading date (and number after it).
std::string clean_display_title(std::string_view title);

// The annexure letter, ". " and the display title, untrimmed.
std::string bookmark_title(const Entry& entry);

// The letter of the first entry whose range holds the bundle page, or "".
std::string annexure_letter_for_page(const Plan& entries, int page_1based);

}  // namespace plan
