#include "platform/pdf.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <qpdf/Buffer.hh>
#include <qpdf/PDFVersion.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <sstream>

#include "platform/file_source.h"
#include "platform/os.h"
#include "platform/pdf_structure.h"
#include "platform/qpdf_write.h"

namespace platform {

namespace fs = std::filesystem;

struct PdfDocument::Impl {
    std::shared_ptr<QPDF> qpdf = std::make_shared<QPDF>();
    std::string memory;  // backing bytes of a document opened from memory
    std::shared_ptr<FileSource> file;
    std::vector<QPDFObjectHandle> pages;         // kept in step with the page tree
    std::vector<std::shared_ptr<Impl>> sources;  // documents whose pages this one holds
    bool attributes_pushed = false;
    // Streams shared by every page that needs them (the q / Q around wrapped contents).
    std::map<std::string, QPDFObjectHandle> shared_streams;
    std::map<std::string, QPDFObjectHandle> copied_resources;  // overlay resources, by content
    // Content streams made into page forms, with what each form carries.
    struct PageForm {
        PdfBox bbox;
        QPDFObjectHandle resources;
    };
    std::map<QPDFObjGen, PageForm> page_forms;
    // Annotation appearance streams turned with their pages: the turn each was given, and the
    // matrix it had before.
    struct TurnedLook {
        std::string turn;
        PdfMatrix own;
    };
    std::map<QPDFObjGen, TurnedLook> turned_appearances;
    std::unique_ptr<QPDFOutlineDocumentHelper> outlines;  // made when first needed

    QPDFOutlineDocumentHelper& outline_helper() {
        if (!outlines) outlines = std::make_unique<QPDFOutlineDocumentHelper>(*qpdf);
        return *outlines;
    }
    // A document holding pages of others is written at least at the newest of their versions.
    // Documents read from memory are small and copied from at once, so only files are held.
    void keep_alive(const std::shared_ptr<Impl>& source) {
        if (!sources.empty() && sources.back() == source) return;
        if (source->file) sources.push_back(source);
        if (!source->memory.empty() || source->file) min_version.updateIfGreater(source->version);
        min_version.updateIfGreater(source->min_version);
    }
    PDFVersion min_version{1, 3};
    PDFVersion version{1, 3};  // the version the document was read with
};

PdfDocument::PdfDocument() = default;
PdfDocument::PdfDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

PdfDocument::Impl& PdfDocument::impl() const {
    if (!impl_) throw PdfError("no document");
    return *impl_;
}

namespace {

std::string describe(const std::exception& e) {
    if (auto* q = dynamic_cast<const QPDFExc*>(&e)) {
        std::string detail = q->getMessageDetail();
        if (!detail.empty()) return detail;
    }
    return e.what();
}

// Runs f, turning any library exception into a PdfError with a readable message.
template <typename F>
auto guarded(const std::string& context, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(context.empty() ? describe(e) : context + ": " + describe(e));
    }
}

void load_pages(PdfDocument::Impl& impl) { impl.pages = impl.qpdf->getAllPages(); }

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

std::shared_ptr<PdfDocument::Impl> new_impl() {
    auto impl = std::make_shared<PdfDocument::Impl>();
    impl->qpdf->setSuppressWarnings(true);
    return impl;
}

QPDFObjectHandle page_at(const PdfDocument& doc, int page_0based) {
    auto& pages = doc.impl().pages;
    if (page_0based < 0 || static_cast<std::size_t>(page_0based) >= pages.size()) {
        throw PdfError("page " + std::to_string(page_0based + 1) + " does not exist");
    }
    return pages[static_cast<std::size_t>(page_0based)];
}

std::optional<double> number_of(QPDFObjectHandle h) {
    if (!h.isNumber()) return std::nullopt;
    double v = h.getNumericValue();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<PdfBox> box_of(QPDFObjectHandle h) {
    if (!h.isArray() || h.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto n = number_of(h.getArrayItem(i));
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return PdfBox{v[0], v[1], v[2], v[3]};
}

// Fixed notation (PDF numbers have no exponent). Six decimals keep a point's position exact far
// beyond what a viewer shows; a number below 1 keeps at least six significant digits, for the
// scale that fits a page of a billion points onto A4.
std::string format_number(double v) {
    int decimals = 6;
    if (std::fabs(v) > 0 && std::fabs(v) < 1) {
        decimals = std::min(30, 6 + static_cast<int>(std::ceil(-std::log10(std::fabs(v)))));
    }
    // Every page gets a few of these: to_chars is locale-free and far quicker than a stream.
    char buffer[400];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    std::string text;
    if (error == std::errc()) {
        text.assign(buffer, end);
    } else {
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s.setf(std::ios::fixed);
        s.precision(decimals);
        s << v;
        text = s.str();
    }
    while (!text.empty() && text.back() == '0') text.pop_back();
    // A whole number past what an integer holds keeps its point, or readers take it for an
    // integer out of range.
    if (!text.empty() && text.back() == '.' && std::fabs(v) < 1e15) text.pop_back();
    if (!text.empty() && text.back() == '.') text.push_back('0');
    if (text == "-0") text = "0";
    return text;
}

// A number as a real object, written as format_number writes it.
QPDFObjectHandle real(double v) {
    if (!std::isfinite(v)) return QPDFObjectHandle::newReal(0.0, 1, true);
    return QPDFObjectHandle::newReal(format_number(v));
}

QPDFObjectHandle box_array(const PdfBox& box) {
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle>{real(box.llx), real(box.lly), real(box.urx), real(box.ury)});
}

QPDFObjectHandle shared_stream(PdfDocument::Impl& impl, const std::string& data) {
    auto it = impl.shared_streams.find(data);
    if (it != impl.shared_streams.end()) return it->second;
    QPDFObjectHandle stream = impl.qpdf->newStream(data);
    impl.shared_streams.emplace(data, stream);
    return stream;
}

// Whether any node of the page tree above the pages holds attributes its pages inherit.
bool tree_has_inherited_attributes(QPDFObjectHandle node, int depth = 0) {
    if (!node.isDictionary() || depth > 64) return false;
    for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
        if (node.hasKey(key)) return true;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return false;
    for (auto& kid : kids.getArrayAsVector()) {
        if (kid.isDictionary() && kid.getKey("/Type").isName() &&
            kid.getKey("/Type").getName() == "/Pages" &&
            tree_has_inherited_attributes(kid, depth + 1)) {
            return true;
        }
    }
    return false;
}

// Pages about to be changed must hold their inherited attributes themselves. Documents this
// program wrote have none to push, and walking a long page tree for nothing is not free.
void push_inherited_attributes(PdfDocument::Impl& impl) {
    if (impl.attributes_pushed) return;
    if (tree_has_inherited_attributes(impl.qpdf->getRoot().getKey("/Pages"))) {
        impl.qpdf->pushInheritedAttributesToPage();
        load_pages(impl);
    }
    impl.attributes_pushed = true;
}

// The page's content streams as a list (an absent /Contents is no content).
std::vector<QPDFObjectHandle> contents_of(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) return {contents};
    std::vector<QPDFObjectHandle> out;
    if (contents.isArray()) {
        for (auto& item : contents.getArrayAsVector()) {
            if (item.isStream()) out.push_back(item);
        }
    }
    return out;
}

// Wraps the page's own content between `before` and `after`, so the graphics state it leaves
// behind (transformation, colour, clipping) is restored before anything drawn after it.
void wrap_contents(PdfDocument::Impl& impl, QPDFObjectHandle page, const std::string& before,
                   const std::vector<QPDFObjectHandle>& after) {
    std::vector<QPDFObjectHandle> items;
    items.push_back(shared_stream(impl, before));
    for (auto& c : contents_of(page)) items.push_back(c);
    for (auto& a : after) items.push_back(a);
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
}

// The page's resource dictionary made its own (pages often share one), with its /XObject
// sub-dictionary made its own too.
QPDFObjectHandle own_xobjects(QPDFObjectHandle page) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    resources =
        resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    return xobjects;
}

