// Annotations moved with the page they stand on.
#include <algorithm>
#include <cmath>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// The value of key in dict, or an uninitialised handle where it has none: asked first, as a missing
// key costs a new null object, and most annotations lack most keys looked for here.
QPDFObjectHandle key_if_present(QPDFObjectHandle dict, const std::string& key) {
    return dict.hasKey(key) ? dict.getKey(key) : QPDFObjectHandle();
}

// Replaces a flat array of x y pairs by its transformed copy.
void transform_point_array(QPDFObjectHandle dict, const std::string& key, const PdfMatrix& m) {
    QPDFObjectHandle array = key_if_present(dict, key);
    if (!array || !array.isArray()) return;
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

bool is_link(QPDFObjectHandle annot) {
    QPDFObjectHandle subtype = annot.getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Link";
}

// The width of the border a reader strokes round a link's rectangle: /BS /W before /Border's
// third number, 1 when neither says.
double link_border_width(QPDFObjectHandle annot) {
    QPDFObjectHandle style = key_if_present(annot, "/BS");
    if (style && style.isDictionary() && style.hasKey("/W")) {
        return std::max(0.0, number_of(style.getKey("/W")).value_or(1));
    }
    QPDFObjectHandle border = key_if_present(annot, "/Border");
    if (border && border.isArray() && border.getArrayNItems() >= 3) {
        return std::max(0.0, number_of(border.getArrayItem(2)).value_or(1));
    }
    return 1;
}

// The numbers of an array scaled by s; anything else as it is.
QPDFObjectHandle scaled_numbers(QPDFObjectHandle array, double s) {
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    for (auto& item : items) {
        if (std::optional<double> v = number_of(item)) item = real(*v * s);
    }
    return QPDFObjectHandle::newArray(items);
}

// A border is drawn in the page's units, so it shrinks with the page: its width, its corners'
// radii and its dashes scale by s.
void scale_border(QPDFObjectHandle annot, double s) {
    QPDFObjectHandle border = key_if_present(annot, "/Border");
    if (border && border.isArray()) {
        std::vector<QPDFObjectHandle> items = border.getArrayAsVector();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i < 3) {
                if (std::optional<double> v = number_of(items[i])) items[i] = real(*v * s);
            } else if (items[i].isArray()) {
                items[i] = scaled_numbers(items[i], s);
            }
        }
        annot.replaceKey("/Border", QPDFObjectHandle::newArray(items));
    }
    QPDFObjectHandle style = key_if_present(annot, "/BS");
    if (style && style.isDictionary() && (style.hasKey("/W") || style.hasKey("/D"))) {
        style = style.shallowCopy();
        if (std::optional<double> w = number_of(style.getKey("/W"))) {
            style.replaceKey("/W", real(*w * s));
        }
        if (style.getKey("/D").isArray()) {
            style.replaceKey("/D", scaled_numbers(style.getKey("/D"), s));
        }
        annot.replaceKey("/BS", style);
    }
}

