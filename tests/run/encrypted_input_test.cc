// Encrypted inputs, made here by the qpdf command line, run through the built tool. A file that
// needs a password to be opened is refused with the reason and nothing else on the console; a file
// that readers open without one is bundled, each of its pages with the text poppler extracts from
// the file opened with its owner password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/named_case.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;
using test_support::RawPdf;
using test_support::TempFolder;

const std::string OWNER = "owner-secret";

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// plain encrypted by qpdf with the user password (empty for none), OWNER and key_options (the key
// length and its options).
std::string encrypted(const std::string& plain, const std::string& user,
                      const std::string& key_options) {
    TempFolder tmp;
    test_support::write_file(tmp.path() / "plain.pdf", plain);
    auto r = test_support::run_shell("qpdf --static-id --allow-weak-crypto --encrypt '" + user +
                                     "' '" + OWNER + "' " + key_options + " -- " +
                                     quoted(tmp.path() / "plain.pdf") + " " +
                                     quoted(tmp.path() / "enc.pdf") + " 2>&1");
    // 3: written with warnings, for a source whose damage qpdf carries over.
    if (r.exit_status != 0 && r.exit_status != 3) {
        throw std::runtime_error("qpdf --encrypt: " + r.out);
    }
    return test_support::read_file(tmp.path() / "enc.pdf");
}

std::string three_pages() {
    return test_support::simple_pdf_bytes({.page_count = 3, .info_entries = "/Title (Sealed)"});
}

// A page whose content is not the Flate data its filter says.
const std::string NOT_FLATE = "definitely not zlib";

// A page whose Flate content is damaged half-way (bytes overwritten, so that it no longer inflates
// to the end): poppler shows the lines before the damage.
std::string content_damaged_half_way() {
    std::string lines;
    for (int i = 0; i < 50; ++i) {
        lines += "BT /F1 12 Tf 72 " + std::to_string(800 - 14 * i) + " Td (Line " +
                 std::to_string(i + 1) + " of the statement) Tj ET\n";
    }
    std::string data = test_support::flate_bytes(lines);
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), 16, '\xFF');
    RawPdf pdf;
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> "
        ">> /Contents 4 0 R >>");
    pdf.add_stream("/Filter /FlateDecode", data);
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf.bytes("/Root 1 0 R");
}