QPDFObjectHandle handle_from_value(const PdfValue& value) {
    return std::visit(
        [](const auto& v) -> QPDFObjectHandle {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, long long>) {
                return QPDFObjectHandle::newInteger(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return real(v);
            } else if constexpr (std::is_same_v<T, PdfName>) {
                return QPDFObjectHandle::newName(v.name);
            } else if constexpr (std::is_same_v<T, PdfArray>) {
                QPDFObjectHandle array = QPDFObjectHandle::newArray();
                for (const auto& item : v) array.appendItem(handle_from_value(item));
                return array;
            } else {
                QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
                for (const auto& [key, item] : v) dict.replaceKey(key, handle_from_value(item));
                return dict;
            }
        },
        value.value);
}

std::map<QPDFObjGen, int> page_index_map(const PdfDocument::Impl& impl) {
    std::map<QPDFObjGen, int> map;
    for (std::size_t i = 0; i < impl.pages.size(); ++i) {
        map.emplace(impl.pages[i].getObjGen(), static_cast<int>(i));
    }
    return map;
}

// The explicit destination array a link or outline item leads to: its /Dest, or the /D of a GoTo
// action, with named destinations looked up in the catalog.
QPDFObjectHandle destination_of(PdfDocument::Impl& impl, QPDFObjectHandle item) {
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isName() &&
            action.getKey("/S").getName() == "/GoTo") {
            dest = action.getKey("/D");
        }
    }
    if (dest.isName() || dest.isString()) dest = impl.outline_helper().resolveNamedDest(dest);
    if (dest.isDictionary()) dest = dest.getKey("/D");
    return dest;
}