// Moves an annotation's coordinates through m; rect is its rectangle as read.
void transform_annotation(QPDFObjectHandle annot, const std::optional<PdfBox>& rect,
                          const PdfMatrix& m) {
    if (rect) annot.replaceKey("/Rect", box_array(bounds_through(m, *rect)));
    const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    if (scale != 1 && is_link(annot)) scale_border(annot, scale);
    // A measured line or shape keeps measuring what it measured on the page as it was.
    if (annot.hasKey("/Measure"))
        annot.replaceKey("/Measure", measure_moved(annot.getKey("/Measure"), m));
    for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/CL"}) {
        transform_point_array(annot, key, m);
    }
    QPDFObjectHandle ink = key_if_present(annot, "/InkList");
    if (ink && ink.isArray()) {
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

// An annotation's appearance is fitted into its rectangle without turning, so on a page that is
// turned its appearance streams turn too (their /Matrix goes through the turn). An appearance that
// two annotations share but need turned differently (one kept upright) is copied for the second.
void turn_appearances(PdfDocument::Impl& impl, QPDFObjectHandle annot, const PdfMatrix& turn) {
    QPDFObjectHandle ap = own_appearances(annot);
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

// The rectangle with its corners in order.
PdfBox ordered(const PdfBox& b) {
    return {std::min(b.llx, b.urx), std::min(b.lly, b.ury), std::max(b.llx, b.urx),
            std::max(b.lly, b.ury)};
}

PdfMatrix matrix_of(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() != 6) return {};
    double v[6];
    for (int i = 0; i < 6; ++i) {
        std::optional<double> n = number_of(array.getArrayItem(i));
        if (!n) return {};
        v[i] = *n;
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// A look that draws look as a reader places it in rect (its box through its matrix fitted to the
// rectangle), clipped to cut: a form in the page's coordinates whose box is cut.
QPDFObjectHandle look_cut_to(PdfDocument::Impl& impl, QPDFObjectHandle look, const PdfBox& rect,
                             const PdfBox& cut) {
    std::optional<PdfBox> bbox = box_of(look.getDict().getKey("/BBox"));
    if (!bbox) return look;
    PdfBox shown = bounds_through(matrix_of(look.getDict().getKey("/Matrix")), ordered(*bbox));
    if (shown.width() <= 0 || shown.height() <= 0) return look;
    const double sx = rect.width() / shown.width(), sy = rect.height() / shown.height();
    const PdfMatrix fit{sx, 0, 0, sy, rect.llx - sx * shown.llx, rect.lly - sy * shown.lly};
    QPDFObjectHandle cut_look = impl.qpdf->newStream("q " + matrix_text(fit) + " cm /TBLook Do Q");
    QPDFObjectHandle dict = cut_look.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(cut));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/TBLook", look);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    dict.replaceKey("/Resources", resources);
    return cut_look;
}

// Keeps of an annotation what shows within clip: false when it lies wholly outside. One that
// crosses clip's edge gets its rectangle cut to clip and its looks clipped there. A link keeps
// working within clip; the border a reader draws round its rectangle would then frame clip's
// edge instead of lying outside it, so a cut link has none. A link's border counts in what
// crosses the edge: readers stroke it centred on the rectangle, half of it outside, and clip it to
// the page; on the sheet nothing would clip it.
// stored is the annotation's rectangle as read, and then as cut.
bool cut_to_clip(PdfDocument::Impl& impl, QPDFObjectHandle annot, PdfBox& stored,
                 const PdfBox& clip) {
    const PdfBox rect = ordered(stored);
    const double reach = is_link(annot) ? link_border_width(annot) / 2 : 0;
    const PdfBox cut{std::max(rect.llx, clip.llx), std::max(rect.lly, clip.lly),
                     std::min(rect.urx, clip.urx), std::min(rect.ury, clip.ury)};
    const bool has_area = rect.width() > 0 && rect.height() > 0;
    // A rectangle without area (a point) is outside when it is not within clip.
    if (has_area ? (cut.width() <= 0 || cut.height() <= 0)
                 : (cut.width() < 0 || cut.height() < 0)) {
        return false;
    }
    if (rect.llx - reach >= clip.llx && rect.lly - reach >= clip.lly &&
        rect.urx + reach <= clip.urx && rect.ury + reach <= clip.ury) {
        return true;
    }
    if (QPDFObjectHandle ap = own_appearances(annot); ap.isDictionary()) {
        for (const char* which : {"/N", "/R", "/D"}) {
            QPDFObjectHandle entry = ap.getKey(which);
            if (entry.isStream()) {
                ap.replaceKey(which, look_cut_to(impl, entry, rect, cut));
            } else if (entry.isDictionary()) {
                for (auto& [state, look] : entry.getDictAsMap()) {
                    if (look.isStream())
                        entry.replaceKey(state, look_cut_to(impl, look, rect, cut));
                }
            }
        }
    }
    annot.replaceKey("/Rect", box_array(cut));
    stored = cut;
    if (is_link(annot)) {
        annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        annot.removeKey("/BS");
        // Its active areas too stay within clip.
        QPDFObjectHandle quads = annot.getKey("/QuadPoints");
        if (quads.isArray()) {
            std::vector<QPDFObjectHandle> items = quads.getArrayAsVector();
            for (std::size_t i = 0; i < items.size(); ++i) {
                std::optional<double> v = number_of(items[i]);
                if (!v) {
                    annot.removeKey("/QuadPoints");
                    break;
                }
                items[i] = i % 2 == 0 ? real(std::clamp(*v, cut.llx, cut.urx))
                                      : real(std::clamp(*v, cut.lly, cut.ury));
            }
            if (annot.hasKey("/QuadPoints")) {
                annot.replaceKey("/QuadPoints", QPDFObjectHandle::newArray(items));
            }
        }
    }
    return true;
}

// Moves one annotation through m, keeping only what shows within clip: false when nothing does.
bool place_annotation(PdfDocument::Impl& impl, QPDFObjectHandle annot, const PdfMatrix& m,
                      const PdfBox& clip) {
    // Read once: reading a number means parsing it, and pages hold thousands of links.
    std::optional<PdfBox> rect = box_of(annot.getKey("/Rect"));
    if (rect && !cut_to_clip(impl, annot, *rect, clip)) return false;
    const bool turns = m.b != 0 || m.c != 0 || m.a < 0 || m.d < 0;
    // Readers keep a "no rotate" annotation upright, pinned at its top-left corner.
    constexpr long long NO_ROTATE = 16;
    QPDFObjectHandle flags = key_if_present(annot, "/F");
    if (turns && rect && flags && flags.isInteger() && (flags.getIntValue() & NO_ROTATE)) {
        auto [x, y] = apply(m, std::min(rect->llx, rect->urx), std::max(rect->lly, rect->ury));
        const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
        const double w = std::abs(rect->width()) * scale, h = std::abs(rect->height()) * scale;
        annot.replaceKey("/Rect", box_array(PdfBox{x, y - h, x + w, y}));
        turn_appearances(impl, annot, PdfMatrix{});
        return true;
    }
    transform_annotation(annot, rect, m);
    if (turns) turn_appearances(impl, annot, PdfMatrix{m.a, m.b, m.c, m.d, 0, 0});
    return true;
}

}  // namespace

QPDFObjectHandle own_appearances(QPDFObjectHandle annot) {
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return QPDFObjectHandle::newNull();
    ap = ap.shallowCopy();
    for (const char* which : {"/N", "/R", "/D"}) {
        QPDFObjectHandle entry = ap.getKey(which);
        if (entry.isDictionary()) ap.replaceKey(which, entry.shallowCopy());
    }
    annot.replaceKey("/AP", ap);
    return ap;
}

namespace {

// Finds whether a content stream uses a resource name its resources lack, as readers then take it
// from the page: a font (Tf), an XObject (Do), a graphics state (gs), a shading (sh), a colour
// space (cs, CS), a pattern (scn, SCN), marked-content properties (BDC, DP).
class MissingResourceFinder : public QPDFObjectHandle::ParserCallbacks {
  public:
    explicit MissingResourceFinder(QPDFObjectHandle resources) : resources_(resources) {}
    bool missing = false;

    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "Tf" || op == "Do" || op == "gs" || op == "sh" || op == "cs" || op == "CS") {
            if (!operands_.empty()) {
                const char* category = op == "Tf"   ? "/Font"
                                       : op == "Do" ? "/XObject"
                                       : op == "gs" ? "/ExtGState"
                                       : op == "sh" ? "/Shading"
                                                    : "/ColorSpace";
                check(category, operands_.front());
            }
        } else if (op == "scn" || op == "SCN") {
            if (!operands_.empty()) check("/Pattern", operands_.back());
        } else if (op == "BDC" || op == "DP") {
            if (operands_.size() == 2) check("/Properties", operands_[1]);
        }
        operands_.clear();
        if (missing) terminateParsing();
    }
    void handleEOF() override {}

  private:
    void check(const char* category, QPDFObjectHandle name) {
        if (!name.isName()) return;
        const std::string n = name.getName();
        if (n == "/DeviceGray" || n == "/DeviceRGB" || n == "/DeviceCMYK" || n == "/Pattern") {
            return;
        }
        QPDFObjectHandle named = resources_.getKey(category);
        if (!named.isDictionary() || !named.hasKey(n)) missing = true;
    }
    QPDFObjectHandle resources_;
    std::vector<QPDFObjectHandle> operands_;
};

