// Writing documents.
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>

#include "common/ordered_work.h"
#include "platform/os/os.h"
#include "platform/pdf/pdf_impl.h"
#include "platform/pdf/qpdf_write.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// data compressed with Flate at level, as libqpdf's compressor writes it at that level. zlib is
// called directly: libqpdf has one level for all its compressors, which the compact work file's
// thread may be using while the bundle's streams are compressed here.
std::string deflated(const std::string& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK) {
        throw PdfError("a stream of the document cannot be compressed");
    }
    out.resize(size);
    return out;
}

}  // namespace

void compress_new_streams(PdfDocument::Impl& impl, unsigned threads) {
    std::vector<PdfDocument::Impl::NewStream> noted;
    noted.swap(impl.uncompressed_streams);
    if (threads == 0) threads = processor_count();
    std::vector<PdfDocument::Impl::NewStream> streams;
    std::set<QPDFObjGen> taken;  // each once, though noted twice: its data is replaced
    for (auto& stream : noted) {
        // One that has been given data of its own since is left to the writer.
        QPDFObjectHandle& s = stream.stream;
        if (!s.isStream() || !s.getDict().getKey("/Filter").isNull()) continue;
        if (s.isIndirect() && !taken.insert(s.getObjGen()).second) continue;
        streams.push_back(std::move(stream));
    }
    // Their data is read and put back one batch of streams at a time (a document is not read
    // from two threads at once), on whichever thread, and compressed meanwhile on the others.
    // Batches, as most of these streams are small: handing each over on its own cost the calling
    // thread more than compressing it. Each stream gets the bytes it would get alone; they go back
    // in order.
    constexpr std::size_t BATCH = 64;
    const std::size_t batches = (streams.size() + BATCH - 1) / BATCH;
    auto batch_end = [&](std::size_t b) { return std::min(streams.size(), (b + 1) * BATCH); };
    std::mutex document;
    auto compress = [&](std::size_t b) {
        std::vector<std::string> data;
        data.reserve(BATCH);
        {
            std::lock_guard<std::mutex> lock(document);
            for (std::size_t k = b * BATCH; k < batch_end(b); ++k) {
                Pl_String in("stream data", nullptr, data.emplace_back());
                if (!streams[k].stream.pipeStreamData(&in, nullptr, 0, qpdf_dl_none, false,
                                                      false)) {
                    throw PdfError("a stream of the document cannot be read");
                }
            }
        }
        std::vector<std::string> compressed;
        compressed.reserve(data.size());
        for (std::size_t k = b * BATCH; k < batch_end(b); ++k) {
            compressed.push_back(deflated(data[k - b * BATCH], streams[k].level));
        }
        return compressed;
    };
    auto put_back = [&](std::size_t b, std::vector<std::string>& compressed) {
        std::lock_guard<std::mutex> lock(document);
        for (std::size_t k = b * BATCH; k < batch_end(b); ++k) {
            streams[k].stream.replaceStreamData(compressed[k - b * BATCH],
                                                QPDFObjectHandle::newName("/FlateDecode"),
                                                QPDFObjectHandle::newNull());
        }
    };
    // A few batches ahead of the one put back next: their data is held until then.
    common::make_in_order<std::vector<std::string>>(batches, threads, 2 * std::max(threads, 1u),
                                                    compress, put_back);
}

void check_files_unchanged(const PdfDocument::Impl& impl) {
    // A file that changed while it was let go was read in part as damage: not what was planned.
    impl.for_each_file([](const FileSource& file) {
        if (file.changed()) {
            throw PdfError(file.getName() + ": the file changed while it was read");
        }
    });
}

void write_pdf(PdfDocument& doc, const fs::path& path, const WriteOptions& options) {
    auto& impl = doc.impl();
    std::string name = utf8_from_path(path);
    guarded("writing " + name, [&] {
        share_drawn_fonts(impl);
        // Compressed once here, they are copied as stored by this write and every later one.
        if (options.compress_streams) {
            compress_new_streams(impl, options.threads);
            compress_stored_streams(impl);
        }
        prepare_streams_for_writing(*impl.qpdf, impl.reader_check);
        QPDFWriter writer(*impl.qpdf);
        writer.setCompressStreams(options.compress_streams);
        // Without compression nothing is decoded either: qpdf would otherwise write the streams
        // under the old text filters decoded, larger and for more work.
        if (!options.compress_streams) writer.setDecodeLevel(qpdf_dl_none);
        writer.setMinimumPDFVersion(impl.min_version);
        // The writer's default carries over the object streams of the file the document was read
        // from, which only makes the file slower to write and to read back. A document holding
        // objects that had to be mended for readers is written without them: whatever else in
        // those objects a reader fails on then takes no other object with it.
        writer.setObjectStreamMode(
            options.object_streams && !impl.reader_check.mended ? qpdf_o_generate : qpdf_o_disable);
        writer.setLinearization(options.linearize);
        write_to_file(writer, name);
        check_files_unchanged(impl);
    });
}

void release_files(const PdfDocument& doc) {
    doc.impl().for_each_file([](FileSource& file) { file.release(); });
}

void end_reading(const PdfDocument& doc) {
    doc.impl().for_each_file([](FileSource& file) { file.end_reading(); });
}

void keep_until_exit(PdfDocument doc) {
    release_files(doc);
    // Never destroyed; the pointer keeps what it holds reachable to the end.
    static auto* kept = new std::vector<std::shared_ptr<PdfDocument::Impl>>();
    kept->push_back(doc.shared_impl());
}

}  // namespace platform
