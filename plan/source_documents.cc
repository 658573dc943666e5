#include "plan/source_documents.h"

#include <string>
#include <utility>

#include "platform/os/os.h"

namespace plan {

namespace fs = std::filesystem;

namespace {

// Readers take a file for a PDF when its header stands within its first 1,024 bytes.
bool has_pdf_header(const std::string& data) {
    return data.substr(0, 1024).find("%PDF-") != std::string::npos;
}

}  // namespace

std::vector<platform::PdfDocument> open_source_documents(const fs::path& path) {
    std::vector<platform::PdfDocument> documents{platform::open_pdf(path)};
    if (platform::is_dynamic_xfa_form(documents.front())) {
        throw DynamicXfaForm("a dynamic XFA form");
    }
    std::size_t bytes_left = MAX_EMBEDDED_BYTES;

    // The portfolios being walked, innermost last: their files in order, and the next one to take.
    struct Portfolio {
        std::vector<platform::EmbeddedFile> files;
        std::size_t next = 0;
        std::string within;  // for messages: the portfolios it stands in, below the input
    };
    std::vector<Portfolio> open;
    auto enter = [&](const platform::PdfDocument& doc, const std::string& within) {
        if (!platform::is_portfolio(doc)) return;
        Portfolio portfolio{{}, 0, within};
        try {
            portfolio.files = platform::embedded_files(doc, bytes_left);
        } catch (const platform::PdfError& e) {
            throw platform::PdfError(within.empty() ? e.what()
                                                    : within.substr(1) + ": " + e.what());
        }
        for (const platform::EmbeddedFile& file : portfolio.files) {
            bytes_left -= static_cast<std::size_t>(file.size);
        }
        open.push_back(std::move(portfolio));
    };
    enter(documents.front(), "");

    while (!open.empty()) {
        Portfolio& portfolio = open.back();
        if (portfolio.next == portfolio.files.size()) {
            open.pop_back();
            continue;
        }
        platform::EmbeddedFile file = std::move(portfolio.files[portfolio.next++]);
        const std::string within = portfolio.within;
        const std::string named = "embedded file \"" + file.name + "\"" +
                                  (within.empty() ? "" : " (" + within.substr(1) + ")");
        const std::string go_on = "; save it as PDF into the folder";
        if (documents.size() > MAX_EMBEDDED_DOCUMENTS) {
            throw EmbeddedFileError("the portfolio holds more than " +
                                    std::to_string(MAX_EMBEDDED_DOCUMENTS) + " documents");
        }
        if (file.size == 0) throw EmbeddedFileError(named + " is empty" + go_on);
        if (!has_pdf_header(file.head)) {
            throw EmbeddedFileError(named + " is not a PDF document" + go_on);
        }
        platform::PdfDocument doc;
        try {
            // Read from its file like an input: its pages read their data from there when the
            // bundle is written, and nothing of it is held in memory.
            doc = platform::open_pdf(file.path);
        } catch (const platform::PdfPasswordError&) {
            // One way on: the document on its own, and the portfolio out of the way.
            throw EmbeddedFileError(named +
                                    " needs a password to be opened; save it without its "
                                    "password into the folder, and move the portfolio out of "
                                    "the folder");
        } catch (const platform::PdfError& e) {
            std::string reason = e.what();
            // Named as its owner knows it, not by its temporary file.
            const std::string temporary = platform::utf8_from_path(file.path);
            for (std::size_t at = reason.find(temporary); at != std::string::npos;
                 at = reason.find(temporary, at + file.name.size())) {
                reason.replace(at, temporary.size(), file.name);
            }
            if (reason.rfind(file.name + ": ", 0) == 0) reason.erase(0, file.name.size() + 2);
            throw EmbeddedFileError(named + " cannot be read as a PDF document (" + reason + ")" +
                                    go_on);
        }
        if (platform::is_dynamic_xfa_form(doc)) {
            throw EmbeddedFileError(named +
                                    " is a form that only some PDF viewers can show (a dynamic "
                                    "XFA form); open it in a viewer that shows the form (Adobe "
                                    "Acrobat Reader) and print it to PDF into the folder");
        }
        documents.push_back(doc);
        enter(doc, " in \"" + file.name + "\"" + within);
    }
    return documents;
}

int page_count(const std::vector<platform::PdfDocument>& documents) {
    int pages = 0;
    for (const platform::PdfDocument& doc : documents) pages += platform::page_count(doc);
    return pages;
}

void prepare_source_documents(std::vector<platform::PdfDocument>& documents) {
    for (platform::PdfDocument& doc : documents) {
        // The bundle holds no form.
        try {
            platform::flatten_form_fields(doc);
        } catch (const platform::PdfError&) {
        }
        // A bundle for filing runs nothing, opens nothing beyond itself and plays nothing.
        platform::remove_active_content(doc);
        // Last: its pages are copied next, as they are now.
        platform::mend_pages_for_readers(doc);
    }
}

}  // namespace plan
