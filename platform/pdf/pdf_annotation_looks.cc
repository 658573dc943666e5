// Drawing annotations' looks into their page, beneath what is laid over the page later.
#include <qpdf/Constants.h>

#include <algorithm>
#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

bool overlaps(const PdfBox& a, const PdfBox& b) {
    return std::max(a.llx, b.llx) < std::min(a.urx, b.urx) &&
           std::max(a.lly, b.lly) < std::min(a.ury, b.ury);
}

PdfBox upright(const PdfBox& b) {
    return {std::min(b.llx, b.urx), std::min(b.lly, b.ury), std::max(b.llx, b.urx),
            std::max(b.lly, b.ury)};
}

// One look that draws nothing, shared by every annotation of the document that needs it.
QPDFObjectHandle empty_look(PdfDocument::Impl& impl) {
    if (impl.empty_look.isStream()) return impl.empty_look;
    // Not empty: qpdf writes an empty stream it compresses with no data at all, which is not valid
    // Flate data, and MuPDF says so.
    QPDFObjectHandle look = impl.qpdf->newStream("q Q\n");
    QPDFObjectHandle dict = look.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(PdfBox{0, 0, 1, 1}));
    impl.empty_look = look;
    return look;
}

// A resource name not yet used in dict: prefix and a number.
std::string unused_name(QPDFObjectHandle dict, const std::string& prefix, int& next) {
    std::string name;
    do {
        name = prefix + std::to_string(next++);
    } while (dict.hasKey(name));
    return name;
}

}  // namespace

void draw_annotation_looks_into_page(PdfDocument& doc, int page_0based, const PdfBox& area) {
    auto& impl = doc.impl();
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        const int rotation = page_rotation(doc, page_0based);
        const PdfBox target = upright(area);
        std::string looks;
        QPDFObjectHandle xobjects;
        int next = 1;
        std::vector<QPDFObjectHandle> listed = annots.getArrayAsVector();
        bool listed_changed = false;
        for (QPDFObjectHandle& annot : listed) {
            if (!annot.isDictionary()) continue;
            QPDFAnnotationObjectHelper helper(annot);
            // A pop-up window is drawn by the reader only while it is open, over everything.
            if (helper.getSubtype() == "/Popup") continue;
            std::optional<PdfBox> rect = box_of(annot.getKey("/Rect"));
            if (!rect || !overlaps(upright(*rect), target)) continue;
            QPDFObjectHandle look = helper.getAppearanceStream("/N");
            if (!look.isStream()) continue;
            if (!xobjects.isDictionary()) {
                push_inherited_attributes(impl);
                xobjects = own_xobjects(page);
            }
            const std::string name = unused_name(xobjects, "/TBLook", next);
            // What a reader shows on screen: not what is hidden or only printed.
            std::string content = helper.getPageContentForAppearance(
                name, rotation, 0, an_invisible | an_hidden | an_no_view);
            if (content.empty()) continue;
            xobjects.replaceKey(name, look);
            looks += content;
            // Other pages that list it keep its look: this page gets a copy of its own.
            if (annotation_is_shared(impl, annot)) {
                annot = impl.qpdf->makeIndirectObject(annot.shallowCopy());
                if (annot.hasKey("/P")) annot.replaceKey("/P", page);
                listed_changed = true;
            }
            QPDFObjectHandle appearances = QPDFObjectHandle::newDictionary();
            appearances.replaceKey("/N", empty_look(impl));
            annot.replaceKey("/AP", appearances);
            annot.removeKey("/AS");
        }
        if (looks.empty()) return;
        // A new array: the old one may be shared too.
        if (listed_changed) page.replaceKey("/Annots", QPDFObjectHandle::newArray(listed));
        // The looks go after the page's own content, closed off by q ... Q, and before anything
        // already laid over the page.
        set_contents_around_own(impl, page, {impl.qpdf->newStream(looks)}, {});
    });
}

}  // namespace platform
