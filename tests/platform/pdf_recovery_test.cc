// Damaged files that readers show, read in process (so the Windows suite checks the qpdf it was
// built with too).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/recovery_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Damaged files whose page readers show, and a sound one beside them: the page is read with its
// text, from a file and from memory alike.
TEST(PdfRecovery, CatalogsAndStreamsAsReadersShowThem) {
    TempFolder tmp;
    for (const test_support::RecoveryCase& c :
         {test_support::incremental_update(), test_support::catalog_in_earlier_trailer(false),
          test_support::catalog_in_earlier_trailer(true),
          test_support::catalog_only_in_first_page_trailer(),
          test_support::content_longer_than_its_length(),
          test_support::sparse_object_numbers(false), test_support::sparse_object_numbers(true),
          test_support::content_end_misspelt()}) {
        SCOPED_TRACE(c.name);
        const fs::path file = tmp.path() / (c.name + ".pdf");
        test_support::write_file(file, c.bytes);
        for (bool from_memory : {false, true}) {
            platform::PdfDocument doc = from_memory
                                            ? platform::open_pdf_from_memory(c.bytes, c.name)
                                            : platform::open_pdf(file);
            ASSERT_EQ(platform::page_count(doc), 1);
            EXPECT_NE(platform::page_content(doc, 0).find("(" + c.page_text + ")"),
                      std::string::npos)
                << platform::page_content(doc, 0);
        }
    }
}

}  // namespace
