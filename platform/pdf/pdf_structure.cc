#include "platform/pdf/pdf_structure.h"

#include <map>
#include <optional>
#include <qpdf/QPDFXRefEntry.hh>
#include <set>
#include <string>
#include <utility>

#include "platform/pdf/pdf.h"

namespace platform {

namespace {

std::vector<QPDFObjectHandle> kids_of(QPDFObjectHandle node) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    return kids.isArray() ? kids.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

}  // namespace

void repair_page_tree(QPDF& qpdf) {
    QPDFObjectHandle root = qpdf.getRoot();
    if (!root.isDictionary()) return;  // qpdf reports that itself
    QPDFObjectHandle pages = root.getKey("/Pages");
    // Where the catalog points into the tree, qpdf climbs /Parent to its root; so does this walk.
    std::set<QPDFObjGen> climbed;
    while (pages.isDictionary() && pages.hasKey("/Parent") &&
           climbed.insert(pages.getObjGen()).second) {
        pages = pages.getKey("/Parent");
    }
    if (!pages.isDictionary() || !pages.hasKey("/Kids")) return;

    // qpdf takes any kid with /Kids for an intermediate node. It stops at a node it meets a second
    // time; readers leave out a kid that is one of its own ancestors, and show a node listed twice
    // twice, which qpdf can follow when the second one is a copy with a list of kids of its own.
    struct Level {
        QPDFObjectHandle node;
        std::vector<QPDFObjectHandle> kids;
        bool in_copy = false;  // a copy, or below one: every page under it is listed again
        std::size_t next = 0;
        std::vector<QPDFObjectHandle> kept;
        bool changed = false;
    };
    std::set<QPDFObjGen> seen{pages.getObjGen()};
    std::set<QPDFObjGen> on_path{pages.getObjGen()};
    std::set<QPDFObjGen> seen_pages;
    std::vector<Level> path;
    path.push_back({pages, kids_of(pages)});
    // The new lists of kids are set at the end: a node listed again is walked as it was.
    std::vector<std::pair<QPDFObjectHandle, std::vector<QPDFObjectHandle>>> new_kids;
    long long repeated = 0;
    int pages_listed = 0;
    // The objects the file holds, read only when a page turns out not to be a dictionary.
    std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref;
    auto count_repeat = [&] {
        if (++repeated > MAX_REPEATED_PAGES) {
            throw PdfError("the page tree lists the same pages more than " +
                           std::to_string(MAX_REPEATED_PAGES) + " times over");
        }
    };
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next == level.kids.size()) {
            if (level.changed || level.in_copy) {
                new_kids.emplace_back(level.node, std::move(level.kept));
            }
            on_path.erase(level.node.getObjGen());
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids[level.next++];
        if (!kid.isDictionary() || !kid.hasKey("/Kids")) {
            ++pages_listed;
            // qpdf makes a page object it cannot parse null, and then leaves it out of the tree
            // without a word, while readers show that page: a bundle without it would lose a page
            // of the document. A kid the file does not hold at all is nothing readers show.
            if (kid.isIndirect() && kid.isNull()) {
                if (!xref) xref = qpdf.getXRefTable();
                if (xref->count(kid.getObjGen())) {
                    throw PdfError("page " + std::to_string(pages_listed) +
                                   " is damaged beyond repair");
                }
            }
            // A page; qpdf lists one met again as a copy.
            if (level.in_copy || (kid.isIndirect() && !seen_pages.insert(kid.getObjGen()).second)) {
                count_repeat();
            }
            level.kept.push_back(kid);
            continue;
        }
        if (!kid.isIndirect()) {
            // Direct nodes all share one identity in qpdf's loop check.
            kid = qpdf.makeIndirectObject(kid);
            level.changed = true;
        }
        if (on_path.count(kid.getObjGen())) {
            level.changed = true;
            continue;
        }
        bool copy = !seen.insert(kid.getObjGen()).second;
        std::vector<QPDFObjectHandle> kids = kids_of(kid);
        if (copy) {
            count_repeat();
            kid = qpdf.makeIndirectObject(kid.shallowCopy());
            level.changed = true;
        }
        level.kept.push_back(kid);
        if (static_cast<int>(path.size()) >= MAX_PAGE_TREE_DEPTH) {
            throw PdfError("the page tree is nested more than " +
                           std::to_string(MAX_PAGE_TREE_DEPTH) + " levels deep");
        }
        on_path.insert(kid.getObjGen());
        bool in_copy = copy || level.in_copy;
        path.push_back({kid, std::move(kids), in_copy});  // level is not used after this
    }
    for (auto& [node, kids] : new_kids) node.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
}

void check_page_object_depth(const std::vector<QPDFObjectHandle>& pages) {
    struct Level {
        std::vector<QPDFObjectHandle> children;
        std::size_t next = 0;
    };
    // One set for all the pages: qpdf copies an object once for every page that refers to it.
    std::set<QPDFObjGen> entered;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        // What qpdf's copy enters below obj; false for what it does not enter.
        auto enter = [&](QPDFObjectHandle obj, bool top, std::vector<QPDFObjectHandle>& children) {
            if (obj.isDictionaryOfType("/Pages")) return false;
            if (obj.isIndirect()) {
                if (!top && obj.isDictionaryOfType("/Page")) return false;
                if (!entered.insert(obj.getObjGen()).second) return false;
            }
            if (obj.isArray()) {
                children = obj.getArrayAsVector();
            } else if (obj.isStream()) {
                children = {obj.getDict()};
            } else if (obj.isDictionary()) {
                // One copy of the entries: getKeys() copies every key and each is looked up again.
                for (auto& [key, value] : obj.getDictAsMap()) children.push_back(std::move(value));
            } else {
                return false;
            }
            return true;
        };
        std::vector<Level> path(1);
        if (!enter(pages[page], true, path.back().children)) continue;
        while (!path.empty()) {
            Level& level = path.back();
            if (level.next == level.children.size()) {
                path.pop_back();
                continue;
            }
            QPDFObjectHandle child = level.children[level.next++];
            std::vector<QPDFObjectHandle> grandchildren;
            if (!enter(child, false, grandchildren)) continue;
            if (static_cast<int>(path.size()) >= MAX_PAGE_OBJECT_DEPTH) {
                throw PdfError("page " + std::to_string(page + 1) +
                               " refers to objects nested more than " +
                               std::to_string(MAX_PAGE_OBJECT_DEPTH) + " levels deep");
            }
            path.push_back({std::move(grandchildren)});
        }
    }
}

}  // namespace platform
