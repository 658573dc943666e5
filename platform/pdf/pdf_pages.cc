// Copying pages between documents, laying one page over another and extending page dictionaries.
#include <algorithm>
#include <cstdint>
#include <qpdf/Buffer.hh>

#include "platform/pdf/pdf_impl.h"
#include "platform/pdf/qpdf_write.h"

namespace platform {

namespace {

// Whether an annotation leads somewhere in its document (a destination or a go-to action).
bool has_goto(QPDFObjectHandle annot) {
    QPDFObjectHandle action = annot.getKey("/A");
    return annot.hasKey("/Dest") || (action.isDictionary() && action.getKey("/S").isName() &&
                                     action.getKey("/S").getName() == "/GoTo");
}

// A destination array of a copied link, from the items of the source's destination with its
// page's copy first. Those may come from a named destination, which the pages did not bring
// along: they are mended for readers here, where the copies may be taken as looked at already
// (mend_pages_for_readers). The items after the page are numbers, or null for "as it is":
// anything else, which may be an object of the source or hold one (and could then be neither
// written nor mended as part of this document), is taken as null.
QPDFObjectHandle relinked_destination(PdfDocument::Impl& out, std::vector<QPDFObjectHandle> items) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i].isIndirect() || items[i].isArray() || items[i].isDictionary()) {
            items[i] = QPDFObjectHandle::newNull();
        }
    }
    QPDFObjectHandle dest = QPDFObjectHandle::newArray(items);
    if (mend_for_readers(*out.qpdf, dest)) out.reader_check.mended = true;
    return dest;
}

// Points the go-to actions of a link's chain at the copies of their pages; one whose destination
// names no page of its document leads nowhere and is taken out of the chain.
void relink_chained_go_tos(PdfDocument::Impl& out, PdfDocument::Impl& src,
                           QPDFObjectHandle src_action, QPDFObjectHandle copy_annot,
                           const std::map<QPDFObjGen, int>& src_index,
                           const std::vector<QPDFObjectHandle>& copies) {
    // Chains were cut short and made plain by remove_active_content: one /Next dictionary each,
    // direct objects of their annotation, so that changing them changes no other.
    QPDFObjectHandle holder = copy_annot;
    std::string key = "/A";
    for (int n = 0; n < 64 && src_action.isDictionary(); ++n) {
        QPDFObjectHandle copy_action = holder.getKey(key);
        if (!copy_action.isDictionary()) return;
        QPDFObjectHandle type = src_action.getKey("/S");
        bool taken_out = false;
        if (type.isName() && type.getName() == "/GoTo") {
            QPDFObjectHandle wrapper = QPDFObjectHandle::newDictionary();
            wrapper.replaceKey("/Dest", src_action.getKey("/D"));
            QPDFObjectHandle dest = destination_of(src, wrapper);
            if (std::optional<int> target = target_page(dest, src_index)) {
                std::vector<QPDFObjectHandle> items = dest.getArrayAsVector();
                items[0] = copies[static_cast<std::size_t>(*target)];
                copy_action.replaceKey("/D", relinked_destination(out, items));
            } else {
                QPDFObjectHandle next = copy_action.getKey("/Next");
                if (next.isNull()) {
                    holder.removeKey(key);
                } else {
                    holder.replaceKey(key, next);
                }
                taken_out = true;
            }
        }
        src_action = src_action.getKey("/Next");
        if (!taken_out) {
            holder = copy_action;
            key = "/Next";
        }
    }
}

// After the pages of src were appended as copies, points the links among them at the copies of
// their targets: while a page is copied, links to pages not yet copied cannot be resolved. A
// destination names the page object, also where the source gave a bare page number; a link whose
// destination names no page of its document leads nowhere and keeps none.
void relink_copied_annotations(PdfDocument::Impl& out, PdfDocument::Impl& src,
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
            QPDFObjectHandle action = src_annot.getKey("/A");
            if (action.isDictionary() && action.hasKey("/Next")) {
                relink_chained_go_tos(out, src, action, copy_annot, src_index, copies);
                continue;
            }
            if (!has_goto(src_annot)) continue;
            QPDFObjectHandle dest = destination_of(src, src_annot);
            std::optional<int> target = target_page(dest, src_index);
            copy_annot.removeKey("/A");
            if (!target) {
                copy_annot.removeKey("/Dest");
                continue;
            }
            std::vector<QPDFObjectHandle> items = dest.getArrayAsVector();
            items[0] = copies[static_cast<std::size_t>(*target)];
            // Named destinations become explicit ones: the names are not copied.
            copy_annot.replaceKey("/Dest", relinked_destination(out, items));
        }
    }
}

}  // namespace

void append_page(PdfDocument& out, const PdfDocument& src, int page_0based) {
    auto& out_impl = out.impl();
    QPDFObjectHandle page = page_at(src, page_0based);
    guarded("", [&] {
        out_impl.qpdf->addPage(page, false);
        out_impl.pages.push_back(out_impl.qpdf->getAllPages().back());
        note_drawn_fonts(out_impl, out_impl.pages.back().getKey("/Resources"));
    });
    out_impl.keep_alive(src.shared_impl());
}

void append_all_pages(PdfDocument& out, const PdfDocument& src) {
    auto& out_impl = out.impl();
    auto& src_impl = src.impl();
    guarded("", [&] {
        std::vector<QPDFObjectHandle> copies;
        copies.reserve(src_impl.pages.size());
        // The copies are numbered after every object out held: all objects numbered past this
        // one once the pages are in are copies (or copies of copies, for a page listed twice).
        const int before = static_cast<int>(out_impl.qpdf->getObjectCount());
        for (auto& page : src_impl.pages) {
            out_impl.qpdf->addPage(page, false);
            copies.push_back(out_impl.qpdf->getAllPages().back());
        }
        if (src_impl.pages_mended) {
            const int last = static_cast<int>(out_impl.qpdf->getObjectCount());
            if (last > before) out_impl.reader_check.checked_copies.emplace_back(before + 1, last);
            if (*src_impl.pages_mended) out_impl.reader_check.mended = true;
            // Another copy of the same pages is made after whatever changed them since.
            src_impl.pages_mended.reset();
        }
        relink_copied_annotations(out_impl, src_impl, copies);
        for (auto& copy : copies) note_drawn_fonts(out_impl, copy.getKey("/Resources"));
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
        relink_copied_annotations(out_impl, src_impl, copies);
        for (auto& copy : copies) note_drawn_fonts(out_impl, copy.getKey("/Resources"));
        out_impl.pages.insert(out_impl.pages.begin(), copies.begin(), copies.end());
        out_impl.annotation_pages_counted = 0;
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
        // The form's bounding box: the overlay page itself, whether or not it fits on the page.
        PdfBox bbox = media_box(overlay, overlay_page);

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
            // share a single copy. The overlay document is told by its library's own number,
            // never given twice in a process: an address would be that of a document freed
            // before, now and then, and the bundle would depend on where memory was free.
            std::string key = std::to_string(overlay.impl().qpdf->getUniqueId()) + " " +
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
                note_drawn_fonts(impl, found->second);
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
        // The page's own content is closed off by q ... Q; what was laid over the page before
        // stays after it, and the new overlay comes last. With the usual name the drawing stream
        // is the same on every page, so one is shared.
        const std::size_t laid = set_contents_around_own(
            impl, page, {}, {shared_stream(impl, "q " + name + " Do Q\n")});
        page.replaceKey(OVERLAYS_KEY,
                        QPDFObjectHandle::newInteger(static_cast<long long>(laid) + 1));
    });
    impl.keep_alive(overlay.shared_impl());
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

}  // namespace platform
