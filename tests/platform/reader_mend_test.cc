// Pages mended for readers in their own document before they are copied (mend_pages_for_readers):
// the copies are not looked at again when the document holding them is written, so what the pages
// bring along must be mended whichever way it reaches the copy, and whatever else that document
// holds is still looked at. Read back with qpdf itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <string>
#include <vector>

#include "platform/pdf/pdf.h"
#include "platform/pdf/qpdf.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;
using test_support::RawPdf;
using test_support::TempFolder;

// More digits than MuPDF reads in a token (64 KiB), and nesting deeper than it parses (256).
const std::string LONG_REAL = "0." + std::string(70000, '0') + "1";
const std::string DEEP = std::string(300, '[') + "1" + std::string(300, ']');

// Where the odd object sits in a one-page document: object 3 is the page, 5 its content, 6 the
// font; `extra` is object 7.
struct Source {
    std::string page_entries;
    std::string pages_entries;  // of the page tree's root, which the page inherits from
    std::string catalog_entries;
    std::string extra = "<< >>";
};

std::string source_bytes(const Source& s) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R " + s.catalog_entries + " >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 " + s.pages_entries + " >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R " +
            s.page_entries + " >>");
    pdf.add("<< >>");
    pdf.add_stream("", "BT /F1 24 Tf 72 150 Td (Odd page) Tj ET");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.add(s.extra);
    return pdf.bytes("/Root 1 0 R");
}

const std::string FONT_ONLY = "/Resources << /Font << /F1 6 0 R >> >>";
const std::string WITH_STATE = "/Resources << /Font << /F1 6 0 R >> /ExtGState << /GS1 7 0 R >> >>";

struct OddCase {
    std::string name;
    Source source;
    bool mended = true;  // false: what readers fail on is left out instead
};

std::vector<OddCase> odd_cases() {
    return {
        {"RealInAnObjectThePageUses",
         {WITH_STATE, "", "", "<< /Type /ExtGState /LW " + LONG_REAL + " >>"}},
        {"NestingInAnObjectThePageUses",
         {WITH_STATE, "", "", "<< /Type /ExtGState /TBDeep " + DEEP + " >>"}},
        {"RealInTheResourcesThePageInherits",
         {"",
          "/Resources << /Font << /F1 6 0 R >> /ExtGState << /GS1 << /Type /ExtGState /LW " +
              LONG_REAL + " >> >> >>",
          ""}},
        // The link's named destination lies in the catalog, which the page does not bring along:
        // the copy of the link gets its own explicit destination.
        {"RealInTheNamedDestinationOfALink",
         {FONT_ONLY + " /Annots [7 0 R]", "",
          "/Dests << /here [3 0 R /XYZ 0 " + LONG_REAL + " 0] >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest /here >>"}},
        {"RealInTheNamedDestinationOfAChainedAction",
         {FONT_ONLY + " /Annots [7 0 R]", "",
          "/Dests << /here [3 0 R /XYZ 0 0 " + LONG_REAL + "] >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /GoTo /D /here /Next << "
          "/S /GoTo /D /here >> >> >>"}},
        // A destination's parameters are numbers: a nest of arrays in their place is none.
        {"NestingInTheNamedDestinationOfALink",
         {FONT_ONLY + " /Annots [7 0 R]", "", "/Dests << /here [3 0 R /XYZ 0 0 " + DEEP + "] >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest /here >>"},
         false},
    };
}

// What the written file holds, as a reader meets it.
struct Written {
    int pages = 0;
    std::size_t longest_real = 0;
    int deepest = 0;  // the deepest direct object, below the object it lies in
    bool object_streams = false;
    bool shows_odd_page = false;
};

void measure(QPDFObjectHandle h, int depth, Written& w) {
    w.deepest = std::max(w.deepest, depth);
    if (h.isReal()) w.longest_real = std::max(w.longest_real, h.getRealValue().size());
    std::vector<QPDFObjectHandle> items;
    if (h.isArray()) items = h.getArrayAsVector();
    if (h.isDictionary()) {
        for (auto& [key, item] : h.getDictAsMap()) items.push_back(item);
    }
    for (auto& item : items) {
        if (!item.isIndirect()) measure(item, depth + 1, w);
    }
}

