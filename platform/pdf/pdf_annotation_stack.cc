#include "platform/pdf/pdf_annotation_stack.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

bool has_subtype(QPDFObjectHandle annot, const std::string& subtype) {
    return annot.isDictionary() && annot.getKey("/Subtype").isName() &&
           annot.getKey("/Subtype").getName() == subtype;
}

bool overlap(const std::optional<PdfBox>& a, const std::optional<PdfBox>& b) {
    return a && b && a->llx < b->urx && b->llx < a->urx && a->lly < b->ury && b->lly < a->ury;
}

// Whether an annotation a reader draws by its look alone can be drawn into the page below a
// widget: links and pop-up notes draw nothing of their own there.
bool drawn_by_its_look(QPDFObjectHandle annot) {
    // One not shown on screen has no place in the order of what is.
    if (QPDFAnnotationObjectHelper(annot).getFlags() & (an_hidden | an_no_view)) return false;
    return !has_subtype(annot, "/Link") && !has_subtype(annot, "/Popup") &&
           QPDFAnnotationObjectHelper(annot).getAppearanceStream("/N").isStream();
}

}  // namespace

std::optional<PdfBox> annotation_rect(QPDFObjectHandle annot) {
    std::optional<PdfBox> r = box_of(annot.getKey("/Rect"));
    if (!r) return r;
    return PdfBox{std::min(r->llx, r->urx), std::min(r->lly, r->ury), std::max(r->llx, r->urx),
                  std::max(r->lly, r->ury)};
}

// The kept annotations that take part, by the cells of a grid over the page's rectangles that
// each one's rectangle meets, so that the annotations a rectangle may overlap are found among those
// of the cells it meets instead of among all. One that meets many cells is listed apart and looked
// at for every rectangle. Taken annotations are dropped from a cell when it is next looked at.
struct AnnotationStack::Grid {
    static constexpr int MAX_SIDE = 128;
    static constexpr int MAX_CELLS_OF_ONE = 16;

    PdfBox bounds{};
    int columns = 1, rows = 1;
    double cell_width = 1, cell_height = 1;
    std::vector<std::vector<std::size_t>> cells;
    std::vector<std::size_t> large;

    Grid(const PdfBox& all, std::size_t count) : bounds(all) {
        const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(count))), 1, MAX_SIDE);
        const double width = all.urx - all.llx, height = all.ury - all.lly;
        if (width > 0) columns = side, cell_width = width / side;
        if (height > 0) rows = side, cell_height = height / side;
        cells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    }
    static int cell_of(double v, double origin, double size, int count) {
        const double at = std::floor((v - origin) / size);
        return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(count - 1)));
    }
    struct Range {
        int c0, c1, r0, r1;
    };
    Range range_of(const PdfBox& r) const {
        return {cell_of(r.llx, bounds.llx, cell_width, columns),
                cell_of(r.urx, bounds.llx, cell_width, columns),
                cell_of(r.lly, bounds.lly, cell_height, rows),
                cell_of(r.ury, bounds.lly, cell_height, rows)};
    }
    void add(std::size_t i, const PdfBox& r) {
        const Range g = range_of(r);
        if ((g.c1 - g.c0 + 1) * (g.r1 - g.r0 + 1) > MAX_CELLS_OF_ONE) {
            large.push_back(i);
            return;
        }
        for (int row = g.r0; row <= g.r1; ++row) {
            for (int col = g.c0; col <= g.c1; ++col) cells[cell(col, row)].push_back(i);
        }
    }
    std::size_t cell(int col, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(col);
    }
    // Calls take(i) for each annotation listed where r may overlap it, not yet taken; those it
    // takes (take returns true) are dropped.
    template <typename F>
    void visit(const PdfBox& r, const std::vector<bool>& taken, F&& take) {
        auto sweep = [&](std::vector<std::size_t>& list) {
            std::size_t out = 0;
            for (std::size_t k = 0; k < list.size(); ++k) {
                const std::size_t i = list[k];
                if (taken[i] || take(i)) continue;
                list[out++] = i;
            }
            list.resize(out);
        };
        const Range g = range_of(r);
        for (int row = g.r0; row <= g.r1; ++row) {
            for (int col = g.c0; col <= g.c1; ++col) sweep(cells[cell(col, row)]);
        }
        sweep(large);
    }
};

AnnotationStack::AnnotationStack(std::vector<QPDFObjectHandle> annots)
    : annots_(std::move(annots)), taken_(annots_.size(), false) {}

void AnnotationStack::keep(std::size_t i) {
    kept_.push_back(i);
    if (grid_) place(i);
}

void AnnotationStack::place(std::size_t i) {
    if (rects_[i] && drawn_by_its_look(annots_[i])) grid_->add(i, *rects_[i]);
}

std::vector<std::size_t> AnnotationStack::take_below(const std::optional<PdfBox>& widget) {
    if (!widget || kept_.empty()) return {};
    if (!grid_) {
        rects_.resize(annots_.size());
        std::optional<PdfBox> all;
        std::size_t count = 0;
        for (std::size_t i = 0; i < annots_.size(); ++i) {
            if (!annots_[i].isDictionary()) continue;
            rects_[i] = annotation_rect(annots_[i]);
            if (!rects_[i]) continue;
            const PdfBox& r = *rects_[i];
            all = all ? PdfBox{std::min(all->llx, r.llx), std::min(all->lly, r.lly),
                               std::max(all->urx, r.urx), std::max(all->ury, r.ury)}
                      : r;
            ++count;
        }
        if (!all) return {};
        grid_ = std::make_shared<Grid>(*all, count);
        for (std::size_t i : kept_) {
            if (!taken_[i]) place(i);
        }
    }
    // A work list of rectangles: the widget's, then each one found below it, each looked for
    // once; what overlaps one of them lies below.
    std::vector<std::size_t> below;
    std::deque<PdfBox> work{*widget};
    while (!work.empty()) {
        const PdfBox r = work.front();
        work.pop_front();
        grid_->visit(r, taken_, [&](std::size_t i) {
            if (!overlap(rects_[i], r)) return false;
            taken_[i] = true;
            below.push_back(i);
            work.push_back(*rects_[i]);
            return true;
        });
    }
    std::sort(below.begin(), below.end());
    return below;
}

std::vector<QPDFObjectHandle> AnnotationStack::kept() const {
    std::vector<QPDFObjectHandle> out;
    for (std::size_t i : kept_) {
        if (!taken_[i]) out.push_back(annots_[i]);
    }
    return out;
}

std::string NewResourceNames::pick(const std::string& prefix) {
    if (!used_) used_ = resources_.getResourceNames();
    std::string name = prefix + std::to_string(next_);
    while (used_->count(name)) name = prefix + std::to_string(++next_);
    return name;
}

void NewResourceNames::use(const std::string& name) {
    if (!used_) used_ = resources_.getResourceNames();
    used_->insert(name);
    ++next_;
}

}  // namespace platform
