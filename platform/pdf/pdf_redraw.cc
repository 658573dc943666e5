// Redrawing a page onto a new media box: its content moved, clipped, or drawn as one form.
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Concatenate.hh>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// Joins several content streams into one when the document is written: each one's data decoded,
// with a line break between them, as a reader reads them. The streams are taken when the form is
// made, not looked up on the page again, so the page's new content cannot end up drawing itself.
class JoinedContents : public QPDFObjectHandle::StreamDataProvider {
  public:
    // The Flate level joined streams are compressed with: joined pages would otherwise cost most
    // of the merge's compression time for a few bytes less.
    static constexpr int LEVEL = 1;
    explicit JoinedContents(std::vector<QPDFObjectHandle> streams) : streams_(std::move(streams)) {}
    // Its data is compressed at LEVEL by compress_new_streams before any compressed write, on
    // worker threads: nothing here sets libqpdf's compression level, which every thread writing a
    // document reads.
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        pipe_joined_contents(streams_, pipeline);
    }

  private:
    std::vector<QPDFObjectHandle> streams_;
};

}  // namespace

void pipe_joined_contents(const std::vector<QPDFObjectHandle>& streams, Pipeline* pipeline) {
    Pl_Concatenate joined("joined contents", pipeline);  // one finish, after the last
    for (auto stream : streams) {
        // A stream that cannot be decoded shows as far as it decodes, as in a reader.
        try {
            stream.pipeStreamData(&joined, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
        }
        joined.write(reinterpret_cast<const unsigned char*>("\n"), 1);
    }
    joined.manualFinish();
}

std::string page_form_drawing(const PdfMatrix& m, const std::string& name) {
    return "q " + matrix_text(m) + " cm " + name + " Do Q\n";
}

bool looks_need_page_resources(PdfDocument::Impl& impl, QPDFObjectHandle page) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return false;
    for (auto& annot : annots.getArrayAsVector()) {
        if (annot.isDictionary() && look_uses_page_resources(impl, annot)) return true;
    }
    return false;
}

std::string page_form_name(QPDFObjectHandle xobjects) {
    std::string name = "/TBPage";
    for (int n = 1; xobjects.hasKey(name); ++n) name = "/TBPage" + std::to_string(n);
    return name;
}

namespace {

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
            impl.streams_beyond_file = true;  // the copy reads the stream it was made from
        } else if (form.getDict().hasKey("/Subtype") || xobjects_hold(resources, form)) {
            // Already an XObject of some kind, or named in its own resources: left as it is.
            form = form.copyStream();
            impl.streams_beyond_file = true;
        }
    } else {
        form = impl.qpdf->newStream();
        form.replaceStreamData(std::make_shared<JoinedContents>(std::move(contents)),
                               QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        impl.note_uncompressed(form, JoinedContents::LEVEL);
        impl.streams_beyond_file = true;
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

// The page's new geometry: media box, no other box, no turn, no unit; annotations moved with it.
void place_on_new_media_box(PdfDocument::Impl& impl, QPDFObjectHandle page, const PdfMatrix& m,
                            const PdfBox& clip_box, const PdfBox& new_media_box) {
    page.replaceKey("/MediaBox", box_array(new_media_box));
    for (const char* key :
         {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox", "/Rotate", "/UserUnit", OVERLAYS_KEY}) {
        page.removeKey(key);
    }
    // Appearances moved with the page may be copies of shared ones.
    if (page.hasKey("/Annots")) impl.streams_beyond_file = true;
    move_page_annotations(impl, page, m, clip_box);
    move_viewports(page, m);
}

}  // namespace

void transform_page(PdfDocument& doc, int page_0based, const PdfMatrix& m, const PdfBox& clip_box,
                    const PdfBox& new_media_box) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        std::vector<QPDFObjectHandle> contents = contents_of(page);
        const std::size_t laid = overlay_stream_count(page, contents.size());
        if (laid == 0) {
            wrap_contents(impl, page,
                          "q " + matrix_text(m) + " cm " + rect_text(clip_box) + " re W n\n",
                          {shared_stream(impl, "\nQ\n")});
        } else {
            // The clip ends with the page's own content: what was laid over the page is drawn
            // after it, moved alike.
            const auto own_end = contents.end() - static_cast<std::ptrdiff_t>(laid);
            std::vector<QPDFObjectHandle> items{shared_stream(
                impl, "q " + matrix_text(m) + " cm\nq " + rect_text(clip_box) + " re W n\n")};
            items.insert(items.end(), contents.begin(), own_end);
            items.push_back(shared_stream(impl, "\nQ\n"));
            items.insert(items.end(), own_end, contents.end());
            items.push_back(shared_stream(impl, "\nQ\n"));
            page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
        }
        place_on_new_media_box(impl, page, m, clip_box, new_media_box);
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
        // Annotation looks that name no resources of their own, or lack one they use, take the
        // page's, as readers draw them: those stay beside the page form.
        QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        std::string name = "/TBPage";
        if (looks_need_page_resources(impl, page)) {
            own = resources.shallowCopy();
            if (own.getKey("/XObject").isDictionary()) {
                xobjects = own.getKey("/XObject").shallowCopy();
            }
            name = page_form_name(xobjects);
        }
        xobjects.replaceKey(name, form);
        own.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", own);
        // Pages of one size draw their forms alike: they share one stream.
        page.replaceKey("/Contents", shared_stream(impl, page_form_drawing(m, name)));
        place_on_new_media_box(impl, page, m, clip_box, new_media_box);
    });
}

}  // namespace platform
