// Active content: what a document would run, open, send or play, taken off its pages before they
// are copied, so that the copies never hold it.
#include <algorithm>
#include <cctype>
#include <set>

#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// Chains of actions and trees of fields longer or deeper than this are cut there: no real
// document comes near, and a hostile one may loop.
constexpr int MAX_CHAIN = 64;
constexpr int MAX_FIELD_DEPTH = 32;

bool has_name(QPDFObjectHandle dict, const char* key, const char* name) {
    QPDFObjectHandle value = dict.getKey(key);
    return value.isName() && value.getName() == name;
}

// Annotations that play media or run a player of their own (3D models carry scripts).
bool plays_media(QPDFObjectHandle annot) {
    // Read once: every annotation of every input passes here.
    QPDFObjectHandle value = annot.getKey("/Subtype");
    if (!value.isName()) return false;
    const std::string subtype = value.getName();
    for (const char* media : {"/Sound", "/Movie", "/Screen", "/RichMedia", "/3D"}) {
        if (subtype == media) return true;
    }
    return false;
}

// A web or mail address. Readers hand any other URI (file:, javascript:, a relative one resolved
// beside the file) to the system, which may open or run what it names.
bool is_web_address(const std::string& uri) {
    std::size_t begin = 0;
    while (begin < uri.size() && static_cast<unsigned char>(uri[begin]) <= ' ') ++begin;
    std::string scheme;
    for (std::size_t i = begin; i < uri.size() && i < begin + 8 && uri[i] != ':'; ++i) {
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i]))));
    }
    const std::size_t colon = begin + scheme.size();
    if (colon >= uri.size() || uri[colon] != ':') return false;
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Actions that stay: going to a place in this document, to a web address, or turning the page.
// Everything else (scripts, launching programs, forms sent or reset, media, other files, layers
// switched, fields hidden) is taken off.
bool is_harmless(QPDFObjectHandle action) {
    if (!action.isDictionary()) return false;
    QPDFObjectHandle type = action.getKey("/S");
    if (!type.isName()) return false;
    const std::string& s = type.getName();
    if (s == "/GoTo") return true;
    if (s == "/URI") {
        QPDFObjectHandle uri = action.getKey("/URI");
        return uri.isString() && is_web_address(uri.getStringValue());
    }
    if (s == "/Named") {
        QPDFObjectHandle name = action.getKey("/N");
        if (!name.isName()) return false;
        const std::string& n = name.getName();
        return n == "/NextPage" || n == "/PrevPage" || n == "/FirstPage" || n == "/LastPage";
    }
    return false;
}

// The harmless actions of a chain (an action and its /Next, each a dictionary or an array of
// them), in the order a reader runs them, linked as one chain of copies; null when none is left.
// A harmful action is dropped and what follows it still runs: a script before a jump leaves the
// jump.
QPDFObjectHandle harmless_chain(QPDFObjectHandle action) {
    // Most links: one harmless action, nothing after it.
    if (is_harmless(action) && !action.hasKey("/Next")) return action;
    std::vector<QPDFObjectHandle> kept;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> pending{action};  // a stack, next to run on top
    int visited = 0;
    while (!pending.empty() && visited < MAX_CHAIN) {
        QPDFObjectHandle a = pending.back();
        pending.pop_back();
        if (a.isIndirect() && !seen.insert(a.getObjGen()).second) continue;
        ++visited;
        if (a.isArray()) {
            std::vector<QPDFObjectHandle> items = a.getArrayAsVector();
            pending.insert(pending.end(), items.rbegin(), items.rend());
            continue;
        }
        if (!a.isDictionary()) continue;
        if (is_harmless(a)) {
            QPDFObjectHandle copy = a.shallowCopy();
            copy.removeKey("/Next");
            kept.push_back(copy);
        }
        QPDFObjectHandle next = a.getKey("/Next");
        if (!next.isNull()) pending.push_back(next);
    }
    if (kept.empty()) return QPDFObjectHandle::newNull();
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) kept[i].replaceKey("/Next", kept[i + 1]);
    return kept.front();
}

