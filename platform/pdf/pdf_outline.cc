// Destinations, links and outlines.
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include "platform/pdf/pdf_impl.h"

namespace platform {

std::map<QPDFObjGen, int> page_index_map(const PdfDocument::Impl& impl) {
    std::map<QPDFObjGen, int> map;
    for (std::size_t i = 0; i < impl.pages.size(); ++i) {
        map.emplace(impl.pages[i].getObjGen(), static_cast<int>(i));
    }
    return map;
}

void read_string_destinations(PdfDocument::Impl& impl) {
    if (impl.string_destinations) return;
    std::map<std::string, QPDFObjectHandle> names;
    try {
        QPDFObjectHandle tree = impl.qpdf->getRoot().getKey("/Names").getKey("/Dests");
        if (tree.isDictionary()) {
            for (const auto& [key, value] : QPDFNameTreeObjectHelper(tree, *impl.qpdf, false)) {
                value.isDictionary();  // parsed now, with the tree
                names.emplace(key, value);
            }
        }
    } catch (const std::exception&) {
        names.clear();
    }
    impl.string_destinations = std::move(names);
}

namespace {

// A destination named by a string. The name tree is read whole once (read_string_destinations):
// a lookup in it turns every key it passes into text, which for a document of thousands of links
// costs more than the read. A name not found so (or a tree that cannot be read whole) is looked up
// in the tree itself.
QPDFObjectHandle string_destination(PdfDocument::Impl& impl, QPDFObjectHandle name) {
    read_string_destinations(impl);
    auto found = impl.string_destinations->find(name.getUTF8Value());
    if (found != impl.string_destinations->end()) return found->second;
    return impl.outline_helper().resolveNamedDest(name);
}

}  // namespace

// The explicit destination array a link or outline item leads to: its /Dest, or the /D of a GoTo
// action, with named destinations looked up in the catalog.
QPDFObjectHandle destination_of(PdfDocument::Impl& impl, QPDFObjectHandle item) {
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
        QPDFObjectHandle action = item.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isName() &&
            action.getKey("/S").getName() == "/GoTo") {
            dest = action.getKey("/D");
        }
    }
    if (dest.isString()) {
        dest = string_destination(impl, dest);
    } else if (dest.isName()) {
        dest = impl.outline_helper().resolveNamedDest(dest);
    }
    if (dest.isDictionary()) dest = dest.getKey("/D");
    return dest;
}

// The 0-based page a destination array leads to: a page object of this document, or a plain page
// index.
std::optional<int> target_page(QPDFObjectHandle dest, const std::map<QPDFObjGen, int>& index) {
    if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
    QPDFObjectHandle target = dest.getArrayItem(0);
    if (target.isIndirect()) {
        auto found = index.find(target.getObjGen());
        if (found != index.end()) return found->second;
    } else if (target.isInteger()) {
        long long n = target.getIntValue();
        if (n >= 0 && n < static_cast<long long>(index.size())) return static_cast<int>(n);
    }
    return std::nullopt;
}

std::vector<PdfLink> read_links(const PdfDocument& doc, int page_0based) {
    auto& impl = doc.impl();
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::vector<PdfLink> links;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return links;
        std::map<QPDFObjGen, int> index = page_index_map(impl);
        for (auto& annot : annots.getArrayAsVector()) {
            if (!annot.isDictionary() || !annot.getKey("/Subtype").isName() ||
                annot.getKey("/Subtype").getName() != "/Link") {
                continue;
            }
            PdfLink link;
            link.rect = box_of(annot.getKey("/Rect")).value_or(PdfBox{});
            link.target_page_0based = target_page(destination_of(impl, annot), index);
            links.push_back(link);
        }
        return links;
    });
}

void add_page_link(PdfDocument& doc, int page_0based, const PdfBox& rect, int target_page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    QPDFObjectHandle target = page_at(doc, target_page_0based);
    guarded("", [&] {
        // The page object, not its number: a bare number is the form for a page of another file.
        QPDFObjectHandle link = QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Link /Rect [] /Border [0 0 0] /A << /S /GoTo /D [] >> >>");
        link.replaceKey("/Rect", box_array(rect));
        link.getKey("/A").replaceKey("/D", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                               target, QPDFObjectHandle::newName("/Fit")}));
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            annots.appendItem(link);
        } else {
            page.replaceKey("/Annots",
                            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{link}));
        }
    });
}

