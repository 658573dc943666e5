/*
 * Checks how the PDF files of a folder are found, ordered, read and turned into plan entries, and
 * how a file's SHA-256 digest is computed. The tests make their files in a TempFolder and then
 * call the plan functions on that folder or on a file in it. The listing is tested first on its
 * own, since its order decides the letters and page ranges checked later through
 * build_entries_from_inputs. Folders without inputs and unreadable files must end in a
 * common::RunStop, whose text run_stop_message hands back for comparison. Digests are compared
 * with those of the sha256sum command, so the expected values do not come from the code under
 * test.
 */
#include "plan/inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "plan/labels.h"
#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/xfa_pdf.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using test_support::SimplePdf;
using test_support::TempFolder;

// Keeps the order of the paths and drops the folder part, which differs with each temporary
// folder.
std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const fs::path& p : paths) names.push_back(p.filename().string());
    return names;
}

// The content is a valid PDF whatever name is given, so a file left out of the listing is left out
// for its name or place, not for its bytes.
void write_pdf(const fs::path& path, int pages = 1) {
    test_support::write_simple_pdf(path, {.page_count = pages});
}

// The path goes to the shell in single quotes: spaces in it are fine, a single quote would end the
// quoting. The first 64 characters of the output are the digest in hexadecimal; the file name that
// follows is cut off.
std::string sha256sum_of(const fs::path& path) {
    auto result = test_support::run_shell("sha256sum '" + path.string() + "'");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out.substr(0, 64);
}

// The RunStop message of building the plan for folder, or "" when it did not stop.
std::string run_stop_message(const fs::path& folder) {
    try {
        // Only RunStop is caught. Any other exception leaves this function and fails the calling
        // test, so it cannot pass for a run that did not stop.
        plan::build_entries_from_inputs(folder);
    } catch (const common::RunStop& e) {
        return e.what();
    }
    return "";
}

// ---- discovery ----

TEST(ListInputPdfs, OrderByLowerCasedNameCodePointByCodePoint) {
    TempFolder folder;
    for (const char* name :
         {"B.pdf", "a.PDF", "_c.pdf", "10 x.pdf", "9 y.pdf", "Z.Pdf", " sp.pdf"}) {
        write_pdf(folder.path() / name);
    }
    // Names are compared as text, not as numbers, so "10 x" comes before "9 y". The underscore
    // (0x5F) sorts before "a" (0x61), but after a capital "B" (0x42): "_c.pdf" stands ahead of
    // "B.pdf" only because the names are lower-cased first.
    EXPECT_EQ(names_of(plan::list_input_pdfs(folder.path())),
              (std::vector<std::string>{" sp.pdf", "10 x.pdf", "9 y.pdf", "_c.pdf", "a.PDF",
                                        "B.pdf", "Z.Pdf"}));
}

TEST(ListInputPdfs, FullLowerCaseMappingDecidesTheOrder) {
    TempFolder folder;
    // "İz" lower-cases to "i", U+0307, "z" (after "i̇a"); a simple mapping would put it first.
    std::string dotted_capital_i = "\xC4\xB0z.pdf";
    // The literal is split because a hexadecimal escape takes every hexadecimal digit after it:
    // written in one piece, the "a" would become part of \x87.
    std::string i_combining_dot_a =
        "i\xCC\x87"
        "a.pdf";
    std::string e_acute = "\xC3\x89t\xC3\xA9.pdf";
    for (const std::string& name :
         {dotted_capital_i, i_combining_dot_a, e_acute, std::string("z.pdf")}) {
        write_pdf(folder.path() / name);
    }
    // The first two names both begin with "i", U+0307 once lower-cased, so "a" against "z" decides
    // between them. The accented e (U+00E9) lies above "z" (U+007A) and therefore comes last, not
    // among the plain e's.
    EXPECT_EQ(names_of(plan::list_input_pdfs(folder.path())),
              (std::vector<std::string>{i_combining_dot_a, dotted_capital_i, "z.pdf", e_acute}));
}

