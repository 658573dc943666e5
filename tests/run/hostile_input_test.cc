// Hostile and damaged inputs, made here byte by byte, run through the built tool. Each either gives
// a bundle that passes qpdf's check, or ends with "Could not read PDF: ", the path and a reason,
// status 1 and no bundle. None may crash, hang or run away with memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProcessResult;
using test_support::RawPdf;
using test_support::TempFolder;

// Generous for a run over two small files, even under the sanitizers; a decompression bomb held in
// memory whole goes far past it.
constexpr long MEMORY_BOUND_KIB = 1024 * 1024;
constexpr double TIME_BOUND_SECONDS = 120;

// A string literal's bytes, NULs included.
template <std::size_t N>
std::string literal_bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A one-page document whose page dictionary holds page_entries, drawing a blue square.
std::string one_page(const std::string& page_entries, const std::string& trailer_extra = "") {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents 4 0 R >>");
    pdf.add_stream("", "0 0 1 rg 10 10 50 50 re f");
    return pdf.bytes("/Root 1 0 R " + trailer_extra);
}

std::string a4_page(const std::string& extra) {
    return one_page("/MediaBox [0 0 595 842] " + extra);
}

// A one-page document with an information dictionary holding info_entries.
std::string with_info(const std::string& info_entries) {
    return test_support::simple_pdf_bytes({.info_entries = info_entries});
}

// A PDF text string in UTF-16BE with its byte-order mark, as a hex string.
std::string utf16_hex_string(const std::u16string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t c : text) {
        for (int shift : {12, 8, 4, 0}) out.push_back(digits[(c >> shift) & 0xF]);
    }
    return out + ">";
}

// A one-page document whose first page's /Metadata is a stream of the given entries and data.
std::string with_xmp(const std::string& stream_entries, const std::string& data) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Metadata 5 0 R >>");
    pdf.add_stream("", "0 0 1 rg 10 10 50 50 re f");
    pdf.add_stream("/Type /Metadata /Subtype /XML " + stream_entries, data);
    return pdf.bytes("/Root 1 0 R");
}

std::string xmp_packet(const std::string& title) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           title +
           "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// The ASCII text in UTF-16 with its byte-order mark, little- or big-endian.
std::string utf16(const std::string& ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(big_endian ? '\0' : c);
        out.push_back(big_endian ? c : '\0');
    }
    return out;
}

// Three pages of the plain test document, its bytes changed by f.
std::string three_pages_changed(const std::function<std::string(std::string)>& f) {
    return f(test_support::simple_pdf_bytes({.page_count = 3}));
}

std::string cut_before(const std::string& bytes, const std::string& marker) {
    std::size_t at = bytes.rfind(marker);
    return at == std::string::npos ? bytes : bytes.substr(0, at);
}

// Every cross-reference offset moved by delta bytes.
std::string shift_xref_offsets(std::string bytes, int delta) {
    std::size_t at = bytes.rfind("xref\n");
    std::size_t line = bytes.find("65535 f \n", at) + 9;
    while (bytes.compare(line + 11, 7, "00000 n") == 0) {
        long long offset = std::stoll(bytes.substr(line, 10)) + delta;
        char text[24];
        std::snprintf(text, sizeof text, "%010lld", offset);
        bytes.replace(line, 10, text);
        line += 20;
    }
    return bytes;
}

std::string page_tree(const std::string& pages_body, const std::string& extra_objects = "") {
    // Objects: 1 catalog, 2 root of the page tree, 3 a page, then extra_objects from 4 on.
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add(pages_body);
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    if (!extra_objects.empty()) pdf.add(extra_objects);
    return pdf.bytes("/Root 1 0 R");
}

std::string deep_outline(int depth) {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    pdf.add("<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>");
    for (int i = 0; i < depth; ++i) {
        int self = 5 + i;
        std::string body = "<< /Title (Level " + std::to_string(i) + ") /Parent " +
                           std::to_string(i == 0 ? 4 : self - 1) + " 0 R /Dest [3 0 R /Fit]";
        if (i + 1 < depth) {
            body += " /First " + std::to_string(self + 1) + " 0 R /Last " +
                    std::to_string(self + 1) + " 0 R /Count 1";
        }
        pdf.add(body + " >>");
    }
    return pdf.bytes("/Root 1 0 R");
}