// Whether a look takes some resource from the page: it names no resources, or its content uses
// a name they lack.
bool look_takes_page_resources(PdfDocument::Impl& impl, QPDFObjectHandle look) {
    if (!look.isStream()) return false;
    QPDFObjectHandle resources = look.getDict().getKey("/Resources");
    if (!resources.isDictionary()) return true;
    // Looks shared by many pages are read once.
    auto known = impl.looks_taking_page_resources.find(look.getObjGen());
    if (known != impl.looks_taking_page_resources.end()) return known->second;
    MissingResourceFinder finder(resources);
    try {
        QPDFObjectHandle::parseContentStream(look, &finder);
    } catch (const std::exception&) {
        // A look that cannot be read is drawn as far as it reads: what it used so far counts.
    }
    impl.looks_taking_page_resources[look.getObjGen()] = finder.missing;
    return finder.missing;
}

}  // namespace

bool look_uses_page_resources(PdfDocument::Impl& impl, QPDFObjectHandle annot) {
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return false;
    auto lacks = [&](QPDFObjectHandle look) { return look_takes_page_resources(impl, look); };
    for (const char* which : {"/N", "/R", "/D"}) {
        QPDFObjectHandle entry = ap.getKey(which);
        if (lacks(entry)) return true;
        if (entry.isDictionary()) {
            for (auto& [state, look] : entry.getDictAsMap()) {
                if (lacks(look)) return true;
            }
        }
    }
    return false;
}

