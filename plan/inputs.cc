#include "plan/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/errors.h"
#include "common/work_files.h"
#include "plan/digests.h"
#include "plan/input_opener.h"
#include "plan/labels.h"
#include "plan/metadata.h"
#include "plan/source_documents.h"
#include "platform/crypto/digest.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "platform/text/text.h"

namespace plan {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DIGEST_CHUNK_BYTES = 1048576;

// The extension starts at the last dot, which must be neither the first nor the last character.
std::string extension_of(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot);
}

bool is_work_file_name(const std::string& lower_name) {
    for (std::string_view work_name : common::WORK_FILE_NAMES) {
        if (lower_name == platform::lower_case(work_name)) return true;
    }
    return false;
}

// The first bytes of a file, at most count of them; empty when it cannot be read.
std::string first_bytes(const fs::path& path, std::size_t count) {
    std::ifstream in(platform::system_path(path), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Why an input that the library could not open cannot be read, in words its owner can act on.
// library_reason is the library's own description; a file the library could have read apart from
// that is described by it.
std::string unreadable_reason(const fs::path& path, const std::string& library_reason) {
    switch (platform::read_trouble(path)) {
        case platform::FileTrouble::none:
            break;
        case platform::FileTrouble::in_use:
            return "another program has the file open and lets no one else read it; close it "
                   "there, or wait until that program has finished with it, then run again";
        case platform::FileTrouble::no_permission:
            return "you may not read this file; ask whoever looks after it for access, or put a "
                   "copy that you can open in the folder instead";
        case platform::FileTrouble::missing:
            return "the file is no longer there (it was moved or deleted while the tool was "
                   "working); run again";
        default:
            return library_reason;
    }
    if (platform::file_size(path).value_or(1) == 0) {
        return "the file is empty (0 bytes): it was not saved or copied completely; get the "
               "document again and put it in the folder in place of this file";
    }
    // Readers look for the header within the first kilobyte.
    if (first_bytes(path, 1024).find("%PDF-") == std::string::npos) {
        return "this is not a PDF document, although its name ends in .pdf (a Word file or a "
               "picture renamed, say); open it in the program it belongs to and save or print it "
               "as PDF";
    }
    // A password-protected file is described by the library in its own words.
    if (platform::lower_case(library_reason).find("password") != std::string::npos) {
        return library_reason;
    }
    // The path is on the line above already.
    std::string description = library_reason;
    const std::string named = platform::utf8_from_path(path) + ": ";
    if (description.rfind(named, 0) == 0) description.erase(0, named.size());
    return "the file cannot be read as a PDF (" + description +
           "): it may be damaged or cut short; open it in your PDF viewer and print it to PDF into "
           "a "
           "new file, or get a fresh copy, and put that in the folder instead";
}

// Viewers without XFA show a dynamic XFA form's placeholder page only; printed from a viewer that
// shows the form, it becomes an ordinary PDF of its pages.
const char* const DYNAMIC_XFA_FORM_REASON =
    "this is a form that only some PDF viewers can show (a dynamic XFA form; other viewers show "
    "only a \"Please wait...\" page); open it in a viewer that shows the form (Adobe Acrobat "
    "Reader), print it to PDF into the folder, and move this file out of the folder";

}  // namespace

std::vector<fs::path> list_input_pdfs(const fs::path& folder) {
    struct Candidate {
        std::string key;
        fs::path path;
    };
    std::vector<Candidate> candidates;
    // Links count as what they lead to: a link to a regular file counts, a broken link does not.
    for (const fs::path& file_name : platform::regular_file_names(folder)) {
        std::string name = platform::utf8_from_path(file_name);
        if (platform::lower_case(extension_of(name)) != ".pdf") continue;
        std::string key = platform::lower_case(name);
        if (is_work_file_name(key)) continue;
        candidates.push_back({std::move(key), folder / file_name});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         return platform::compare_code_points(a.key, b.key) < 0;
                     });
    std::vector<fs::path> paths;
    paths.reserve(candidates.size());
    for (Candidate& c : candidates) paths.push_back(std::move(c.path));
    return paths;
}

