// Helpers over libqpdf's objects that the parts of the PDF object library share.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <qpdf/QPDFExc.hh>
#include <sstream>

#include "platform/pdf/pdf_impl.h"

namespace platform {

PdfDocument::PdfDocument() = default;
PdfDocument::PdfDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

PdfDocument::Impl& PdfDocument::impl() const {
    if (!impl_) throw PdfError("no document");
    return *impl_;
}

std::string describe(const std::exception& e) {
    if (auto* q = dynamic_cast<const QPDFExc*>(&e)) {
        std::string detail = q->getMessageDetail();
        if (!detail.empty()) return detail;
    }
    return e.what();
}

void load_pages(PdfDocument::Impl& impl) { impl.pages = impl.qpdf->getAllPages(); }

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

// A number as a real object, written as format_number writes it. Beyond what a reader's 32-bit
// real holds it is the largest such value: written in full, a larger one would take more digits
// than a reader reads (see REAL_DIGITS), and pages are moved and turned after they were mended.
QPDFObjectHandle real(double v) {
    if (!std::isfinite(v)) return QPDFObjectHandle::newReal(0.0, 1, true);
    return QPDFObjectHandle::newReal(
        format_number(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX))));
}

QPDFObjectHandle box_array(const PdfBox& box) {
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle>{real(box.llx), real(box.lly), real(box.urx), real(box.ury)});
}

QPDFObjectHandle shared_stream(PdfDocument::Impl& impl, const std::string& data) {
    auto it = impl.shared_streams.find(data);
    if (it != impl.shared_streams.end()) return it->second;
    QPDFObjectHandle stream = new_stream(impl, data);
    impl.shared_streams.emplace(data, stream);
    return stream;
}

QPDFObjectHandle new_stream(PdfDocument::Impl& impl, const std::string& data) {
    QPDFObjectHandle stream = impl.qpdf->newStream(data);
    impl.note_uncompressed(stream);
    return stream;
}

// Whether any node of the page tree above the pages holds attributes its pages inherit.
bool tree_has_inherited_attributes(QPDFObjectHandle node, int depth) {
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

std::size_t overlay_stream_count(QPDFObjectHandle page, std::size_t streams) {
    QPDFObjectHandle count = page.getKey(OVERLAYS_KEY);
    if (!count.isInteger() || count.getIntValue() <= 0) return 0;
    return std::min(streams,
                    static_cast<std::size_t>(std::min<long long>(count.getIntValue(), 1LL << 30)));
}

std::size_t set_contents_around_own(PdfDocument::Impl& impl, QPDFObjectHandle page,
                                    const std::vector<QPDFObjectHandle>& over_own,
                                    const std::vector<QPDFObjectHandle>& over_all) {
    std::vector<QPDFObjectHandle> contents = contents_of(page);
    const std::size_t laid = overlay_stream_count(page, contents.size());
    const auto own_end = contents.end() - static_cast<std::ptrdiff_t>(laid);
    std::vector<QPDFObjectHandle> items{shared_stream(impl, "q\n")};
    items.insert(items.end(), contents.begin(), own_end);
    items.push_back(shared_stream(impl, "\nQ\n"));
    items.insert(items.end(), over_own.begin(), over_own.end());
    items.insert(items.end(), own_end, contents.end());
    items.insert(items.end(), over_all.begin(), over_all.end());
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
    return laid;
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

PdfBox bounds_through(const PdfMatrix& m, const PdfBox& b) {
    double xs[4], ys[4];
    std::tie(xs[0], ys[0]) = apply(m, b.llx, b.lly);
    std::tie(xs[1], ys[1]) = apply(m, b.urx, b.lly);
    std::tie(xs[2], ys[2]) = apply(m, b.llx, b.ury);
    std::tie(xs[3], ys[3]) = apply(m, b.urx, b.ury);
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
}

std::string matrix_text(const PdfMatrix& m) {
    return format_number(m.a) + " " + format_number(m.b) + " " + format_number(m.c) + " " +
           format_number(m.d) + " " + format_number(m.e) + " " + format_number(m.f);
}

std::string rect_text(const PdfBox& box) {
    return format_number(box.llx) + " " + format_number(box.lly) + " " +
           format_number(box.width()) + " " + format_number(box.height());
}

}  // namespace platform