namespace {

// Outlines deeper than this are not followed: no real document nests so far, and a hostile one
// must not exhaust the stack.
constexpr int MAX_OUTLINE_DEPTH = 64;

std::vector<OutlineEntry> read_outline_level(PdfDocument::Impl& impl,
                                             std::vector<QPDFOutlineObjectHelper> items,
                                             const std::map<QPDFObjGen, int>& index, int depth) {
    std::vector<OutlineEntry> out;
    for (auto& item : items) {
        OutlineEntry entry;
        QPDFObjectHandle obj = item.getObjectHandle();
        QPDFObjectHandle title = obj.getKey("/Title");
        if (title.isString()) entry.title = title.getUTF8Value();
        entry.page_0based = target_page(destination_of(impl, obj), index);
        if (depth < MAX_OUTLINE_DEPTH) {
            entry.children = read_outline_level(impl, item.getKids(), index, depth + 1);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Adds items under parent (the outline root or an item), linked as siblings; returns the number of
// items that are visible when the tree opens (every item's children start closed).
void write_outline_level(PdfDocument::Impl& impl, QPDFObjectHandle parent,
                         const std::vector<OutlineItem>& items) {
    std::vector<QPDFObjectHandle> objects;
    for (const auto& item : items) {
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(item.title));
        dict.replaceKey("/Parent", parent);
        if (item.page_0based >= 0 &&
            static_cast<std::size_t>(item.page_0based) < impl.pages.size()) {
            dict.replaceKey("/Dest", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                         impl.pages[static_cast<std::size_t>(item.page_0based)],
                                         QPDFObjectHandle::newName("/Fit")}));
        }
        objects.push_back(impl.qpdf->makeIndirectObject(dict));
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i > 0) objects[i].replaceKey("/Prev", objects[i - 1]);
        if (i + 1 < objects.size()) objects[i].replaceKey("/Next", objects[i + 1]);
        if (!items[i].children.empty()) {
            write_outline_level(impl, objects[i], items[i].children);
            // Negative: the item starts closed, hiding its children.
            objects[i].replaceKey("/Count", QPDFObjectHandle::newInteger(
                                                -static_cast<long long>(items[i].children.size())));
        }
    }
    if (!objects.empty()) {
        parent.replaceKey("/First", objects.front());
        parent.replaceKey("/Last", objects.back());
    }
}

bool has_outlines_shown(QPDFObjectHandle root) {
    QPDFObjectHandle mode = root.getKey("/PageMode");
    return mode.isName() && mode.getName() == "/UseOutlines";
}

}  // namespace

std::vector<OutlineEntry> read_outline(const PdfDocument& doc) {
    auto& impl = doc.impl();
    return guarded("outline", [&] {
        QPDFOutlineDocumentHelper& helper = impl.outline_helper();
        if (!helper.hasOutlines()) return std::vector<OutlineEntry>{};
        return read_outline_level(impl, helper.getTopLevelOutlines(), page_index_map(impl), 0);
    });
}

void set_outline(PdfDocument& doc, const std::vector<OutlineItem>& items) {
    auto& impl = doc.impl();
    guarded("outline", [&] {
        QPDFObjectHandle root = impl.qpdf->getRoot();
        root.removeKey("/Outlines");
        impl.outlines.reset();
        if (has_outlines_shown(root)) root.removeKey("/PageMode");
        if (items.empty()) return;
        QPDFObjectHandle outlines = QPDFObjectHandle::newDictionary();
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        outlines = impl.qpdf->makeIndirectObject(outlines);
        write_outline_level(impl, outlines, items);
        outlines.replaceKey("/Count",
                            QPDFObjectHandle::newInteger(static_cast<long long>(items.size())));
        root.replaceKey("/Outlines", outlines);
        // Readers then open the document with its bookmarks beside the pages.
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    });
}

}  // namespace platform
