#include "platform/pdf.h"

#include <gtest/gtest.h>

#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::SimplePdf;
using test_support::TempFolder;

TEST(PdfOpen, ReadsPagesBoxesAndInformation) {
    TempFolder tmp;
    fs::path file = tmp.path() / "a.pdf";
    test_support::write_simple_pdf(
        file, {.page_count = 3,
               .media_box = "10 20 622 812",
               .info_entries = "/Title <FEFF00C9007400E9> /Author (Ann) /Subject 12"});
    platform::PdfDocument doc = platform::open_pdf(file);
    EXPECT_EQ(platform::page_count(doc), 3);
    platform::PdfBox box = platform::media_box(doc, 2);
    EXPECT_DOUBLE_EQ(box.llx, 10);
    EXPECT_DOUBLE_EQ(box.width(), 612);
    EXPECT_DOUBLE_EQ(box.height(), 792);
    EXPECT_TRUE(platform::has_info(doc));
    EXPECT_EQ(platform::info_text(doc, "/Title"), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(platform::info_text(doc, "/Author"), "Ann");
    EXPECT_EQ(platform::info_text(doc, "/Keywords"), std::nullopt);
    EXPECT_THROW(platform::info_text(doc, "/Subject"), platform::PdfError);
}

TEST(PdfOpen, InheritedMediaBoxAndRotation) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate -90 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R >>");
    pdf.write(tmp.path() / "a.pdf", "/Root 1 0 R");
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "a.pdf");
    EXPECT_DOUBLE_EQ(platform::media_box(doc, 0).ury, 400);
    EXPECT_EQ(platform::page_rotation(doc, 0), 270);
}

TEST(PdfOpen, FailuresCarryADescription) {
    TempFolder tmp;
    test_support::write_file(tmp.path() / "empty.pdf", "");
    test_support::write_file(tmp.path() / "text.pdf", "just some text, not a PDF at all\n");
    for (const char* name : {"empty.pdf", "text.pdf", "missing.pdf"}) {
        try {
            platform::open_pdf(tmp.path() / name);
            ADD_FAILURE() << name << " opened";
        } catch (const platform::PdfError& e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << name;
        }
    }
}

}  // namespace
