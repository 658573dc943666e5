// Opening documents and reading what the stages ask of their pages and information dictionary.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/os/os.h"
#include "platform/pdf/pdf_impl.h"
#include "platform/pdf/pdf_structure.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The header's version as qpdf reads it ("1.3" when it cannot): parsed here once per document,
// because qpdf's own getVersionAsPDFVersion compiles a regular expression on every call.
PDFVersion read_version(QPDF& qpdf) {
    const std::string text = qpdf.getPDFVersion();
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    auto number = [&](int& value) {
        std::size_t begin = i;
        long long n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = std::min(n * 10 + (text[i] - '0'), 1000000LL);
            ++i;
        }
        value = static_cast<int>(n);
        return i > begin;
    };
    int major = 0;
    int minor = 0;
    if (number(major) && i < text.size() && text[i] == '.' && (++i, number(minor))) {
        return PDFVersion(major, minor, qpdf.getExtensionLevel());
    }
    return PDFVersion(1, 3, qpdf.getExtensionLevel());
}

// A page object that is not a dictionary (qpdf makes one null when it cannot parse it) cannot be
// copied or drawn on; it would break every later stage.
void check_pages(PdfDocument::Impl& impl) {
    for (std::size_t i = 0; i < impl.pages.size(); ++i) {
        if (!impl.pages[i].isDictionary()) {
            throw PdfError("page " + std::to_string(i + 1) + " is damaged beyond repair");
        }
    }
}

// Empties every embedded file of a document read without its key: their data could not be
// decrypted, and the bundle does not need them.
void empty_attachments(QPDF& qpdf) {
    for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
        std::vector<QPDFObjectHandle> files;
        if (object.isStream() && object.getDict().isDictionaryOfType("/EmbeddedFile")) {
            files.push_back(object);
        } else if (object.isDictionary() && object.getKey("/EF").isDictionary()) {
            for (auto& [key, file] : object.getKey("/EF").getDictAsMap()) files.push_back(file);
        }
        for (QPDFObjectHandle& file : files) {
            if (!file.isStream()) continue;
            file.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            file.getDict().removeKey("/Params");
        }
    }
}

std::shared_ptr<PdfDocument::Impl> new_impl() { return std::make_shared<PdfDocument::Impl>(); }

// What the run says of a file that needs a password to be opened.
const char* const NEEDS_PASSWORD =
    "it needs a password to be opened; remove the password (open it with the password and save "
    "it again without one) and run again";

// Whether a document holds nothing encrypted but its attachments: a V4 or V5 security handler whose
// crypt filters for streams and for strings (/StmF, /StrF) are both the identity, which they are
// when absent. V1 and V2 handlers encrypt every string and stream with the one key.
bool only_attachments_encrypted(QPDF& qpdf) {
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary()) return false;
    QPDFObjectHandle v = encrypt.getKey("/V");
    if (!v.isInteger() || (v.getIntValue() != 4 && v.getIntValue() != 5)) return false;
    for (const char* key : {"/StmF", "/StrF"}) {
        QPDFObjectHandle filter = encrypt.getKey(key);
        if (!filter.isNull() && !filter.isNameAndEquals("/Identity")) return false;
    }
    int r = 0, p = 0, version = 0;
    QPDF::encryption_method_e streams{}, strings{}, files{};
    qpdf.isEncrypted(r, p, version, streams, strings, files);
    return streams == QPDF::e_none && strings == QPDF::e_none;
}

// A page of a document read with a stand-in key is bundled only if its content decodes: should
// the key be needed after all, the page would come out blank. Decoded data is counted, not kept.
void check_decrypted_content(PdfDocument::Impl& impl) {
    for (std::size_t i = 0; i < impl.pages.size(); ++i) {
        for (QPDFObjectHandle& stream : contents_of(impl.pages[i])) {
            Pl_Discard sink;
            bool ok = false;
            try {
                ok = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok) {
                throw PdfError("page " + std::to_string(i + 1) +
                               " cannot be decrypted: its content does not decode");
            }
        }
    }
}

// Reads a document into impl through load (which sets up impl's QPDF and reads its source with the
// password given) and checks what the later stages rely on.
//
// Readers open a document whose crypt filters leave strings and streams in the clear (identity)
// and encrypt only its attachments without asking for a password, which is asked for when an
// attachment is opened. qpdf asks at once; such a document is read again with a stand-in key, which
// nothing but the attachments would need, and the attachments are emptied. Any other document that
// needs a password is refused. A document that opens with the empty user password (an owner
// password only) has its right key: damage in it is taken as in an unencrypted file.
void read_document(std::shared_ptr<PdfDocument::Impl>& impl, PdfOrigin origin,
                   const std::function<void(PdfDocument::Impl&, const char*)>& load) {
    bool stand_in_key = false;
    try {
        load(*impl, nullptr);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) throw;
        auto first = impl;
        impl = new_impl();
        impl->memory = std::move(first->memory);
        impl->qpdf->setPasswordIsHexKey(true);
        bool in_the_clear = false;
        try {
            load(*impl, std::string(64, '0').c_str());
            in_the_clear = only_attachments_encrypted(*impl->qpdf);
        } catch (const std::exception&) {
            in_the_clear = false;
        }
        if (!in_the_clear) throw PdfPasswordError(NEEDS_PASSWORD);
        stand_in_key = true;
        empty_attachments(*impl->qpdf);
    }
    impl->version = read_version(*impl->qpdf);
    if (origin == PdfOrigin::outside) repair_page_tree(*impl->qpdf);
    load_pages(*impl);
    check_pages(*impl);
    if (origin == PdfOrigin::outside) check_page_object_depth(impl->pages);
    if (stand_in_key) check_decrypted_content(*impl);
    // Read with the document, on the thread that opens it: the links copied with its pages are
    // pointed at their targets through them.
    if (origin == PdfOrigin::outside) read_string_destinations(*impl);
}

}  // namespace

