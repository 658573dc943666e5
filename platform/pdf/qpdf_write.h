// What every write through qpdf's writer needs; included only inside platform/.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os.h"
#include "platform/pdf/pdf.h"
#include "platform/pdf/file_output.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

// libqpdf writes a real number as it read it, digits and all, and keeps direct objects nested up
// to 500 deep. MuPDF gives up on a token longer than 64 KiB and on objects nested 256 deep, and
// with such an object it loses every object stored in the same object stream (the catalog, other
// documents' pages). A real longer than this is written anew, and a direct object nested deeper
// than this is made an object of its own.
inline constexpr std::size_t REAL_DIGITS = 64;
inline constexpr int DIRECT_DEPTH = 100;

// The value a real's text stands for, within what a reader's 32-bit real holds: beyond it as the
// largest such value, far below 1 as 0.
inline QPDFObjectHandle bounded_real(const std::string& text) {
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    double value = 0;
    if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc() ||
        !std::isfinite(value)) {
        // Out of range: huge when a digit other than 0 comes before the point, else tiny.
        const std::size_t first = text.find_first_not_of("+-0");
        const bool huge = first != std::string::npos && first < text.find('.');
        value = (text.starts_with('-') ? -1 : 1) * (huge ? FLT_MAX : 0);
    }
    return real(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Mends what readers fail on in the object (a stream's dictionary) and the direct objects in it:
// reals of more than REAL_DIGITS characters, nesting deeper than DIRECT_DEPTH. depth is how deep
// the object itself lies. With references, the objects it refers to are added there, as qpdf's
// copy of a page follows them (none within a page tree node). Returns whether anything was
// mended.
inline bool mend_for_readers(QPDF& qpdf, QPDFObjectHandle object, int depth = 0,
                             std::vector<QPDFObjectHandle>* references = nullptr) {
    bool mended = false;
    // What takes the item's place, or null when it stays (mended within, perhaps).
    auto replacement = [&](const QPDFObjectHandle& item) -> QPDFObjectHandle {
        if (item.isIndirect()) {
            // Looked at as an object of its own.
            if (references) references->push_back(item);
            return {};
        }
        switch (item.getTypeCode()) {
            case ::ot_real: {
                std::string text = item.getRealValue();
                if (text.size() <= REAL_DIGITS) return {};
                mended = true;
                return bounded_real(text);
            }
            case ::ot_array:
            case ::ot_dictionary:
                break;
            default:
                return {};
        }
        std::vector<QPDFObjectHandle>* within =
            references && item.isDictionaryOfType("/Pages") ? nullptr : references;
        if (depth + 1 < DIRECT_DEPTH) {
            // Direct objects are shared with their container: mended in place.
            if (mend_for_readers(qpdf, item, depth + 1, within)) mended = true;
            return {};
        }
        mended = true;
        QPDFObjectHandle apart = qpdf.makeIndirectObject(item);
        mend_for_readers(qpdf, apart, 0, within);
        return apart;
    };
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
        const int n = object.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle now = replacement(object.getArrayItem(i));
            if (now) object.setArrayItem(i, now);
        }
    } else if (object.isDictionary()) {
        // A copy of the entries as they are, taken at once: ditems() and getKeys() copy every key
        // and look up each again, and resolve every object the entries refer to.
        for (const auto& [key, item] : object.getDictAsMap()) {
            QPDFObjectHandle now = replacement(item);
            if (now) object.replaceKey(key, now);
        }
    }
    return mended;
}

// Whether the object numbered id lies in one of the ranges of check.checked_copies.
inline bool copy_checked(const ReaderCheck& check, int id) {
    const auto& ranges = check.checked_copies;
    auto after = std::upper_bound(ranges.begin(), ranges.end(), id,
                                  [](int n, const std::pair<int, int>& r) { return n < r.first; });
    return after != ranges.begin() && id <= std::prev(after)->second;
}

// Gets the streams of a document ready for qpdf's writer:
// - qpdf writes every /Type /Metadata stream decoded, so that its XML stays readable, however
//   large that makes it: a small compressed stream in a hostile file can decode to gigabytes. Such
//   streams are written as stored instead.
// - The writer copies a Flate stream as stored only when its filter is given as a name; one given
//   as an array of that one filter (as libharu and many other producers write it) it decodes and
//   compresses again, at every write. The array becomes the name it holds, which means the same.
// - Objects not looked at before (numbered past check.objects_checked, and not among the copies
//   check.checked_copies names) are mended for readers (mend_for_readers).
inline void prepare_streams_for_writing(QPDF& qpdf, ReaderCheck& check) {
    const int checked = check.objects_checked;
    for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
        const int id = object.getObjectID();
        if (id > checked) {
            check.objects_checked = std::max(check.objects_checked, id);
            if (!copy_checked(check, id) && mend_for_readers(qpdf, object)) check.mended = true;
        }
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
    // Every object named there is now numbered up to objects_checked.
    check.checked_copies.clear();
}

// The failure to write path, with the system's reason.
inline PdfWriteError write_error(const std::string& path, int error) {
    return PdfWriteError("writing " + path + ": " + std::strerror(error),
                         std::error_code(error, std::generic_category()));
}

// Writes the document of writer to path. Unlike the writer's own file output, a failure to flush
// or close the file (a full disk) is reported too.
inline void write_to_file(QPDFWriter& writer, const std::string& path) {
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
    {
        // Written on a thread of its own while the writer goes on; let go before the file closes.
        FileOutput output(out.file, path);
        writer.setOutputPipeline(&output);
        writer.write();
        output.finish_file();
    }
    const bool failed = std::fflush(out.file) != 0 || std::ferror(out.file) != 0;
    const int error = errno;
    const bool close_failed = std::fclose(out.file) != 0;
    out.file = nullptr;
    if (failed || close_failed) throw write_error(path, failed ? error : errno);
}

}  // namespace platform