// The 0-based page a destination array leads to: a page object of this document, or a plain page
// index.
std::optional<int> target_page(QPDFObjectHandle dest, const std::map<QPDFObjGen, int>& index) {
    if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
    QPDFObjectHandle target = dest.getArrayItem(0);
    if (target.isIndirect()) {
        auto found = index.find(target.getObjGen());
        if (found != index.end()) return found->second;
    } else if (target.isInteger()) {
        long long n = target.getIntValue();
        if (n >= 0 && n < static_cast<long long>(index.size())) return static_cast<int>(n);
    }
    return std::nullopt;
}

// Transforms a point through m.
std::pair<double, double> apply(const PdfMatrix& m, double x, double y) {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

PdfMatrix inverse(const PdfMatrix& m) {
    double det = m.a * m.d - m.b * m.c;
    if (det == 0) throw PdfError("a transformation that cannot be inverted");
    return {m.d / det,
            -m.b / det,
            -m.c / det,
            m.a / det,
            (m.c * m.f - m.d * m.e) / det,
            (m.b * m.e - m.a * m.f) / det};
}

// Replaces a flat array of x y pairs by its transformed copy.
void transform_point_array(QPDFObjectHandle dict, const std::string& key, const PdfMatrix& m) {
    QPDFObjectHandle array = dict.getKey(key);
    if (!array.isArray()) return;
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    if (items.size() % 2 != 0) return;
    std::vector<QPDFObjectHandle> out;
    for (std::size_t i = 0; i < items.size(); i += 2) {
        auto x = number_of(items[i]);
        auto y = number_of(items[i + 1]);
        if (!x || !y) return;
        auto [nx, ny] = apply(m, *x, *y);
        out.push_back(real(nx));
        out.push_back(real(ny));
    }
    dict.replaceKey(key, QPDFObjectHandle::newArray(out));
}

void transform_annotation(QPDFObjectHandle annot, const PdfMatrix& m) {
    if (!annot.isDictionary()) return;
    if (auto rect = box_of(annot.getKey("/Rect"))) {
        double xs[4], ys[4];
        std::tie(xs[0], ys[0]) = apply(m, rect->llx, rect->lly);
        std::tie(xs[1], ys[1]) = apply(m, rect->urx, rect->lly);
        std::tie(xs[2], ys[2]) = apply(m, rect->llx, rect->ury);
        std::tie(xs[3], ys[3]) = apply(m, rect->urx, rect->ury);
        annot.replaceKey(
            "/Rect",
            box_array(PdfBox{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                             *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)}));
    }
    for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/CL"}) {
        transform_point_array(annot, key, m);
    }
    QPDFObjectHandle ink = annot.getKey("/InkList");
    if (ink.isArray()) {
        QPDFObjectHandle wrapper = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (auto& path : ink.getArrayAsVector()) {
            wrapper.replaceKey("/P", path);
            transform_point_array(wrapper, "/P", m);
            out.appendItem(wrapper.getKey("/P"));
        }
        annot.replaceKey("/InkList", out);
    }
}

// After the pages of src were appended as copies, points the links among them at the copies of
// their targets: while a page is copied, links to pages not yet copied cannot be resolved.
void relink_copied_annotations(PdfDocument::Impl& src,
                               const std::vector<QPDFObjectHandle>& copies) {
    std::map<QPDFObjGen, int> src_index = page_index_map(src);
    for (std::size_t i = 0; i < src.pages.size(); ++i) {
        QPDFObjectHandle src_annots = src.pages[i].getKey("/Annots");
        QPDFObjectHandle copy_annots = QPDFObjectHandle(copies[i]).getKey("/Annots");
        if (!src_annots.isArray() || !copy_annots.isArray() ||
            src_annots.getArrayNItems() != copy_annots.getArrayNItems()) {
            continue;
        }
        for (int k = 0; k < src_annots.getArrayNItems(); ++k) {
            QPDFObjectHandle src_annot = src_annots.getArrayItem(k);
            QPDFObjectHandle copy_annot = copy_annots.getArrayItem(k);
            if (!src_annot.isDictionary() || !copy_annot.isDictionary()) continue;
            QPDFObjectHandle dest = destination_of(src, src_annot);
            std::optional<int> target = target_page(dest, src_index);
            if (!target) continue;
            std::vector<QPDFObjectHandle> items = dest.getArrayAsVector();
            items[0] = copies[static_cast<std::size_t>(*target)];
            // Named destinations become explicit ones: the names are not copied.
            copy_annot.removeKey("/A");
            copy_annot.replaceKey("/Dest", QPDFObjectHandle::newArray(items));
        }
    }
}

}  // namespace

