// Checks of the structures in a document that qpdf walks recursively, one stack frame or a few per
// level: the page tree, and everything a page refers to (copied with the page). A hostile file can
// nest them deep enough to exhaust the stack, so they are walked here first without recursion and
// bounded. Included only inside platform/.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <vector>

namespace platform {

// Levels of the page tree below its root. Real trees are a few levels deep (a balanced tree of a
// million pages needs about ten); qpdf takes well under 1 KiB of stack per level.
constexpr int MAX_PAGE_TREE_DEPTH = 1000;
// Pages and page tree nodes listed again (readers show each page as often as the tree lists it):
// a tree that lists one node twice on each of 20 levels lists its page a million times, and qpdf
// holds a copy of the page for each.
constexpr long long MAX_REPEATED_PAGES = 10000;
// Levels of arrays, dictionaries and streams, through references, below a page. Real pages nest
// a few dozen (resources, forms drawing forms, fonts); qpdf takes some hundred bytes per level.
constexpr int MAX_PAGE_OBJECT_DEPTH = 1000;

// Makes the page tree one qpdf can list, with the pages readers show: a kid that is one of its own
// ancestors is left out, a node listed twice is listed the second time as a copy of its own, and
// intermediate nodes are made indirect. Throws PdfError when the tree is deeper than
// MAX_PAGE_TREE_DEPTH or repeats more than MAX_REPEATED_PAGES pages and nodes. Call before qpdf
// first lists the pages.
void repair_page_tree(QPDF& qpdf);

// Throws PdfError when what a page refers to nests deeper than MAX_PAGE_OBJECT_DEPTH, counted as
// qpdf's copy of the pages into another document walks it: page after page, each object entered
// once, other pages (as references) and page tree nodes not entered, a reference back into the
// path not followed again. (The linearization of a written file walks the same objects afresh for
// every page, but without recursion.)
void check_page_object_depth(const std::vector<QPDFObjectHandle>& pages);

}  // namespace platform
