// Which annotations of a page lie below a form field drawn into it, and names for what the drawing
// adds to the page's resources: both in time that grows with the page's annotations, not with
// their square. Included only inside platform/.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/pdf.h"

namespace platform {

// The annotations of one page in the order it lists them, of which those kept so far stay on the
// page unless a widget listed after them is drawn over them.
class AnnotationStack {
  public:
    explicit AnnotationStack(std::vector<QPDFObjectHandle> annots);

    // Keeps the annotation at index i (added in list order).
    void keep(std::size_t i);
    // Takes the kept annotations that a widget of the rectangle covers, together with those
    // these cover in turn, and so on: they are drawn into the page below the widget. Only
    // annotations drawn by their look alone take part. Returns their indexes in list order; they
    // are no longer kept.
    std::vector<std::size_t> take_below(const std::optional<PdfBox>& widget);
    // The annotations still kept, in list order.
    std::vector<QPDFObjectHandle> kept() const;

  private:
    struct Grid;
    void place(std::size_t i);

    std::vector<QPDFObjectHandle> annots_;
    std::vector<std::size_t> kept_;
    std::vector<bool> taken_;
    std::vector<std::optional<PdfBox>> rects_;
    std::shared_ptr<Grid> grid_;  // made at the first take_below
};

// The annotation's rectangle, corners in order; nothing when it has none.
std::optional<PdfBox> annotation_rect(QPDFObjectHandle annot);

// Names for what is added to one resource dictionary, each unused in it: a prefix and the
// least number from `next` on that no entry of its sub-dictionaries has (as qpdf's
// getUniqueResourceName picks them, without reading every name again at each call).
class NewResourceNames {
  public:
    explicit NewResourceNames(QPDFObjectHandle resources) : resources_(resources) {}
    // The name to add next under prefix; it counts as used once use() is called with it (a name
    // picked and not used is picked again).
    std::string pick(const std::string& prefix);
    void use(const std::string& name);

  private:
    QPDFObjectHandle resources_;
    std::optional<std::set<std::string>> used_;  // read when first needed
    int next_ = 1;
};

}  // namespace platform