std::string sha256_file(const fs::path& path) {
    std::ifstream in(platform::system_path(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open \"" + platform::utf8_from_path(path) +
                                 "\" for its SHA-256 digest: " + std::strerror(errno));
    }
    platform::Sha256 digest;
    std::string chunk(DIGEST_CHUNK_BYTES, '\0');
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        std::streamsize got = in.gcount();
        if (in.bad()) {
            throw std::runtime_error("cannot read \"" + platform::utf8_from_path(path) +
                                     "\" for its SHA-256 digest");
        }
        if (got <= 0) break;
        digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        if (in.eof()) break;
    }
    return digest.hex_digest();
}

std::optional<fs::path> changed_input(const Plan& entries) {
    std::vector<fs::path> paths;
    for (const Entry& entry : entries) paths.push_back(entry.source_pdf);
    FileDigests digests(std::move(paths));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        try {
            if (digests.get(i) != entries[i].sha256) return entries[i].source_pdf;
        } catch (const std::exception&) {
            return entries[i].source_pdf;
        }
    }
    return std::nullopt;
}

void copy_document_facts(const PdfMeta& meta, Entry& entry) {
    entry.pdf_title = meta.pdf_title;
    entry.pdf_author = meta.pdf_author;
    entry.pdf_subject = meta.pdf_subject;
    entry.pdf_keywords = meta.pdf_keywords;
    entry.pdf_creator = meta.pdf_creator;
    entry.pdf_producer = meta.pdf_producer;
    entry.pdf_creation_date = meta.pdf_creation_date;
    entry.pdf_mod_date = meta.pdf_mod_date;
    entry.first_page_size = meta.first_page_size;
}

Plan build_entries_from_inputs(const fs::path& folder, OpenedInputs* opened_inputs,
                               unsigned threads) {
    std::vector<fs::path> inputs = list_input_pdfs(folder);
    if (inputs.empty()) {
        throw common::RunStop("No PDF files found in: " + platform::utf8_from_path(folder));
    }

    Plan entries;
    entries.reserve(inputs.size());
    // The digests are taken and the inputs opened on worker threads; the plan takes them in
    // order.
    FileDigests digests(inputs);
    InputOpener opener(inputs, threads);
    long long position = 0;
    for (const fs::path& path : inputs) {
        ++position;
        int pages = 0;
        PdfMeta meta;
        {
            // A portfolio's embedded documents are part of its annexure, after its own pages.
            OpenedInput input;
            try {
                input = opener.take(static_cast<std::size_t>(position - 1));
            } catch (const DynamicXfaForm&) {
                throw common::RunStop("Could not read PDF: " + platform::utf8_from_path(path) +
                                      "\n" + DYNAMIC_XFA_FORM_REASON);
            } catch (const EmbeddedFileError& e) {
                throw common::RunStop("Could not read PDF: " + platform::utf8_from_path(path) +
                                      "\n" + e.what());
            } catch (const platform::PdfError& e) {
                throw common::RunStop("Could not read PDF: " + platform::utf8_from_path(path) +
                                      "\n" + unreadable_reason(path, e.what()));
            }
            pages = input.pages;
            meta = std::move(input.meta);
            if (opened_inputs) {
                opened_inputs->push_back({std::move(input.documents)});
            }
        }
        std::string name = platform::utf8_from_path(path.filename());
        std::string name_date = date_from_title(name);

        Entry entry;
        entry.annexure_letter = alpha_label(position);
        entry.title = name;
        entry.filed_by = meta.filed_by;
        entry.date_str = !name_date.empty() ? name_date : meta.date_str;
        entry.source_pdf = path;
        entry.source_page_count = pages;
        entry.sha256 = digests.get(static_cast<std::size_t>(position - 1));
        entry.file_name = meta.file_name;
        entry.file_size_bytes = meta.file_size_bytes;
        entry.file_modified_str = meta.file_modified_str;
        copy_document_facts(meta, entry);
        entries.push_back(std::move(entry));
    }

    int counter = 1;
    for (Entry& entry : entries) {
        entry.start_page_1based = counter;
        entry.end_page_1based = counter + entry.source_page_count;
        counter = entry.end_page_1based + 1;
    }
    return entries;
}

}  // namespace plan
