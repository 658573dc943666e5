// Form fields drawn into their pages.
#include <algorithm>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "platform/pdf/pdf_annotation_stack.h"
#include "platform/pdf/pdf_field_fonts.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

bool has_subtype(QPDFObjectHandle annot, const std::string& subtype) {
    return annot.isDictionary() && annot.getKey("/Subtype").isName() &&
           annot.getKey("/Subtype").getName() == subtype;
}

// Sets a check box's or radio button's state, and gives a widget the look a reader would draw
// where the document leaves that to the reader (it asks for new looks, or the widget has none).
// A button is in the state its /AS names where the widget has a look for it, as poppler, MuPDF and
// PDFium all show it, even where the field's value says otherwise (a form filler may set only the
// widget); its value decides only where /AS names no look of the widget's. A form asking for new
// looks changes the look, not the state: PDFium and poppler draw their own for the state /AS names
// (poppler leaves a radio button off unless the value agrees), MuPDF the stored one.
void prepare_widget(PdfDocument::Impl& impl, FieldFonts& fonts, QPDFAcroFormDocumentHelper& forms,
                    QPDFObjectHandle annot, bool need_appearances) {
    QPDFAnnotationObjectHelper widget(annot);
    QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
    if (field.getObjectHandle().isNull()) return;
    const std::string type = field.getFieldType();
    if (type == "/Btn") {
        if (field.isPushbutton()) return;
        QPDFObjectHandle value = field.getInheritableFieldValue("/V");
        const std::string wanted = value.isName() ? value.getName() : "/Off";
        QPDFObjectHandle ap = annot.getKey("/AP");
        QPDFObjectHandle states = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
        QPDFObjectHandle as = annot.getKey("/AS");
        std::string state = "/Off";
        if (as.isName() && states.isDictionary() && states.getKey(as.getName()).isStream()) {
            state = as.getName();
        } else if (states.isDictionary()) {
            // On when the value names its on state.
            if (states.hasKey(wanted)) state = wanted;
        } else if (field.isRadioButton()) {
            if (as.isName() && as.getName() == wanted) state = wanted;
        } else {
            state = wanted;
        }
        annot.replaceKey("/AS", QPDFObjectHandle::newName(state));
        if (need_appearances || !states.isDictionary() || !states.getKey(state).isStream()) {
            draw_field_look(impl, fonts, field, annot, state != "/Off");
        }
    } else if (type == "/Tx" || type == "/Ch") {
        if (need_appearances || !widget.getAppearanceStream("/N").isStream()) {
            draw_field_look(impl, fonts, field, annot, true);
        }
    }
}

// What draws an annotation's look into its page, with the look added to the page's resources:
// nothing for one that a reader does not show on screen (hidden, "no view", or without a look for
// its state). An annotation in a layer is drawn as content of that layer, shown when it is on.
std::string content_for(QPDFObjectHandle annot, QPDFObjectHandle look, QPDFObjectHandle resources,
                        int rotate, NewResourceNames& names) {
    if (!look.isStream()) return "";
    QPDFAnnotationObjectHelper helper(annot);
    std::string name = names.pick("/TBField");
    // A widget marked "no view" is a note for the printed copy only: the bundle shows on paper
    // what it shows on screen, so it is not drawn.
    std::string content =
        helper.getPageContentForAppearance(name, rotate, 0, an_invisible | an_hidden | an_no_view);
    if (content.empty()) return "";
    resources.mergeResources(QPDFObjectHandle::parse("<< /XObject << >> >>"));
    resources.getKey("/XObject").replaceKey(name, look);
    names.use(name);
    QPDFObjectHandle layer = annot.getKey("/OC");
    if (layer.isDictionary()) {
        std::string layer_name = names.pick("/TBLayer");
        resources.mergeResources(QPDFObjectHandle::parse("<< /Properties << >> >>"));
        resources.getKey("/Properties").replaceKey(layer_name, layer);
        names.use(layer_name);
        content = "/OC " + layer_name + " BDC\n" + content + "EMC\n";
    }
    return content;
}

// What draws a widget into its page; its field's default resources (its fonts) are what its look
// may use.
std::string widget_content(QPDFAcroFormDocumentHelper& forms, QPDFObjectHandle annot,
                           QPDFObjectHandle resources, int rotate, NewResourceNames& names) {
    QPDFAnnotationObjectHelper widget(annot);
    QPDFObjectHandle look = widget.getAppearanceStream("/N");
    if (!look.isStream()) return "";
    QPDFFormFieldObjectHelper field = forms.getFieldForAnnotation(widget);
    QPDFObjectHandle defaults = field.getObjectHandle().isNull() ? QPDFObjectHandle::newNull()
                                                                 : field.getDefaultResources();
    if (defaults.isDictionary()) {
        QPDFObjectHandle own = look.getDict().getKey("/Resources");
        own = own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
        own.mergeResources(defaults);
        look.getDict().replaceKey("/Resources", own);
    }
    return content_for(annot, look, resources, rotate, names);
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
        const bool need_appearances = forms.getNeedAppearances();
        FieldFonts fonts;  // one font object per face for the whole document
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
            const std::vector<QPDFObjectHandle> listed = annots.getArrayAsVector();
            AnnotationStack stack(listed);
            std::string drawn;
            NewResourceNames names(resources);
            bool changed = false;
            for (std::size_t a = 0; a < listed.size(); ++a) {
                QPDFObjectHandle annot = listed[a];
                if (!has_subtype(annot, "/Widget")) {
                    stack.keep(a);
                    continue;
                }
                // A widget that cannot be drawn in stays as it is.
                std::string content;
                try {
                    prepare_widget(impl, fonts, forms, annot, need_appearances);
                    content = widget_content(forms, annot, resources, rotate, names);
                } catch (const std::exception&) {
                    stack.keep(a);
                    continue;
                }
                changed = true;
                if (content.empty()) continue;
                // The widget stays above the annotations listed before it that it covers: those
                // are drawn into the page first, and so are the ones below them that they cover.
                for (std::size_t k : stack.take_below(annotation_rect(annot))) {
                    drawn += content_for(
                        listed[k], QPDFAnnotationObjectHelper(listed[k]).getAppearanceStream("/N"),
                        resources, rotate, names);
                }
                drawn += content;
            }
            if (!changed) continue;
            const std::vector<QPDFObjectHandle> kept = stack.kept();
            if (kept.empty()) {
                page.removeKey("/Annots");
            } else {
                page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
            }
            if (!drawn.empty()) {
                wrap_contents(impl, page, "q\n", {impl.qpdf->newStream("\nQ\n" + drawn)});
            }
        }
        write_field_fonts(impl, fonts);
    });
}

}  // namespace platform
