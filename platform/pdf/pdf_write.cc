// Writing documents.
#include <algorithm>
#include <map>
#include <mutex>
#include <qpdf/Pl_Flate.hh>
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

// The streams made uncompressed that are compressed together at one Flate level.
void compress_at_level(std::vector<QPDFObjectHandle>& streams, int level, unsigned threads) {
    // The level is libqpdf's one for every compressor it starts: set here, while none runs.
    Pl_Flate::setCompressionLevel(level);
    // Their data is read and put back one stream at a time (a document is not read from two
    // threads at once), on whichever thread, and compressed meanwhile on the others. Each stream
    // gets the bytes it would get alone; they go back in order.
    std::mutex document;
    auto compress = [&](std::size_t k) {
        std::string data;
        {
            std::lock_guard<std::mutex> lock(document);
            Pl_String in("stream data", nullptr, data);
            if (!streams[k].pipeStreamData(&in, nullptr, 0, qpdf_dl_none, false, false)) {
                throw PdfError("a stream of the document cannot be read");
            }
        }
        std::string compressed;
        Pl_String out("compressed stream", nullptr, compressed);
        Pl_Flate flate("compress stream", &out, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
        flate.finish();
        return compressed;
    };
    auto put_back = [&](std::size_t k, std::string& compressed) {
        std::lock_guard<std::mutex> lock(document);
        streams[k].replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
    };
    // A few streams ahead of the one put back next: their data is held until then.
    common::make_in_order<std::string>(streams.size(), threads, 4 * std::max(threads, 1u),
                                       compress, put_back);
}

}  // namespace

void compress_new_streams(PdfDocument::Impl& impl, unsigned threads) {
    std::vector<PdfDocument::Impl::NewStream> noted;
    noted.swap(impl.uncompressed_streams);
    if (threads == 0) threads = processor_count();
    struct Level {
        ~Level() { Pl_Flate::setCompressionLevel(-1); }  // zlib's default
    } restore;
    std::map<int, std::vector<QPDFObjectHandle>> by_level;
    std::set<QPDFObjGen> taken;  // each once, though noted twice: its data is replaced
    for (auto& [stream, level] : noted) {
        // One that has been given data of its own since is left to the writer.
        if (!stream.isStream() || !stream.getDict().getKey("/Filter").isNull()) continue;
        if (stream.isIndirect() && !taken.insert(stream.getObjGen()).second) continue;
        by_level[level].push_back(std::move(stream));
    }
    for (auto& [level, streams] : by_level) compress_at_level(streams, level, threads);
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