namespace {

// Reads a document into impl through load (which sets up impl's QPDF and reads its source with the
// password given) and checks what the later stages rely on.
//
// Readers open a document whose crypt filters leave strings and streams in the clear (identity)
// and encrypt only its attachments without asking for a password, which is asked for when an
// attachment is opened. qpdf asks at once; such a document is read again with a stand-in key, which
// nothing but the attachments would need, and the attachments are emptied.
void read_document(std::shared_ptr<PdfDocument::Impl>& impl,
                   const std::function<void(PdfDocument::Impl&, const char*)>& load) {
    try {
        load(*impl, nullptr);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() != qpdf_e_password) throw;
        std::exception_ptr refused = std::current_exception();
        auto first = impl;
        impl = new_impl();
        impl->memory = std::move(first->memory);
        impl->qpdf->setPasswordIsHexKey(true);
        bool in_the_clear = false;
        try {
            load(*impl, std::string(64, '0').c_str());
            int r = 0, p = 0, v = 0;
            QPDF::encryption_method_e streams{}, strings{}, files{};
            impl->qpdf->isEncrypted(r, p, v, streams, strings, files);
            in_the_clear = streams == QPDF::e_none && strings == QPDF::e_none;
        } catch (const std::exception&) {
            in_the_clear = false;
        }
        if (!in_the_clear) std::rethrow_exception(refused);
        empty_attachments(*impl->qpdf);
    }
    impl->version = read_version(*impl->qpdf);
    repair_page_tree(*impl->qpdf);
    load_pages(*impl);
    check_pages(*impl);
    check_page_object_depth(impl->pages);
}

}  // namespace

PdfDocument open_pdf(const fs::path& path) {
    auto impl = new_impl();
    std::string name = utf8_from_path(path);
    guarded("", [&] {
        read_document(impl, [&](PdfDocument::Impl& into, const char* password) {
            into.file = std::make_shared<FileSource>(name);
            into.qpdf->processInputSource(into.file, password);
        });
    });
    return PdfDocument(impl);
}

PdfDocument open_pdf_from_memory(std::string bytes, const std::string& description) {
    auto impl = new_impl();
    impl->memory = std::move(bytes);
    guarded(description, [&] {
        read_document(impl, [&](PdfDocument::Impl& into, const char* password) {
            into.qpdf->setImmediateCopyFrom(true);
            into.qpdf->processMemoryFile(description.c_str(), into.memory.data(),
                                         into.memory.size(), password);
        });
    });
    return PdfDocument(impl);
}

PdfDocument new_pdf() {
    auto impl = new_impl();
    impl->qpdf->emptyPDF();
    return PdfDocument(impl);
}

int page_count(const PdfDocument& doc) { return static_cast<int>(doc.impl().pages.size()); }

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

namespace {

// Collects decoded stream data, refusing to grow past a limit.
class LimitedString : public Pipeline {
  public:
    LimitedString(std::string& out, std::size_t max_bytes)
        : Pipeline("limited string", nullptr), out_(out), max_bytes_(max_bytes) {}
    void write(unsigned char const* data, std::size_t len) override {
        if (len > max_bytes_ - out_.size()) {
            too_large = true;
            throw std::length_error("stream data too large");
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool too_large = false;

  private:
    std::string& out_;
    std::size_t max_bytes_;
};

}  // namespace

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

std::vector<PdfLink> read_links(const PdfDocument& doc, int page_0based) {
    auto& impl = doc.impl();
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::vector<PdfLink> links;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return links;
        std::map<QPDFObjGen, int> index = page_index_map(impl);
        for (auto& annot : annots.getArrayAsVector()) {
            if (!annot.isDictionary() || !annot.getKey("/Subtype").isName() ||
                annot.getKey("/Subtype").getName() != "/Link") {
                continue;
            }
            PdfLink link;
            link.rect = box_of(annot.getKey("/Rect")).value_or(PdfBox{});
            link.target_page_0based = target_page(destination_of(impl, annot), index);
            links.push_back(link);
        }
        return links;
    });
}

void append_page(PdfDocument& out, const PdfDocument& src, int page_0based) {
    auto& out_impl = out.impl();
    QPDFObjectHandle page = page_at(src, page_0based);
    guarded("", [&] {
        out_impl.qpdf->addPage(page, false);
        out_impl.pages.push_back(out_impl.qpdf->getAllPages().back());
    });
    out_impl.keep_alive(src.shared_impl());
}

void append_all_pages(PdfDocument& out, const PdfDocument& src) {
    auto& out_impl = out.impl();
    auto& src_impl = src.impl();
    guarded("", [&] {
        std::vector<QPDFObjectHandle> copies;
        copies.reserve(src_impl.pages.size());
        for (auto& page : src_impl.pages) {
            out_impl.qpdf->addPage(page, false);
            copies.push_back(out_impl.qpdf->getAllPages().back());
        }
        relink_copied_annotations(src_impl, copies);
        out_impl.pages.insert(out_impl.pages.end(), copies.begin(), copies.end());
    });
    out_impl.keep_alive(src.shared_impl());
}

