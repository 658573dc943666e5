/*
 * Encodes small synthetic images with jpeg_from_pixels and checks them twice: first the size in
 * the JPEG's own header, then the colours after a renderer has decoded it. For the second check
 * the JPEG is embedded in a temporary one-page PDF and the rendered page is sampled far from
 * colour edges, with tolerances because JPEG is lossy. A parameterized test covers sizes and byte
 * counts that must be refused.
 */
#include "platform/pdf/jpeg.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace {

using test_support::TempFolder;

// The width and height in a JPEG's start-of-frame marker, or {-1, -1} when there is none.
std::pair<int, int> frame_size(const std::string& jpeg) {
    // Starts past the two-byte start-of-image marker, which has no length field.
    std::size_t i = 2;
    // The furthest byte read below is i + 8, so this bound keeps each access inside the string.
    while (i + 9 < jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return {-1, -1};
        unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
        std::size_t length = (static_cast<unsigned char>(jpeg[i + 2]) << 8) |
                             static_cast<unsigned char>(jpeg[i + 3]);
        // In these segments the height (bytes 5 and 6) comes before the width (bytes 7 and 8), so
        // the pair is returned swapped.
        if (marker >= 0xC0 && marker <= 0xC2) {
            auto byte = [&](std::size_t k) { return static_cast<unsigned char>(jpeg[i + k]); };
            return {(byte(7) << 8) | byte(8), (byte(5) << 8) | byte(6)};
        }
        // The stored length counts its own two bytes but not the marker: a length of 16 at i = 2
        // leads to i = 20.
        i += 2 + length;
    }
    return {-1, -1};
}

// A one-page PDF that shows the JPEG over the whole page, one point per pixel.
void write_image_pdf(const std::filesystem::path& path, const std::string& jpeg, int width,
                     int height, const std::string& colour_space) {
    test_support::RawPdf pdf;
    // The catalog and page tree are added empty to claim their numbers, then filled in once the
    // page's number is known. The page tree must stay the second object, as the page names its
    // parent as 2 0 R.
    int catalog = pdf.add("");
    int pages = pdf.add("");
    int image = pdf.add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                   " /Height " + std::to_string(height) + " /ColorSpace " +
                                   colour_space + " /BitsPerComponent 8 /Filter /DCTDecode",
                               jpeg);
    // An image fills the unit square, so the matrix scales it to width by height points.
    int content = pdf.add_stream(
        "", "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im1 Do Q");
    int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                       " " + std::to_string(height) + "] /Resources << /XObject << /Im1 " +
                       std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) +
                       " 0 R >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.write(path, "/Root " + std::to_string(catalog) + " 0 R");
}

TEST(JpegFromPixels, GreyImageDecodesToItsPixels) {
    // Left half black, right half white: flat areas survive JPEG nearly unchanged.
    const int width = 64, height = 48;
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels += static_cast<char>(x < width / 2 ? 0 : 255);
    }
    std::string jpeg = platform::jpeg_from_pixels(width, height, 1, pixels);
    // Stops the test before size() - 2 could wrap around on a very short result.
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_EQ(frame_size(jpeg), std::make_pair(width, height));

    TempFolder tmp;
    write_image_pdf(tmp.path() / "grey.pdf", jpeg, width, height, "/DeviceGray");
    test_support::Rendered page = test_support::render_page(tmp.path() / "grey.pdf", 1);
    ASSERT_EQ(page.width, width);
    // Columns 8 and 56 each lie 24 pixels from the edge at 32, clear of the blur JPEG leaves
    // there.
    for (int y : {4, 24, 44}) {
        EXPECT_LT(page.at(8, y)[0], 20) << y;
        EXPECT_GT(page.at(56, y)[0], 235) << y;
    }
}

TEST(JpegFromPixels, RgbImageKeepsItsColours) {
    // Top half red, bottom half blue.
    const int width = 32, height = 32;
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The explicit length 3 is needed because the literals hold zero bytes; without it the
            // blue one would become an empty string.
            pixels +=
                y < height / 2 ? std::string("\xFF\x00\x00", 3) : std::string("\x00\x00\xFF", 3);
        }
    }
    std::string jpeg = platform::jpeg_from_pixels(width, height, 3, pixels);
    EXPECT_EQ(frame_size(jpeg), std::make_pair(width, height));

    TempFolder tmp;
    write_image_pdf(tmp.path() / "rgb.pdf", jpeg, width, height, "/DeviceRGB");
    test_support::Rendered page = test_support::render_page(tmp.path() / "rgb.pdf", 1);
    // Rows 4 and 28 are each 12 away from the colour change at row 16.
    EXPECT_TRUE(page.is_red(16, 4));
    auto [r, g, b] = page.at(16, 28);
    EXPECT_LT(r, 40);
    EXPECT_LT(g, 40);
    EXPECT_GT(b, 200);
}

struct BadInput {
    std::string name;
    int width;
    int height;
    int components;
    std::size_t bytes;
};

class JpegFromPixelsRejects : public testing::TestWithParam<BadInput> {};

TEST_P(JpegFromPixelsRejects, WithInvalidArgument) {
    const BadInput& c = GetParam();
    EXPECT_THROW(
        platform::jpeg_from_pixels(c.width, c.height, c.components, std::string(c.bytes, '\x80')),
        std::invalid_argument);
}

// Each row aims at one rule. TwoComponents has the matching 4 * 4 * 2 = 32 bytes, so only the
// component count can be refused; 47 is one short of 4 * 4 * 3 = 48, and 17 is one over 4 * 4 * 1
// = 16.
INSTANTIATE_TEST_SUITE_P(BadSizes, JpegFromPixelsRejects,
                         testing::ValuesIn(std::vector<BadInput>{
                             {"ZeroWidth", 0, 4, 1, 0},
                             {"NegativeHeight", 4, -1, 1, 4},
                             {"TwoComponents", 4, 4, 2, 32},
                             {"TooFewBytes", 4, 4, 3, 47},
                             {"TooManyBytes", 4, 4, 1, 17},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