std::string outline_loop() {
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    pdf.add("<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>");
    pdf.add("<< /Title (One) /Parent 4 0 R /Next 6 0 R /First 4 0 R /Dest [3 0 R /Fit] >>");
    pdf.add("<< /Title (Two) /Parent 4 0 R /Next 5 0 R /Prev 5 0 R /Dest [3 0 R /Fit] >>");
    return pdf.bytes("/Root 1 0 R");
}

std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

std::string words(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += "lorem ipsum dolor sit amet ";
    return out;
}

// A self-made two-page file with a title, encrypted by the qpdf command line; key_options are
// qpdf's (key length and its options).
std::string encrypted(const std::string& user, const std::string& owner,
                      const std::string& key_options) {
    TempFolder tmp;
    test_support::write_simple_pdf(tmp.path() / "plain.pdf",
                                   {.page_count = 2, .info_entries = "/Title (Sealed report)"});
    std::string weak = key_options.starts_with("256") ? "" : " --allow-weak-crypto";
    auto r = test_support::run_shell("qpdf" + weak + " --encrypt '" + user + "' '" + owner + "' " +
                                     key_options + " -- " + quoted(tmp.path() / "plain.pdf") + " " +
                                     quoted(tmp.path() / "enc.pdf") + " 2>&1");
    if (r.exit_status != 0) throw std::runtime_error("qpdf --encrypt: " + r.out);
    return test_support::read_file(tmp.path() / "enc.pdf");
}

enum class Outcome { bundle, unreadable };

