// The PDF object library, over libqpdf: open, read, build and write documents.
//
// A PdfDocument is a handle; copies share one document. A document that pages were appended from
// is kept alive by the document they were appended to, until that one is destroyed, because page
// data is copied only when the target is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// A failure of the library; what() is a description a person can read.
class PdfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A document that needs a password to be opened; what() says so and what to do.
class PdfPasswordError : public PdfError {
  public:
    using PdfError::PdfError;
};

// A document that could not be written to its file; code() is the system's reason (a full disk,
// no permission), so that the caller can say what to do.
class PdfWriteError : public PdfError {
  public:
    PdfWriteError(const std::string& what, std::error_code code) : PdfError(what), code_(code) {}
    const std::error_code& code() const { return code_; }

  private:
    std::error_code code_;
};

// A rectangle in points, as stored (corners not reordered).
struct PdfBox {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
    double width() const { return urx - llx; }
    double height() const { return ury - lly; }
};

// An affine transformation [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f).
struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Plain values to build dictionaries and arrays from.
struct PdfName {
    std::string name;  // with its leading "/"
};
struct PdfValue;
using PdfArray = std::vector<PdfValue>;
using PdfDict = std::vector<std::pair<std::string, PdfValue>>;  // keys with "/", in order
struct PdfValue {
    std::variant<long long, double, PdfName, PdfArray, PdfDict> value;
};

// An outline item as written: a title, a 0-based page index and children.
struct OutlineItem {
    std::string title;
    int page_0based = 0;
    std::vector<OutlineItem> children;
};

// An outline item as read from a document: its title, the 0-based page index it points to
// (through /Dest or a GoTo action, named destinations resolved), and its children.
struct OutlineEntry {
    std::optional<std::string> title;
    std::optional<int> page_0based;
    std::vector<OutlineEntry> children;
};

class PdfDocument {
  public:
    PdfDocument();  // an empty handle; use the functions below to get a document
    struct Impl;
    explicit PdfDocument(std::shared_ptr<Impl> impl);
    Impl& impl() const;
    const std::shared_ptr<Impl>& shared_impl() const { return impl_; }

  private:
    std::shared_ptr<Impl> impl_;
};

// Where a document to open comes from. Any PDF from outside may be made to harm its reader, so
// its page tree is made one qpdf can list and how deep its objects nest is checked first (qpdf
// walks them recursively); a document this program drew itself (a cover sheet, the stamps, the
// index) has a structure known beforehand.
enum class PdfOrigin { outside, drawn_here };

// Opens a PDF file. Damaged files are recovered where the library can; throws PdfError when the
// file cannot be read as a PDF (the message describes why), PdfPasswordError when it needs a
// password.
PdfDocument open_pdf(const std::filesystem::path& path, PdfOrigin origin = PdfOrigin::outside);
// Opens a PDF held in memory; description names it in messages. One drawn here is read whole at
// once: the cover sheets and stamps are drawn and opened on worker threads, and this keeps the
// parsing of their objects there instead of on the thread that copies from them.
PdfDocument open_pdf_from_memory(std::string bytes, const std::string& description,
                                 PdfOrigin origin = PdfOrigin::outside);
// Opens a PDF file read whole into memory, for a small one that may be deleted or replaced while
// the document, or one that pages are copied into, is still to be written.
PdfDocument open_pdf_read_whole(const std::filesystem::path& path,
                                PdfOrigin origin = PdfOrigin::outside);
// Starts an empty document.
PdfDocument new_pdf();

// Whether the document is a dynamic XFA form, whose pages only a viewer that draws XFA forms can
// show (others show a placeholder page, "Please wait..."): its interactive form holds an XFA form
// and either its catalog asks viewers to draw the pages from it (/NeedsRendering true) or the form
// lists no fields. A static XFA form, with real pages and their fields, is not.
bool is_dynamic_xfa_form(const PdfDocument& doc);

int page_count(const PdfDocument& doc);
// The page's media box, inherited from the page tree where the page has none of its own.
PdfBox media_box(const PdfDocument& doc, int page_0based);
// The page's /Rotate, inherited where needed, as 0, 90, 180 or 270.
int page_rotation(const PdfDocument& doc, int page_0based);
// The page's crop box, inherited where needed; nothing when it has none (or none usable).
std::optional<PdfBox> crop_box(const PdfDocument& doc, int page_0based);
// The page's /UserUnit, the length of its unit in points: 1 when absent or not a positive number.
double user_unit(const PdfDocument& doc, int page_0based);

// Whether the document has a non-empty information dictionary.
bool has_info(const PdfDocument& doc);
// An information dictionary entry (key with "/") decoded as UTF-8 text; nothing when absent.
// Throws PdfError when the entry is not a text string.
std::optional<std::string> info_text(const PdfDocument& doc, const std::string& key);