TEST(ListInputPdfs, NamesEqualAfterLowerCasingKeepListingOrder) {
    TempFolder folder;
    // The first four names differ only in case, so the test needs a file system that keeps them as
    // four files.
    for (const char* name : {"Doc.pdf", "DOC.pdf", "doc.PDF", "dOc.pdf", "a.pdf"}) {
        write_pdf(folder.path() / name);
    }
    std::vector<std::string> listing;
    // The order of a directory_iterator is unspecified, so the expected order is read from the
    // folder itself instead of being written down. This relies on two passes over an unchanged
    // folder giving the same order.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        std::string name = entry.path().filename().string();
        if (name != "a.pdf") listing.push_back(name);
    }
    // "a.pdf" sorts before every spelling of "doc.pdf", wherever the folder listing had it.
    listing.insert(listing.begin(), "a.pdf");
    EXPECT_EQ(names_of(plan::list_input_pdfs(folder.path())), listing);
}

TEST(ListInputPdfs, OnlyRegularPdfFilesDirectlyInside) {
    TempFolder folder;
    const fs::path& f = folder.path();
    write_pdf(f / "keep.pdf");
    // A name that is only a dot and letters has no extension by the rules of std::filesystem,
    // whereas "..pdf" below has the stem "." and the extension ".pdf". The expected list draws the
    // same line.
    write_pdf(f / ".pdf");
    write_pdf(f / "notes.txt");
    write_pdf(f / "pdf");
    write_pdf(f / "trailing.pdf.");
    write_pdf(f / "x.pdfx");
    fs::create_directory(f / "old.pdf");
    fs::create_directory(f / "Bundle");
    write_pdf(f / "Bundle" / "inside.pdf");
    write_pdf(f / "old.pdf" / "deeper.pdf");
    write_pdf(f / "target.bin");
    // Links are judged by their own name and by what they lead to: this one counts although its
    // target is called "target.bin", while the links to a folder and to nothing do not.
    fs::create_symlink(f / "target.bin", f / "link to file.pdf");
    fs::create_symlink(f / "old.pdf", f / "link to folder.pdf");
    fs::create_symlink(f / "missing", f / "dangling.pdf");
    write_pdf(f / "..pdf");
    EXPECT_EQ(names_of(plan::list_input_pdfs(f)),
              (std::vector<std::string>{"..pdf", "keep.pdf", "link to file.pdf"}));
    // The folder path is kept as given, joined with the name.
    EXPECT_EQ(plan::list_input_pdfs(f).at(1), f / "keep.pdf");
}

TEST(ListInputPdfs, WorkFileNamesLeftOutWhateverTheirCase) {
    TempFolder folder;
    // The whole name has to match, apart from case: "indexy .pdf" with its space and
    // "merged_output2.pdf" stay ordinary inputs.
    for (const char* name : {"merged_output.pdf", "Merged_Output.PDF", "MERGED_NUMBERED.pdf",
                             "merged_output_small.Pdf", "INDEXY.pdf", "indexy.pdf", "indexy .pdf",
                             "merged_output2.pdf"}) {
        write_pdf(folder.path() / name);
    }
    EXPECT_EQ(names_of(plan::list_input_pdfs(folder.path())),
              (std::vector<std::string>{"indexy .pdf", "merged_output2.pdf"}));
}

TEST(ListInputPdfs, MissingFolderIsAnError) {
    TempFolder folder;
    EXPECT_THROW(plan::list_input_pdfs(folder.path() / "nothing here"), fs::filesystem_error);
}

// ---- folders without inputs ----

struct EmptyCase {
    // Becomes part of the test's name through the generator below, so it must be unique in the
    // table and hold only letters and digits.
    std::string name;
    std::vector<std::string> files;
    // Created as empty subfolders; one named "old.pdf" must still not count as an input.
    std::vector<std::string> folders;
};

class NoInputs : public testing::TestWithParam<EmptyCase> {};

// Each folder has nothing to list for a different reason, and all must give the same message.
const std::vector<EmptyCase> EMPTY_CASES = {
    {"EmptyFolder", {}, {}},
    {"OnlyOtherFiles", {"a.txt", "b.pdf.bak", ".pdf"}, {}},
    {"OnlySubFolders", {}, {"Bundle", "old.pdf"}},
    {"OnlyWorkFiles", {"Merged_Output.PDF", "indexy.pdf"}, {}},
};

TEST_P(NoInputs, RunStopsWithTheFolderPath) {
    TempFolder folder;
    for (const std::string& name : GetParam().files) write_pdf(folder.path() / name);
    for (const std::string& name : GetParam().folders) fs::create_directory(folder.path() / name);
    EXPECT_EQ(run_stop_message(folder.path()), "No PDF files found in: " + folder.path().string());
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoInputs, testing::ValuesIn(EMPTY_CASES),
                         [](const auto& info) { return info.param.name; });