void prepend_all_pages(PdfDocument& out, const PdfDocument& src) {
    auto& out_impl = out.impl();
    auto& src_impl = src.impl();
    guarded("", [&] {
        std::vector<QPDFObjectHandle> copies;
        for (auto& page : src_impl.pages) {
            if (out_impl.pages.empty() && copies.empty()) {
                out_impl.qpdf->addPage(page, false);
            } else if (copies.empty()) {
                out_impl.qpdf->addPageAt(page, true, out_impl.pages.front());
            } else {
                out_impl.qpdf->addPageAt(page, false, copies.back());
            }
            copies.push_back(out_impl.qpdf->getAllPages()[copies.size()]);
        }
        relink_copied_annotations(src_impl, copies);
        out_impl.pages.insert(out_impl.pages.begin(), copies.begin(), copies.end());
    });
    out_impl.keep_alive(src.shared_impl());
}

void lay_page_over(PdfDocument& doc, int page_0based, const PdfDocument& overlay, int overlay_page,
                   const PdfMatrix& placement) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    QPDFObjectHandle over = page_at(overlay, overlay_page);
    guarded("", [&] {
        // The form's bounding box: the page's media box seen from the overlay's coordinates.
        PdfBox box = media_box(doc, page_0based);
        PdfMatrix inv = inverse(placement);
        double xs[4], ys[4];
        std::tie(xs[0], ys[0]) = apply(inv, box.llx, box.lly);
        std::tie(xs[1], ys[1]) = apply(inv, box.urx, box.lly);
        std::tie(xs[2], ys[2]) = apply(inv, box.llx, box.ury);
        std::tie(xs[3], ys[3]) = apply(inv, box.urx, box.ury);
        PdfBox bbox{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                    *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};

        // The overlay becomes a form XObject: its content stream with its own resources.
        std::vector<QPDFObjectHandle> over_contents = contents_of(over);
        if (over_contents.size() != 1) throw PdfError("overlay page must have one content stream");
        // The stamp's few bytes are taken over as they are stored, filters and all.
        std::shared_ptr<Buffer> raw = over_contents[0].getRawStreamData();
        QPDFObjectHandle form = impl.qpdf->newStream(
            std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", box_array(bbox));
        dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                       real(placement.a), real(placement.b), real(placement.c),
                                       real(placement.d), real(placement.e), real(placement.f)}));
        QPDFObjectHandle over_resources = over.getKey("/Resources");
        if (over_resources.isDictionary()) {
            // Overlays drawn together have resource dictionaries alike (one font): the stamps
            // share a single copy.
            std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&overlay.impl())) +
                              over_resources.unparseResolved();
            auto found = impl.copied_resources.find(key);
            if (found == impl.copied_resources.end()) {
                // Only indirect objects can be copied between documents.
                if (!over_resources.isIndirect()) {
                    over_resources = overlay.impl().qpdf->makeIndirectObject(over_resources);
                }
                found =
                    impl.copied_resources.emplace(key, impl.qpdf->copyForeignObject(over_resources))
                        .first;
            }
            dict.replaceKey("/Resources", found->second);
        }
        QPDFObjectHandle old_dict = over_contents[0].getDict();
        for (const char* key : {"/Filter", "/DecodeParms"}) {
            if (old_dict.hasKey(key)) dict.replaceKey(key, old_dict.getKey(key));
        }
        form.replaceDict(dict);

        QPDFObjectHandle xobjects = own_xobjects(page);
        std::string name = "/TBStamp";
        for (int n = 1; xobjects.hasKey(name); ++n) name = "/TBStamp" + std::to_string(n);
        xobjects.replaceKey(name, form);
        // With the usual name the drawing stream is the same on every page, so one is shared.
        wrap_contents(impl, page, "q\n", {shared_stream(impl, "\nQ\nq " + name + " Do Q\n")});
    });
    impl.keep_alive(overlay.shared_impl());
}

namespace {

std::string matrix_text(const PdfMatrix& m) {
    return format_number(m.a) + " " + format_number(m.b) + " " + format_number(m.c) + " " +
           format_number(m.d) + " " + format_number(m.e) + " " + format_number(m.f);
}

std::string rect_text(const PdfBox& box) {
    return format_number(box.llx) + " " + format_number(box.lly) + " " +
           format_number(box.width()) + " " + format_number(box.height());
}

// An annotation's appearance is fitted into its rectangle without turning, so on a page that is
// turned its appearance streams turn too (their /Matrix goes through the turn). An appearance that
// two annotations share but need turned differently (one kept upright) is copied for the second.
void turn_appearances(PdfDocument::Impl& impl, QPDFObjectHandle annot, const PdfMatrix& turn) {
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return;
    const std::string signature = matrix_text(turn);
    auto turned = [&](QPDFObjectHandle stream) {
        auto done = impl.turned_appearances.find(stream.getObjGen());
        PdfMatrix own;  // the stream's matrix as the document has it
        if (done != impl.turned_appearances.end()) {
            if (done->second.turn == signature) return stream;
            own = done->second.own;
            stream = stream.copyStream();
        } else {
            QPDFObjectHandle matrix = stream.getDict().getKey("/Matrix");
            if (matrix.isArray() && matrix.getArrayNItems() == 6) {
                double v[6];
                for (int i = 0; i < 6; ++i) {
                    v[i] = number_of(matrix.getArrayItem(i)).value_or(i % 3 == 0);
                }
                own = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
        }
        PdfMatrix now{own.a * turn.a + own.b * turn.c, own.a * turn.b + own.b * turn.d,
                      own.c * turn.a + own.d * turn.c, own.c * turn.b + own.d * turn.d,
                      own.e * turn.a + own.f * turn.c, own.e * turn.b + own.f * turn.d};
        stream.getDict().replaceKey(
            "/Matrix",
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                real(now.a), real(now.b), real(now.c), real(now.d), real(now.e), real(now.f)}));
        impl.turned_appearances[stream.getObjGen()] = {signature, own};
        return stream;
    };
    for (const char* which : {"/N", "/R", "/D"}) {
        QPDFObjectHandle entry = ap.getKey(which);
        if (entry.isStream()) {
            ap.replaceKey(which, turned(entry));
        } else if (entry.isDictionary()) {
            for (auto& [state, stream] : entry.getDictAsMap()) {
                if (stream.isStream()) entry.replaceKey(state, turned(stream));
            }
        }
    }
}

