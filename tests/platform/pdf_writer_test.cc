// What the writer leaves out, keeps and rewrites in the dictionaries it writes, in every layout the
// tool writes: read back with qpdf itself.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <regex>
#include <string>
#include <vector>

#include "platform/pdf/page_marks.h"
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

// A linearized file holds the first page and everything it shows before the offset /E, and the
// other pages, their shared objects and the thumbnails after it. Which object goes where follows
// from the users linearization finds for each object (pages, page thumbnails, catalog keys), so
// a user lost or mistaken puts an object on the wrong side of /E.
struct LinearizedCase {
    const char* name;
    bool object_streams;
    bool direct_outlines;  // the catalog holds /Outlines itself, not a reference
};

const LinearizedCase LINEARIZED_CASES[] = {
    {"Plain", false, false},
    {"ObjectStreams", true, false},
    {"DirectOutlines", false, true},
    {"ObjectStreamsDirectOutlines", true, true},
};

// Three pages. The first shows two content streams (an array of references) and a font it shares
// with the second, and has a thumbnail whose colour space is an object of its own; the second and
// third share another font; the second has two annotations. The outline, shown when the file is
// opened (/UseOutlines), has two items.
void write_linearization_document(const fs::path& path, bool direct_outlines) {
    RawPdf pdf;
    pdf.add("");  // 1: the catalog, set below
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
    pdf.add(page +
            "/Contents [6 0 R 7 0 R] /Resources << /Font << /F1 10 0 R >> >> /Thumb 12 0 R >>");
    pdf.add(page +
            "/Contents 8 0 R /Resources << /Font << /F1 10 0 R /F2 11 0 R >> >>"
            " /Annots [14 0 R 15 0 R] >>");
    pdf.add(page + "/Contents 9 0 R /Resources << /Font << /F2 11 0 R >> >> >>");
    pdf.add_stream("", "BT /F1 12 Tf 20 100 Td (One) Tj ET");                    // 6
    pdf.add_stream("", "BT /F1 12 Tf 20 80 Td (first page) Tj ET");              // 7
    pdf.add_stream("", "BT /F1 12 Tf /F2 12 Tf 20 100 Td (Two) Tj ET");          // 8
    pdf.add_stream("", "BT /F2 12 Tf 20 100 Td (Three) Tj ET");                  // 9
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");           // 10
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");             // 11
    pdf.add_stream("/Width 1 /Height 1 /ColorSpace 13 0 R /BitsPerComponent 8",  // 12
                   std::string(1, '\x01'));
    pdf.add("[/Indexed /DeviceGray 1 <00ff>]");                          // 13
    pdf.add("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");  // 14
    pdf.add("<< /Type /Annot /Subtype /Circle /Rect [60 10 90 50] >>");  // 15
    pdf.add("<< /Title (First) /Next 17 0 R /Dest [3 0 R /Fit] >>");     // 16
    pdf.add("<< /Title (Second) /Prev 16 0 R /Dest [4 0 R /Fit] >>");    // 17
    const std::string outlines = "<< /Type /Outlines /First 16 0 R /Last 17 0 R /Count 2 >>";
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines /Outlines ";
    if (direct_outlines) {
        catalog += outlines + " >>";
    } else {
        catalog += std::to_string(pdf.add(outlines)) + " 0 R >>";
    }
    pdf.set(1, catalog);
    pdf.write(path, "/Root 1 0 R");
}

// Where each object of a file starts: its own offset, or that of the object stream holding it.
struct Location {
    qpdf_offset_t offset = 0;
    bool in_object_stream = false;
};
std::map<QPDFObjGen, Location> object_locations(QPDF& pdf) {
    std::map<QPDFObjGen, Location> at;
    std::map<QPDFObjGen, int> in_streams;
    for (const auto& [og, entry] : pdf.getXRefTable()) {
        if (entry.getType() == 1) {
            at[og] = {entry.getOffset(), false};
        } else if (entry.getType() == 2) {
            in_streams[og] = entry.getObjStreamNumber();
        }
    }
    for (const auto& [og, stream] : in_streams) {
        at[og] = {at.at(QPDFObjGen(stream, 0)).offset, true};
    }
    return at;
}

