/*
 * Builds small PDFs in which one kind of structure is nested a chosen number of levels deep, or is
 * closed into a loop at a chosen level. A fixed set of base objects takes the first numbers, so
 * the number of each level is known before its body is written, and levels can point forward. The
 * chosen kind supplies the level bodies and what the page or catalog needs to reach them. The
 * catalog and page bodies are filled in last, once the numbers they refer to exist, and the
 * document is then written out with the catalog as its root.
 */
#include "tests/support/deep_pdf.h"

#include <algorithm>
#include <vector>

#include "tests/support/raw_pdf.h"

namespace test_support {

namespace {

std::string ref(int number) { return std::to_string(number) + " 0 R"; }

const std::string FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// Selects /F1, so whichever resources apply where this text is drawn must map that name to the
// font object.
const std::string PAGE_TEXT = "BT /F1 24 Tf 72 720 Td (Deep page) Tj ET";
const std::string MEDIA_BOX = "/MediaBox [0 0 595 842]";

// Objects 1 to 4: catalog (set later), font, the page's content and the page (set later); the
// levels are numbered from 5 on.
struct Base {
    // Must stay the first member: the initializers below call it, and they run in declaration
    // order, which is also what gives the objects their numbers.
    RawPdf pdf;
    int catalog = pdf.add("");
    int font = pdf.add(FONT);
    int content = pdf.add_stream("", PAGE_TEXT);
    int page = pdf.add("");
    // Holds only if the levels are the very next objects added; anything added before them would
    // shift every reference made through level().
    int first_level = page + 1;
    int level(int i) const { return first_level + i; }
    std::string resources() const { return "/Resources << /Font << /F1 " + ref(font) + " >> >>"; }
};

// A plain page tree of the one page, for the kinds that nest elsewhere.
std::string one_page_document(Base& b, const std::string& page_entries,
                              const std::string& catalog_entries,
                              const std::vector<std::string>& level_bodies,
                              const std::string& resources = "") {
    // The levels go in before the page tree node, so that body i gets the number level(i) that the
    // other bodies already refer to.
    for (const std::string& body : level_bodies) b.pdf.add(body);
    int pages = b.pdf.add("<< /Type /Pages /Kids [" + ref(b.page) + "] /Count 1 >>");
    b.pdf.set(b.catalog, "<< /Type /Catalog /Pages " + ref(pages) + " " + catalog_entries + " >>");
    b.pdf.set(b.page, "<< /Type /Page /Parent " + ref(pages) + " " + MEDIA_BOX + " " +
                          (resources.empty() ? b.resources() : resources) + " /Contents " +
                          ref(b.content) + " " + page_entries + " >>");
    return b.pdf.bytes("/Root " + ref(b.catalog));
}

}  // namespace

std::string deep_pdf_bytes(const DeepShape& shape) {
    // A depth of zero or less becomes one, so level(0) always exists.
    const int n = std::max(1, shape.depth);
    // A loop_to outside 0 to n - 1 means an open chain. With depth 3, loop_to 0 makes object 7
    // point back to object 5, while loop_to 3 leaves object 7 as the end.
    const bool loops = shape.loop_to >= 0 && shape.loop_to < n;
    Base b;
    // Call it only where has_next(i) is true: on the last level of an open chain, a loop_to of -1
    // would give object 4, the page.
    auto next_or_loop = [&](int i) { return i + 1 < n ? b.level(i + 1) : b.level(shape.loop_to); };
    auto has_next = [&](int i) { return i + 1 < n || loops; };
    std::vector<std::string> levels;

    switch (shape.kind) {
        case Nesting::page_tree:
        case Nesting::page_tree_fanout: {
            const bool fanout = shape.kind == Nesting::page_tree_fanout;
            for (int i = 0; i < n; ++i) {
                std::string kids;
                if (i + 1 < n) {
                    // Fanout names the same child twice, so the paths double at each level above
                    // the last: at depth 4 a walk that keeps no record of visited nodes meets the
                    // page 8 times.
                    kids = ref(b.level(i + 1)) + (fanout ? " " + ref(b.level(i + 1)) : "");
                } else {
                    // The page comes first, then, in a loop, a node that is the last level itself
                    // or one of its ancestors.
                    kids = ref(b.page) + (loops ? " " + ref(b.level(shape.loop_to)) : "");
                }
                std::string parent = i == 0 ? "" : "/Parent " + ref(b.level(i - 1));
                // Inherited entries on every level, which qpdf pushes down to the page.
                b.pdf.add("<< /Type /Pages " + parent + " /Kids [" + kids + "] /Count 1 " +
                          MEDIA_BOX + " /Rotate 0 " + b.resources() + " >>");
            }
            b.pdf.set(b.catalog, "<< /Type /Catalog /Pages " + ref(b.level(0)) + " >>");
            // The page has no media box or resources of its own and depends on inheriting them
            // from the levels.
            b.pdf.set(b.page, "<< /Type /Page /Parent " + ref(b.level(n - 1)) + " /Contents " +
                                  ref(b.content) + " >>");
            return b.pdf.bytes("/Root " + ref(b.catalog));
        }
        case Nesting::parent_chain: {
            // Level 0 holds the page; level i holds level i - 1; the last level is the root, and
            // the catalog points at the page.
            for (int i = 0; i < n; ++i) {
                std::string kid = i == 0 ? ref(b.page) : ref(b.level(i - 1));
                std::string parent = i + 1 < n
                                         ? "/Parent " + ref(b.level(i + 1))
                                         : (loops ? "/Parent " + ref(b.level(shape.loop_to)) : "");
                b.pdf.add("<< /Type /Pages " + parent + " /Kids [" + kid + "] /Count 1 >>");
            }
            b.pdf.set(b.catalog, "<< /Type /Catalog /Pages " + ref(b.page) + " >>");
            // These levels carry nothing to inherit, so the page brings its own media box and
            // resources.
            b.pdf.set(b.page, "<< /Type /Page /Parent " + ref(b.level(0)) + " " + MEDIA_BOX + " " +
                                  b.resources() + " /Contents " + ref(b.content) + " >>");
            return b.pdf.bytes("/Root " + ref(b.catalog));
        }
        case Nesting::reference_chain:
            for (int i = 0; i < n; ++i) {
                levels.push_back("<< /Level " + std::to_string(i) +
                                 (has_next(i) ? " /Next " + ref(next_or_loop(i)) : "") + " >>");
            }
            return one_page_document(b, "/Chain " + ref(b.level(0)), "", levels);
        case Nesting::array_chain:
            for (int i = 0; i < n; ++i) {
                levels.push_back("[" + std::to_string(i) +
                                 (has_next(i) ? " " + ref(next_or_loop(i)) : "") + "]");
            }
            return one_page_document(b, "/Chain " + ref(b.level(0)), "", levels);
        case Nesting::form_chain: {
            for (int i = 0; i < n; ++i) {
                std::string xobjects =
                    has_next(i) ? "/XObject << /X " + ref(next_or_loop(i)) + " >> " : "";
                // Each form draws the next one and only the end of an open chain draws the text;
                // in a loop every form has a next, so the text is never drawn.
                std::string data = has_next(i) ? "/X Do" : PAGE_TEXT;
                std::string dict =
                    "/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << " + xobjects +
                    "/Font << /F1 " + ref(b.font) + " >> >>";
                levels.push_back("<< " + dict + " /Length " + std::to_string(data.size()) +
                                 " >>\nstream\n" + data + "\nendstream");
            }
            // The page draws the first form instead of its own text.
            b.pdf.set(b.content, "<< /Length 5 >>\nstream\n/X Do\nendstream");
            // The page's resources must name /X, which its content now draws; the font is left to
            // the forms, which each carry it.
            return one_page_document(b, "", "", levels,
                                     "/Resources << /XObject << /X " + ref(b.level(0)) + " >> >>");
        }
        case Nesting::annotation_chain:
            for (int i = 0; i < n; ++i) {
                // Both /IRT and /Popup lead to the same next annotation, so the paths double here
                // too: 4 ways to the last one at depth 3.
                levels.push_back(
                    "<< /Type /Annot /Subtype /Link /Rect [72 700 300 740] /Border [0 0 0] /Dest "
                    "[" +
                    ref(b.page) + " /Fit]" +
                    (has_next(i)
                         ? " /IRT " + ref(next_or_loop(i)) + " /Popup " + ref(next_or_loop(i))
                         : "") +
                    " >>");
            }
            return one_page_document(b, "/Annots [" + ref(b.level(0)) + "]", "", levels);
        case Nesting::outline_depth:
        case Nesting::outline_siblings: {
            const bool deep = shape.kind == Nesting::outline_depth;
            // The outline root takes the number just after the items, so its body must be pushed
            // after all n of them: at depth 3 the items are 5 to 7 and the root is 8.
            const int root = b.level(n);
            for (int i = 0; i < n; ++i) {
                std::string body = "<< /Title (Item " + std::to_string(i) + ") /Dest [" +
                                   ref(b.page) + " /Fit] /Parent " +
                                   ref(deep && i > 0 ? b.level(i - 1) : root);
                if (has_next(i)) {
                    body += deep ? " /First " + ref(next_or_loop(i)) + " /Last " +
                                       ref(next_or_loop(i)) + " /Count 1"
                                 : " /Next " + ref(next_or_loop(i));
                }
                if (!deep && i > 0) body += " /Prev " + ref(b.level(i - 1));
                levels.push_back(body + " >>");
            }
            // When nested, the root has item 0 as its single child, both first and last; as
            // siblings, all n items hang from it.
            levels.push_back("<< /Type /Outlines /First " + ref(b.level(0)) + " /Last " +
                             ref(b.level(deep ? 0 : n - 1)) + " /Count " +
                             std::to_string(deep ? 1 : n) + " >>");
            return one_page_document(b, "", "/Outlines " + ref(root), levels);
        }
        case Nesting::name_tree:
            for (int i = 0; i < n; ++i) {
                std::string body = "<< /Limits [(a) (z)] ";
                // Only the end of an open chain is a leaf holding the name; in a loop every node
                // has /Kids and the name is nowhere in the tree.
                if (has_next(i)) {
                    body += "/Kids [" + ref(next_or_loop(i)) + "]";
                } else {
                    body += "/Names [(target) [" + ref(b.page) + " /Fit]]";
                }
                levels.push_back(body + " >>");
            }
            // The link gives its destination by name, so resolving it means walking down the whole
            // name tree.
            return one_page_document(
                b,
                "/Annots [<< /Type /Annot /Subtype /Link /Rect [72 700 300 740] /Dest (target) >>]",
                "/Names << /Dests " + ref(b.level(0)) + " >>", levels);
        case Nesting::page_like_chain:
            for (int i = 0; i < n; ++i) {
                levels.push_back("<< /Inner << /Type /Page" +
                                 (has_next(i) ? " /Next " + ref(next_or_loop(i)) : "") + " >> >>");
            }
            return one_page_document(b, "/Chain " + ref(b.level(0)), "", levels);
        case Nesting::shared_chain: {
            std::string order;
            for (int i = 0; i < n; ++i) {
                b.pdf.add("<< /Level " + std::to_string(i) +
                          (has_next(i) ? " /Next " + ref(next_or_loop(i)) : "") + " >>");
                // Prepending puts the deepest level first: depth 3 gives objects 7, 6, 5. The
                // first page thus lists the levels from the end of the chain, while the second
                // enters it at the top.
                order = ref(b.level(i)) + " " + order;
            }
            // Added empty to reserve its number, since the second page names it as parent and its
            // own /Kids needs the second page's number.
            int pages = b.pdf.add("");
            int second = b.pdf.add("<< /Type /Page /Parent " + ref(pages) + " " + MEDIA_BOX + " " +
                                   b.resources() + " /Contents " + ref(b.content) + " /Chain " +
                                   ref(b.level(0)) + " >>");
            b.pdf.set(pages, "<< /Type /Pages /Kids [" + ref(b.page) + " " + ref(second) +
                                 "] /Count 2 >>");
            b.pdf.set(b.catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
            b.pdf.set(b.page, "<< /Type /Page /Parent " + ref(pages) + " " + MEDIA_BOX + " " +
                                  b.resources() + " /Contents " + ref(b.content) + " /Order [" +
                                  order + "] >>");
            return b.pdf.bytes("/Root " + ref(b.catalog));
        }
        case Nesting::direct_nesting:
            // The arrays are written inline, as [[[]]] for depth 3, so no level objects are added
            // and loop_to has no effect.
            return one_page_document(b, "/Junk " + std::string(n, '[') + std::string(n, ']'), "",
                                     levels);
    }
    return "";
}

}  // namespace test_support