struct HostileCase {
    std::string name;
    std::function<std::string()> bytes;
    Outcome outcome;
    // bundle: pages of the file that the bundle holds (after the A4 stage); unreadable: unused.
    int pages_in_bundle = 1;
    // bundle: a text its cover sheet shows; unreadable: a text the reason holds.
    std::string shows;
    // bundle: a text its cover sheet must not show.
    std::string hides;
    // bundle: the status of qpdf --check, on the bundle and on the file itself.
    int check_status = 0;
    // bundle: a text the bundle's last page shows (the hostile file's own last page).
    std::string last_page_shows;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::vector<HostileCase> hostile_cases() {
    using O = Outcome;
    const std::string png = literal_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x02");
    const std::string jpeg = literal_bytes("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0");
    return {
        // Not PDFs at all.
        {"ZeroBytes", [] { return std::string(); }, O::unreadable},
        {"PlainText", [] { return std::string("Dear Sir,\nPlease find attached.\n"); },
         O::unreadable},
        {"PngImage", [=] { return png + std::string(200, '\0'); }, O::unreadable},
        {"JpegImage", [=] { return jpeg + std::string(200, '\x55'); }, O::unreadable},
        {"HeaderOnly", [] { return std::string("%PDF-1.7\n"); }, O::unreadable},
        {"HtmlPage", [] { return std::string("<!DOCTYPE html><html><body>x</body></html>"); },
         O::unreadable},

        // Truncated files: qpdf rebuilds what it finds of the objects.
        {"TruncatedAtHalf",
         [] {
             return three_pages_changed([](std::string b) { return b.substr(0, b.size() / 2); });
         },
         O::bundle, 1},
        {"TruncatedBeforeTrailer",
         [] { return three_pages_changed([](std::string b) { return cut_before(b, "trailer"); }); },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"TruncatedBeforeStartxref",
         [] {
             return three_pages_changed([](std::string b) { return cut_before(b, "startxref"); });
         },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"TruncatedEndMarker",
         [] { return three_pages_changed([](std::string b) { return cut_before(b, "%%EOF"); }); },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"TruncatedInsideStream", [] { return one_page("/MediaBox [0 0 595 842]").substr(0, 260); },
         O::bundle, 1},

        // Broken cross-reference tables that qpdf recovers from.
        {"XrefOffsetsWrong",
         [] { return three_pages_changed([](std::string b) { return shift_xref_offsets(b, 7); }); },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"StartxrefWrong",
         [] {
             return three_pages_changed([](std::string b) {
                 std::size_t at = b.rfind("startxref\n") + 10;
                 return b.substr(0, at) + "17\n%%EOF\n";
             });
         },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"XrefTableMissing",
         [] {
             return three_pages_changed([](std::string b) {
                 std::size_t xref = b.rfind("xref\n0 ");
                 std::size_t trailer = b.rfind("trailer");
                 return b.substr(0, xref) + b.substr(trailer);
             });
         },
         O::bundle, 3, "", "", 0, "Page 3"},
        {"StreamLengthWrong",
         [] {
             std::string b = one_page("/MediaBox [0 0 595 842]");
             std::size_t at = b.find("/Length ");
             std::size_t end = b.find(' ', at + 8);
             return b.replace(at + 8, end - at - 8, "99999");
         },
         O::bundle, 1},
        {"XrefStreamHugeSize",
         [] {
             // An xref stream claiming two billion objects.
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
             pdf.add_stream("/Type /XRef /Size 2000000000 /W [1 4 2] /Root 1 0 R",
                            std::string(7, '\0'));
             std::string b = pdf.bytes("/Root 1 0 R");
             std::size_t xref_obj = b.find("4 0 obj");
             std::size_t at = b.rfind("startxref\n") + 10;
             return b.substr(0, at) + std::to_string(xref_obj) + "\n%%EOF\n";
         },
         O::bundle, 1},

        // Page trees that loop or hold odd things.
        // Readers leave out a kid that is one of its own ancestors.
        {"PageTreeLoopsToItself",
         [] { return page_tree("<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"); }, O::bundle,
         1},
        {"PageTreeLoopsThroughChild",
         [] {
             return page_tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                              "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>");
         },
         O::bundle, 1},
        {"PageListedTwice",
         [] { return page_tree("<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"); }, O::bundle, 2},
        {"KidsThatAreNotPages",
         [] { return page_tree("<< /Type /Pages /Kids [3 0 R 42 null (x) 9 0 R] /Count 4 >>"); },
         O::bundle, 1},
        {"CountFarTooLarge",
         [] { return page_tree("<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>"); }, O::bundle,
         1},
        {"NoPages", [] { return page_tree("<< /Type /Pages /Kids [] /Count 0 >>"); }, O::bundle, 0},
        {"NoPageTree",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog >>");
             return pdf.bytes("/Root 1 0 R");
         },
         O::unreadable, 0, "page tree"},
        {"CatalogNotADictionary",
         [] {
             RawPdf pdf;
             pdf.add("42");
             return pdf.bytes("/Root 1 0 R");
         },
         O::unreadable},

        // Passwords.
        {"UserPassword", [] { return encrypted("user-secret", "owner-secret", "256"); },
         O::unreadable, 0, "password"},
        // Only an owner password: readable by anyone, so every page is kept and the strings and
        // streams come out decrypted.
        {"OwnerPasswordOnlyAes256", [] { return encrypted("", "owner-secret", "256"); }, O::bundle,
         2, "Sealed report", "", 0, "Page 2"},
        {"OwnerPasswordOnlyAes128", [] { return encrypted("", "owner-secret", "128 --use-aes=y"); },
         O::bundle, 2, "Sealed report", "", 0, "Page 2"},
        {"OwnerPasswordOnlyRc4", [] { return encrypted("", "owner-secret", "40"); }, O::bundle, 2,
         "Sealed report", "", 0, "Page 2"},
        {"OwnerPasswordOnlyAllForbidden",
         [] {
             return encrypted("", "owner-secret",
                              "256 --print=none --modify=none --extract=n --annotate=n");
         },
         O::bundle, 2, "Sealed report", "", 0, "Page 2"},

