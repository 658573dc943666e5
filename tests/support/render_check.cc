#include "tests/support/render_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "assemble/fit_to_a4.h"
#include "common/author.h"
#include "compose/sheet_size.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"

namespace test_support {

namespace fs = std::filesystem;

std::string n(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

// Shapes that tell every turn and mirror apart, filling the box llx lly w h.
std::string scene(double llx, double lly, double w, double h) {
    auto rect = [&](double x, double y, double rw, double rh) {
        return n(llx + x * w) + " " + n(lly + y * h) + " " + n(rw * w) + " " + n(rh * h) +
               " re f\n";
    };
    return "0.85 0.85 0.85 rg " + rect(0, 0, 1, 1) + "1 0 0 rg " + rect(0.1, 0.1, 0.3, 0.3) +
           "0 0 1 rg " + rect(0.1, 0.72, 0.5, 0.12) + "0 0.6 0 rg " + rect(0.7, 0.4, 0.2, 0.15) +
           "0 g BT /F1 " + n(h / 10) + " Tf " + n(llx + 0.45 * w) + " " + n(lly + 0.15 * h) +
           " Td (Shown) Tj ET\n";
}

std::string one_page(const std::string& entries, const std::string& content) {
    Doc d;
    d.page(entries, content);
    return d.bytes();
}

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

#ifndef _WIN32

namespace {

// The stamp's corner of the shown page, left out of the comparison: 120 x 30 points.
bool in_stamp_area(double x, double y, const ShownSize& page) {
    return x > page.width - 120 && y > page.height - 30;
}

int channel_difference(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

struct Comparison {
    double page_mismatch = 0;     // share of the page's pixels that differ
    double outside_mismatch = 0;  // share of the sheet around the page that is not blank
    int stamp_pixels = 0;         // red pixels where the stamp belongs
};

// Compares the reader's rendering of a page with the bundle's A4 rendering of it.
Comparison compare(const Rendered& source, const Rendered& bundle, const ShownSize& page) {
    const double a4_w = compose::A4_WIDTH;
    const double a4_h = compose::A4_HEIGHT;
    assemble::A4Placement place = assemble::a4_placement(page.width, page.height, false);
    auto bundle_x = [&](double x) { return (place.scale * x + place.tx) / a4_w * bundle.width; };
    auto bundle_y = [&](double y) {
        return (a4_h - (place.scale * y + place.ty)) / a4_h * bundle.height;
    };
    Comparison result;

    // A pixel matches when one of the bundle's pixels around its place has its colour: edges
    // fall on different pixels at different scales.
    long differing = 0, counted = 0;
    // Readers round the image's size to whole pixels, so positions follow the resolution; an image
    // of another size (a unit the reader leaves out when it sizes the image) is stretched.
    auto point_size = [](int pixels, double points) {
        return std::abs(pixels - points * DPI / 72.0) <= 1.5 ? 72.0 / DPI : points / pixels;
    };
    const double point_x = point_size(source.width, page.width);
    const double point_y = point_size(source.height, page.height);
    for (int py = 0; py < source.height; ++py) {
        for (int px = 0; px < source.width; ++px) {
            double x = (px + 0.5) * point_x;
            double y = page.height - (py + 0.5) * point_y;
            if (x > page.width || y < 0) continue;
            if (in_stamp_area(x, y, page)) continue;
            int bx = static_cast<int>(bundle_x(x));
            int by = static_cast<int>(bundle_y(y));
            int best = 255;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int qx = bx + dx, qy = by + dy;
                    if (qx < 0 || qy < 0 || qx >= bundle.width || qy >= bundle.height) continue;
                    best = std::min(best, channel_difference(source.at(px, py), bundle.at(qx, qy)));
                }
            }
            ++counted;
            if (best > 60) ++differing;
        }
    }
    result.page_mismatch = counted ? static_cast<double>(differing) / counted : 1;

    // Around the page the sheet is blank; a pixel's width next to the page's edge is left alone.
    const double left = bundle_x(0) - 1.5, right = bundle_x(page.width) + 1.5;
    const double top = bundle_y(page.height) - 1.5, bottom = bundle_y(0) + 1.5;
    long marked = 0, around = 0;
    for (int y = 0; y < bundle.height; ++y) {
        for (int x = 0; x < bundle.width; ++x) {
            if (x >= left && x <= right && y >= top && y <= bottom) continue;
            ++around;
            auto [r, g, b] = bundle.at(x, y);
            if (std::min({r, g, b}) < 200) ++marked;
        }
    }
    result.outside_mismatch = around ? static_cast<double>(marked) / around : 0;

    // The stamp's strokes are thinner than a pixel at this resolution: a pixel it covers in part
    // is a mix of its red and what lies beneath, red above the rest wherever most of it is the
    // stamp's, on white as on a coloured look.
    auto stamp_red = [&](int x, int y) {
        auto [r, g, b] = bundle.at(x, y);
        return r > 150 && r - g > 100 && r - b > 100;
    };
    for (int y = static_cast<int>(bundle_y(page.height)); y < bundle_y(page.height - 30); ++y) {
        for (int x = static_cast<int>(bundle_x(page.width - 120)); x < bundle_x(page.width); ++x) {
            if (x >= 0 && y >= 0 && x < bundle.width && y < bundle.height && stamp_red(x, y)) {
                ++result.stamp_pixels;
            }
        }
    }
    return result;
}

}  // namespace

std::string page_dictionary(const fs::path& pdf, int page_1based) {
    const std::string q = "'" + pdf.string() + "'";
    auto pages = run_shell("qpdf --show-pages " + q);
    const std::string label = "page " + std::to_string(page_1based) + ": ";
    std::size_t at = pages.out.find(label);
    if (at == std::string::npos) return "";
    std::size_t start = at + label.size();
    std::string object = pages.out.substr(start, pages.out.find(' ', start) - start);
    return run_shell("qpdf --show-object=" + object + " " + q).out;
}

void check_bundle_shows_what_readers_show(const RenderCase& c) {
    TempFolder tmp;
    const fs::path folder = tmp.path() / "Render";
    fs::create_directories(folder);
    struct Source {
        fs::path path;
        std::vector<ShownSize> pages;
    };
    std::vector<Source> sources = {{folder / ("1 " + c.name + ".pdf"), c.pages}};
    if (c.second) sources.push_back({folder / ("2 " + c.name + ".pdf"), c.second_pages});
    write_file(sources[0].path, c.bytes());
    if (c.second) write_file(sources[1].path, c.second());
    const fs::path reference = tmp.path() / "reference.pdf";
    if (c.reference) write_file(reference, c.reference());
    common::AUTHOR = "A. Clerk";
    const fs::path bundle = run::build_bundle_for_folder(folder);

    // One index page, then per document its cover sheet and every page of it: none left out.
    platform::PdfDocument doc = platform::open_pdf(bundle);
    int bundle_pages = 1;
    for (const Source& s : sources) bundle_pages += 1 + static_cast<int>(s.pages.size());
    ASSERT_EQ(platform::page_count(doc), bundle_pages);
    int first_page_0based = 2;
    for (const Source& s : sources) {
        for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
            const int bundle_page_1based = first_page_0based + i + 1;
            SCOPED_TRACE(s.path.filename().string() + " page " + std::to_string(i + 1));
            // The sheet is A4 as it stands: no unit that a reader would scale it by.
            const std::string dictionary = page_dictionary(bundle, bundle_page_1based);
            EXPECT_EQ(dictionary.find("/UserUnit"), std::string::npos) << dictionary;
            // The form's pages have no annotations but their fields: none is left to a reader.
            if (c.fields_drawn_in) {
                EXPECT_EQ(dictionary.find("/Annots"), std::string::npos) << dictionary;
            }
            const fs::path& shown_pdf = c.reference ? reference : s.path;
            for (Reader reader : c.readers) {
                SCOPED_TRACE(reader_name(reader));
                Rendered shown = render_page(shown_pdf, i + 1, DPI, true, false, reader);
                Rendered filed =
                    render_page(bundle, bundle_page_1based, DPI, false,
                                c.fields_drawn_in && reader == Reader::poppler, reader);
                Comparison r = compare(shown, filed, s.pages[static_cast<std::size_t>(i)]);
                EXPECT_LE(r.page_mismatch, 0.01) << "the page differs from what a reader shows";
                EXPECT_LE(r.outside_mismatch, 0.002)
                    << "something shows on the sheet around the page";
                EXPECT_GE(r.stamp_pixels, 5) << "no stamp at the page's top right";
                const std::string source_text = page_text(shown_pdf, i + 1, reader);
                const std::string bundle_text = page_text(bundle, bundle_page_1based, reader);
                for (const std::string& word : c.hides_text) {
                    if (!c.source_extracts_hidden_text) {
                        EXPECT_EQ(source_text.find(word), std::string::npos)
                            << "the fixture shows " << word << ": " << source_text;
                    }
                    EXPECT_EQ(bundle_text.find(word), std::string::npos) << bundle_text;
                }
                if (!c.shows_text.empty() && &s == &sources[0] && i == 0) {
                    EXPECT_NE(bundle_text.find(c.shows_text), std::string::npos) << bundle_text;
                }
            }
        }
        first_page_0based += 1 + static_cast<int>(s.pages.size());
    }
}

#endif  // _WIN32

}  // namespace test_support
