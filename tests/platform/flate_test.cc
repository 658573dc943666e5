/*
 * Feeds sample byte strings to flate_compress and checks the result as a PDF reader would see it.
 * The parameterized test wraps each compressed sample in a hand-built one-page document, opens
 * that from memory and compares the page's content with the input. A separate test checks how far
 * repetitive data shrinks.
 */
#include "platform/pdf/flate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

struct FlateCase {
    std::string name;
    std::string bytes;
};

class FlateCompress : public testing::TestWithParam<FlateCase> {};

// A PDF reader must get the bytes back from a /FlateDecode content stream.
TEST_P(FlateCompress, ReadsBackThroughAPdfReader) {
    const std::string& bytes = GetParam().bytes;
    std::string compressed = platform::flate_compress(bytes);
    ASSERT_GE(compressed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x78);  // zlib header

    // The literal references 2, 3 and 4 below depend on the order of these calls: page tree
    // second, stream third, page fourth.
    test_support::RawPdf pdf;
    int catalog = pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.add_stream("/Filter /FlateDecode", compressed);
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
    platform::PdfDocument doc = platform::open_pdf_from_memory(
        pdf.bytes("/Root " + std::to_string(catalog) + " 0 R"), "flate test");
    // page_content ends every stream with a line break.
    EXPECT_EQ(platform::page_content(doc, 0), bytes + "\n");
}

std::string repetitive() {
    std::string s;
    // Each line is 16 bytes, 32000 in all, so the ratio test needs a result under 3200.
    for (int i = 0; i < 2000; ++i) s += "0 0 m 100 " + std::to_string(i % 7) + " l S\n";
    return s;
}

std::string all_byte_values() {
    std::string s;
    // Four rounds of 0 to 255 include zero bytes, which would expose handling that stops at a NUL.
    for (int i = 0; i < 256 * 4; ++i) s += static_cast<char>(i % 256);
    return s;
}

INSTANTIATE_TEST_SUITE_P(Contents, FlateCompress,
                         testing::ValuesIn(std::vector<FlateCase>{
                             {"Empty", ""},
                             {"Short", "BT /F1 12 Tf (x) Tj ET"},
                             {"Repetitive", repetitive()},
                             {"AllByteValues", all_byte_values()},
                         }),
                         [](const auto& info) { return info.param.name; });

TEST(FlateCompress, ShrinksRepetitiveData) {
    std::string data = repetitive();
    EXPECT_LT(platform::flate_compress(data).size() * 10, data.size());
}

}  // namespace
