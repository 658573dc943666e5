// Annotations moved with the page they stand on.
#include <algorithm>
#include <cmath>

#include "platform/pdf_impl.h"

namespace platform {

namespace {

// Replaces a flat array of x y pairs by its transformed copy.
void transform_point_array(QPDFObjectHandle dict, const std::string& key, const PdfMatrix& m) {
    QPDFObjectHandle array = dict.getKey(key);
    if (!array.isArray()) return;
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    // All or nothing: with an odd count or an item that is not a number the array stays as it was,
    // since the result is gathered apart and put in only at the end.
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

void transform_annotation(QPDFObjectHandle annot, const PdfMatrix& m) {
    if (!annot.isDictionary()) return;
    if (auto rect = box_of(annot.getKey("/Rect"))) {
        // All four corners are moved and their bounding box taken, as a turn changes which corner
        // is lowest. With (x, y) going to (-y, x), the rectangle 10 20 110 50 becomes -50 10 -20
        // 110.
        double xs[4], ys[4];
        std::tie(xs[0], ys[0]) = apply(m, rect->llx, rect->lly);
        std::tie(xs[1], ys[1]) = apply(m, rect->urx, rect->lly);
        std::tie(xs[2], ys[2]) = apply(m, rect->llx, rect->ury);
        std::tie(xs[3], ys[3]) = apply(m, rect->urx, rect->ury);
        annot.replaceKey(
            "/Rect",
            box_array(PdfBox{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                             *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)}));
    }
    for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/CL"}) {
        transform_point_array(annot, key, m);
    }
    QPDFObjectHandle ink = annot.getKey("/InkList");
    if (ink.isArray()) {
        // An ink list is an array of point arrays. Each is put under a key of a scratch dictionary
        // so that transform_point_array can work on it; one it refuses is carried over unchanged.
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
    QPDFObjectHandle ap = annot.getKey("/AP");
    if (!ap.isDictionary()) return;
    const std::string signature = matrix_text(turn);
    auto turned = [&](QPDFObjectHandle stream) {
        auto done = impl.turned_appearances.find(stream.getObjGen());
        PdfMatrix own;  // the stream's matrix as the document has it
        if (done != impl.turned_appearances.end()) {
            // Already turned this way for another annotation; going on would turn it twice.
            if (done->second.turn == signature) return stream;
            // The copy starts from the matrix before any turn, not from the turned one now in the
            // stream, and leaves the first annotation's appearance alone.
            own = done->second.own;
            stream = stream.copyStream();
        } else {
            QPDFObjectHandle matrix = stream.getDict().getKey("/Matrix");
            if (matrix.isArray() && matrix.getArrayNItems() == 6) {
                double v[6];
                for (int i = 0; i < 6; ++i) {
                    // An entry that is not a number takes the identity's value: 1 at places 0 and
                    // 3, else 0.
                    v[i] = number_of(matrix.getArrayItem(i)).value_or(i % 3 == 0);
                }
                own = {v[0], v[1], v[2], v[3], v[4], v[5]};
            }
        }
        // The stream's own matrix applies first, then the turn. An own shift of 5 0 under the turn
        // 0 1 -1 0 becomes 0 5. Callers pass a turn without a shift, so none is added.
        PdfMatrix now{own.a * turn.a + own.b * turn.c, own.a * turn.b + own.b * turn.d,
                      own.c * turn.a + own.d * turn.c, own.c * turn.b + own.d * turn.d,
                      own.e * turn.a + own.f * turn.c, own.e * turn.b + own.f * turn.d};
        stream.getDict().replaceKey(
            "/Matrix",
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                real(now.a), real(now.b), real(now.c), real(now.d), real(now.e), real(now.f)}));
        // Noted under the number of the stream now in use, the copy's if one was made.
        impl.turned_appearances[stream.getObjGen()] = {signature, own};
        return stream;
    };
    for (const char* which : {"/N", "/R", "/D"}) {
        QPDFObjectHandle entry = ap.getKey(which);
        if (entry.isStream()) {
            ap.replaceKey(which, turned(entry));
        } else if (entry.isDictionary()) {
            // An entry may hold one stream per state instead. The loop runs over a copy of the
            // entries, so replacing them meanwhile is fine.
            for (auto& [state, stream] : entry.getDictAsMap()) {
                if (stream.isStream()) entry.replaceKey(state, turned(stream));
            }
        }
    }
}

}  // namespace

void move_page_annotations(PdfDocument::Impl& impl, QPDFObjectHandle page, const PdfMatrix& m) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    // False for a mere shift or enlargement, where fitting the appearance into the new rectangle
    // is enough.
    const bool turns = m.b != 0 || m.c != 0 || m.a < 0 || m.d < 0;
    for (auto& annot : annots.getArrayAsVector()) {
        if (!annot.isDictionary()) continue;
        // Readers keep a "no rotate" annotation upright, pinned at its top-left corner.
        constexpr long long NO_ROTATE = 16;
        QPDFObjectHandle flags = annot.getKey("/F");
        auto rect = box_of(annot.getKey("/Rect"));
        if (turns && rect && flags.isInteger() && (flags.getIntValue() & NO_ROTATE)) {
            auto [x, y] = apply(m, std::min(rect->llx, rect->urx), std::max(rect->lly, rect->ury));
            // The square root of the area factor serves both sides. For 0 2 -2 0 it is 2, so a 100
            // by 30 rectangle becomes 200 by 60, hung below and to the right of the moved corner.
            const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
            const double w = std::abs(rect->width()) * scale, h = std::abs(rect->height()) * scale;
            annot.replaceKey("/Rect", box_array(PdfBox{x, y - h, x + w, y}));
            // Not idle though the turn is the identity: it notes the appearance as upright, so
            // that a turned annotation sharing it gets a copy, or copies it here if it was turned
            // before.
            turn_appearances(impl, annot, PdfMatrix{});
            continue;
        }
        transform_annotation(annot, m);
        // The shift is left out because the rectangle already places the appearance; with it,
        // equal turns with different shifts would count as different and cause copies.
        if (turns) turn_appearances(impl, annot, PdfMatrix{m.a, m.b, m.c, m.d, 0, 0});
    }
}

}  // namespace platform