// ---- unreadable inputs ----

struct BadCase {
    // Used as the test name suffix, so letters and digits only.
    std::string name;
    std::string bytes;
    // What the reason says, in words the file's owner can act on.
    std::string reason;
};

class UnreadableInput : public testing::TestWithParam<BadCase> {};

const std::vector<BadCase> BAD_CASES = {
    {"NotAPdf", "just some text\n", "this is not a PDF document"},
    {"WordFileRenamed", "PK\x03\x04[Content_Types].xml word/document.xml",
     "this is not a PDF document"},
    {"EmptyFile", "", "the file is empty (0 bytes)"},
    {"OnlyTheHeader", "%PDF-1.7\n", "it may be damaged or cut short"},
    {"Truncated",
     [] {
         // Cut inside the page tree: nothing is left to rebuild the pages from.
         std::string bytes = test_support::simple_pdf_bytes({.page_count = 2});
         // If "/Kids" were not found, substr would return the whole, readable document and the
         // case would fail, so this depends on how simple_pdf_bytes writes the page tree.
         return bytes.substr(0, bytes.find("/Kids"));
     }(),
     "it may be damaged or cut short"},
    // Dynamic XFA forms: readers without XFA show only the placeholder page.
    {"DynamicXfaForm", test_support::xfa_form_bytes(test_support::XfaForm::dynamic),
     "(a dynamic XFA form; other viewers show only a \"Please wait...\" page); open it in a "
     "viewer that shows the form (Adobe Acrobat Reader), print it to PDF into the folder, and "
     "move this file out of the folder"},
    {"XfaFormWithoutFields", test_support::xfa_form_bytes(test_support::XfaForm::placeholder_only),
     "a dynamic XFA form"},
};

TEST_P(UnreadableInput, RunStopsWithPathAndDescription) {
    TempFolder folder;
    // The bad file stands between two good ones in plan order, so the message has to pick out the
    // right input and not simply the first or the last.
    write_pdf(folder.path() / "a good one.pdf");
    fs::path bad = folder.path() / "b bad.pdf";
    test_support::write_file(bad, GetParam().bytes);
    write_pdf(folder.path() / "c good too.pdf");
    std::string message = run_stop_message(folder.path());
    std::string head = "Could not read PDF: " + bad.string() + "\n";
    // The checks below search from the end of this head, so the test stops here when the head is
    // wrong.
    ASSERT_EQ(message.substr(0, head.size()), head) << message;
    EXPECT_NE(message.find(GetParam().reason, head.size()), std::string::npos) << message;
    // The path belongs in the head only, and the reason must fit on one line: neither may turn up
    // again after it.
    EXPECT_EQ(message.find(bad.string(), head.size()), std::string::npos) << message;
    EXPECT_EQ(message.find('\n', head.size()), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Inputs, UnreadableInput, testing::ValuesIn(BAD_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(UnreadableInput, BrokenCrossReferenceTableIsRecoveredAndRead) {
    TempFolder folder;
    std::string bytes = test_support::simple_pdf_bytes({.page_count = 2});
    std::size_t table = bytes.find("xref\n0 ");
    // The first table entry is 20 bytes long, so adding 20 reaches the entry after it, whose
    // ten-digit offset is replaced by another of ten digits. The file's length and all other
    // positions stay as they were.
    bytes.replace(bytes.find("0000000000 65535 f \n", table) + 20, 10, "0000099999");
    // "startxref" and its line break are 10 characters, so this overwrites the first digit of the
    // offset that leads to the table.
    bytes.replace(bytes.rfind("startxref\n") + 10, 1, "9");
    test_support::write_file(folder.path() / "damaged.pdf", bytes);
    plan::Plan entries = plan::build_entries_from_inputs(folder.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source_page_count, 2);
    // One cover sheet and two source pages: 1 to 3.
    EXPECT_EQ(entries[0].end_page_1based, 3);
}

// ---- the plan ----

TEST(BuildEntries, LettersRangesAndFileFacts) {
    TempFolder folder;
    const fs::path& f = folder.path();
    // Written out of name order, so the letters must come from the sorted listing.
    write_pdf(f / "b second.pdf", 1);
    write_pdf(f / "a first.pdf", 3);
    write_pdf(f / "c third.pdf", 10);
    plan::Plan entries = plan::build_entries_from_inputs(f);
    ASSERT_EQ(entries.size(), 3u);

    const std::vector<std::string> names = {"a first.pdf", "b second.pdf", "c third.pdf"};
    const std::vector<int> pages = {3, 1, 10};
    // Each input takes its page count plus one cover sheet, and the next starts right after: 3
    // pages fill 1 to 4, 1 page fills 5 to 6, 10 pages fill 7 to 17.
    const std::vector<std::pair<int, int>> ranges = {{1, 4}, {5, 6}, {7, 17}};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const plan::Entry& e = entries[k];
        SCOPED_TRACE(names[k]);
        // alpha_label counts from 1, the index from 0.
        EXPECT_EQ(e.annexure_letter, plan::alpha_label(static_cast<long long>(k) + 1));
        EXPECT_EQ(e.title, names[k]);
        EXPECT_EQ(e.file_name, names[k]);
        EXPECT_EQ(e.filed_by, "");
        EXPECT_EQ(e.source_pdf, f / names[k]);
        EXPECT_EQ(e.source_page_count, pages[k]);
        EXPECT_EQ(e.start_page_1based, ranges[k].first);
        EXPECT_EQ(e.end_page_1based, ranges[k].second);
        EXPECT_EQ(e.sha256, sha256sum_of(f / names[k]));
        EXPECT_EQ(e.file_size_bytes, fs::file_size(f / names[k]));
        EXPECT_FALSE(e.file_modified_str.empty());
        EXPECT_EQ(e.first_page_size, "210.0 x 297.0 mm");
    }
    // Checks both sides of a boundary: 4 is the last page of A, 5 the cover sheet of B. Page 18 is
    // past the end and gives an empty label, not an error.
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 4), "A");
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 5), "B");
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 17), "C");
    EXPECT_EQ(plan::annexure_letter_for_page(entries, 18), "");
}

