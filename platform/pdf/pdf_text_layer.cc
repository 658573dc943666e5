// The invisible text layer put over a scanned page.
#include <cmath>
#include <set>

#include "platform/draw/canvas.h"
#include "platform/draw/font_subset.h"
#include "platform/pdf/page_marks.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out + ">";
}

// The font of the invisible text: Liberation Sans (Helvetica's widths, which place the words) as a
// simple TrueType font under WinAnsi, embedded with the glyph of every character the encoding
// shows, so that the bundle draws with no font it does not carry (e-filing portals check).
QPDFObjectHandle make_text_layer_font(PdfDocument::Impl& impl) {
    std::set<char32_t> characters;
    std::string widths;
    for (int code = 32; code <= 255; ++code) {
        const char32_t c = unicode_of_win_ansi(static_cast<unsigned char>(code));
        if (c != 0 && c != 0x7F) characters.insert(c);
        const std::string byte(1, static_cast<char>(code));
        widths += std::to_string(std::lround(win_ansi_width(byte, Font::helvetica, 1000))) + " ";
    }
    const FontSubset subset = subset_face(FontFace::liberation_sans, {}, characters);
    QPDFObjectHandle file = new_stream(impl, subset.file);
    file.getDict().replaceKey("/Length1",
                              QPDFObjectHandle::newInteger(static_cast<long long>(subset.file.size())));
    const FaceMetrics& m = face_metrics(FontFace::liberation_sans);
    const std::string name = "/TBTEXT+" + std::string(face_postscript_name(FontFace::liberation_sans));
    QPDFObjectHandle descriptor = QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 32 /FontBBox [" +
        std::to_string(m.bbox[0]) + " " + std::to_string(m.bbox[1]) + " " + std::to_string(m.bbox[2]) +
        " " + std::to_string(m.bbox[3]) +
        "] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /TrueType /BaseFont " + name +
        " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /Encoding /WinAnsiEncoding >>");
    font.replaceKey("/FontDescriptor", impl.qpdf->makeIndirectObject(descriptor));
    return impl.qpdf->makeIndirectObject(font);
}

}  // namespace

void add_invisible_text(PdfDocument& doc, int page_0based, const std::vector<InvisibleWord>& words) {
    if (words.empty()) return;
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        if (!impl.text_layer_font.isInitialized()) {
            impl.text_layer_font = make_text_layer_font(impl);
        }
        QPDFObjectHandle resources = page.getKey("/Resources");
        resources = resources.isDictionary() ? resources.shallowCopy()
                                             : QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
        QPDFObjectHandle fonts = resources.getKey("/Font");
        fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        std::string name = "/TBText";
        for (int n = 1; fonts.hasKey(name); ++n) name = "/TBText" + std::to_string(n);
        fonts.replaceKey(name, impl.text_layer_font);

        std::string layer = "q BT 3 Tr " + name + " 1 Tf\n";
        for (const InvisibleWord& word : words) {
            layer += matrix_text(word.placement) + " Tm " + hex(word.win_ansi) + " Tj\n";
        }
        layer += "ET Q\n";
        // After the page's own content, closed off by q ... Q, and before what was laid over it.
        set_contents_around_own(impl, page, {new_stream(impl, layer)}, {});
    });
}

}  // namespace platform
