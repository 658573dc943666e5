// Scanned pages for the text layer tests, made from a text page the canvas draws: rasterized by
// poppler's pdftoppm and wrapped into PDFs as each kind of scan is stored. POSIX only (the tools
// are run as programs).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// An A4 page of typed lines in Helvetica, drawn by the canvas, in black or in dark blue.
std::string typed_page_pdf(const std::vector<std::string>& lines, double font_size = 12,
                           bool blue = false);

// The lines every scan fixture shows: English and Afrikaans, with letters beyond ASCII.
const std::vector<std::string>& affidavit_lines();

// A word as pdftotext -bbox gives it: its box in points, y from the page's top.
struct PlacedWord {
    std::string text;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    double x_centre() const { return (x_min + x_max) / 2; }
    double y_centre() const { return (y_min + y_max) / 2; }
};
std::vector<PlacedWord> extracted_words(const std::filesystem::path& pdf, int page_1based);

// A grey picture, one byte a pixel, rows from the top.
struct GrayPixels {
    int width = 0;
    int height = 0;
    std::string pixels;
    // The picture turned a quarter counterclockwise: what a page turned clockwise by /Rotate 90
    // shows upright.
    GrayPixels turned_counterclockwise() const;
};
// Page 1 of pdf as pdftoppm -gray renders it at dpi.
GrayPixels rasterized_gray(const std::filesystem::path& pdf, int dpi);

// A one-page PDF whose content paints jpeg (grey, width x height pixels, named /Scan) over the
// box x y w h, with the given page entries (its /MediaBox among them) and extra content drawn
// after it (with Helvetica as /F1). drawn_first replaces the "q w 0 0 h x y cm" that places the
// picture, and what comes before it.
std::string jpeg_scan_pdf(const std::string& jpeg, int width, int height,
                          const std::string& page_entries, const std::string& box,
                          const std::string& typed_over = "", const std::string& drawn_first = "");

// The picture made black and white and stored as CCITT Group 4 (libtiff's ppm2tiff and tiff2pdf).
std::string g4_scan_pdf(const GrayPixels& gray, int dpi, const std::filesystem::path& work);
// Page 1 of pdf rendered in colour at dpi and wrapped by img2pdf onto an A4 page.
std::string colour_scan_pdf(const std::filesystem::path& pdf, int dpi,
                            const std::filesystem::path& work);

}  // namespace test_support