std::string stream_text(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

class PdfWriterLinearization : public testing::TestWithParam<LinearizedCase> {};

TEST_P(PdfWriterLinearization, FirstPageBeforeItsEndAndEverythingElseAfter) {
    const LinearizedCase& c = GetParam();
    TempFolder tmp;
    write_linearization_document(tmp.path() / "in.pdf", c.direct_outlines);
    platform::PdfDocument doc = platform::open_pdf(tmp.path() / "in.pdf");
    platform::write_pdf(doc, tmp.path() / "out.pdf",
                        {.object_streams = c.object_streams, .linearize = true});
    const std::string bytes = test_support::read_file(tmp.path() / "out.pdf");
    std::smatch first_page_end;
    const std::string head = bytes.substr(0, bytes.find("endobj"));
    ASSERT_TRUE(std::regex_search(head, first_page_end, std::regex("/Linearized 1 .*/E (\\d+)")))
        << head;
    const qpdf_offset_t end = std::stoll(first_page_end[1]);

    QPDF back;
    back.processFile((tmp.path() / "out.pdf").string().c_str());
    ASSERT_TRUE(back.isLinearized());
    EXPECT_TRUE(back.checkLinearization());
    EXPECT_FALSE(back.anyWarnings());

    const std::vector<QPDFObjectHandle> pages = back.getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    QPDFObjectHandle first_contents = pages[0].getKey("/Contents");
    ASSERT_EQ(first_contents.getArrayNItems(), 2);
    QPDFObjectHandle thumb = pages[0].getKey("/Thumb");
    QPDFObjectHandle outlines = back.getRoot().getKey("/Outlines");
    ASSERT_TRUE(outlines.isIndirect());
    QPDFObjectHandle first_item = outlines.getKey("/First");
    QPDFObjectHandle second_item = first_item.getKey("/Next");
    EXPECT_EQ(first_item.getKey("/Title").getUTF8Value(), "First");
    EXPECT_EQ(second_item.getKey("/Title").getUTF8Value(), "Second");
    EXPECT_EQ(second_item.getKey("/Dest").getArrayItem(0).getObjGen(), pages[1].getObjGen());
    EXPECT_EQ(stream_text(first_contents.getArrayItem(1)),
              "BT /F1 12 Tf 20 80 Td (first page) Tj ET");
    EXPECT_EQ(stream_text(pages[2].getKey("/Contents")), "BT /F2 12 Tf 20 100 Td (Three) Tj ET");
    EXPECT_EQ(thumb.getDict().getKey("/ColorSpace").getArrayItem(0).getName(), "/Indexed");
    QPDFObjectHandle annots = pages[1].getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 2);
    EXPECT_EQ(annots.getArrayItem(1).getKey("/Subtype").getName(), "/Circle");

    const std::map<QPDFObjGen, Location> at = object_locations(back);
    // Every object but the streams and the pages goes into an object stream when there are any.
    struct Placed {
        const char* what;
        QPDFObjectHandle object;
        bool on_first_page;
        bool compressible;
    };
    QPDFObjectHandle first_font = pages[0].getKey("/Resources").getKey("/Font").getKey("/F1");
    QPDFObjectHandle other_font = pages[2].getKey("/Resources").getKey("/Font").getKey("/F2");
    const Placed placed[] = {
        {"the first page", pages[0], true, false},
        {"the first page's first content stream", first_contents.getArrayItem(0), true, false},
        {"the first page's second content stream", first_contents.getArrayItem(1), true, false},
        {"the font of the first and second pages", first_font, true, true},
        // A direct /Outlines is made an object of its own while the file is laid out, once the
        // object streams are filled.
        {"the outline (opened with the file)", outlines, true, !c.direct_outlines},
        {"the outline's last item", second_item, true, true},
        {"the first page's thumbnail", thumb, false, false},
        {"the thumbnail's colour space", thumb.getDict().getKey("/ColorSpace"), false, true},
        {"the second page", pages[1], false, false},
        {"the second page's content", pages[1].getKey("/Contents"), false, false},
        {"the second page's annotation", annots.getArrayItem(0), false, true},
        {"the font of the second and third pages", other_font, false, true},
        {"the third page's content", pages[2].getKey("/Contents"), false, false},
    };
    for (const Placed& p : placed) {
        ASSERT_TRUE(p.object.isIndirect()) << p.what;
        ASSERT_EQ(at.count(p.object.getObjGen()), 1u) << p.what;
        const Location where = at.at(p.object.getObjGen());
        EXPECT_EQ(where.in_object_stream, c.object_streams && p.compressible) << p.what;
        // An object stream is filled in the order objects are reached from the catalog, not by
        // page, so one that holds an object of the first page may hold others too.
        if (p.on_first_page || !where.in_object_stream) {
            EXPECT_EQ(where.offset < end, p.on_first_page)
                << p.what << " at " << where.offset << ", the first page ends at " << end;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PdfWriterLinearization, testing::ValuesIn(LINEARIZED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A linearized file is written twice over, the first time only to learn where everything lies:
// each stream must count there what the second time writes, whether or not its data is what its
// /Length says, and encrypted or not. Before either, the layout takes in the objects a stream's
// /Filter and /DecodeParms refer to only if the stream is written with them, which for one whose
// filters fail on its data is known only once that data has been tried.
struct StreamCase {
    const char* name;
    std::string entries;   // the image's entries besides /Length; object 12 is a dictionary
    std::string data;      // as stored in the file
    int length_off = 0;    // what its /Length says beyond the data's size
    // The file is encrypted (AES-256, an owner password only); written as read, it stays so.
    bool encrypted = false;
};

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

const std::string PIXELS(16, '\x7f');
const StreamCase STREAM_CASES[] = {
    {"CopiedAsStored", "/Filter /FlateDecode", test_support::flate_bytes(PIXELS)},
    {"LongerThanItsLength", "/Filter /FlateDecode", test_support::flate_bytes(PIXELS), -5},
    {"ShorterThanItsLength", "/Filter /FlateDecode", test_support::flate_bytes(PIXELS), 7},
    {"FromAnEncryptedFile", "/Filter /FlateDecode", test_support::flate_bytes(PIXELS), 0, true},
    // Never decoded (a picture's own compression): copied as stored with its parameters.
    {"NeverDecoded", "/Filter /DCTDecode /DecodeParms 12 0 R", "not a picture"},
    // Decoded and compressed again, as its filters say it can be: the hexadecimal ends in a
    // character it cannot hold, so the stream is copied as stored after all.
    {"FailsToDecode", "/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null 12 0 R]",
     hex_of(test_support::flate_bytes(PIXELS)) + "zz>"},
};

// Three pages; the first shows the case's image and has two content streams, which become one
// form when the page is fitted to a new media box (joined when the file is written).
std::string stream_case_document(const StreamCase& c) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
    pdf.add(page + "/Contents [6 0 R 7 0 R] /Resources << /XObject << /Im1 11 0 R >> >> >>");
    pdf.add(page + "/Contents 8 0 R /Resources << /Font << /F1 10 0 R >> >> >>");
    pdf.add(page + "/Contents 9 0 R /Resources << /Font << /F1 10 0 R >> >> >>");
    pdf.add_stream("", "q 100 0 0 100 50 50 cm /Im1 Do Q");                  // 6
    pdf.add_stream("", "0 0 1 rg 10 10 20 20 re f");                        // 7
    pdf.add_stream("", "BT /F1 12 Tf 20 100 Td (Two) Tj ET");               // 8
    pdf.add_stream("", "BT /F1 12 Tf 20 100 Td (Three) Tj ET");             // 9
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");      // 10
    pdf.add("<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray"
            " /BitsPerComponent 8 " + c.entries + " /Length " +
            std::to_string(static_cast<int>(c.data.size()) + c.length_off) + " >>\nstream\n" +
            c.data + "\nendstream");                                        // 11
    pdf.add("<< /ColorTransform 0 /Predictor 1 >>");                        // 12
    return pdf.bytes("/Root 1 0 R");
}

// An object written out with everything it refers to, but streams, in place of the references.
std::string resolved_text(QPDFObjectHandle object) {
    if (object.isArray()) {
        std::string text = "[";
        for (const QPDFObjectHandle& item : object.getArrayAsVector()) {
            text += " " + resolved_text(item);
        }
        return text + " ]";
    }
    if (object.isDictionary()) {
        std::string text = "<<";
        for (const auto& [key, value] : object.getDictAsMap()) {
            text += " " + key + " " + resolved_text(value);
        }
        return text + " >>";
    }
    return object.unparseResolved();
}

// The image's dictionary and data as qpdf reads them from a file, decrypted but not decoded.
struct ImageRead {
    std::string filter;
    std::string decode_parms;
    std::string data;
};
ImageRead read_image(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    std::shared_ptr<Buffer> data = image.getRawStreamData();
    return {resolved_text(dict.getKey("/Filter")), resolved_text(dict.getKey("/DecodeParms")),
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
}

class PdfWriterLinearizedStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(PdfWriterLinearizedStreams, EachStreamWhereTheFirstPassCountedIt) {
    const StreamCase& c = GetParam();
    TempFolder tmp;
    const fs::path in = tmp.path() / "in.pdf";
    test_support::write_file(in, stream_case_document(c));
    if (c.encrypted) {
        {
            // Closed before the rename: Windows replaces no file that is still open.
            QPDF plain;
            plain.processFile(in.string().c_str());
            // The writer keeps the name's pointer for the file's /ID: the string outlives it.
            const std::string encrypted = (tmp.path() / "encrypted.pdf").string();
            QPDFWriter writer(plain, encrypted.c_str());
            writer.setR6EncryptionParameters("", "owner", true, true, true, true, true, true,
                                             qpdf_r3p_full, true);
            writer.write();
        }
        fs::rename(tmp.path() / "encrypted.pdf", in);
    }
    QPDF source;
    source.setSuppressWarnings(true);
    source.processFile(in.string().c_str());
    const ImageRead expected = read_image(
        source.getAllPages().at(0).getKey("/Resources").getKey("/XObject").getKey("/Im1"));
    // What qpdf reads (up to the end of the stream, when /Length is wrong) starts with the data.
    ASSERT_EQ(hex_of(expected.data.substr(0, c.data.size())), hex_of(c.data));

    // The document as read, and its pages copied into a new one as the bundle's are (a copy reads
    // its data from the source and takes the length it finds there); the first page fitted to A4.
    for (bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "pages copied" : "the document as read");
        platform::PdfDocument doc = platform::open_pdf(in);
        if (copied) {
            platform::PdfDocument copy = platform::new_pdf();
            platform::append_all_pages(copy, doc);
            doc = copy;
        }
        platform::redraw_page_as_form(doc, 0, {0, 0, 200, 200}, {2.9, 0, 0, 2.9, 7, 131},
                                      {0, 0, 595.28, 841.89});
        const fs::path out = tmp.path() / "out.pdf";
        platform::write_pdf(doc, out, {.object_streams = true, .linearize = true});

        QPDF back;
        back.processFile(out.string().c_str());
        ASSERT_TRUE(back.isLinearized());
        EXPECT_TRUE(back.checkLinearization());
        EXPECT_FALSE(back.anyWarnings());
        const std::vector<QPDFObjectHandle> pages = back.getAllPages();
        ASSERT_EQ(pages.size(), 3u);
        QPDFObjectHandle forms = pages[0].getKey("/Resources").getKey("/XObject");
        ASSERT_TRUE(forms.isDictionary());
        ASSERT_EQ(forms.getKeys().size(), 1u);
        QPDFObjectHandle form = forms.getKey(*forms.getKeys().begin());
        EXPECT_EQ(stream_text(form),
                  "q 100 0 0 100 50 50 cm /Im1 Do Q\n0 0 1 rg 10 10 20 20 re f\n");
        QPDFObjectHandle image =
            form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im1");
        ASSERT_TRUE(image.isStream());
        const ImageRead written = read_image(image);
        EXPECT_EQ(written.filter, expected.filter);
        EXPECT_EQ(written.decode_parms, expected.decode_parms);
        EXPECT_TRUE(written.data == expected.data) << hex_of(written.data);
        EXPECT_EQ(stream_text(pages[2].getKey("/Contents")),
                  "BT /F1 12 Tf 20 100 Td (Three) Tj ET");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PdfWriterLinearizedStreams, testing::ValuesIn(STREAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream stored without compression, compressed by the writer in each pass. The bundle's own
// writes compress such streams beforehand unless they are too large to hold (megabytes), so
// qpdf's writer is called here as the bundle's write calls it.
TEST(PdfWriterLinearizedStreamsCompressed, CompressedTheSameInEachPass) {
    const std::string pixels = "sixteen  pixels.";
    TempFolder tmp;
    const fs::path in = tmp.path() / "in.pdf";
    test_support::write_file(in, stream_case_document({"Uncompressed", "", pixels}));
    QPDF source;
    source.processFile(in.string().c_str());
    const fs::path out = tmp.path() / "out.pdf";
    // The writer keeps the name's pointer until it writes: the string must outlive it.
    const std::string out_name = out.string();
    QPDFWriter writer(source, out_name.c_str());
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setLinearization(true);
    writer.write();

    QPDF back;
    back.processFile(out.string().c_str());
    EXPECT_TRUE(back.checkLinearization());
    EXPECT_FALSE(back.anyWarnings());
    QPDFObjectHandle image =
        back.getAllPages().at(0).getKey("/Resources").getKey("/XObject").getKey("/Im1");
    ASSERT_TRUE(image.isStream());
    EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    EXPECT_EQ(stream_text(image), pixels);
}

}  // namespace

namespace {

// The streams made for a document, compressed on several threads: each holds its own data, at
// either level they are made for (text layers at zlib's default, pages of several content streams
// joined into a form at the fast level), and the file is the same whatever the number of threads.
TEST(PdfWriterThreads, StreamsMadeHereHoldTheirOwnDataOnAnyNumberOfThreads) {
    constexpr int PAGES = 60;
    TempFolder tmp;
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("");
    std::string kids;
    for (int p = 0; p < PAGES; ++p) {
        const int first = pdf.add_stream("", "0 0 " + std::to_string(p + 1) + " 10 re f");
        const int second = pdf.add_stream("", "1 0 0 rg");
        kids += std::to_string(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                                       "/Contents [" + std::to_string(first) + " 0 R " +
                                       std::to_string(second) + " 0 R] >>")) + " 0 R ";
    }
    pdf.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(PAGES) + " >>");
    pdf.write(tmp.path() / "in.pdf", "/Root 1 0 R");
    auto word = [](int p) { return "page" + std::to_string(p); };

    std::string one_thread;
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        platform::PdfDocument doc = platform::open_pdf(tmp.path() / "in.pdf");
        for (int p = 0; p < PAGES; ++p) {
            if (p % 2 == 0) platform::redraw_page_as_form(doc, p, {0, 0, 200, 200}, {}, {0, 0, 200, 200});
            platform::add_invisible_text(doc, p, {{word(p), {1, 0, 0, 1, 10, 10}}});
        }
        const fs::path out = tmp.path() / ("out" + std::to_string(threads) + ".pdf");
        platform::write_pdf(doc, out, {.threads = threads});

        QPDF back;
        back.processFile(out.string().c_str());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(back).getAllPages();
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(PAGES));
        for (int p = 0; p < PAGES; ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            std::string content;
            for (QPDFObjectHandle stream : pages[p].getPageContents()) {
                EXPECT_TRUE(stream.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
                std::shared_ptr<Buffer> data = stream.getStreamData();
                content += std::string(reinterpret_cast<const char*>(data->getBuffer()),
                                       data->getSize());
            }
            std::string hex_word;
            for (char c : word(p)) {
                static const char digits[] = "0123456789ABCDEF";
                hex_word += digits[static_cast<unsigned char>(c) >> 4];
                hex_word += digits[c & 15];
            }
            EXPECT_NE(content.find("<" + hex_word + "> Tj"), std::string::npos);
            if (p % 2 == 0) {
                QPDFObjectHandle forms = pages[p].getObjectHandle().getKey("/Resources").getKey(
                    "/XObject");
                ASSERT_TRUE(forms.isDictionary());
                std::string joined;
                for (auto& [name, form] : forms.ditems()) {
                    std::shared_ptr<Buffer> data = form.getStreamData();
                    joined += std::string(reinterpret_cast<const char*>(data->getBuffer()),
                                          data->getSize());
                }
                EXPECT_EQ(joined, "0 0 " + std::to_string(p + 1) + " 10 re f\n1 0 0 rg\n");
            } else {
                EXPECT_NE(content.find("0 0 " + std::to_string(p + 1) + " 10 re f"),
                          std::string::npos);
            }
        }
        const std::string bytes = without_id(test_support::read_file(out));
        if (threads == 1) {
            one_thread = bytes;
        } else {
            EXPECT_TRUE(bytes == one_thread);  // not EXPECT_EQ: a difference would print it all
        }
    }
}

}  // namespace
