/*
 * Checks how a PDF's information dictionary, its XMP packet and the file's own facts become the
 * text shown for a document. The single steps come first: PDF dates, tag removal, sizes, local
 * times, millimetres and XMP elements. After them, whole PDFs are built in memory, written to a
 * temporary folder and read back through get_pdf_meta. Tag removal and the XMP search are also
 * compared with a plain regular expression on the same rows, so a faster scan can't change the
 * results. TimeZone changes the environment of the whole process, so it has to outlive the calls
 * that format a time.
 */
#include "plan/metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/text.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::SimplePdf;
using test_support::TempFolder;

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
  public:
    // The old value is saved first, because setenv overwrites it, and tzset then makes the C
    // library read the new one.
    explicit TimeZone(const char* tz) {
        // Copied into a string, since a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Has no value when TZ was not set. That differs from an empty string, so the destructor then
    // removes the variable instead of setting it.
    std::optional<std::string> old_;
};

// ---- PDF dates ----

struct DateCase {
    std::string name;
    std::string text;
    std::string date;
};

class PdfDate : public testing::TestWithParam<DateCase> {};

// Eight digits straight after "D:" are read, and the time and offset behind them don't move the
// day. The month must be 1 to 12, as it picks a name, but the day is taken as it stands:
// "D:20230199" gives 99 January. The day drops its leading zero while the year keeps its four
// digits. Decimal digits of other scripts count as well.
const std::vector<DateCase> PDF_DATE_CASES = {
    {"Empty", "", ""},
    {"WithTimeAndZone", "D:20230105120000Z", "5 January 2023"},
    {"WithOffset", "D:20231231235959+13'00'", "31 December 2023"},
    {"DayNotCheckedAgainstMonth", "D:20230230", "30 February 2023"},
    {"DayZero", "D:20230100", "0 January 2023"},
    {"DayNinetyNine", "D:20230199", "99 January 2023"},
    {"YearKeepsLeadingZeros", "D:09990105", "5 January 0999"},
    {"YearZero", "D:00000105", "5 January 0000"},
    {"MonthThirteen", "D:20231305", ""},
    {"MonthZero", "D:20230005", ""},
    {"NoPrefix", "20230105", ""},
    {"LowerCasePrefix", "d:20230105", ""},
    {"LeadingBlank", " D:20230105", ""},
    {"TooShort", "D:2023010", ""},
    {"Hyphenated", "D:2023-01-05", ""},
    {"ArabicIndicDigits", "D:\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA3\xD9\xA0\xD9\xA1\xD9\xA0\xD9\xA5",
     "5 January 2023"},
};

