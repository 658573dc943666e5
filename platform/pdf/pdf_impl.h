// The inside of a PdfDocument and the helpers over libqpdf's objects that the parts of the PDF
// object library share (reading, pages, redrawing, annotations, forms, outlines, writing). Included
// only inside platform/.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <qpdf/PDFVersion.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/pdf/file_source.h"
#include "platform/pdf/pdf.h"
#include "platform/pdf/pdf_logging.h"

namespace platform {

class DrawnFonts;

// Which objects of a document were looked at before it was written, and whether any had to be
// mended (mend_for_readers, in qpdf_write.h).
struct ReaderCheck {
    int objects_checked = 0;  // objects numbered up to this one were looked at
    // Ranges of object numbers past objects_checked, first and last, in order, whose objects were
    // looked at in the document they were copied from (the copies append_all_pages made of pages
    // mended by mend_pages_for_readers).
    std::vector<std::pair<int, int>> checked_copies;
    bool mended = false;
};

struct PdfDocument::Impl {
    std::shared_ptr<QPDF> qpdf = new_qpdf();
    std::string memory;  // backing bytes of a document opened from memory
    std::shared_ptr<FileSource> file;
    std::vector<QPDFObjectHandle> pages;  // kept in step with the page tree
    // What the pages copied into this document read their stream data from when it is written.
    // A document read from a file needs only the file: its copied streams keep where their data
    // lies in it, so its objects can be freed once its pages are copied. Any other document whose
    // streams take data from elsewhere is held whole.
    std::vector<std::shared_ptr<FileSource>> source_files;
    std::vector<std::shared_ptr<Impl>> sources;
    // Whether some of this document's streams take their data from another document, or from a
    // stream of its own through a copy: one that pages are copied from must then be held whole.
    bool streams_beyond_file = false;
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
    // Annotations and /Annots arrays that several pages hold, counted on the pages up to
    // annotation_pages_counted (pages are appended after those counted; prepend_all_pages starts
    // the count again).
    std::set<QPDFObjGen> shared_annotations;
    std::size_t annotation_pages_counted = 0;
    // Shared annotations moved with their pages, each once in a pass over the pages: how it was
    // placed (matrix and clip), a copy of it as it was before, and the copies made for pages that
    // place it otherwise.
    struct MovedAnnotation {
        std::string placement;
        bool shows = true;  // false when it was left out, lying beyond the page as shown
        QPDFObjectHandle original;
        std::map<std::string, QPDFObjectHandle> copies;
    };
    std::map<QPDFObjGen, MovedAnnotation> moved_annotations;
    // The pages with annotations moved in this pass. A page moved again starts the next pass (the
    // A4 step after the merge): its records, and those of turned_appearances, are dropped, so that
    // every pass moves an annotation as it is then, not as an earlier pass found it.
    std::set<QPDFObjGen> annotation_pages_moved;
    std::unique_ptr<QPDFOutlineDocumentHelper> outlines;  // made when first needed
    // The destinations named by strings (the catalog's /Names /Dests tree): read_string_destinations.
    std::optional<std::map<std::string, QPDFObjectHandle>> string_destinations;
    // Annotation looks with resources of their own, by whether their content uses a name those
    // lack (look_uses_page_resources).
    std::map<QPDFObjGen, bool> looks_taking_page_resources;
    QPDFObjectHandle empty_look;  // an annotation appearance that draws nothing, made when needed
    QPDFObjectHandle text_layer_font;  // the font of invisible text layers, made when needed
    // The glyphs of the pages drawn for this document (drawn_fonts), and the one font of each face
    // that serves them all, by face: its objects, and how many of the face's glyphs they hold.
    std::shared_ptr<DrawnFonts> drawn_fonts;
    // The /Font resources of pages and overlays copied in whose fonts were drawn here, until the
    // next write shares them (note_drawn_fonts).
    std::vector<QPDFObjectHandle> drawn_font_resources;
    struct SharedFont {
        QPDFObjectHandle font, descendant, descriptor, file, cid_to_gid, to_unicode;
        std::size_t cids_written = 0;
    };
    std::map<int, SharedFont> shared_fonts;
    // The optional content groups of the catalog's /OCProperties /OCGs, each as its dictionary
    // unparsed, for the first layer_groups_counted items of that array: kept from document to
    // document so that carrying a document's layers does not unparse every group held before.
    std::unordered_set<std::string> layer_groups;
    std::size_t layer_groups_counted = 0;

    QPDFOutlineDocumentHelper& outline_helper() {
        if (!outlines) outlines = std::make_unique<QPDFOutlineDocumentHelper>(*qpdf);
        return *outlines;
    }
    // Streams this library made with their data uncompressed, and the Flate level each gets
    // (-1: zlib's default). They are compressed once, before the document is next written
    // compressed, and stay so: a document written several times does not compress them again.
    struct NewStream {
        QPDFObjectHandle stream;
        int level = -1;
    };
    std::vector<NewStream> uncompressed_streams;
    void note_uncompressed(QPDFObjectHandle stream, int level = -1) {
        uncompressed_streams.push_back({std::move(stream), level});
    }