// The page's new geometry: media box, no other box, no turn, no unit; annotations moved with it.
void place_on_new_media_box(PdfDocument::Impl& impl, QPDFObjectHandle page, const PdfMatrix& m,
                            const PdfBox& new_media_box) {
    page.replaceKey("/MediaBox", box_array(new_media_box));
    for (const char* key :
         {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Rotate", "/UserUnit"}) {
        page.removeKey(key);
    }
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    const bool turns = m.b != 0 || m.c != 0 || m.a < 0 || m.d < 0;
    for (auto& annot : annots.getArrayAsVector()) {
        if (!annot.isDictionary()) continue;
        // Readers keep a "no rotate" annotation upright, pinned at its top-left corner.
        constexpr long long NO_ROTATE = 16;
        QPDFObjectHandle flags = annot.getKey("/F");
        auto rect = box_of(annot.getKey("/Rect"));
        if (turns && rect && flags.isInteger() && (flags.getIntValue() & NO_ROTATE)) {
            auto [x, y] = apply(m, std::min(rect->llx, rect->urx), std::max(rect->lly, rect->ury));
            const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
            const double w = std::abs(rect->width()) * scale, h = std::abs(rect->height()) * scale;
            annot.replaceKey("/Rect", box_array(PdfBox{x, y - h, x + w, y}));
            turn_appearances(impl, annot, PdfMatrix{});
            continue;
        }
        transform_annotation(annot, m);
        if (turns) turn_appearances(impl, annot, PdfMatrix{m.a, m.b, m.c, m.d, 0, 0});
    }
}

// Joins several content streams into one when the document is written: each one's data decoded,
// with a line break between them, as a reader reads them. The streams are taken when the form is
// made, not looked up on the page again, so the page's new content cannot end up drawing itself.
class JoinedContents : public QPDFObjectHandle::StreamDataProvider {
  public:
    explicit JoinedContents(std::vector<QPDFObjectHandle> streams) : streams_(std::move(streams)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        // The writer compresses what comes out of here; its compressor starts at the first byte,
        // so a fast level set for the while applies to this stream only. Joined pages would
        // otherwise cost most of the merge's compression time for a few bytes less.
        struct FastCompression {
            FastCompression() { Pl_Flate::setCompressionLevel(1); }
            ~FastCompression() { Pl_Flate::setCompressionLevel(-1); }  // zlib's default
        } fast;
        Pl_Concatenate joined("joined contents", pipeline);  // one finish, after the last
        for (auto& stream : streams_) {
            // A stream that cannot be decoded shows as far as it decodes, as in a reader.
            try {
                stream.pipeStreamData(&joined, 0, qpdf_dl_generalized, true, false);
            } catch (const std::exception&) {
            }
            joined.write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
        joined.manualFinish();
    }

  private:
    std::vector<QPDFObjectHandle> streams_;
};

// Whether a form made for one page serves another: the same clip and the same resources.
bool same_form(const PdfDocument::Impl::PageForm& made, const PdfBox& bbox,
               QPDFObjectHandle resources) {
    if (made.bbox.llx != bbox.llx || made.bbox.lly != bbox.lly || made.bbox.urx != bbox.urx ||
        made.bbox.ury != bbox.ury) {
        return false;
    }
    QPDFObjectHandle other = made.resources;
    if (resources.isIndirect() || other.isIndirect()) {
        return resources.isIndirect() && other.isIndirect() &&
               resources.getObjGen() == other.getObjGen();
    }
    return resources.unparse() == other.unparse();
}

// Whether the resources name stream itself among their XObjects.
bool xobjects_hold(QPDFObjectHandle resources, QPDFObjectHandle stream) {
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return false;
    for (auto& [name, value] : xobjects.getDictAsMap()) {
        if (value.isIndirect() && value.getObjGen() == stream.getObjGen()) return true;
    }
    return false;
}

// The form XObject that draws the page's own content.
QPDFObjectHandle page_form(PdfDocument::Impl& impl, QPDFObjectHandle page,
                           QPDFObjectHandle resources, const PdfBox& bbox) {
    std::vector<QPDFObjectHandle> contents = contents_of(page);
    QPDFObjectHandle form;
    if (contents.size() == 1) {
        form = contents[0];
        auto made = impl.page_forms.find(form.getObjGen());
        if (made != impl.page_forms.end()) {
            // A stream shared by pages that need the same form serves them all; another page
            // gets a copy of its own (the stored data is shared, not copied).
            if (same_form(made->second, bbox, resources)) return form;
            form = form.copyStream();
        } else if (form.getDict().hasKey("/Subtype") || xobjects_hold(resources, form)) {
            // Already an XObject of some kind, or named in its own resources: left as it is.
            form = form.copyStream();
        }
    } else {
        form = impl.qpdf->newStream();
        form.replaceStreamData(std::make_shared<JoinedContents>(std::move(contents)),
                               QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    // Only what a form needs: /Type is optional and the matrix is the identity when absent. Every
    // page carries these, and each object costs memory in every later stage.
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(bbox));
    dict.removeKey("/Matrix");
    dict.replaceKey("/Resources", resources);
    impl.page_forms[form.getObjGen()] = {bbox, resources};
    return form;
}

}  // namespace

void transform_page(PdfDocument& doc, int page_0based, const PdfMatrix& m, const PdfBox& clip_box,
                    const PdfBox& new_media_box) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        wrap_contents(impl, page,
                      "q " + matrix_text(m) + " cm " + rect_text(clip_box) + " re W n\n",
                      {shared_stream(impl, "\nQ\n")});
        place_on_new_media_box(impl, page, m, new_media_box);
    });
}

