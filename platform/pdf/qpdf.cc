/*
 * Writes compact copies of PDFs, either from a document already open or from a file read afresh.
 * Both ways end in one helper that prepares the objects, sets up the writer and writes. An open
 * document has its streams compressed first and its source files checked afterwards; a file is
 * rewritten from a qpdf object of its own.
 */
#include "platform/pdf/qpdf.h"

#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/os/os.h"
#include "platform/pdf/file_source.h"
#include "platform/pdf/pdf_impl.h"
#include "platform/pdf/pdf_logging.h"
#include "platform/pdf/qpdf_write.h"

namespace platform {

namespace {

void write_compact(QPDF& qpdf, const std::string& out, const PDFVersion* min_version,
                   ReaderCheck& check) {
    // Goes first, as it may set check.mended, which decides the object stream mode below.
    prepare_streams_for_writing(qpdf, check);
    QPDFWriter writer(qpdf);
    writer.setCompressStreams(true);
    if (min_version != nullptr) writer.setMinimumPDFVersion(*min_version);
    // Objects mended for readers stay out of object streams (see write_pdf).
    writer.setObjectStreamMode(check.mended ? qpdf_o_disable : qpdf_o_generate);
    write_to_file(writer, out);
}

}  // namespace

void write_compact_pdf(PdfDocument& doc, const std::filesystem::path& output) {
    auto& impl = doc.impl();
    std::string out = utf8_from_path(output);
    guarded("compacting into " + out, [&] {
        compress_new_streams(impl);
        compress_stored_streams(impl);
        write_compact(*impl.qpdf, out, &impl.min_version, impl.reader_check);
        // Comes after the write, which may still read stream data from these files; output has
        // been written by the time this throws.
        check_files_unchanged(impl);
    });
}

void write_compact_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
                       PdfOrigin origin) {
    std::string in = utf8_from_path(input);
    std::string out = utf8_from_path(output);
    try {
        std::shared_ptr<QPDF> qpdf = new_qpdf();
        qpdf->processInputSource(std::make_shared<FileSource>(in));
        ReaderCheck check;
        // What this program wrote it had looked at for what readers fail on, every object.
        if (origin == PdfOrigin::drawn_here) check.objects_checked = std::numeric_limits<int>::max();
        write_compact(*qpdf, out, nullptr, check);
    } catch (const PdfWriteError&) {
        // Passed on as it is: wrapped below, it would lose its error code and name the input as
        // the culprit.
        throw;
    } catch (const QPDFExc& e) {
        throw PdfError("compacting " + in + ": " + e.getMessageDetail());
    } catch (const std::exception& e) {
        throw PdfError("compacting " + in + ": " + e.what());
    }
}

}  // namespace platform
