// Optional content (layers) carried from the documents whose pages a document holds.
#include <set>
#include <unordered_set>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

std::vector<QPDFObjectHandle> items_of(QPDFObjectHandle array) {
    return array.isArray() ? array.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

// The array under key in dict, created empty when missing.
QPDFObjectHandle array_in(QPDFObjectHandle dict, const std::string& key) {
    QPDFObjectHandle array = dict.getKey(key);
    if (!array.isArray()) {
        array = QPDFObjectHandle::newArray();
        dict.replaceKey(key, array);
    }
    return array;
}

// The groups of one document that its default configuration switches off: those in /OFF, or,
// when /BaseState is /OFF, every group not in /ON. /Unchanged leaves them on, as a document opened
// afresh has them.
std::vector<QPDFObjectHandle> groups_off(const std::vector<QPDFObjectHandle>& groups,
                                         QPDFObjectHandle config) {
    if (!config.isDictionary()) return {};
    QPDFObjectHandle base = config.getKey("/BaseState");
    if (base.isName() && base.getName() == "/OFF") {
        std::set<QPDFObjGen> on;
        for (auto& g : items_of(config.getKey("/ON"))) {
            if (g.isIndirect()) on.insert(g.getObjGen());
        }
        std::vector<QPDFObjectHandle> off;
        for (auto& g : groups) {
            if (!on.count(g.getObjGen())) off.push_back(g);
        }
        return off;
    }
    std::vector<QPDFObjectHandle> off;
    for (auto& g : items_of(config.getKey("/OFF"))) {
        if (g.isIndirect() && g.isDictionary()) off.push_back(g);
    }
    return off;
}

// The groups the document holds, each as its dictionary unparsed. Those counted before are kept
// from the last call; groups added to the array since are taken in, and an array that shrank
// (replaced by other code) is read again whole.
std::unordered_set<std::string>& held_groups(PdfDocument::Impl& impl, QPDFObjectHandle groups) {
    const auto size = static_cast<std::size_t>(groups.getArrayNItems());
    if (size < impl.layer_groups_counted) {
        impl.layer_groups.clear();
        impl.layer_groups_counted = 0;
    }
    for (std::size_t i = impl.layer_groups_counted; i < size; ++i) {
        impl.layer_groups.insert(groups.getArrayItem(static_cast<int>(i)).unparseResolved());
    }
    impl.layer_groups_counted = size;
    return impl.layer_groups;
}

}  // namespace

void carry_optional_content(PdfDocument& doc, const PdfDocument& src, const std::string& label) {
    auto& impl = doc.impl();
    auto& src_impl = src.impl();
    guarded("layers", [&] {
        QPDFObjectHandle properties = src_impl.qpdf->getRoot().getKey("/OCProperties");
        if (!properties.isDictionary() || !properties.getKey("/OCGs").isArray()) return;
        // Copied after the pages, the groups are the very copies those pages refer to: the copier
        // maps each object of the source to one copy.
        if (!properties.isIndirect()) {
            properties = src_impl.qpdf->makeIndirectObject(properties.shallowCopy());
        }
        QPDFObjectHandle copied = impl.qpdf->copyForeignObject(properties);
        std::vector<QPDFObjectHandle> groups;
        for (auto& g : items_of(copied.getKey("/OCGs"))) {
            if (g.isIndirect() && g.isDictionary()) groups.push_back(g);
        }
        if (groups.empty()) return;
        QPDFObjectHandle config = copied.getKey("/D");

        QPDFObjectHandle root = impl.qpdf->getRoot();
        QPDFObjectHandle own = root.getKey("/OCProperties");
        if (!own.isDictionary()) {
            own =
                QPDFObjectHandle::parse("<< /OCGs [] /D << /BaseState /ON /OFF [] /Order [] >> >>");
            root.replaceKey("/OCProperties", own);
        }
        QPDFObjectHandle own_config = own.getKey("/D");
        if (!own_config.isDictionary()) {
            own_config = QPDFObjectHandle::parse("<< /BaseState /ON /OFF [] /Order [] >>");
            own.replaceKey("/D", own_config);
        }
        QPDFObjectHandle own_groups = array_in(own, "/OCGs");
        // Some readers (MuPDF) find a group of the configuration by comparing dictionaries, not
        // objects: two documents' groups alike ("Draft" in both) would share one setting. A group
        // like one already held gets a mark of its document.
        std::unordered_set<std::string>& held = held_groups(impl, own_groups);
        for (auto& g : groups) {
            for (int n = 1; held.count(g.unparseResolved()); ++n) {
                g.replaceKey("/TBDocument", QPDFObjectHandle::newUnicodeString(
                                                label + (n > 1 ? " " + std::to_string(n) : "")));
            }
            held.insert(g.unparseResolved());
            own_groups.appendItem(g);
        }
        impl.layer_groups_counted = static_cast<std::size_t>(own_groups.getArrayNItems());
        // The bundle's configuration starts with every group on; each document's own settings
        // then name only its own groups, so none switches another's.
        QPDFObjectHandle off = array_in(own_config, "/OFF");
        for (auto& g : groups_off(groups, config)) off.appendItem(g);

        // The layers panel lists each document's groups in its own order, under its name.
        std::vector<QPDFObjectHandle> order;
        if (config.isDictionary() && config.getKey("/Order").isArray()) {
            order = config.getKey("/Order").getArrayAsVector();
        } else {
            order = groups;
        }
        QPDFObjectHandle own_order = array_in(own_config, "/Order");
        if (label.empty()) {
            for (auto& item : order) own_order.appendItem(item);
        } else {
            order.insert(order.begin(), QPDFObjectHandle::newUnicodeString(label));
            own_order.appendItem(QPDFObjectHandle::newArray(order));
        }
        if (!config.isDictionary()) return;
        // Radio-button sets, locked groups and the print and view states hold one document's
        // groups each: taken over as they are.
        for (const char* key : {"/RBGroups", "/Locked", "/AS"}) {
            std::vector<QPDFObjectHandle> items = items_of(config.getKey(key));
            if (items.empty()) continue;
            QPDFObjectHandle into = array_in(own_config, key);
            for (auto& item : items) into.appendItem(item);
        }
    });
}

}  // namespace platform