// A page dictionary entry, resolved: when it is a stream, its data with the filters decoded.
// Nothing when the entry is absent or not a stream; throws PdfError when decoding fails or the
// decoded data would pass max_bytes (a small stream can decode to gigabytes).
std::optional<std::string> page_entry_stream_data(const PdfDocument& doc, int page_0based,
                                                  const std::string& key,
                                                  std::size_t max_bytes = SIZE_MAX);

// The page's content streams, decoded and joined in order (as a viewer reads them).
std::string page_content(const PdfDocument& doc, int page_0based);

// A link annotation as read from a page: its rectangle and the 0-based page it leads to, when it
// leads to a page of this document.
struct PdfLink {
    PdfBox rect;
    std::optional<int> target_page_0based;
};
std::vector<PdfLink> read_links(const PdfDocument& doc, int page_0based);

// Appends a copy of a page of src (a different document) at the end of out.
void append_page(PdfDocument& out, const PdfDocument& src, int page_0based);
// Appends copies of all pages of src (a different document) at the end of out. When src was
// mended for readers last (mend_pages_for_readers), out's next write does not look at the copies
// again.
void append_all_pages(PdfDocument& out, const PdfDocument& src);
// Mends, in the document itself, what readers fail on and every write mends (reals of too many
// digits, direct objects nested too deep) in the objects its pages bring along when they are
// copied: the pages and what they refer to, other pages and the page tree aside. Call it once the
// document is otherwise ready, right before its pages are copied (append_all_pages), on any thread
// (one at a time for the document). A document it cannot walk is left to the write.
void mend_pages_for_readers(PdfDocument& doc);
// Inserts copies of all pages of src (a different document) before the first page of out.
void prepend_all_pages(PdfDocument& out, const PdfDocument& src);

// Lays page overlay_page of overlay over a page of doc, in the page's default coordinate system:
// nothing the page's own content leaves in force (transformation, colour, clipping) affects it,
// and the page's own content looks as before.
// placement maps the overlay page's coordinates into the page's. The overlay page is drawn whole,
// cut only to its own media box: it may reach beyond the page, which readers cut it to, and which
// transform_page does not (see there).
void lay_page_over(PdfDocument& doc, int page_0based, const PdfDocument& overlay, int overlay_page,
                   const PdfMatrix& placement = {});

// Draws into the page's own content the looks of the annotations a reader shows over area (in the
// page's coordinates), as readers draw them (their constant opacity, /CA, left aside as readers
// leave it aside for an annotation with a look of its own), and leaves each of those annotations a
// look
// that draws nothing: what is laid over the page afterwards then shows above them, while the
// annotations stay (a note still opens, a link still leads). Annotations without a look of their
// own, hidden ones and pop-up windows are left as they are.
void draw_annotation_looks_into_page(PdfDocument& doc, int page_0based, const PdfBox& area);

// Redraws a page under a transformation onto a new media box: the content, clipped to clip_box
// (in the page's own coordinates), and the coordinates that annotations hold go through matrix;
// the other boxes, /Rotate and /UserUnit are removed. What lay_page_over laid over the page goes
// through matrix too but is not clipped, so it may reach onto the new media box around the page.
// The content is drawn as it stands, so this suits pages whose own content leaves nothing
// unbalanced and paints no patterns at page level: pages that redraw_page_as_form made, and pages
// this program draws.
void transform_page(PdfDocument& doc, int page_0based, const PdfMatrix& matrix,
                    const PdfBox& clip_box, const PdfBox& new_media_box);

// Redraws a page onto a new media box with its own content drawn as one form XObject, clipped to
// clip_box (in the page's own coordinates) and placed by matrix. Inside the form the content keeps
// its own graphics state, its patterns follow the form, and an unbalanced Q or an unclosed token
// cannot reach what is drawn after it. A single content stream becomes the form as it is stored
// (nothing is decoded); several are joined when the document is written. Annotations go through
// matrix with the page; the other boxes, /Rotate and /UserUnit are removed.
void redraw_page_as_form(PdfDocument& doc, int page_0based, const PdfBox& clip_box,
                         const PdfMatrix& matrix, const PdfBox& new_media_box);