TEST_P(PdfDate, FormatPdfDate) {
    EXPECT_EQ(plan::_format_pdf_date(GetParam().text), GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(Metadata, PdfDate, testing::ValuesIn(PDF_DATE_CASES),
                         [](const auto& info) { return info.param.name; });

// ---- clean_meta_text ----

struct CleanCase {
    std::string name;
    std::optional<std::string> value;
    std::string cleaned;
};

class CleanMetaText : public testing::TestWithParam<CleanCase> {};

// A tag is "<", at least one character other than ">", then ">". In "a<b<c>d" it runs from the
// first "<" to the ">", which leaves "ad". Nothing is put in a tag's place, so "A" and "B" join
// unless white space stood between their elements. White space is collapsed after the removal,
// which closes the double blank that "<signed>" leaves behind.
const std::vector<CleanCase> CLEAN_CASES = {
    {"Absent", std::nullopt, ""},
    {"Empty", "", ""},
    {"WordInAngleBrackets", "Minutes <signed> March", "Minutes March"},
    {"OpeningWithoutClosingKept", "a < b", "a < b"},
    {"ClosingAloneKept", "x > y", "x > y"},
    {"EmptyBracketsKept", "a <> b", "a <> b"},
    {"NestedOpeningTakenWithTag", "a<b<c>d", "ad"},
    {"LineBreakInsideTag", "<a\nb>c", "c"},
    {"TagAfterLoneOpening", "a <b> c < d", "a c < d"},
    {"MarkupAroundText",
     "<rdf:Alt>\n  <rdf:li xml:lang=\"x-default\">Annual report</rdf:li>\n</rdf:Alt>",
     "Annual report"},
    {"ElementsWithoutWhiteSpaceJoin", "<rdf:li>A</rdf:li><rdf:li>B</rdf:li>", "AB"},
    {"ElementsWithWhiteSpaceSpaced", "<rdf:li>A</rdf:li>\n<rdf:li>B</rdf:li>", "A B"},
    {"WhiteSpaceTrimmedAndCollapsed", " \t x \r\n\n y  ", "x y"},
    {"UnicodeWhiteSpace", "\xC2\xA0x\xC2\x85\xE2\x80\xA8y\xE3\x80\x80", "x y"},
    {"InvalidUtf8Dropped",
     "Caf\xC3\xA9 \xFF"
     "bar",
     "Caf\xC3\xA9 bar"},
    {"OnlyTags", "<a><b>", ""},
};

TEST_P(CleanMetaText, TagsRemovedWhiteSpaceCollapsed) {
    EXPECT_EQ(plan::clean_meta_text(GetParam().value), GetParam().cleaned);
}

// The linear scan must give what the plain pattern gives.
TEST_P(CleanMetaText, SameAsPlainPattern) {
    // An absent value is compared as empty text, since the pattern needs a string.
    std::string text = GetParam().value.value_or("");
    std::string expected =
        platform::collapse_white_space(platform::Regex("<[^>]+>").replace_all(text, ""));
    EXPECT_EQ(plan::clean_meta_text(GetParam().value), expected);
}

INSTANTIATE_TEST_SUITE_P(Metadata, CleanMetaText, testing::ValuesIn(CLEAN_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(CleanMetaTextHostile, ManyOpeningsWithoutClosingFinish) {
    // With no ">" to find, a pattern tried at each opening would read on to the end every time:
    // 400000 openings make about 80 billion steps. A single pass finishes quickly.
    std::string text(400000, '<');
    EXPECT_EQ(plan::clean_meta_text(text + "x"), text + "x");
    // The first opening reaches over the others to the ">", so one tag covers the whole run and
    // "y" is left.
    EXPECT_EQ(plan::clean_meta_text(text + "x>y"), "y");
    // The run before "x>" goes as one tag, but the run after it has no closing and must be kept in
    // full.
    EXPECT_EQ(plan::clean_meta_text("a" + text + "x>" + text), "a" + text);
}

// ---- sizes and times ----

struct BytesCase {
    std::uint64_t num;
    std::string text;
};

class FormatBytes : public testing::TestWithParam<BytesCase> {};

// Units step by 1024 and stop at MB. The unit is chosen before rounding, so 1048575, one byte
// short of the next unit, is 1023.999 KB and prints as 1024.0 KB. The largest 64-bit value is just
// under 2^64, and 2^64 / 2^20 is 17592186044416.
const std::vector<BytesCase> BYTES_CASES = {
    {0, "0 bytes"},
    {1, "1 bytes"},
    {1023, "1023 bytes"},
    {1024, "1.0 KB"},
    {1536, "1.5 KB"},
    {10239, "10.0 KB"},
    {1048575, "1024.0 KB"},
    {1048576, "1.00 MB"},
    {1572864, "1.50 MB"},
    {5368709120ULL, "5120.00 MB"},
    {std::numeric_limits<std::uint64_t>::max(), "17592186044416.00 MB"},
};

TEST_P(FormatBytes, Units) { EXPECT_EQ(plan::format_bytes(GetParam().num), GetParam().text); }

// The number alone tells the names apart, so no two rows may share one.
INSTANTIATE_TEST_SUITE_P(Metadata, FormatBytes, testing::ValuesIn(BYTES_CASES),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.num); });

// Zones are written in POSIX form, which carries the offset itself and needs no zone database:
// EST5 is five hours behind UTC, so 15:07 UTC reads 10:07 AM.
struct TimeCase {
    std::string name;
    const char* tz;
    // Seconds since the epoch. Seconds and fraction are dropped rather than rounded, so 59.9
    // seconds past midnight still reads 12:00 AM. NaN, infinity and 1e300 fit no calendar and give
    // empty text.
    double ts;
    std::string text;
};

class FormatDt : public testing::TestWithParam<TimeCase> {};

// 1672876800 is 2023-01-05 00:00:00 UTC.
const std::vector<TimeCase> TIME_CASES = {
    {"HalfPastMidnight", "UTC0", 1672876800 + 30 * 60, "05 January 2023 12:30 AM"},
    {"Noon", "UTC0", 1672876800 + 12 * 3600, "05 January 2023 12:00 PM"},
    {"Afternoon", "UTC0", 1672876800 + 15 * 3600 + 7 * 60, "05 January 2023 03:07 PM"},
    {"MorningBeforeNoon", "UTC0", 1672876800 + 11 * 3600 + 59 * 60 + 59.999,
     "05 January 2023 11:59 AM"},
    {"LastMinuteOfDay", "UTC0", 1672876800 + 23 * 3600 + 59 * 60, "05 January 2023 11:59 PM"},
    {"FractionNotRounded", "UTC0", 1672876800 + 59.9, "05 January 2023 12:00 AM"},
    {"LocalTimeZone", "EST5", 1672876800 + 15 * 3600 + 7 * 60, "05 January 2023 10:07 AM"},
    {"LocalDayBefore", "EST5", 1672876800 + 60, "04 January 2023 07:01 PM"},
    {"BeforeTheEpoch", "UTC0", -86400 + 0.5, "31 December 1969 12:00 AM"},
    {"September", "UTC0", 1694000000, "06 September 2023 11:33 AM"},
    {"NotANumber", "UTC0", std::nan(""), ""},
    {"Infinite", "UTC0", std::numeric_limits<double>::infinity(), ""},
    {"FarBeyondAnyCalendar", "UTC0", 1e300, ""},
};

TEST_P(FormatDt, LocalTimeInEnglish) {
    // format_dt works in the local zone, so this object must exist before the call and until it
    // returns.
    TimeZone zone(GetParam().tz);
    EXPECT_EQ(plan::format_dt(GetParam().ts), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Metadata, FormatDt, testing::ValuesIn(TIME_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(PointsToMm, MultipliedThenDivided) {
    EXPECT_DOUBLE_EQ(plan::points_to_mm(72), 25.4);
    EXPECT_DOUBLE_EQ(plan::points_to_mm(612), 612 * 25.4 / 72.0);
    // An A4 page is 210 mm wide. The point value is itself rounded, hence the tolerance.
    EXPECT_NEAR(plan::points_to_mm(595.2755905511812), 210.0, 1e-9);
    EXPECT_EQ(plan::points_to_mm(0), 0);
}

// ---- XMP elements ----

struct XmpCase {
    std::string name;
    std::string packet;
    std::string tag;
    std::string text;
};

class ExtractXmp : public testing::TestWithParam<XmpCase> {};

// Has to stand before the tables built from it: these constants are initialised in the order they
// are defined, so XMP_CASES and FULL_XMP would otherwise read a string that isn't built yet. The
// text stops inside rdf:Description, so that a body can follow.
const std::string RDF_OPEN =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n<rdf:Description "
    "rdf:about=\"\">\n";
const std::string RDF_CLOSE = "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// The search finds "<" and the tag name in either case, skips to the next ">", and takes the text
// up to the nearest closing tag. What follows the name isn't checked, so "<dc:titleX>" counts as
// an opening for dc:title. Inner markup is kept and white space collapsed. The UTF-16 row passes
// its length of 16, because a string built from the literal alone would end at the first zero
// byte.
const std::vector<XmpCase> XMP_CASES = {
    {"SimpleElement", "<xmp:CreateDate>2023-01-05T10:00:00Z</xmp:CreateDate>", "xmp:CreateDate",
     "2023-01-05T10:00:00Z"},
    {"AltInsidePacket",
     RDF_OPEN +
         "<dc:title>\n <rdf:Alt>\n  <rdf:li xml:lang=\"x-default\">  Annual report  </rdf:li>\n"
         " </rdf:Alt>\n</dc:title>\n" +
         RDF_CLOSE,
     "dc:title", "<rdf:Alt> <rdf:li xml:lang=\"x-default\"> Annual report </rdf:li> </rdf:Alt>"},
    {"OtherCase", "<DC:TITLE>Big</DC:TITLE>", "dc:title", "Big"},
    {"MixedCaseClosing", "<dc:Title>x</DC:title>", "dc:title", "x"},
    {"AttributesOnOpening", "<dc:title a=\"1\"\n b='2'>t</dc:title>", "dc:title", "t"},
    {"AttributeFormNotFound",
     RDF_OPEN.substr(0, RDF_OPEN.size() - 3) + " xmp:CreateDate=\"2023-01-05\"/>\n" + RDF_CLOSE,
     "xmp:CreateDate", ""},
    {"LongerNameSharesPrefix", "<dc:titleX>no</dc:titleX><dc:title>yes</dc:title>", "dc:title",
     "no</dc:titleX><dc:title>yes"},
    {"FirstOpeningDecides", "<dc:title>one</dc:title><dc:title>two</dc:title>", "dc:title", "one"},
    {"ShortestContent", "<a>1</a>2</a>", "a", "1"},
    {"LineBreaksInContent", "<a>\n1\r\n\t2\n</a>", "a", "1 2"},
    {"EmptyContent", "<a></a>", "a", ""},
    {"SelfClosingTakesUpToNextClosing", "<a/>x<a>y</a>", "a", "x<a>y"},
    {"NoClosing", "<a>never closed", "a", ""},
    {"NoGreaterThan", "<a never", "a", ""},
    {"ClosingBeforeOpeningIgnored", "</a><a>z</a>", "a", "z"},
    {"TagCharactersTakenLiterally", "<aXb>1</aXb><a.b>2</a.b>", "a.b", "2"},
    {"InvalidUtf8Dropped", "<a>x\xFFy</a>", "a", "xy"},
    {"Utf16PacketYieldsNothing", std::string("<\0a\0>\0x\0<\0/\0a\0>\0", 16), "a", ""},
    {"NonAsciiContent",
     "<a>\xC3\xA9t\xC3\xA9\xC2\xA0"
     "2023</a>",
     "a", "\xC3\xA9t\xC3\xA9 2023"},
};

TEST_P(ExtractXmp, ElementText) {
    EXPECT_EQ(plan::_extract_xmp_text(GetParam().packet, GetParam().tag), GetParam().text);
}

// The three-step search must find what the whole pattern finds.
TEST_P(ExtractXmp, SameAsWholePattern) {
    // Escaped, so that the dot in "a.b" stands for itself and "<aXb>" is not taken as an opening.
    std::string name = platform::Regex::literal(GetParam().tag);
    // The lazy group stops at the first closing tag, and dot_matches_all lets the content run over
    // line breaks.
    platform::Regex whole("<" + name + "[^>]*>(.*?)</" + name + ">",
                          {.case_insensitive = true, .dot_matches_all = true});
    auto match = whole.search(GetParam().packet);
    std::string expected = match ? platform::collapse_white_space(*match->groups[1]) : "";
    EXPECT_EQ(plan::_extract_xmp_text(GetParam().packet, GetParam().tag), expected);
}

INSTANTIATE_TEST_SUITE_P(Metadata, ExtractXmp, testing::ValuesIn(XMP_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(ExtractXmpHostile, ManyOpeningsWithoutClosingFinish) {
    // None of these openings has a closing tag, so a search begun again at each of them would read
    // to the end of the text 100000 times.
    std::string openings;
    for (int i = 0; i < 100000; ++i) openings += "<dc:title>";
    EXPECT_EQ(plan::_extract_xmp_text(openings, "dc:title"), "");
    std::string unfinished;
    for (int i = 0; i < 100000; ++i) unfinished += "<dc:title ";
    EXPECT_EQ(plan::_extract_xmp_text(unfinished, "dc:title"), "");
    // The first opening decides, and the others become content. "<dc:title>" is 10 characters
    // long, so substr(10) takes off just that one.
    EXPECT_EQ(plan::_extract_xmp_text(openings + "x</dc:title>", "dc:title"),
              openings.substr(10) + "x");
}

// ---- get_pdf_meta ----

// What get_pdf_meta should find besides the file facts.
struct MetaFields {
    // The rows of META_CASES fill these fields by position, and they are strings throughout, so a
    // changed order would still compile and compare the wrong values. Fields left out are empty.
    std::string title, author, subject, keywords, creator, producer;
    // date_str takes the first date present in this order: creation and modification date of the
    // information dictionary, then those of the XMP packet. With a ModDate of 2023-01-05 and an
    // XMP CreateDate of 2022-11-30 it is 5 January 2023, although creation_date holds the XMP
    // date.
    std::string creation_date, mod_date, date_str, first_page_size;
};

struct MetaCase {
    std::string name;
    std::string bytes;
    MetaFields expected;
};

std::string xmp_stream(const std::string& body) { return RDF_OPEN + body + RDF_CLOSE; }

// A one-page document whose first page (and optionally catalog) carries an XMP stream.
std::string pdf_with_xmp(const std::string& info_entries, const std::string& xmp,
                         const std::string& filter = "", bool on_catalog = false,
                         int page_count = 1) {
    test_support::RawPdf pdf;
    // Catalog and page tree are reserved first so that they become objects 1 and 2, the numbers
    // written out below in "/Root 1 0 R" and "2 0 R". Their contents wait until the page numbers
    // are known.
    int catalog = pdf.add("");
    int pages = pdf.add("");
    int metadata = pdf.add_stream("/Type /Metadata /Subtype /XML " + filter, xmp);
    std::string kids;
    for (int i = 0; i < page_count; ++i) {
        // Just one object refers to the stream: the catalog or the first page. Further pages carry
        // no metadata.
        std::string meta_entry =
            (!on_catalog && i == 0) ? " /Metadata " + std::to_string(metadata) + " 0 R" : "";
        int page =
            pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + meta_entry + " >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.set(catalog,
            "<< /Type /Catalog /Pages 2 0 R" +
                (on_catalog ? " /Metadata " + std::to_string(metadata) + " 0 R" : std::string()) +
                " >>");
    pdf.set(pages,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>");
    std::string trailer = "/Root 1 0 R";
    // Without entries the trailer gets no /Info at all, which differs from an empty dictionary.
    // The object has to be added before pdf.bytes puts the document together.
    if (!info_entries.empty())
        trailer += " /Info " + std::to_string(pdf.add("<< " + info_entries + " >>")) + " 0 R";
    return pdf.bytes(trailer);
}

// The line break between the two creators matters, as it becomes the blank in "Ann Bob" once the
// tags are gone. The packet has no keywords and no producer, so rows that read it expect those two
// empty.
const std::string FULL_XMP = xmp_stream(
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">\n  Annual report "
    "\n</rdf:li></rdf:Alt></dc:title>\n"
    "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li>\n<rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>\n"
    "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">About "
    "things</rdf:li></rdf:Alt></dc:description>\n"
    "<xmp:CreatorTool>Writer 7</xmp:CreatorTool>\n"
    "<xmp:CreateDate>2021-03-04T09:00:00Z</xmp:CreateDate>\n"
    "<xmp:ModifyDate>2021-05-06T10:00:00+02:00</xmp:ModifyDate>\n");

// The size of the 612 by 792 point page that pdf_with_xmp writes: 612 * 25.4 / 72 is 215.9 and 792
// * 25.4 / 72 is 279.4.
const std::string LETTER = "215.9 x 279.4 mm";

// Encodes bytes for the ASCIIHexDecode filter, high half first, so 0xEF becomes "EF". The closing
// ">" marks the end of the data.
std::string hex_of(const std::string& bytes) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because bytes from 0x80 up, which RDF_OPEN contains, could otherwise be negative
    // and index outside HEX.
    for (unsigned char c : bytes) {
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
    }
    return out + ">";
}

// The information dictionary is read first, and XMP fills what is still empty after cleaning:
// "/Author ( )" gives way to "Ann Bob". An entry that isn't text ends the reading of the
// dictionary, so with "/Subject 5" title and author survive while keywords and creation date are
// lost. XMP is read from the first page alone. Its dates need year, month and day, and the day is
// not checked, so 2023-12-00 gives 0 December 2023.
const std::vector<MetaCase> META_CASES = {
    {"InfoWithTagsAndOddWhiteSpace",
     test_support::simple_pdf_bytes(
         {.info_entries =
              "/Title (  Minutes <signed>\t March  ) /Author (Jane\\r\\nDoe)"
              " /Subject (a\\t\\tb) /Keywords (k1, k2) /Creator (Writer) /Producer (Maker 1.0)"
              " /CreationDate (D:20230105120000Z) /ModDate ( D:20230210)"}),
     {"Minutes March", "Jane Doe", "a b", "k1, k2", "Writer", "Maker 1.0", "5 January 2023",
      "10 February 2023", "5 January 2023", "210.0 x 297.0 mm"}},
    {"Utf16TextStrings",
     test_support::simple_pdf_bytes(
         {.info_entries = "/Title <FEFF00C9007400E900A00031> /Author <FEFFD83DDE00>"}),
     {"\xC3\x89t\xC3\xA9 1", "\xF0\x9F\x98\x80", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"ModDateBeatsXmpCreateDate",
     pdf_with_xmp("/ModDate (D:20230105)",
                  xmp_stream("<xmp:CreateDate>2022-11-30T09:00:00Z</xmp:CreateDate>")),
     {"", "", "", "", "", "", "30 November 2022", "5 January 2023", "5 January 2023", LETTER}},
    {"NoInfoXmpOnFirstPage",
     pdf_with_xmp("", FULL_XMP),
     {"Annual report", "Ann Bob", "About things", "", "Writer 7", "", "4 March 2021", "6 May 2021",
      "4 March 2021", LETTER}},
    {"XmpModifyDateAlone",
     pdf_with_xmp("", xmp_stream("<xmp:ModifyDate>2021-05-06</xmp:ModifyDate>")),
     {"", "", "", "", "", "", "", "6 May 2021", "6 May 2021", LETTER}},
    {"XmpStreamWithFilterDecoded",
     pdf_with_xmp("", hex_of(FULL_XMP), "/Filter /ASCIIHexDecode"),
     {"Annual report", "Ann Bob", "About things", "", "Writer 7", "", "4 March 2021", "6 May 2021",
      "4 March 2021", LETTER}},
    {"XmpOnlyInCatalogNotRead",
     pdf_with_xmp("", FULL_XMP, "", true),
     {"", "", "", "", "", "", "", "", "", LETTER}},
    {"XmpOnSecondPageNotRead",
     [] {
         // Objects are numbered in the order of adding, so the stream is object 4, and the second
         // page, object 5, is the one that refers to it.
         std::string xmp_page = " /Metadata 4 0 R";
         test_support::RawPdf pdf;
         pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
         pdf.add("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
         pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
         pdf.add_stream("/Type /Metadata /Subtype /XML", FULL_XMP);
         pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + xmp_page + " >>");
         return pdf.bytes("/Root 1 0 R");
     }(),
     {"", "", "", "", "", "", "", "", "", LETTER}},
    {"InfoWinsOverXmp",
     pdf_with_xmp("/Title (Own title) /Author ( ) /CreationDate (D:19991231)", FULL_XMP),
     {"Own title", "Ann Bob", "About things", "", "Writer 7", "", "31 December 1999", "6 May 2021",
      "31 December 1999", LETTER}},
    {"XmpDateWithoutDay",
     pdf_with_xmp("", xmp_stream("<xmp:CreateDate>2023-01</xmp:CreateDate>")),
     {"", "", "", "", "", "", "", "", "", LETTER}},
    {"XmpDateWithUnknownMonth",
     pdf_with_xmp("", xmp_stream("<xmp:CreateDate>2023-13-01</xmp:CreateDate>"
                                 "<xmp:ModifyDate>2023-12-00</xmp:ModifyDate>")),
     {"", "", "", "", "", "", "", "0 December 2023", "0 December 2023", LETTER}},
    {"NonTextEntryEndsTheInfoStep",
     test_support::simple_pdf_bytes(
         {.info_entries = "/Title (T) /Author (A) /Subject 5 /Keywords (k) /Creator (c)"
                          " /Producer (p) /CreationDate (D:20230105)"}),
     {"T", "A", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"NonTextEntryLeavesRoomForXmp",
     pdf_with_xmp("/Title (T) /Author [(A)] /Subject (s) /CreationDate (D:20230105)", FULL_XMP),
     {"T", "Ann Bob", "About things", "", "Writer 7", "", "4 March 2021", "6 May 2021",
      "4 March 2021", LETTER}},
    // Both dates are read before either is set.
    {"NonTextModDateLosesCreationDateToo",
     test_support::simple_pdf_bytes(
         {.info_entries = "/Title (T) /CreationDate (D:20230105) /ModDate 20230106"}),
     {"T", "", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"EmptyInfoDictionary",
     test_support::simple_pdf_bytes({.info_entries = "/Foo null"}),
     {"", "", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"MetadataNotAStream",
     test_support::simple_pdf_bytes(
         {.extra_page_entries = "/Metadata << /Type /Metadata >>", .info_entries = "/Title (T)"}),
     {"T", "", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"XmpThatCannotBeDecoded",
     pdf_with_xmp("/Title (T) /ModDate (D:20230105)", FULL_XMP, "/Filter /NoSuchDecode"),
     {"T", "", "", "", "", "", "", "5 January 2023", "5 January 2023", LETTER}},
    {"NoPages",
     [] {
         // With no first page there is no size to report, but the title from the dictionary must
         // still come through.
         test_support::RawPdf pdf;
         pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
         pdf.add("<< /Type /Pages /Kids [] /Count 0 >>");
         pdf.add("<< /Title (Empty) >>");
         return pdf.bytes("/Root 1 0 R /Info 3 0 R");
     }(),
     {"Empty", "", "", "", "", "", "", "", "", ""}},
    {"OffsetMediaBox",
     test_support::simple_pdf_bytes({.media_box = "100 100 712 892"}),
     {"", "", "", "", "", "", "", "", "", LETTER}},
    {"SwappedMediaBoxCorners",
     test_support::simple_pdf_bytes({.media_box = "612 792 0 0"}),
     {"", "", "", "", "", "", "", "", "", LETTER}},
    {"BrokenCrossReferenceRecovered",
     [] {
         std::string bytes = test_support::simple_pdf_bytes({.info_entries = "/Title (Kept)"});
         // An entry of the table is 20 bytes long, so going 20 on from that of object 0 reaches
         // object 1, the catalog. Its ten-digit offset is replaced by a wrong one, and the title
         // must still be found.
         std::size_t table = bytes.find("xref\n0 ");
         bytes.replace(bytes.find("0000000000 65535 f \n", table) + 20, 10, "0000099999");
         return bytes;
     }(),
     {"Kept", "", "", "", "", "", "", "", "", "210.0 x 297.0 mm"}},
    {"NotAPdf", "just some text\n", {}},
    {"EmptyFile", "", {}},
    {"Truncated",
     [] {
         std::string bytes = test_support::simple_pdf_bytes({.info_entries = "/Title (Lost)"});
         // Half the bytes leave out the end of the file, where a PDF has its cross-reference table
         // and trailer, so the document fields are expected empty.
         return bytes.substr(0, bytes.size() / 2);
     }(),
     {}},
};

class GetPdfMeta : public testing::TestWithParam<MetaCase> {};

TEST_P(GetPdfMeta, FieldsFromInfoAndXmp) {
    TempFolder folder;
    fs::path path = folder.path() / "input file.pdf";
    test_support::write_file(path, GetParam().bytes);
    plan::PdfMeta meta = plan::get_pdf_meta(path);
    const MetaFields& e = GetParam().expected;
    EXPECT_EQ(meta.pdf_title, e.title);
    EXPECT_EQ(meta.pdf_author, e.author);
    EXPECT_EQ(meta.pdf_subject, e.subject);
    EXPECT_EQ(meta.pdf_keywords, e.keywords);
    EXPECT_EQ(meta.pdf_creator, e.creator);
    EXPECT_EQ(meta.pdf_producer, e.producer);
    EXPECT_EQ(meta.pdf_creation_date, e.creation_date);
    EXPECT_EQ(meta.pdf_mod_date, e.mod_date);
    EXPECT_EQ(meta.date_str, e.date_str);
    EXPECT_EQ(meta.first_page_size, e.first_page_size);
    EXPECT_EQ(meta.filed_by, "");
    // File facts are there whatever the document holds.
    EXPECT_EQ(meta.file_name, "input file.pdf");
    EXPECT_EQ(meta.file_size_bytes, GetParam().bytes.size());
    // Both sides are formatted in the same local zone, so no TimeZone is needed. Two empty texts
    // would be equal as well, which the next check rules out.
    EXPECT_EQ(meta.file_modified_str, plan::format_dt(*platform::modification_time(path)));
    EXPECT_FALSE(meta.file_modified_str.empty());
}

INSTANTIATE_TEST_SUITE_P(Metadata, GetPdfMeta, testing::ValuesIn(META_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(GetPdfMetaFileFacts, SizeAndModificationTime) {
    // The expected text is fixed, so the zone has to be fixed too.
    TimeZone zone("UTC0");
    TempFolder folder;
    fs::path path = folder.path() / "a.pdf";
    test_support::write_simple_pdf(path, {});
    // The single quotes keep a path with blanks in one argument. The 42 seconds must disappear
    // from the formatted time.
    auto touched =
        test_support::run_shell("touch -d '2023-01-05 15:07:42 UTC' '" + path.string() + "'");
    ASSERT_EQ(touched.exit_status, 0) << touched.err;
    plan::PdfMeta meta = plan::get_pdf_meta(path);
    EXPECT_EQ(meta.file_modified_str, "05 January 2023 03:07 PM");
    EXPECT_EQ(meta.file_size_bytes, fs::file_size(path));
}

TEST(GetPdfMetaFileFacts, MissingFileGivesOnlyItsName) {
    TempFolder folder;
    // Nothing was written to the folder, so the name can come from the path alone, and the call
    // must return empty fields rather than throw.
    plan::PdfMeta meta = plan::get_pdf_meta(folder.path() / "gone.pdf");
    EXPECT_EQ(meta.file_name, "gone.pdf");
    EXPECT_EQ(meta.file_size_bytes, 0u);
    EXPECT_EQ(meta.file_modified_str, "");
    EXPECT_EQ(meta.first_page_size, "");
    EXPECT_EQ(meta.date_str, "");
}

}  // namespace
