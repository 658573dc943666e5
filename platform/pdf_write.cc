// Writing documents.
#include <qpdf/QPDFWriter.hh>

#include "platform/os.h"
#include "platform/pdf_impl.h"
#include "platform/qpdf_write.h"

namespace platform {

namespace fs = std::filesystem;

void write_pdf(PdfDocument& doc, const fs::path& path, const WriteOptions& options) {
    auto& impl = doc.impl();
    std::string name = utf8_from_path(path);
    guarded("writing " + name, [&] {
        keep_metadata_streams_as_stored(*impl.qpdf);
        QPDFWriter writer(*impl.qpdf);
        writer.setCompressStreams(options.compress_streams);
        // Without compression nothing is decoded either: qpdf would otherwise write the streams
        // under the old text filters decoded, larger and for more work.
        if (!options.compress_streams) writer.setDecodeLevel(qpdf_dl_none);
        writer.setMinimumPDFVersion(impl.min_version);
        // The writer's default carries over the object streams of the file the document was read
        // from, which only makes the file slower to write and to read back.
        writer.setObjectStreamMode(options.object_streams ? qpdf_o_generate : qpdf_o_disable);
        write_to_file(writer, name);
        // A file that changed while it was let go was read in part as damage: not what was planned.
        for (const auto& source : impl.sources) {
            if (source->file && source->file->changed()) {
                throw PdfError(source->file->getName() + ": the file changed while it was read");
            }
        }
        if (impl.file && impl.file->changed()) {
            throw PdfError(impl.file->getName() + ": the file changed while it was read");
        }
    });
}

void keep_until_exit(PdfDocument doc) {
    auto& impl = doc.impl();
    if (impl.file) impl.file->release();
    for (const auto& source : impl.sources) {
        if (source->file) source->file->release();
    }
    // Never destroyed; the pointer keeps what it holds reachable to the end.
    static auto* kept = new std::vector<std::shared_ptr<PdfDocument::Impl>>();
    kept->push_back(doc.shared_impl());
}

}  // namespace platform
