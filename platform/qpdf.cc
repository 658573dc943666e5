/*
 * Reads the input PDF through FileSource and writes it out compacted, turning a failure into a
 * PdfError that names the input.
 */
#include "platform/qpdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/file_source.h"
#include "platform/os.h"
#include "platform/pdf.h"
#include "platform/pdf_logging.h"
#include "platform/qpdf_write.h"

namespace platform {

void write_compact_pdf(const std::filesystem::path& input, const std::filesystem::path& output) {
    std::string in = utf8_from_path(input);
    std::string out = utf8_from_path(output);
    try {
        std::shared_ptr<QPDF> qpdf = new_qpdf();
        qpdf->processInputSource(std::make_shared<FileSource>(in));
        // Comes before write_to_file because the writer looks at this setting on each stream as it
        // reaches it.
        keep_metadata_streams_as_stored(*qpdf);
        QPDFWriter writer(*qpdf);
        writer.setCompressStreams(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.setLinearization(true);
        write_to_file(writer, out);
    } catch (const PdfWriteError&) {
        throw;
    } catch (const QPDFExc& e) {
        // Only the detail is used: what() would name the file again.
        throw PdfError("compacting " + in + ": " + e.getMessageDetail());
    } catch (const std::exception& e) {
        throw PdfError("compacting " + in + ": " + e.what());
    }
}

}  // namespace platform
