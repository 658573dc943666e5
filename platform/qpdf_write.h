// What every write through qpdf's writer needs; included only inside platform/.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <string>

#include "platform/os.h"

namespace platform {

// qpdf writes every /Type /Metadata stream decoded, so that its XML stays readable, however large
// that makes it: a small compressed stream in a hostile file can decode to gigabytes. Such streams
// are written as stored instead.
inline void keep_metadata_streams_as_stored(QPDF& qpdf) {
    for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
        if (object.isStream() && object.getDict().isDictionaryOfType("/Metadata")) {
            object.setFilterOnWrite(false);
        }
    }
}

// The file a writer writes to. qpdf's writer ignores a failure of the last flush and of closing
// its own file, so a full disk or a file-size limit would leave a cut-off file that looks written;
// here the file is opened for the writer, and close() reports every such failure.
class CheckedOutputFile {
  public:
    explicit CheckedOutputFile(const std::string& path_utf8)
        : file_(QUtil::safe_fopen(utf8_from_path(system_path(path_from_utf8(path_utf8))).c_str(),
                                  "wb")) {}
    ~CheckedOutputFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    CheckedOutputFile(const CheckedOutputFile&) = delete;
    CheckedOutputFile& operator=(const CheckedOutputFile&) = delete;

    FILE* get() const { return file_; }
    // Flushes and closes the file; throws std::runtime_error if any byte did not reach it.
    void close() {
        bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
        int error = errno;
        if (std::fclose(file_) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        file_ = nullptr;
        if (failed) throw std::runtime_error(std::string("write failed: ") + std::strerror(error));
    }

  private:
    FILE* file_;
};

}  // namespace platform