void redraw_page_as_form(PdfDocument& doc, int page_0based, const PdfBox& clip_box,
                         const PdfMatrix& m, const PdfBox& new_media_box) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (!resources.isDictionary()) resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle form = page_form(impl, page, resources, clip_box);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/TBPage", form);
        QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
        own.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", own);
        // Pages of one size draw their forms alike: they share one stream.
        page.replaceKey("/Contents",
                        shared_stream(impl, "q " + matrix_text(m) + " cm /TBPage Do Q\n"));
        place_on_new_media_box(impl, page, m, new_media_box);
    });
}

namespace {

// What draws a widget into its page, with its appearance added to the page's resources: nothing
// for a widget that shows nothing (hidden, or without a look for its state, as an unchecked box
// without an "off" look). generated: the appearance was made by the library just now.
std::optional<std::string> widget_content(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annot,
                                          QPDFObjectHandle resources, bool generated, int rotate,
                                          int& next_name) {
    QPDFAnnotationObjectHelper widget(annot);
    QPDFObjectHandle look = widget.getAppearanceStream("/N");
    if (!look.isStream()) return std::nullopt;
    if (generated) {
        // The library writes a generated value into its stream only as the stream is read;
        // copied to another document as stored, it would come out empty.
        std::shared_ptr<Buffer> data = look.getStreamData(qpdf_dl_generalized);
        look.replaceStreamData(
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
    // The field's default resources (its fonts) are what its appearance may use.
    QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
    QPDFObjectHandle defaults = field.getObjectHandle().isNull() ? QPDFObjectHandle::newNull()
                                                                 : field.getDefaultResources();
    if (defaults.isDictionary()) {
        QPDFObjectHandle own = look.getDict().getKey("/Resources");
        own = own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
        own.mergeResources(defaults);
        look.getDict().replaceKey("/Resources", own);
    }
    std::string name = resources.getUniqueResourceName("/TBField", next_name);
    std::string content = widget.getPageContentForAppearance(name, rotate);
    if (content.empty()) return std::nullopt;
    resources.mergeResources(QPDFObjectHandle::parse("<< /XObject << >> >>"));
    resources.getKey("/XObject").replaceKey(name, look);
    ++next_name;
    return content;
}

}  // namespace

void flatten_form_fields(PdfDocument& doc) {
    auto& impl = doc.impl();
    guarded("form fields", [&] {
        // Building the form helper reads every field: only for documents that have some.
        QPDFObjectHandle acroform = impl.qpdf->getRoot().getKey("/AcroForm");
        if (!acroform.isDictionary()) return;
        QPDFObjectHandle fields = acroform.getKey("/Fields");
        if (!fields.isArray() || fields.getArrayNItems() == 0) return;
        push_inherited_attributes(impl);
        QPDFAcroFormDocumentHelper forms(*impl.qpdf);
        const bool generated = forms.getNeedAppearances();
        forms.generateAppearancesIfNeeded();
        for (std::size_t i = 0; i < impl.pages.size(); ++i) {
            QPDFObjectHandle page = impl.pages[i];
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            QPDFObjectHandle resources =
                QPDFPageObjectHelper(page).getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.replaceKey("/Resources", resources);
            }
            const int rotate = page_rotation(doc, static_cast<int>(i));
            std::vector<QPDFObjectHandle> kept;
            std::string drawn;
            int next_name = 1;
            for (auto& annot : annots.getArrayAsVector()) {
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isName() ||
                    annot.getKey("/Subtype").getName() != "/Widget") {
                    kept.push_back(annot);
                    continue;
                }
                // A widget that cannot be drawn in stays as it is.
                std::optional<std::string> content;
                try {
                    content = widget_content(forms, annot, resources, generated, rotate, next_name);
                } catch (const std::exception&) {
                    kept.push_back(annot);
                    continue;
                }
                if (content) drawn += *content;
            }
            if (kept.size() == static_cast<std::size_t>(annots.getArrayNItems())) continue;
            if (kept.empty()) {
                page.removeKey("/Annots");
            } else {
                page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
            }
            if (!drawn.empty()) {
                wrap_contents(impl, page, "q\n", {impl.qpdf->newStream("\nQ\n" + drawn)});
            }
        }
    });
}