// A document whose strings and streams are in the clear (the identity crypt filter) and whose one
// attachment is encrypted under a user password: readers show its pages without asking for one.
// The encryption dictionary is the one qpdf makes for key_options, with the filters for strings
// and streams set to identity. The page shows "Attached report" unless page_content says otherwise
// (Flate data).
std::string attachments_only_encrypted(const std::string& key_options,
                                       const std::string& page_content = "") {
    std::string enc = encrypted(test_support::simple_pdf_bytes({}), "attach-secret", key_options);
    // The encryption dictionary: the object the trailer's /Encrypt names.
    std::size_t at = enc.rfind("/Encrypt ");
    const std::string number = enc.substr(at + 9, enc.find(' ', at + 9) - at - 9);
    std::size_t begin = enc.find("\n" + number + " 0 obj\n") + number.size() + 8;
    std::string dict = enc.substr(begin, enc.find("\nendobj", begin) - begin);
    auto replace = [&](const std::string& from, const std::string& to) {
        std::size_t found = dict.find(from);
        if (found == std::string::npos) throw std::runtime_error("no " + from + " in " + dict);
        dict.replace(found, from.size(), to);
    };
    replace("/StmF /StdCF", "/StmF /Identity /EFF /StdCF");
    replace("/StrF /StdCF", "/StrF /Identity");
    replace("/AuthEvent /DocOpen", "/AuthEvent /EFOpen");
    std::size_t id = enc.find("/ID [");
    const std::string ids = enc.substr(id, enc.find(']', id) + 1 - id);

    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    RawPdf pdf;
    pdf.add(
        "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(notes.txt) 6 0 R] "
        ">> >> >>");
    pdf.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.add(font);
    pdf.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents 5 0 R /Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [72 600 92 "
        "620] /FS 6 0 R /Contents (notes) >>] >>");
    if (page_content.empty()) {
        pdf.add_stream("", "BT /F1 24 Tf 72 720 Td (Attached report) Tj ET");
    } else {
        pdf.add_stream("/Filter /FlateDecode", page_content);
    }
    pdf.add("<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 7 0 R >> >>");
    // Stands for the encrypted data: only opening the attachment would decrypt it.
    std::string data;
    for (int i = 0; i < 48; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    pdf.add_stream("/Type /EmbeddedFile", data);
    pdf.add(dict);
    return pdf.bytes("/Root 1 0 R /Encrypt 8 0 R " + ids);
}

struct EncryptedCase {
    std::string name;
    std::function<std::string()> bytes;
    // Refused, with a reason holding this text; empty when the file is bundled.
    std::string refused_for;
};

const std::string NEEDS_PASSWORD = "needs a password";

std::vector<EncryptedCase> encrypted_cases() {
    return {
        // A user password: every string and stream needs the key it gives.
        {"UserPasswordRc4Of40Bits", [] { return encrypted(three_pages(), "user", "40"); },
         NEEDS_PASSWORD},
        {"UserPasswordRc4Of128Bits",
         [] { return encrypted(three_pages(), "user", "128 --use-aes=n"); }, NEEDS_PASSWORD},
        {"UserPasswordRc4Of128BitsWithCryptFilters",
         [] { return encrypted(three_pages(), "user", "128 --use-aes=n --force-V4"); },
         NEEDS_PASSWORD},
        {"UserPasswordAes128", [] { return encrypted(three_pages(), "user", "128 --use-aes=y"); },
         NEEDS_PASSWORD},
        {"UserPasswordAes256", [] { return encrypted(three_pages(), "user", "256"); },
         NEEDS_PASSWORD},
        // Only an owner password: anyone may open the file, which is decrypted.
        {"OwnerPasswordOnlyRc4Of40Bits", [] { return encrypted(three_pages(), "", "40"); }},
        {"OwnerPasswordOnlyRc4Of128Bits",
         [] { return encrypted(three_pages(), "", "128 --use-aes=n"); }},
        {"OwnerPasswordOnlyRc4Of128BitsWithCryptFilters",
         [] { return encrypted(three_pages(), "", "128 --use-aes=n --force-V4"); }},
        {"OwnerPasswordOnlyAes128", [] { return encrypted(three_pages(), "", "128 --use-aes=y"); }},
        {"OwnerPasswordOnlyAes256", [] { return encrypted(three_pages(), "", "256"); }},
        // Only the attachments encrypted, which the crypt filters of V4 and V5 handlers allow
        // (RC4 of 40 or 128 bits under V1 or V2 has no crypt filters): read with a stand-in key.
        {"AttachmentsOnlyAes128", [] { return attachments_only_encrypted("128 --use-aes=y"); }},
        {"AttachmentsOnlyRc4Of128Bits",
         [] { return attachments_only_encrypted("128 --use-aes=n --force-V4"); }},
        {"AttachmentsOnlyAes256", [] { return attachments_only_encrypted("256"); }},
        // Decrypted with the key the empty user password gives: damage is taken as in an
        // unencrypted file, the page bundled with what readers show of it.
        {"OwnerPasswordOnlyContentDamagedHalfWay",
         [] { return encrypted(content_damaged_half_way(), "", "128 --use-aes=n"); }},
        {"OwnerPasswordOnlyAes256ContentDamagedHalfWay",
         [] { return encrypted(content_damaged_half_way(), "", "256"); }},
        // Read with a stand-in key, and the page's content does not decode: should the content
        // need the key after all, the page would be bundled blank.
        {"AttachmentsOnlyContentThatDoesNotDecode",
         [] { return attachments_only_encrypted("128 --use-aes=y", NOT_FLATE); },
         "does not decode"},
    };
}

// The texts of a PDF's pages as pdftotext extracts them (with the owner password), from page
// first on, each trimmed.
std::vector<std::string> page_texts(const fs::path& pdf, int first = 1) {
    auto r = test_support::run_shell("pdftotext -opw '" + OWNER + "' -f " + std::to_string(first) +
                                     " " + quoted(pdf) + " - 2>/dev/null");
    std::vector<std::string> pages;
    std::size_t begin = 0;
    for (std::size_t ff; (ff = r.out.find('\f', begin)) != std::string::npos; begin = ff + 1) {
        std::string page = r.out.substr(begin, ff - begin);
        std::size_t from = page.find_first_not_of(" \n");
        pages.push_back(from == std::string::npos
                            ? ""
                            : page.substr(from, page.find_last_not_of(" \n") + 1 - from));
    }
    return pages;
}

class EncryptedInput : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(EncryptedInput, IsRefusedOrBundledWithTheTextReadersShow) {
    const EncryptedCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    const fs::path file = folder / "sealed.pdf";
    test_support::write_file(file, c.bytes());

    test_support::ProcessResult r = test_support::run_process(
        test_support::tool_executable(), {"case"}, tmp.path(), {"XDG_OPEN_FAIL=1"});
    if (!c.refused_for.empty()) {
        ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
        const std::string prefix = "Could not read PDF: " + file.string() + "\n";
        ASSERT_EQ(r.err.substr(0, std::min(r.err.size(), prefix.size())), prefix) << r.err;
        const std::string reason = r.err.substr(prefix.size());
        EXPECT_NE(reason.find(c.refused_for), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line of reason: " << reason;
        EXPECT_TRUE(fs::is_empty(folder / "Bundle"));
        return;
    }
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> source = page_texts(file);
    ASSERT_FALSE(source.empty());
    // The index page and the cover sheet, then the file's pages, each under its stamp line.
    std::vector<std::string> bundled = page_texts(folder / "Bundle" / "case.pdf", 3);
    ASSERT_EQ(bundled.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const std::string stamp = "Annexure A " + std::to_string(i + 3) + "\n";
        ASSERT_EQ(bundled[i].substr(0, stamp.size()), stamp) << bundled[i];
        std::string text = bundled[i].substr(stamp.size());
        text.erase(0, text.find_first_not_of(" \n"));
        EXPECT_EQ(text, source[i]);
        EXPECT_FALSE(source[i].empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Made, EncryptedInput, ::testing::ValuesIn(encrypted_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
