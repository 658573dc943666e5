// What every write through qpdf's writer needs; included only inside platform/.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/pdf/pdf.h"

namespace platform {

// Gets the streams of a document ready for qpdf's writer:
// - qpdf writes every /Type /Metadata stream decoded, so that its XML stays readable, however
//   large that makes it: a small compressed stream in a hostile file can decode to gigabytes. Such
//   streams are written as stored instead.
// - The writer copies a Flate stream as stored only when its filter is given as a name; one given
//   as an array of that one filter (as libharu and many other producers write it) it decodes and
//   compresses again, at every write. The array becomes the name it holds, which means the same.
inline void prepare_streams_for_writing(QPDF& qpdf) {
    for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
        if (!object.isStream()) continue;
        QPDFObjectHandle dict = object.getDict();
        if (dict.isDictionaryOfType("/Metadata")) {
            object.setFilterOnWrite(false);
            continue;
        }
        QPDFObjectHandle filter = dict.getKey("/Filter");
        if (!filter.isArray() || filter.getArrayNItems() != 1) continue;
        QPDFObjectHandle name = filter.getArrayItem(0);
        if (!name.isName() || name.getName() != "/FlateDecode") continue;
        QPDFObjectHandle parms = dict.getKey("/DecodeParms");
        if (parms.isArray()) {
            if (parms.getArrayNItems() != 1) continue;
            parms = parms.getArrayItem(0);
        } else if (!parms.isNull()) {
            continue;
        }
        dict.replaceKey("/Filter", name);
        if (parms.isDictionary()) {
            dict.replaceKey("/DecodeParms", parms);
        } else {
            dict.removeKey("/DecodeParms");
        }
    }
}

// The failure to write path, with the system's reason.
inline PdfWriteError write_error(const std::string& path, int error) {
    return PdfWriteError("writing " + path + ": " + std::strerror(error),
                         std::error_code(error, std::generic_category()));
}

// Hands the writer's output to a file through a large buffer. qpdf's own file output flushes the
// file after every stream, which makes a system call of every few kilobytes; this one flushes only
// when its buffer is full, and the file is flushed once the whole document is written.
class BufferedFileOutput : public Pipeline {
  public:
    BufferedFileOutput(FILE* file, const std::string& path)
        : Pipeline("buffered file output", nullptr), file_(file), path_(path) {}
    void write(unsigned char const* data, std::size_t len) override {
        if (std::fwrite(data, 1, len, file_) != len) throw write_error(path_, errno);
    }
    void finish() override {}

  private:
    FILE* file_;
    std::string path_;
};

// Writes the document of writer to path. Unlike the writer's own file output, a failure to flush
// or close the file (a full disk) is reported too.
inline void write_to_file(QPDFWriter& writer, const std::string& path) {
    // Larger buffers were slower here: the kernel copies a megabyte at a time at a fraction of the
    // speed it copies 64 KiB. The buffer outlives the file, which a failed write closes below.
    std::vector<char> buffer(1 << 16);
    struct File {
        FILE* file = nullptr;
        ~File() {
            if (file != nullptr) std::fclose(file);
        }
    } out;
    // Long paths are opened through their extended-length form (see system_path).
    try {
        out.file =
            QUtil::safe_fopen(utf8_from_path(system_path(path_from_utf8(path))).c_str(), "wb");
    } catch (const QPDFSystemError& e) {
        throw write_error(path, e.getErrno());
    }
    std::setvbuf(out.file, buffer.data(), _IOFBF, buffer.size());
    BufferedFileOutput output(out.file, path);
    writer.setOutputPipeline(&output);
    writer.write();
    const bool failed = std::fflush(out.file) != 0 || std::ferror(out.file) != 0;
    const int error = errno;
    const bool close_failed = std::fclose(out.file) != 0;
    out.file = nullptr;
    if (failed || close_failed) throw write_error(path, failed ? error : errno);
}

}  // namespace platform