        // Media boxes: a page without area is shown at the readers' default size, a reversed one
        // is turned round.
        {"ZeroMediaBox", [] { return one_page("/MediaBox [0 0 0 0]"); }, O::bundle, 1},
        {"ZeroWidthMediaBox", [] { return one_page("/MediaBox [100 0 100 842]"); }, O::bundle, 1},
        {"NegativeMediaBox", [] { return one_page("/MediaBox [0 0 -595 -842]"); }, O::bundle, 1},
        {"ReversedMediaBox", [] { return one_page("/MediaBox [595 842 0 0]"); }, O::bundle, 1},
        // The stamp for a page beyond the drawing library's 32,767 points is drawn on a sheet of
        // its own.
        {"MediaBoxPastTheDrawingLimit", [] { return one_page("/MediaBox [0 0 40000 40000]"); },
         O::bundle, 1},
        {"MediaBoxOfABillionPoints",
         [] { return one_page("/MediaBox [0 0 1000000000 1000000000]"); }, O::bundle, 1},
        {"MediaBoxOfFarTooManyPoints",
         [] { return one_page("/MediaBox [-1000000000 0 100000000000000000000.5 1]"); }, O::bundle, 1},
        {"TinyMediaBox", [] { return one_page("/MediaBox [0 0 0.001 0.001]"); }, O::bundle, 1},
        {"OverflowingMediaBox", [] { return one_page("/MediaBox [0 0 1e400 1e400]"); }, O::bundle,
         1},
        {"MediaBoxOfNames", [] { return one_page("/MediaBox [/a /b /c /d]"); }, O::bundle, 1},
        {"RotationOdd", [] { return a4_page("/Rotate 45"); }, O::bundle, 1},
        {"RotationHuge", [] { return a4_page("/Rotate 9223372036854775807"); }, O::bundle, 1},

