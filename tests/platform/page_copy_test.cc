// Pages copied from one document into another keep every value they hold, direct or an object of
// its own, at any depth: read back with qpdf itself.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <string>
#include <vector>

#include "platform/pdf/pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

// Where a value sits on the copied page, and what it is written as when read back.
struct ValueCase {
    const char* name;
    std::vector<const char*> path;  // keys of dictionaries, indexes of arrays as digits
    const char* unparsed;           // the value, resolved
    bool own_object;                // still an object of its own
};

const std::vector<ValueCase> VALUE_CASES = {
    {"direct number in the page", {"/Rotate"}, "90", false},
    {"direct name in an array", {"/TBValues", "1"}, "/Name", false},
    {"direct string in an array", {"/TBValues", "2"}, "(text)", false},
    {"direct null in an array", {"/TBValues", "3"}, "null", false},
    {"number of its own in an array", {"/TBValues", "4"}, "4", true},
    {"name of its own in a nested array", {"/TBValues", "5", "1"}, "/Indirect", true},
    {"real of its own in an array of its own", {"/TBWidths", "2"}, "7.25", true},
    {"direct numbers beside it", {"/TBWidths", "0"}, "500", false},
    {"dictionary of its own holding one", {"/TBExtra", "/Count"}, "4", true},
    {"boolean in a direct dictionary", {"/TBExtra", "/Inner", "/On"}, "true", false},
};

QPDFObjectHandle value_at(QPDFObjectHandle object, const std::vector<const char*>& path) {
    for (const char* step : path) {
        if (step[0] == '/') {
            object = object.getKey(step);
        } else {
            object = object.getArrayItem(std::stoi(step));
        }
    }
    return object;
}

TEST(PageCopy, KeepsEveryValueThePageHolds) {
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Contents 4 0 R"
        " /TBValues [1 /Name (text) null 5 0 R [3 6 0 R]] /TBWidths 7 0 R /TBExtra 8 0 R >>");
    pdf.add_stream("", "0 0 10 10 re f");
    pdf.add("4");
    pdf.add("/Indirect");
    pdf.add("[500 600 9 0 R]");
    pdf.add("<< /Count 5 0 R /Inner << /On true >> >>");
    pdf.add("7.25");
    pdf.write(tmp.path() / "in.pdf", "/Root 1 0 R");

    platform::PdfDocument source = platform::open_pdf(tmp.path() / "in.pdf");
    platform::PdfDocument copy = platform::new_pdf();
    // Twice: the second copy of the same objects finds them already made.
    platform::append_all_pages(copy, source);
    platform::append_all_pages(copy, source);
    const fs::path out = tmp.path() / "out.pdf";
    platform::write_pdf(copy, out, {});

    QPDF back;
    back.processFile(out.string().c_str());
    std::vector<QPDFObjectHandle> pages = back.getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    for (const ValueCase& c : VALUE_CASES) {
        SCOPED_TRACE(c.name);
        for (QPDFObjectHandle page : pages) {
            QPDFObjectHandle value = value_at(page, c.path);
            EXPECT_EQ(value.unparseResolved(), c.unparsed);
            EXPECT_EQ(value.isIndirect(), c.own_object);
        }
    }
}

}  // namespace