// Replaces the action under key with its harmless part, or removes it when none is left.
void clean_action(QPDFObjectHandle dict, const char* key) {
    QPDFObjectHandle action = dict.getKey(key);
    if (action.isNull()) return;
    QPDFObjectHandle kept = harmless_chain(action);
    if (kept.isNull()) {
        dict.removeKey(key);
    } else if (!kept.isSameObjectAs(action)) {
        dict.replaceKey(key, kept);
    }
}

// Takes a form field's scripts (keystroke, format, validate, calculate) off it, its parents and
// its widgets, each field once.
void clean_field(QPDFObjectHandle field, std::set<QPDFObjGen>& fields_done, int depth) {
    if (!field.isDictionary() || depth > MAX_FIELD_DEPTH) return;
    if (field.isIndirect() && !fields_done.insert(field.getObjGen()).second) return;
    field.removeKey("/AA");
    clean_action(field, "/A");
    // Widgets of the field that stand on no page would come along with it.
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray()) {
        for (auto& kid : kids.getArrayAsVector()) {
            if (kid.isDictionary() && !kid.hasKey("/Kids")) {
                kid.removeKey("/AA");
                clean_action(kid, "/A");
            }
        }
    }
    clean_field(field.getKey("/Parent"), fields_done, depth + 1);
}

// An attachment's /Filespec dictionary once its file is gone: it names no file, so the icon still
// draws (readers draw none without a /Filespec) and opening it finds nothing.
QPDFObjectHandle empty_file_spec() {
    return QPDFObjectHandle::parse("<< /Type /Filespec /Desc (not included in the bundle) >>");
}

// Whether an annotation belongs to one that is left out: its pop-up window.
bool belongs_to(QPDFObjectHandle annot, const std::set<QPDFObjGen>& dropped) {
    QPDFObjectHandle parent = annot.getKey("/Parent");
    return has_name(annot, "/Subtype", "/Popup") && parent.isIndirect() &&
           dropped.count(parent.getObjGen()) > 0;
}

void clean_annotations(QPDFObjectHandle page, std::set<QPDFObjGen>& fields_done) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    std::vector<QPDFObjectHandle> items = annots.getArrayAsVector();
    std::set<QPDFObjGen> dropped;
    for (auto& annot : items) {
        if (annot.isDictionary() && plays_media(annot) && annot.isIndirect()) {
            dropped.insert(annot.getObjGen());
        }
    }
    std::vector<QPDFObjectHandle> kept;
    kept.reserve(items.size());
    for (auto& annot : items) {
        if (!annot.isDictionary()) {
            kept.push_back(annot);
            continue;
        }
        if (plays_media(annot) || belongs_to(annot, dropped)) continue;
        annot.removeKey("/AA");
        clean_action(annot, "/A");
        clean_action(annot, "/PA");  // a link's former URI action
        QPDFObjectHandle reply_to = annot.getKey("/IRT");
        if (reply_to.isIndirect() && dropped.count(reply_to.getObjGen())) annot.removeKey("/IRT");
        if (has_name(annot, "/Subtype", "/FileAttachment") && annot.hasKey("/FS")) {
            annot.replaceKey("/FS", empty_file_spec());
        }
        if (has_name(annot, "/Subtype", "/Widget")) {
            clean_field(annot.getKey("/Parent"), fields_done, 0);
        }
        kept.push_back(annot);
    }
    if (kept.size() != items.size()) page.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
}

}  // namespace

void remove_active_content(PdfDocument& doc) {
    auto& impl = doc.impl();
    guarded("active content", [&] {
        std::set<QPDFObjGen> fields_done;
        for (auto& page : impl.pages) {
            page.removeKey("/AA");
            clean_annotations(page, fields_done);
        }
    });
}

}  // namespace platform