void append_to_page_array(PdfDocument& doc, int page_0based, const std::string& key,
                          const PdfValue& value) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        QPDFObjectHandle item = handle_from_value(value);
        QPDFObjectHandle array = page.getKey(key);
        if (array.isArray()) {
            array.appendItem(item);
        } else {
            page.replaceKey(key, QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{item}));
        }
    });
}

namespace {

// Outlines deeper than this are not followed: no real document nests so far, and a hostile one
// must not exhaust the stack.
constexpr int MAX_OUTLINE_DEPTH = 64;

std::vector<OutlineEntry> read_outline_level(PdfDocument::Impl& impl,
                                             std::vector<QPDFOutlineObjectHelper> items,
                                             const std::map<QPDFObjGen, int>& index, int depth) {
    std::vector<OutlineEntry> out;
    for (auto& item : items) {
        OutlineEntry entry;
        QPDFObjectHandle obj = item.getObjectHandle();
        QPDFObjectHandle title = obj.getKey("/Title");
        if (title.isString()) entry.title = title.getUTF8Value();
        entry.page_0based = target_page(destination_of(impl, obj), index);
        if (depth < MAX_OUTLINE_DEPTH) {
            entry.children = read_outline_level(impl, item.getKids(), index, depth + 1);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Adds items under parent (the outline root or an item), linked as siblings; returns the number of
// items that are visible when the tree opens (every item's children start closed).
void write_outline_level(PdfDocument::Impl& impl, QPDFObjectHandle parent,
                         const std::vector<OutlineItem>& items) {
    std::vector<QPDFObjectHandle> objects;
    for (const auto& item : items) {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(item.title));
        dict.replaceKey("/Parent", parent);
        if (item.page_0based >= 0 &&
            static_cast<std::size_t>(item.page_0based) < impl.pages.size()) {
            dict.replaceKey("/Dest", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                         impl.pages[static_cast<std::size_t>(item.page_0based)],
                                         QPDFObjectHandle::newName("/Fit")}));
        }
        objects.push_back(impl.qpdf->makeIndirectObject(dict));
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i > 0) objects[i].replaceKey("/Prev", objects[i - 1]);
        if (i + 1 < objects.size()) objects[i].replaceKey("/Next", objects[i + 1]);
        if (!items[i].children.empty()) {
            write_outline_level(impl, objects[i], items[i].children);
            // Negative: the item starts closed, hiding its children.
            objects[i].replaceKey("/Count", QPDFObjectHandle::newInteger(
                                                -static_cast<long long>(items[i].children.size())));
        }
    }
    if (!objects.empty()) {
        parent.replaceKey("/First", objects.front());
        parent.replaceKey("/Last", objects.back());
    }
}

}  // namespace

std::vector<OutlineEntry> read_outline(const PdfDocument& doc) {
    auto& impl = doc.impl();
    return guarded("outline", [&] {
        QPDFOutlineDocumentHelper& helper = impl.outline_helper();
        if (!helper.hasOutlines()) return std::vector<OutlineEntry>{};
        return read_outline_level(impl, helper.getTopLevelOutlines(), page_index_map(impl), 0);
    });
}

void set_outline(PdfDocument& doc, const std::vector<OutlineItem>& items) {
    auto& impl = doc.impl();
    guarded("outline", [&] {
        QPDFObjectHandle root = impl.qpdf->getRoot();
        root.removeKey("/Outlines");
        impl.outlines.reset();
        if (items.empty()) return;
        QPDFObjectHandle outlines = QPDFObjectHandle::newDictionary();
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        outlines = impl.qpdf->makeIndirectObject(outlines);
        write_outline_level(impl, outlines, items);
        outlines.replaceKey("/Count",
                            QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
        root.replaceKey("/Outlines", outlines);
    });
}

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