TEST(BuildEntries, DocumentWithoutPagesGetsOnlyItsCoverSheet) {
    TempFolder folder;
    test_support::RawPdf empty;
    // The references in these objects follow the order of the add calls: the catalog is object 1
    // and the page tree object 2.
    empty.add("<< /Type /Catalog /Pages 2 0 R >>");
    empty.add("<< /Type /Pages /Kids [] /Count 0 >>");
    empty.write(folder.path() / "b empty.pdf", "/Root 1 0 R");
    write_pdf(folder.path() / "a.pdf", 2);
    write_pdf(folder.path() / "c.pdf", 1);
    plan::Plan entries = plan::build_entries_from_inputs(folder.path());
    ASSERT_EQ(entries.size(), 3u);
    // With no source pages the start and end are the same page, 4, after the cover sheet and two
    // pages of "a.pdf". The next input still moves on by one, to 5.
    EXPECT_EQ(entries[1].source_page_count, 0);
    EXPECT_EQ(entries[1].start_page_1based, 4);
    EXPECT_EQ(entries[1].end_page_1based, 4);
    EXPECT_EQ(entries[1].first_page_size, "");
    EXPECT_EQ(entries[2].start_page_1based, 5);
    EXPECT_EQ(entries[2].end_page_1based, 6);
}

TEST(BuildEntries, DateFromFileNameThenFromMetadata) {
    TempFolder folder;
    const fs::path& f = folder.path();
    const std::string info = "/Title (Own) /CreationDate (D:20220315093000Z)";
    test_support::write_simple_pdf(f / "2023-01-05 Letter.pdf", {.info_entries = info});
    // 30 February does not exist, so the date comes from the metadata instead, yet the bookmark
    // title below still drops the digits from the front of the name.
    test_support::write_simple_pdf(f / "2023-02-30 Not a day.pdf", {.info_entries = info});
    test_support::write_simple_pdf(f / "No date.pdf", {});
    plan::Plan entries = plan::build_entries_from_inputs(f);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "2023-01-05 Letter.pdf");
    EXPECT_EQ(entries[0].date_str, "5 January 2023");
    // The metadata date is kept in its own field even when the file name supplies date_str.
    EXPECT_EQ(entries[0].pdf_creation_date, "15 March 2022");
    EXPECT_EQ(entries[0].pdf_title, "Own");
    EXPECT_EQ(plan::bookmark_title(entries[0]), "A. Letter");
    EXPECT_EQ(entries[1].date_str, "15 March 2022");
    EXPECT_EQ(plan::bookmark_title(entries[1]), "B. Not a day");
    EXPECT_EQ(entries[2].date_str, "");
}