    // A document holding pages of others is written at least at the newest of their versions.
    // Documents read from memory are small and copied from at once, so they are not held.
    void keep_alive(const std::shared_ptr<Impl>& source) {
        streams_beyond_file = true;
        if (source->streams_beyond_file) {
            if (sources.empty() || sources.back() != source) sources.push_back(source);
        } else if (source->file) {
            if (source_files.empty() || source_files.back() != source->file) {
                source_files.push_back(source->file);
            }
        }
        if (!source->memory.empty() || source->file) min_version.updateIfGreater(source->version);
        min_version.updateIfGreater(source->min_version);
    }
    // Every file this document's streams may read from, its own included.
    template <typename F>
    void for_each_file(F&& f) const {
        if (file) f(*file);
        for (const auto& source_file : source_files) f(*source_file);
        for (const auto& source : sources) source->for_each_file(f);
    }
    // Which objects were looked at for what readers fail on, before the document was written.
    ReaderCheck reader_check;
    // Set by mend_pages_for_readers: whether anything the pages bring along had to be mended.
    // Until the pages are next copied, nothing else changes the document.
    std::optional<bool> pages_mended;
    PDFVersion min_version{1, 3};
    PDFVersion version{1, 3};  // the version the document was read with
};

// --- errors ---

// A library exception's message as a person reads it.
std::string describe(const std::exception& e);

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

// --- pages and numbers ---

// Lists the document's pages again, after the page tree changed.
void load_pages(PdfDocument::Impl& impl);
// The page at a 0-based index; throws PdfError when there is none.
QPDFObjectHandle page_at(const PdfDocument& doc, int page_0based);
// A finite number, or nothing.
std::optional<double> number_of(QPDFObjectHandle h);
// A rectangle of four numbers, or nothing.
std::optional<PdfBox> box_of(QPDFObjectHandle h);
// Fixed notation (PDF numbers have no exponent), with as many decimals as the value needs.
std::string format_number(double v);
// A number as a real object, written as format_number writes it (within what a reader holds).
QPDFObjectHandle real(double v);
QPDFObjectHandle box_array(const PdfBox& box);
QPDFObjectHandle handle_from_value(const PdfValue& value);
// "a b c d e f" and "x y w h" as content stream operands.
std::string matrix_text(const PdfMatrix& m);
std::string rect_text(const PdfBox& box);
// Transforms a point through m.
std::pair<double, double> apply(const PdfMatrix& m, double x, double y);
PdfMatrix inverse(const PdfMatrix& m);
// The bounding box of a rectangle's corners through m.
PdfBox bounds_through(const PdfMatrix& m, const PdfBox& box);

// --- page content ---

// One stream per distinct data, shared by every page that draws it.
QPDFObjectHandle shared_stream(PdfDocument::Impl& impl, const std::string& data);
// A new stream of data, compressed before the document is next written.
QPDFObjectHandle new_stream(PdfDocument::Impl& impl, const std::string& data);
// Compresses the streams noted uncompressed (note_uncompressed), each once, on `threads` threads
// (0: one per processor); the same bytes however many.
void compress_new_streams(PdfDocument::Impl& impl, unsigned threads = 0);
// Compresses, in memory and once, the streams each compressed write would decode and compress
// again: those stored without compression, under one of the old text filters or under a chain of
// filters. Later writes copy them as stored. Large ones are left to each write.
void compress_stored_streams(PdfDocument::Impl& impl);
// Throws PdfError when a file the document reads from was found changed while it was read.
void check_files_unchanged(const PdfDocument::Impl& impl);

// Notes the /Font entry of resources (of a page or overlay just copied in) when a font there was
// drawn here (platform/draw/canvas_fonts.cc marks them), for the next write to share.
void note_drawn_fonts(PdfDocument::Impl& impl, QPDFObjectHandle resources);
// Makes every font drawn for the document (drawn_fonts) and noted since the last write the one
// font of its face, holding every glyph drawn so far; a font drawn in another set loses its mark.
// Before the document is written (platform/pdf/pdf_drawn_fonts.cc).
void share_drawn_fonts(PdfDocument::Impl& impl);
// Whether any node of the page tree above the pages holds attributes its pages inherit.
bool tree_has_inherited_attributes(QPDFObjectHandle node, int depth = 0);
// Pages about to be changed must hold their inherited attributes themselves.
void push_inherited_attributes(PdfDocument::Impl& impl);
// The page's content streams as a list (an absent /Contents is no content).
std::vector<QPDFObjectHandle> contents_of(QPDFObjectHandle page);
// Wraps the page's own content between `before` and `after`.
void wrap_contents(PdfDocument::Impl& impl, QPDFObjectHandle page, const std::string& before,
                   const std::vector<QPDFObjectHandle>& after);
// The page's resource dictionary made its own, with its /XObject sub-dictionary made its own too;
// returns that sub-dictionary.
QPDFObjectHandle own_xobjects(QPDFObjectHandle page);

// The page's content streams joined as one, as the form redraw_page_as_form makes of several
// holds them: each decoded by the general filters (as far as it decodes), a line break after each.
void pipe_joined_contents(const std::vector<QPDFObjectHandle>& streams, Pipeline* pipeline);
// The content of a page redrawn by redraw_page_as_form: its form, named name, placed by m.
std::string page_form_drawing(const PdfMatrix& m, const std::string& name);
// Whether the looks of the page's annotations take resources from the page, so that a page redrawn
// as a form keeps its resources beside the form (look_uses_page_resources).
bool looks_need_page_resources(PdfDocument::Impl& impl, QPDFObjectHandle page);
// The name a page's form takes among the XObjects it stands beside: /TBPage, or the first of
// /TBPage1, /TBPage2... that they do not hold.
std::string page_form_name(QPDFObjectHandle xobjects);

// The page entry holding how many of the page's content streams, at the end of its list, draw what
// lay_page_over laid over it. Work files only: a page redrawn onto a new media box loses it.
inline constexpr const char* OVERLAYS_KEY = "/TBOverlays";
// That count for a page of `streams` content streams (contents_of), within 0 and `streams`.
std::size_t overlay_stream_count(QPDFObjectHandle page, std::size_t streams);
// Sets a page's content to its own content closed off by q ... Q, then over_own, then what was laid
// over the page before, then over_all; returns how many streams had been laid over it.
std::size_t set_contents_around_own(PdfDocument::Impl& impl, QPDFObjectHandle page,
                                    const std::vector<QPDFObjectHandle>& over_own,
                                    const std::vector<QPDFObjectHandle>& over_all);

// --- destinations ---

// Each page's 0-based index, by its object.
std::map<QPDFObjGen, int> page_index_map(const PdfDocument::Impl& impl);
// The explicit destination array a link or outline item leads to.
QPDFObjectHandle destination_of(PdfDocument::Impl& impl, QPDFObjectHandle item);
// Reads the document's destinations named by strings (its /Dests name tree) once, for
// destination_of.
void read_string_destinations(PdfDocument::Impl& impl);
// The 0-based page a destination array leads to.
std::optional<int> target_page(QPDFObjectHandle dest, const std::map<QPDFObjGen, int>& index);

// --- annotations ---

// Moves every annotation of the page through m, the transformation its content went through,
// keeping only what shows within clip (in the page's coordinates before m), as readers clip them
// to the page as shown: one wholly outside is left out, one across its edge is cut to it.
// Appearances turn with a page that turns, and "no rotate" annotations stay upright. Each
// annotation is moved once: one that another page already placed otherwise is copied.
void move_page_annotations(PdfDocument::Impl& impl, QPDFObjectHandle page, const PdfMatrix& m,
                           const PdfBox& clip);
// Whether the annotation (or /Annots array) is listed on more than one page of the document.
bool annotation_is_shared(PdfDocument::Impl& impl, QPDFObjectHandle annot);
// The annotation's appearance dictionary made its own, with its dictionaries of states made their
// own too, so that changing it changes no other annotation; null when it has none.
QPDFObjectHandle own_appearances(QPDFObjectHandle annot);
// Whether one of the annotation's appearance streams takes resources from the page, as readers
// draw it: it names none of its own, or its content uses a name its own lack.
bool look_uses_page_resources(PdfDocument::Impl& impl, QPDFObjectHandle annot);

// --- measurement ---

// A measure dictionary for lengths that went through m: its box scales, its origin moved, its
// conversion factors divided by m's scale (areas by its square). Shares nothing it changes.
QPDFObjectHandle measure_moved(QPDFObjectHandle measure, const PdfMatrix& m);
// Moves the page's measurement viewports (/VP) through m, the transformation its content went
// through.
void move_viewports(QPDFObjectHandle page, const PdfMatrix& m);

// --- form fields ---

struct FieldFonts;  // platform/pdf/pdf_field_fonts.h

// Gives a widget the look a reader draws for it when the document leaves that to the reader: a
// text or choice field's value (a password as stars, a list box's rows from its top index with
// the selected ones highlighted, a combo box's option text), or a check box's or radio button's
// mark when on; with the background and border of its /MK. A button's look is set for its
// current state (/AS). A value WinAnsi cannot show is drawn in the built-in Unicode fonts, which
// the document's looks share (built_in_fonts: write them once every look is drawn). False when the
// widget is of no such kind.
bool draw_field_look(PdfDocument::Impl& impl, FieldFonts& built_in_fonts,
                     QPDFFormFieldObjectHelper& field, QPDFObjectHandle widget, bool on);

}  // namespace platform
