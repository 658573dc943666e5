// Form fields drawn into their pages.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/pdf_impl.h"

namespace platform {

namespace {

// What draws a widget into its page, with its appearance added to the page's resources: nothing
// for a widget that shows nothing (hidden, or without a look for its state, as an unchecked box
// without an "off" look). generated: the appearance was made by the library just now.
std::optional<std::string> widget_content(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annot,
                                          QPDFObjectHandle resources, bool generated, int rotate,
                                          int& next_name) {
    QPDFAnnotationObjectHelper widget(annot);
    // Readers never show a hidden widget, and one marked "no view" only on paper (a note for the
    // printed copy): the bundle shows on paper what it shows on screen, so neither is drawn.
    constexpr int HIDDEN = 2, NO_VIEW = 32;
    if (widget.getFlags() & (HIDDEN | NO_VIEW)) return std::nullopt;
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
    // A widget in a layer stays in it: drawn as content of that layer, shown only when it is on.
    QPDFObjectHandle layer = annot.getKey("/OC");
    if (layer.isDictionary()) {
        std::string layer_name = resources.getUniqueResourceName("/TBLayer", next_name);
        resources.mergeResources(QPDFObjectHandle::parse("<< /Properties << >> >>"));
        resources.getKey("/Properties").replaceKey(layer_name, layer);
        ++next_name;
        content = "/OC " + layer_name + " BDC\n" + content + "EMC\n";
    }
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

}  // namespace platform
