// One-page documents (a few pages for the page tree) whose structure nests as deep as asked, or
// loops back: for the tests and the fuzz target of the bounds on nesting.
#pragma once

#include <string>

namespace test_support {

enum class Nesting {
    page_tree,         // /Pages nodes, each the only kid of the one above, with inherited entries
    page_tree_fanout,  // two /Pages nodes per level, the second listing the next level again
    parent_chain,      // the catalog's /Pages is a page whose /Parent climbs through the levels
    reference_chain,   // the page refers to a dictionary that refers to the next, and so on
    array_chain,       // the same through arrays: [ref] -> [ref] -> ...
    form_chain,        // a form XObject that draws the next through its resources
    annotation_chain,  // link annotations replying to each other (/IRT) and popping up (/Popup)
    outline_depth,     // outline items, each the only child of the one above
    outline_siblings,  // outline items side by side
    name_tree,       // a /Dests name tree, each node the only kid of the one above; a link uses it
    direct_nesting,  // arrays nested inside a page entry without references
    // Two pages: the first lists the links of a reference chain last to first, the second refers
    // to the first link. Copied once for both pages the chain nests little; walked afresh for the
    // second page, as linearization does, it nests as deep as it is long.
    shared_chain,
    // A reference chain through dictionaries typed /Page held directly inside each link: qpdf
    // takes only a referenced page for another page, and walks on through these.
    page_like_chain,
};
constexpr int NESTING_KINDS = 13;

struct DeepShape {
    Nesting kind = Nesting::reference_chain;
    int depth = 1;
    // When 0 or more, the deepest level refers back to this level (a loop); the page tree kinds
    // list it again among the kids.
    int loop_to = -1;
};

std::string deep_pdf_bytes(const DeepShape& shape);

}  // namespace test_support
