// Streams that every compressed write would decode and compress again, compressed once.
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// What one stream, and all of one document's, may hold compressed in memory; a larger one is left
// to each write, as it was, which reads it from its file.
constexpr std::size_t MAX_STREAM_BYTES = std::size_t{8} << 20;
constexpr std::size_t MAX_DOCUMENT_BYTES = std::size_t{128} << 20;

bool decoded_by_writer(QPDFObjectHandle name) {
    if (!name.isName()) return false;
    const std::string& n = name.getName();
    return n == "/FlateDecode" || n == "/LZWDecode" || n == "/ASCII85Decode" ||
           n == "/ASCIIHexDecode" || n == "/RunLengthDecode";
}

// Whether a compressed write decodes the stream and compresses it with Flate: one stored without
// a filter, or under one of the old text filters, or under a chain of filters that all decode.
// (A lone Flate filter is copied as stored.)
bool compressed_again_by_each_write(QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    if (dict.isDictionaryOfType("/Metadata")) return false;  // written as stored
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isNull()) return true;
    if (filter.isName()) return filter.getName() != "/FlateDecode" && decoded_by_writer(filter);
    if (!filter.isArray() || filter.getArrayNItems() == 0) return false;
    if (filter.getArrayNItems() == 1 && filter.getArrayItem(0).isNameAndEquals("/FlateDecode")) {
        return false;
    }
    for (auto& item : filter.getArrayAsVector()) {
        if (!decoded_by_writer(item)) return false;
    }
    return true;
}

}  // namespace

void compress_stored_streams(PdfDocument::Impl& impl) {
    std::size_t held = 0;
    std::vector<QPDFObjectHandle> objects = impl.qpdf->getAllObjects();
    // Newest first: a copy of a stream made in this document (copyStream) reads its data from
    // the stream it copies, as stored, when it is written, so it is compressed before that stream
    // is; copies have higher object numbers.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        QPDFObjectHandle& object = *it;
        if (held >= MAX_DOCUMENT_BYTES) return;
        if (!object.isStream() || !compressed_again_by_each_write(object)) continue;
        std::string compressed;
        LimitedString out(compressed, std::min(MAX_STREAM_BYTES, MAX_DOCUMENT_BYTES - held));
        // As the writer compresses it (zlib's default level), so the file comes out the same.
        Pl_Flate flate("compress stream once", &out, Pl_Flate::a_deflate);
        bool filtered = false;
        bool ok = false;
        try {
            ok = object.pipeStreamData(&flate, &filtered, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
            ok = false;  // too large, or damaged: the writer deals with it as before
        }
        if (!ok || !filtered) continue;
        held += compressed.size();
        object.replaceStreamData(compressed, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    }
}

}  // namespace platform