        // Outlines and nesting.
        {"DeeplyNestedOutline", [] { return deep_outline(20000); }, O::bundle, 1},
        {"OutlineThatLoops", [] { return outline_loop(); }, O::bundle, 1},
        // qpdf gives up on the page object; the page cannot be shown, so the file is refused
        // rather than bundled without it.
        {"DeeplyNestedArrays", [] { return a4_page("/Junk " + nested("[", "]", 100000)); },
         O::unreadable, 0, "page 1 is damaged"},
        {"DeeplyNestedDictionaries",
         [] { return a4_page("/Junk " + nested("<< /A ", ">>", 100000)); }, O::unreadable, 0,
         "page 1 is damaged"},
        {"NestingWithinLimits", [] { return a4_page("/Junk " + nested("[", "]", 400)); }, O::bundle,
         1},
        {"ReferenceLoop",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox 4 0 R /Contents 5 0 R >>");
             pdf.add("5 0 R");
             pdf.add("4 0 R");
             return pdf.bytes("/Root 1 0 R");
         },
         O::bundle, 1},
        {"FormThatDrawsItself",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add(
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                 "/Resources << /XObject << /X 5 0 R >> >> >>");
             pdf.add_stream("", "/X Do");
             pdf.add_stream(
                 "/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                 "/Resources << /XObject << /X 5 0 R >> >>",
                 "/X Do");
             return pdf.bytes("/Root 1 0 R");
         },
         O::bundle, 1},
        {"ContentsMissing", [] { return one_page("/MediaBox [0 0 595 842] /Contents 99 0 R"); },
         O::bundle, 1},

        // Metadata values: huge, odd, not text.
        {"HugeTitle", [] { return with_info("/Title (" + words(2 << 20) + ")"); }, O::bundle, 1,
         "lorem ipsum dolor"},
        {"HugeTitleOneWord", [] { return with_info("/Title (" + std::string(1 << 20, 'W') + ")"); },
         O::bundle, 1, "WWWWWWWW"},
        {"TitleOfManyTags",
         [] {
             std::string t;
             for (int i = 0; i < 200000; ++i) t += "<b>";
             return with_info("/Title (" + t + "Visible)");
         },
         O::bundle, 1, "Visible"},
        {"TitleOfOpenBrackets",
         [] { return with_info("/Title (Start " + std::string(1 << 20, '<') + " End)"); },
         O::bundle, 1, "<<<<<<<<<<"},
        {"ManyInfoEntries",
         [] {
             std::string entries;
             for (int i = 0; i < 100000; ++i) entries += "/K" + std::to_string(i) + " (v) ";
             return with_info(entries + "/Title (Still found)");
         },
         O::bundle, 1, "Still found"},
        {"TitleNotText", [] { return with_info("/Title 42 /Author (After title)"); }, O::bundle, 1,
         "", "After title"},
        {"InfoNotDictionary", [] { return one_page("/MediaBox [0 0 595 842]", "/Info 4 0 R"); },
         O::bundle, 1},
        {"InfoRefersToItself",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
             pdf.add("<< /Title 5 0 R /Author 4 0 R >>");
             pdf.add("5 0 R");
             return pdf.bytes("/Root 1 0 R /Info 4 0 R");
         },
         O::bundle, 1},
        {"TitleOfEveryWhiteSpace",
         [] {
             return with_info(
                 "/Title " + utf16_hex_string(u"\t\n\v\f\r \u0085\u00A0\u1680Annual\u2000\u2001"
                                              u"\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
                                              u"\u200A\u2028\u2029\u202F\u205F\u3000report\u3000"));
         },
         O::bundle, 1, "Annual report"},
        {"TitleFontsCannotShow",
         [] {
             return with_info("/Title " + utf16_hex_string(u"R\u00E9sum\u00E9 \u5C65\u6B74 "
                                                           u"\U0001F600 \u03A9mega"));
         },
         O::bundle, 1, "R\u00E9sum\u00E9 \u5C65\u6B74 \U0001F600 \u03A9mega"},
        {"TitleWithControlCharacters",
         [] { return with_info("/Title (a\\000b\\001c\\010d\\177e\\033f)"); }, O::bundle, 1},
        {"TitleOfBrokenUtf16", [] { return with_info("/Title <FEFFD800DC00D8000041DFFF0042>"); },
         O::bundle, 1},
        {"DatesThatAreNotDates",
         [] {
             return with_info(
                 "/CreationDate (D:99999999) /ModDate (D:2023) /Title (Dates checked)");
         },
         O::bundle, 1, "Dates checked"},

        // XMP packets.
        // A packet in UTF-16 yields nothing, in either byte order; the cover sheet is still made.
        {"XmpInUtf16LittleEndian",
         [] { return with_xmp("", utf16(xmp_packet("Wide Title"), false)); }, O::bundle, 1, "",
         "Wide Title"},
        {"XmpInUtf16BigEndian", [] { return with_xmp("", utf16(xmp_packet("Wide Title"), true)); },
         O::bundle, 1, "", "Wide Title"},
        {"XmpWithInvalidUtf8",
         [] { return with_xmp("", xmp_packet("Ann\xFF\xFEual re\xC0port\xED\xA0\x80")); },
         O::bundle, 1, "Annual report"},
        {"XmpHuge",
         [] { return with_xmp("", std::string(8 << 20, ' ') + xmp_packet("Found at the end")); },
         O::bundle, 1, "Found at the end"},
        {"XmpOfUnclosedTags",
         [] {
             std::string data;
             for (int i = 0; i < 300000; ++i) data += "<dc:title>";
             return with_xmp("", data);
         },
         O::bundle, 1},
        // The file's own damage is carried over unchanged, and qpdf reports it in the bundle as in
        // the file.
        {"XmpBadFilter", [] { return with_xmp("/Filter /FlateDecode", "not zlib at all"); },
         O::bundle, 1, "", "", 3},
        {"XmpDecompressionBomb",
         [] {
             return with_xmp("/Filter /FlateDecode",
                             test_support::flate_bytes_of_repeated(' ', std::size_t(512) << 20));
         },
         O::bundle, 1},
        {"XmpNotAStream", [] { return a4_page("/Metadata 42"); }, O::bundle, 1},

        // Content streams.
        {"ContentBadFilter",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
             pdf.add_stream("/Filter /FlateDecode", "definitely not zlib");
             return pdf.bytes("/Root 1 0 R");
         },
         // Carried over as stored, as the form the page draws: qpdf's check reads page contents,
         // not forms, so it finds nothing to report in the bundle.
         O::bundle, 1},
        {"ContentDecompressionBomb",
         [] {
             RawPdf pdf;
             pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
             pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
             pdf.add_stream("/Filter /FlateDecode",
                            test_support::flate_bytes_of_repeated(' ', std::size_t(512) << 20));
             return pdf.bytes("/Root 1 0 R");
         },
         O::bundle, 1},
    };
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, GivesACheckedBundleOrTheUnreadableMessage) {
    const HostileCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a good.pdf", {});
    const fs::path hostile = folder / "b hostile.pdf";
    const std::string bytes = c.bytes();
    test_support::write_file(hostile, bytes);

    ProcessResult r =
        test_support::run_process(test_support::tool_executable(), {"case"}, tmp.path(),
                                  {"XDG_OPEN_FAIL=1"}, {.timeout_seconds = TIME_BOUND_SECONDS});
    ASSERT_FALSE(r.timed_out) << "the run hung";
    EXPECT_LT(r.peak_memory_kib, MEMORY_BOUND_KIB);
    const fs::path bundle = folder / "Bundle" / "case.pdf";

    if (c.outcome == Outcome::unreadable) {
        ASSERT_EQ(r.exit_status, 1) << r.err;
        const std::string prefix = "Could not read PDF: " + hostile.string() + "\n";
        ASSERT_EQ(r.err.substr(0, std::min(r.err.size(), prefix.size())), prefix) << r.err;
        const std::string reason = r.err.substr(prefix.size());
        EXPECT_GT(reason.size(), 1u) << "no reason given";
        // One line: nothing but the tool's own message on the console.
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << reason;
        EXPECT_NE(reason.find(c.shows), std::string::npos) << reason;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fs::is_directory(folder / "Bundle"));
        EXPECT_TRUE(fs::is_empty(folder / "Bundle")) << "a partial bundle was left";
    } else {
        ASSERT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "Wrote: " + bundle.string() + "\n");
        EXPECT_EQ(r.err, "") << "a library's lines on the console";
        auto check = test_support::run_shell("qpdf --check " + quoted(bundle) + " 2>&1");
        EXPECT_EQ(check.exit_status, c.check_status) << check.out;
        if (c.check_status != 0) {
            auto own = test_support::run_shell("qpdf --check " + quoted(hostile) + " 2>&1");
            EXPECT_EQ(own.exit_status, c.check_status) << own.out;
        }
        // Index, cover and page of the good file, the hostile file's cover and its pages.
        auto info = test_support::run_shell("qpdf --show-npages " + quoted(bundle));
        EXPECT_EQ(info.out, std::to_string(1 + 2 + 1 + c.pages_in_bundle) + "\n");
        auto cover = test_support::run_shell("pdftotext -f 4 -l 4 " + quoted(bundle) + " -");
        EXPECT_NE(cover.out.find("Annexure B"), std::string::npos) << cover.out;
        EXPECT_NE(cover.out.find(c.shows), std::string::npos) << cover.out.substr(0, 2000);
        if (!c.hides.empty()) {
            EXPECT_EQ(cover.out.find(c.hides), std::string::npos) << cover.out.substr(0, 2000);
        }
        if (!c.last_page_shows.empty()) {
            const std::string last_page = std::to_string(1 + 2 + 1 + c.pages_in_bundle);
            auto last = test_support::run_shell("pdftotext -f " + last_page + " -l " + last_page +
                                                " " + quoted(bundle) + " -");
            EXPECT_NE(last.out.find(c.last_page_shows), std::string::npos) << last.out;
        }
    }
    EXPECT_EQ(test_support::read_file(hostile), bytes) << "the input was changed";
}

INSTANTIATE_TEST_SUITE_P(Made, HostileInput, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
