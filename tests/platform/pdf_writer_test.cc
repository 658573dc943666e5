// What the writer leaves out, keeps and rewrites in the dictionaries it writes, in every layout the
// tool writes: read back with qpdf itself.
#include <gtest/gtest.h>

#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <regex>
#include <string>

#include "platform/pdf/pdf.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::RawPdf;
using test_support::TempFolder;

constexpr int NUMBERED_OBJECTS = 250;  // enough for three object streams
constexpr const char* CONTENT = "q 10 0 0 10 0 0 cm /Im1 Do Q";
constexpr const char* CRYPT_DATA = "kept as it is";

// A catalog with /Extensions; a content stream with an empty /DecodeParms, an image with its own;
// a signature, whose /Contents is written in hexadecimal; a stream under the identity /Crypt
// filter, which is written decoded and compressed again, without it (so the writer takes its
// /Filter out of what it writes); and numbered dictionaries to fill object streams.
void write_document(const fs::path& path) {
    RawPdf pdf;
    pdf.add("");  // the catalog, set below
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [6 0 R]"
        " /Resources << /XObject << /Im1 5 0 R >> >> >>");
    pdf.add_stream("/DecodeParms []", CONTENT);
    pdf.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
        " /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
        test_support::flate_bytes("\x80"));
    pdf.add(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 0 0] /P 3 0 R /T (Signature1)"
        " /V 7 0 R /F 132 >>");
    pdf.add(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
        " /ByteRange [0 10 20 30] /Contents (ABC) >>");
    pdf.add_stream("/Filter /Crypt /DecodeParms << /Name /Identity >>", CRYPT_DATA);
    std::string numbered;
    for (int i = 0; i < NUMBERED_OBJECTS; ++i) {
        numbered += std::to_string(pdf.add("<< /Index " + std::to_string(i) + " >>")) + " 0 R ";
    }
    pdf.set(1,
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >>"
            " /Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >>"
            " /XYZ << /BaseVersion /1.7 /ExtensionLevel 1 >> >> /Kept 8 0 R /Numbered [" +
                numbered + "] >>");
    pdf.write(path, "/Root 1 0 R");
}

std::string without_id(std::string bytes) {
    return std::regex_replace(bytes, std::regex("/ID \\[<[0-9a-f]*><[0-9a-f]*>\\]"), "/ID []");
}

struct WriterCase {
    const char* name;
    platform::WriteOptions options;
};
using test_support::PrintTo;

const WriterCase WRITER_CASES[] = {
    {"Plain", {}},
    {"ObjectStreams", {.object_streams = true}},
    {"ObjectStreamsLinearized", {.object_streams = true, .linearize = true}},
    {"Linearized", {.linearize = true}},
};

class PdfWriterDictionaries : public testing::TestWithParam<WriterCase> {};

TEST_P(PdfWriterDictionaries, WrittenAsReadersExpectAndTheDocumentLeftAsItWas) {
    const WriterCase& c = GetParam();
    TempFolder tmp;
    write_document(tmp.path() / "in.pdf");
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "in.pdf");
    platform::write_pdf(doc, tmp.path() / "out.pdf", c.options);
    // Writing changed nothing in the document: written again, it gives the same file as when it
    // was first read. (Plainly: qpdf writes a document linearized only once.)
    platform::write_pdf(doc, tmp.path() / "again.pdf", {});
    platform::PdfDocument fresh = platform::open_pdf(tmp.path() / "in.pdf");
    platform::write_pdf(fresh, tmp.path() / "fresh.pdf", {});
    EXPECT_TRUE(without_id(test_support::read_file(tmp.path() / "again.pdf")) ==
                without_id(test_support::read_file(tmp.path() / "fresh.pdf")))
        << "the document changed when it was written";
    const std::string bytes = test_support::read_file(tmp.path() / "out.pdf");
    // A signature stays out of object streams, its /Contents in hexadecimal.
    EXPECT_NE(bytes.find("/Contents <414243>"), std::string::npos);

    QPDF back;
    back.processFile((tmp.path() / "out.pdf").string().c_str());
    EXPECT_EQ(back.isLinearized(), c.options.linearize);
    if (c.options.linearize) {
        EXPECT_TRUE(back.checkLinearization());
    }
    QPDFObjectHandle root = back.getRoot();
    QPDFObjectHandle extensions = root.getKey("/Extensions");
    EXPECT_EQ(extensions.getKey("/ADBE").getKey("/ExtensionLevel").getIntValue(), 3);
    EXPECT_EQ(extensions.getKey("/XYZ").getKey("/ExtensionLevel").getIntValue(), 1);
    EXPECT_EQ(extensions.getKey("/XYZ").getKey("/BaseVersion").getName(), "/1.7");

    QPDFObjectHandle page = back.getAllPages().at(0);
    QPDFObjectHandle content = page.getKey("/Contents");
    EXPECT_FALSE(content.getDict().hasKey("/DecodeParms"));
    EXPECT_EQ(content.getStreamData()->getSize(), std::string(CONTENT).size());
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im1");
    EXPECT_EQ(image.getDict().getKey("/DecodeParms").getKey("/Predictor").getIntValue(), 1);
    EXPECT_EQ(image.getStreamData()->getSize(), 1u);
    QPDFObjectHandle kept = root.getKey("/Kept");
    EXPECT_FALSE(kept.getDict().getKey("/Filter").isOrHasName("/Crypt"));
    std::shared_ptr<Buffer> kept_data = kept.getStreamData();
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(kept_data->getBuffer()), kept_data->getSize()),
        CRYPT_DATA);
    QPDFObjectHandle sig = root.getKey("/AcroForm").getKey("/Fields").getArrayItem(0).getKey("/V");
    EXPECT_EQ(sig.getKey("/Contents").getStringValue(), "ABC");

    QPDFObjectHandle numbered = root.getKey("/Numbered");
    ASSERT_EQ(numbered.getArrayNItems(), NUMBERED_OBJECTS);
    for (int i = 0; i < NUMBERED_OBJECTS; ++i) {
        ASSERT_EQ(numbered.getArrayItem(i).getKey("/Index").getIntValue(), i) << "object " << i;
    }
    EXPECT_FALSE(back.anyWarnings());
}

INSTANTIATE_TEST_SUITE_P(Layouts, PdfWriterDictionaries, testing::ValuesIn(WRITER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