PdfDocument open_pdf(const fs::path& path, PdfOrigin origin) {
    auto impl = new_impl();
    std::string name = utf8_from_path(path);
    guarded("", [&] {
        read_document(impl, origin, [&](PdfDocument::Impl& into, const char* password) {
            into.file = std::make_shared<FileSource>(name);
            into.qpdf->processInputSource(into.file, password);
        });
    });
    return PdfDocument(impl);
}

PdfDocument open_pdf_from_memory(std::string bytes, const std::string& description,
                                 PdfOrigin origin) {
    auto impl = new_impl();
    impl->memory = std::move(bytes);
    guarded(description, [&] {
        read_document(impl, origin, [&](PdfDocument::Impl& into, const char* password) {
            into.qpdf->setImmediateCopyFrom(true);
            into.qpdf->processMemoryFile(description.c_str(), into.memory.data(),
                                         into.memory.size(), password);
        });
        // Every object parsed now (qpdf otherwise parses them all at the first new object made
        // in the document, and each one copied from it as it is copied).
        if (origin == PdfOrigin::drawn_here) impl->qpdf->getAllObjects();
    });
    return PdfDocument(impl);
}

PdfDocument open_pdf_read_whole(const fs::path& path, PdfOrigin origin) {
    const std::string name = utf8_from_path(path);
    std::ifstream in(system_path(path), std::ios::binary);
    if (!in) throw PdfError(name + ": cannot be opened: " + std::strerror(errno));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return open_pdf_from_memory(std::move(bytes), name, origin);
}

PdfDocument new_pdf() {
    auto impl = new_impl();
    impl->qpdf->emptyPDF();
    return PdfDocument(impl);
}

int page_count(const PdfDocument& doc) { return static_cast<int>(doc.impl().pages.size()); }

bool is_dynamic_xfa_form(const PdfDocument& doc) {
    return guarded("", [&] {
        QPDFObjectHandle root = doc.impl().qpdf->getRoot();
        QPDFObjectHandle form = root.getKey("/AcroForm");
        if (!form.isDictionary()) return false;
        QPDFObjectHandle xfa = form.getKey("/XFA");
        if (!xfa.isStream() && !(xfa.isArray() && xfa.getArrayNItems() > 0)) return false;
        QPDFObjectHandle needs_rendering = root.getKey("/NeedsRendering");
        if (needs_rendering.isBool() && needs_rendering.getBoolValue()) return true;
        QPDFObjectHandle fields = form.getKey("/Fields");
        return !fields.isArray() || fields.getArrayNItems() == 0;
    });
}

PdfBox media_box(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        QPDFPageObjectHelper helper(page);
        if (auto box = box_of(helper.getMediaBox())) return *box;
        // A page without a usable media box is shown as US Letter by viewers.
        return PdfBox{0, 0, 612, 792};
    });
}

int page_rotation(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
        if (!rotate.isInteger()) return 0;
        long long r = rotate.getIntValue() % 360;
        if (r < 0) r += 360;
        return (r % 90 == 0) ? static_cast<int>(r) : 0;
    });
}

std::optional<PdfBox> crop_box(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded(
        "", [&] { return box_of(QPDFPageObjectHelper(page).getAttribute("/CropBox", false)); });
}

double user_unit(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::optional<double> unit = number_of(page.getKey("/UserUnit"));
        return unit && *unit > 0 ? *unit : 1.0;
    });
}

bool has_info(const PdfDocument& doc) {
    return guarded("", [&] {
        QPDFObjectHandle info = doc.impl().qpdf->getTrailer().getKey("/Info");
        return info.isDictionary() && !info.getKeys().empty();
    });
}

std::optional<std::string> info_text(const PdfDocument& doc, const std::string& key) {
    return guarded("", [&]() -> std::optional<std::string> {
        QPDFObjectHandle info = doc.impl().qpdf->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return std::nullopt;
        QPDFObjectHandle value = info.getKey(key);
        if (value.isNull()) return std::nullopt;
        if (!value.isString()) throw PdfError(key + " is not a text string");
        return value.getUTF8Value();
    });
}

std::optional<std::string> page_entry_stream_data(const PdfDocument& doc, int page_0based,
                                                  const std::string& key, std::size_t max_bytes) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&]() -> std::optional<std::string> {
        QPDFObjectHandle value = page.getKey(key);
        if (!value.isStream()) return std::nullopt;
        std::string data;
        LimitedString sink(data, max_bytes);
        bool filtered = false;
        bool ok = false;
        try {
            ok = value.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
            ok = false;
        }
        if (sink.too_large) {
            throw PdfError(key + " stream decodes to more than " + std::to_string(max_bytes) +
                           " bytes");
        }
        if (!ok || !filtered) throw PdfError(key + " stream cannot be decoded");
        return data;
    });
}

std::string page_content(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::string out;
        for (auto& stream : contents_of(page)) {
            std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            out.push_back('\n');
        }
        return out;
    });
}

}  // namespace platform