// A file embedded in a portfolio, its bytes decoded into a temporary file (new_temporary_file):
// the documents of a portfolio are read from files, like inputs, not held in memory.
struct EmbeddedFile {
    std::string name;  // its file name as the portfolio shows it
    std::filesystem::path path;  // its bytes, decoded
    std::uintmax_t size = 0;
    std::string head;  // its first 1,024 bytes (fewer in a smaller file)
};
// Whether the document is a portfolio: its catalog has /Collection, and readers show its own
// pages only as a cover for the files embedded in it.
bool is_portfolio(const PdfDocument& doc);
// The files embedded in a document (its /EmbeddedFiles name tree), in the portfolio's order: by
// the keys of its /Collection /Sort where it gives any, items without a value after those with
// one; else, and among equals, by file name (lower-cased, code point by code point), then by the
// name tree's order. Throws PdfError, naming the file, when a file's data cannot be decoded or
// would take the data read past max_bytes in all.
std::vector<EmbeddedFile> embedded_files(const PdfDocument& doc, std::size_t max_bytes);

// Draws the document's form fields into its pages as a reader shows them, generating their
// appearances first where the document asks the reader to, and removes the fields' widgets; links
// and other annotations stay. Does nothing to a document without form fields.
void flatten_form_fields(PdfDocument& doc);

// Takes off the document's pages what would run code, open or send anything outside the document,
// or play media, so that pages copied from it afterwards hold none of it: scripts, launched
// programs, forms sent, reset or imported, other files, media, layers switched and fields hidden,
// in the actions of links, widgets, fields and pages and their additional actions (/AA). Sound,
// movie, screen, rich-media and 3D annotations are removed; an attachment keeps its icon but no
// longer holds its file. Links to web addresses and places in the document stay; of a chain of
// actions the harmless ones stay; a link left with none has no action.
void remove_active_content(PdfDocument& doc);

// Carries src's optional content (layers) into doc, after src's pages were appended to doc: its
// groups join doc's, its default configuration switches off the same groups and no others, and its
// order of groups is listed under label (as it stands when label is empty). Pages, forms and
// annotations that name a group are then shown, printed and read as in src.
void carry_optional_content(PdfDocument& doc, const PdfDocument& src, const std::string& label);

// Appends value to the array under key in the page's dictionary, creating the array if missing.
void append_to_page_array(PdfDocument& doc, int page_0based, const std::string& key,
                          const PdfValue& value);

// Adds to the page a link over rect (no border drawn) that opens the page target_page_0based of
// the same document fitted to the window.
void add_page_link(PdfDocument& doc, int page_0based, const PdfBox& rect, int target_page_0based);

// The document's outline; empty when it has none. Throws PdfError when it cannot be read.
std::vector<OutlineEntry> read_outline(const PdfDocument& doc);
// Replaces the document's outline with items (an empty list removes it). Each item opens its
// target page fitted to the window; a document with an outline opens with it shown.
void set_outline(PdfDocument& doc, const std::vector<OutlineItem>& items);

// How a document is written. Flate-compressed and image streams are copied as stored either way.
struct WriteOptions {
    // Compress with Flate the streams stored without compression (and those under one of the old
    // text filters, LZW, ASCII85, ASCIIHex or RunLength); otherwise every stream is copied exactly
    // as stored, nothing decoded and nothing compressed.
    bool compress_streams = true;
    // Pack the objects that may go into object streams (smaller files, more work to write and to
    // read back); otherwise none are written, whatever the document was read with.
    bool object_streams = false;
    // Lay the file out for fast web view (linearized): a viewer, or a court's portal, shows its
    // first page before the rest of the file has arrived. Costs a pass over every object.
    bool linearize = false;
    // The threads compressing the streams this library made (0: one per processor). The file is
    // the same byte for byte however many.
    unsigned threads = 0;
};

class DrawnFonts;  // platform/draw/drawn_fonts.h

// The glyphs of the pages drawn for the document (cover sheets, stamps, the index), for the canvas
// that draws them (platform::Canvas): made on first use, one set for the document's life. When the
// document is written, every font a page copied into it was drawn with in this set gives way to
// one font of its face holding every glyph of the set, however many pages use it; fonts drawn in
// another set stay as they are.
std::shared_ptr<DrawnFonts> drawn_fonts(PdfDocument& doc);

// Writes the document to path, replacing any file there.
void write_pdf(PdfDocument& doc, const std::filesystem::path& path, const WriteOptions& options);

// Closes the files the document reads from; each opens again when it is next read. An open file
// cannot be deleted or replaced on Windows.
void release_files(const PdfDocument& doc);

// The calling thread is done reading the document for now, and another thread may read it next (a
// document is read by one thread at a time). What this thread kept for its next read of the
// document's files goes back to the cache all threads share.
void end_reading(const PdfDocument& doc);

// Keeps the document's objects until the process ends instead of freeing them with the last
// handle: freeing a large document's many small objects one by one takes a good part of a second,
// and a process that is about to exit gets all its memory back at once. For the last document of
// a process only. Its files are closed now; the objects stay reachable, so a leak checker does not
// report them.
void keep_until_exit(PdfDocument doc);

}  // namespace platform