Written read_back(const fs::path& path) {
    QPDF q;
    q.processFile(path.string().c_str());
    Written w;
    w.pages = static_cast<int>(q.getAllPages().size());
    for (auto& [og, entry] : q.getXRefTable()) {
        if (entry.getType() == 2) w.object_streams = true;
    }
    for (QPDFObjectHandle& object : q.getAllObjects()) {
        measure(object.isStream() ? object.getDict() : object, 0, w);
        if (object.isStream() && !object.getDict().hasKey("/Type")) {
            auto data = object.getStreamData();
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()),
                                   data->getSize());
            if (text.find("(Odd page)") != std::string::npos) w.shows_odd_page = true;
        }
    }
    return w;
}

class ReaderMend : public ::testing::Test {
  protected:
    // A document of the source's pages, mended first when asked to, between two sound documents
    // mended before their pages were copied; written with object streams.
    Written bundle_of(const Source& odd, bool odd_mended) {
        test_support::write_simple_pdf(tmp_.path() / "sound.pdf", {.page_count = 2});
        test_support::write_file(tmp_.path() / "odd.pdf", source_bytes(odd));
        platform::PdfDocument bundle = platform::new_pdf();
        for (const char* name : {"sound.pdf", "odd.pdf", "sound.pdf"}) {
            platform::PdfDocument doc = platform::open_pdf(tmp_.path() / name);
            if (std::string(name) != "odd.pdf" || odd_mended) platform::mend_pages_for_readers(doc);
            platform::append_all_pages(bundle, doc);
        }
        const fs::path out = tmp_.path() / "bundle.pdf";
        platform::write_pdf(bundle, out, {.object_streams = true});
        return read_back(out);
    }

    TempFolder tmp_;
};

class OddPages : public ReaderMend, public ::testing::WithParamInterface<OddCase> {};

// Mended in its own document or left to the write (copied between documents that were mended):
// the written document holds nothing a reader fails on, and, when something had to be mended,
// none of its objects in object streams.
TEST_P(OddPages, MendedWhereverTheyWereLookedAt) {
    for (bool odd_mended : {true, false}) {
        SCOPED_TRACE(odd_mended ? "mended before the copy" : "left to the write");
        const Written w = bundle_of(GetParam().source, odd_mended);
        EXPECT_EQ(w.pages, 5);
        EXPECT_TRUE(w.shows_odd_page);
        EXPECT_LE(w.longest_real, 64u);
        EXPECT_LE(w.deepest, 100);
        EXPECT_EQ(w.object_streams, !GetParam().mended);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, OddPages, ::testing::ValuesIn(odd_cases()),
                         [](const auto& info) { return info.param.name; });

// Documents that need nothing mended keep their object streams.
TEST_F(ReaderMend, SoundPagesKeepObjectStreams) {
    for (bool odd_mended : {true, false}) {
        const Written w = bundle_of({FONT_ONLY}, odd_mended);
        EXPECT_EQ(w.pages, 5);
        EXPECT_TRUE(w.shows_odd_page);
        EXPECT_TRUE(w.object_streams);
    }
}

// Compacting a file: one from outside is mended as a document is before it is written; one this
// program wrote, whose objects were mended before it was written, is written as read.
TEST_F(ReaderMend, CompactingMendsFilesFromOutsideOnly) {
    test_support::write_file(tmp_.path() / "odd.pdf", source_bytes(odd_cases().front().source));
    for (auto origin : {platform::PdfOrigin::outside, platform::PdfOrigin::drawn_here}) {
        const bool outside = origin == platform::PdfOrigin::outside;
        SCOPED_TRACE(outside ? "from outside" : "written here");
        const fs::path out = tmp_.path() / "compact.pdf";
        platform::write_compact_pdf(tmp_.path() / "odd.pdf", out, origin);
        const Written w = read_back(out);
        EXPECT_TRUE(w.shows_odd_page);
        EXPECT_EQ(w.longest_real <= 64u, outside);
        EXPECT_EQ(w.object_streams, !outside);
    }
}

}  // namespace
