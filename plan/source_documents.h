// The documents an input brings into the bundle: its own and, for a portfolio, those embedded in
// it.
#pragma once

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/pdf/pdf.h"

namespace plan {

// A portfolio's embedded documents, at every level of portfolios inside portfolios, count against
// these bounds: real portfolios (mail archives, document sets) hold tens of documents of a few
// megabytes, and a few bytes can hold a nest of portfolios that decodes to gigabytes.
inline constexpr std::size_t MAX_EMBEDDED_DOCUMENTS = 10000;
inline constexpr std::size_t MAX_EMBEDDED_BYTES = std::size_t{512} << 20;

// An embedded document of a portfolio that cannot be bundled; what() names it and says how to go
// on, in the words its owner reads.
class EmbeddedFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The input's own document is a dynamic XFA form (platform::is_dynamic_xfa_form): its pages are a
// placeholder.
class DynamicXfaForm : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The input's own document and, when it is a portfolio, each PDF document embedded in it right
// after the document that holds it (a portfolio inside a portfolio likewise), in the portfolio's
// order. Throws platform::PdfError when the file cannot be read as a PDF, DynamicXfaForm when it
// is a dynamic XFA form, and EmbeddedFileError when an embedded file is not a PDF, cannot be read
// or is a dynamic XFA form.
std::vector<platform::PdfDocument> open_source_documents(const std::filesystem::path& path);

// The pages of all of them.
int page_count(const std::vector<platform::PdfDocument>& documents);

// Makes an input's documents ready to join the bundle, each on its own (nothing of the bundle is
// needed, so any thread may do it): filled-in values drawn into the pages as the source shows them
// (a form that cannot be drawn in stays as the source has it), what would run, open or play taken
// off, and what readers fail on mended in what the pages bring along. Throws platform::PdfError
// when active content cannot be taken off.
void prepare_source_documents(std::vector<platform::PdfDocument>& documents);

// An input's documents as the plan opened them, and then as the merge made them ready to join the
// bundle.
struct PreparedDocuments {
    std::vector<platform::PdfDocument> documents;
    // What prepare_source_documents threw, for the merge to report when it comes to them.
    std::exception_ptr not_prepared;
};

}  // namespace plan