TEST(BuildEntries, MetadataCopiedIntoTheEntry) {
    TempFolder folder;
    test_support::write_simple_pdf(
        folder.path() / "x.pdf",
        {.media_box = "0 0 612 792",
         .info_entries = "/Title (T) /Author (A) /Subject (S) /Keywords (K) /Creator (C)"
                         " /Producer (P) /CreationDate (D:20230105) /ModDate (D:20230607)"});
    plan::Plan entries = plan::build_entries_from_inputs(folder.path());
    ASSERT_EQ(entries.size(), 1u);
    const plan::Entry& e = entries[0];
    EXPECT_EQ(e.pdf_title, "T");
    EXPECT_EQ(e.pdf_author, "A");
    EXPECT_EQ(e.pdf_subject, "S");
    EXPECT_EQ(e.pdf_keywords, "K");
    EXPECT_EQ(e.pdf_creator, "C");
    EXPECT_EQ(e.pdf_producer, "P");
    EXPECT_EQ(e.pdf_creation_date, "5 January 2023");
    EXPECT_EQ(e.pdf_mod_date, "7 June 2023");
    // "x.pdf" holds no date, so this is the creation date; the modification date is not the one
    // used.
    EXPECT_EQ(e.date_str, "5 January 2023");
    // Points to millimetres at 25.4 / 72: 612 becomes 215.9 and 792 becomes 279.4.
    EXPECT_EQ(e.first_page_size, "215.9 x 279.4 mm");
}

TEST(BuildEntries, TwentySeventhInputIsAA) {
    TempFolder folder;
    for (int i = 1; i <= 27; ++i) {
        char name[16];
        // Two digits make the text order equal the number order; without the zero, "10.pdf" would
        // sort before "2.pdf".
        std::snprintf(name, sizeof name, "%02d.pdf", i);
        write_pdf(folder.path() / name);
    }
    plan::Plan entries = plan::build_entries_from_inputs(folder.path());
    ASSERT_EQ(entries.size(), 27u);
    EXPECT_EQ(entries[25].annexure_letter, "Z");
    EXPECT_EQ(entries[26].annexure_letter, "AA");
    EXPECT_EQ(entries[26].title, "27.pdf");
    // Each one-page input takes two pages with its cover sheet, so 26 inputs fill 52 and the 27th
    // has 53 and 54.
    EXPECT_EQ(entries[26].start_page_1based, 53);
    EXPECT_EQ(entries[26].end_page_1based, 54);
}

// ---- digest ----

class DigestOfFile : public testing::TestWithParam<std::size_t> {};

// Sizes around the 1 MiB chunk.
const std::vector<std::size_t> DIGEST_SIZES = {0, 1, 1048575, 1048576, 1048577, 3 * 1048576 + 5};

TEST_P(DigestOfFile, SameAsSha256sum) {
    TempFolder folder;
    fs::path path = folder.path() / "data.bin";
    std::string bytes(GetParam(), '\0');
    // The content varies with the position (the first bytes are 0, 221, 187), unlike a file of
    // equal bytes. At size 0 the loop does not run and the digest is that of an empty file.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    test_support::write_file(path, bytes);
    std::string digest = plan::sha256_file(path);
    EXPECT_EQ(digest, sha256sum_of(path));
    EXPECT_EQ(digest.size(), 64u);
    // sha256sum prints lower-case letters; the digest must use the same form.
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
}

INSTANTIATE_TEST_SUITE_P(Inputs, DigestOfFile, testing::ValuesIn(DIGEST_SIZES),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(DigestOfFileErrors, MissingFileOrFolderIsAnError) {
    TempFolder folder;
    EXPECT_THROW(plan::sha256_file(folder.path() / "missing.pdf"), std::runtime_error);
    // On Linux a folder can be opened for reading and fails only when read, so a check of the
    // opening alone would not be enough. EXPECT_THROW also accepts types derived from
    // runtime_error, such as filesystem_error.
    EXPECT_THROW(plan::sha256_file(folder.path()), std::runtime_error);
}

}  // namespace