namespace {

// Counts the annotations and /Annots arrays of the pages not counted yet: those met twice are
// shared. Pages share annotations only within the document they came from, whose pages are
// appended together.
void count_shared_annotations(PdfDocument::Impl& impl) {
    if (impl.annotation_pages_counted == impl.pages.size()) return;
    if (impl.annotation_pages_counted > impl.pages.size()) impl.annotation_pages_counted = 0;
    std::set<QPDFObjGen> seen;
    auto count = [&](QPDFObjectHandle h) {
        if (h.isIndirect() && !seen.insert(h.getObjGen()).second) {
            impl.shared_annotations.insert(h.getObjGen());
        }
    };
    for (std::size_t i = impl.annotation_pages_counted; i < impl.pages.size(); ++i) {
        QPDFObjectHandle annots = impl.pages[i].getKey("/Annots");
        if (!annots.isArray()) continue;
        count(annots);
        for (auto& annot : annots.getArrayAsVector()) count(annot);
    }
    impl.annotation_pages_counted = impl.pages.size();
}

}  // namespace

bool annotation_is_shared(PdfDocument::Impl& impl, QPDFObjectHandle annot) {
    if (!annot.isIndirect()) return false;
    count_shared_annotations(impl);
    return impl.shared_annotations.count(annot.getObjGen()) > 0;
}

void move_page_annotations(PdfDocument::Impl& impl, QPDFObjectHandle page, const PdfMatrix& m,
                           const PdfBox& clip) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    if (!impl.annotation_pages_moved.insert(page.getObjGen()).second) {
        impl.moved_annotations.clear();
        impl.turned_appearances.clear();
        impl.annotation_pages_moved = {page.getObjGen()};
    }
    count_shared_annotations(impl);
    auto shared = [&](QPDFObjectHandle h) {
        return h.isIndirect() && impl.shared_annotations.count(h.getObjGen()) > 0;
    };
    // An array that pages share holds annotations they share: each is made an object of its own,
    // so that it is known again on the next page.
    if (shared(annots)) {
        for (int k = 0; k < annots.getArrayNItems(); ++k) {
            QPDFObjectHandle item = annots.getArrayItem(k);
            if (item.isDictionary() && !item.isIndirect()) {
                item = impl.qpdf->makeIndirectObject(item);
                annots.setArrayItem(k, item);
                impl.shared_annotations.insert(item.getObjGen());
            }
        }
    }
    const std::string placement = matrix_text(m) + " " + rect_text(clip);
    std::vector<QPDFObjectHandle> kept;
    bool changed = shared(annots);  // pages that shared the array each get their own
    for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
        if (!annot.isDictionary()) continue;
        if (shared(annot)) {
            auto moved = impl.moved_annotations.find(annot.getObjGen());
            if (moved != impl.moved_annotations.end()) {
                // Already moved for a page placed alike, or copied for one: taken as it is.
                auto& record = moved->second;
                if (record.placement == placement) {
                    if (record.shows) kept.push_back(annot);
                    continue;
                }
                if (auto copy = record.copies.find(placement); copy != record.copies.end()) {
                    if (!copy->second.isNull()) kept.push_back(copy->second);
                    changed = true;
                    continue;
                }
                QPDFObjectHandle copy =
                    impl.qpdf->makeIndirectObject(record.original.shallowCopy());
                if (copy.hasKey("/P")) copy.replaceKey("/P", page);
                const bool shows = place_annotation(impl, copy, m, clip);
                record.copies[placement] = shows ? copy : QPDFObjectHandle::newNull();
                if (shows) kept.push_back(copy);
                changed = true;
                continue;
            }
            impl.moved_annotations[annot.getObjGen()] = {placement, true, annot.shallowCopy(), {}};
        }
        if (!place_annotation(impl, annot, m, clip)) {
            if (shared(annot)) impl.moved_annotations[annot.getObjGen()].shows = false;
            continue;
        }
        kept.push_back(annot);
    }
    if (!changed && kept.size() == static_cast<std::size_t>(annots.getArrayNItems())) return;
    if (kept.empty()) {
        page.removeKey("/Annots");
    } else {
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
    }
}

}  // namespace platform
