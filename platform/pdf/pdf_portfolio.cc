// Portfolios: the files embedded in a document, in the order the portfolio gives them.
#include <algorithm>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <stdexcept>
#include <variant>

#include "platform/pdf/pdf_impl.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// A value an item is sorted by: a text (compared lower-cased, code point by code point) or a
// number; nothing when the item has none.
using SortValue = std::variant<std::monostate, std::string, double>;

struct SortKey {
    std::string field;
    std::string subtype;  // the schema's /Subtype of the field: /S, /D, /N, /F, /Desc, /Size ...
    bool ascending = true;
};

struct Item {
    std::string key;  // in the name tree
    std::string name;
    QPDFObjectHandle filespec;
    QPDFObjectHandle stream;
    std::vector<SortValue> values;
};

// A PDF date as the digits of its year to second, so that texts compare as times do.
std::string date_digits(const std::string& date) {
    std::string digits;
    for (char c : date) {
        if (c >= '0' && c <= '9') digits.push_back(c);
        if (digits.size() == 14) break;
    }
    return digits;
}

SortValue value_of(QPDFObjectHandle h, const std::string& subtype) {
    // A collection sub-item holds its value under /D.
    if (h.isDictionary()) h = h.getKey("/D");
    if (auto n = number_of(h)) return *n;
    if (h.isString()) {
        std::string text = h.getUTF8Value();
        return subtype == "/D" ? date_digits(text) : lower_case(text);
    }
    return {};
}

SortValue field_value(const Item& item, const SortKey& key) {
    QPDFObjectHandle params = item.stream.isStream() ? item.stream.getDict().getKey("/Params")
                                                     : QPDFObjectHandle::newNull();
    if (key.subtype == "/F") return lower_case(item.name);
    if (key.subtype == "/Desc") return value_of(item.filespec.getKey("/Desc"), "/S");
    if (key.subtype == "/ModDate" || key.subtype == "/CreationDate") {
        return params.isDictionary() ? value_of(params.getKey(key.subtype), "/D") : SortValue{};
    }
    if (key.subtype == "/Size") {
        return params.isDictionary() ? value_of(params.getKey("/Size"), "/N") : SortValue{};
    }
    if (key.subtype == "/CompressedSize") {
        return item.stream.isStream() ? value_of(item.stream.getDict().getKey("/Length"), "/N")
                                      : SortValue{};
    }
    QPDFObjectHandle fields = item.filespec.getKey("/CI");
    return fields.isDictionary() ? value_of(fields.getKey(key.field), key.subtype) : SortValue{};
}

// The keys of the catalog's /Collection /Sort, each with its field's type from the /Schema.
std::vector<SortKey> sort_keys(QPDFObjectHandle collection) {
    std::vector<SortKey> keys;
    QPDFObjectHandle sort = collection.getKey("/Sort");
    if (!sort.isDictionary()) return keys;
    QPDFObjectHandle names = sort.getKey("/S");
    QPDFObjectHandle ascending = sort.getKey("/A");
    std::vector<QPDFObjectHandle> fields =
        names.isArray() ? names.getArrayAsVector() : std::vector<QPDFObjectHandle>{names};
    QPDFObjectHandle schema = collection.getKey("/Schema");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].isName()) continue;
        SortKey key;
        key.field = fields[i].getName();
        QPDFObjectHandle field =
            schema.isDictionary() ? schema.getKey(key.field) : QPDFObjectHandle::newNull();
        QPDFObjectHandle subtype =
            field.isDictionary() ? field.getKey("/Subtype") : QPDFObjectHandle::newNull();
        key.subtype = subtype.isName() ? subtype.getName() : "/S";
        QPDFObjectHandle up =
            ascending.isArray() && i < static_cast<std::size_t>(ascending.getArrayNItems())
                ? ascending.getArrayItem(static_cast<int>(i))
                : ascending;
        key.ascending = !up.isBool() || up.getBoolValue();
        keys.push_back(key);
    }
    return keys;
}

// Negative, zero or positive as a sorts before, with or after b; an item without a value sorts
// after every item with one, whichever the direction.
int compare_values(const SortValue& a, const SortValue& b, bool ascending) {
    const bool a_none = std::holds_alternative<std::monostate>(a);
    const bool b_none = std::holds_alternative<std::monostate>(b);
    if (a_none || b_none) return a_none == b_none ? 0 : (a_none ? 1 : -1);
    int order = 0;
    if (a.index() != b.index()) {
        order = a.index() < b.index() ? -1 : 1;  // texts before numbers in a mixed field
    } else if (const auto* text = std::get_if<std::string>(&a)) {
        order = compare_code_points(*text, std::get<std::string>(b));
    } else {
        double x = std::get<double>(a), y = std::get<double>(b);
        order = x < y ? -1 : (x > y ? 1 : 0);
    }
    return ascending ? order : -order;
}

}  // namespace

bool is_portfolio(const PdfDocument& doc) {
    return guarded("", [&] { return doc.impl().qpdf->getRoot().hasKey("/Collection"); });
}

std::vector<EmbeddedFile> embedded_files(const PdfDocument& doc, std::size_t max_bytes) {
    auto& impl = doc.impl();
    std::vector<Item> items;
    std::vector<SortKey> keys;
    guarded("", [&] {
        QPDFEmbeddedFileDocumentHelper files(*impl.qpdf);
        for (auto& [key, filespec] : files.getEmbeddedFiles()) {
            Item item;
            item.key = key;
            item.filespec = filespec->getObjectHandle();
            item.name = filespec->getFilename();
            if (item.name.empty()) item.name = key;
            item.stream = filespec->getEmbeddedFileStream();
            items.push_back(std::move(item));
        }
        QPDFObjectHandle collection = impl.qpdf->getRoot().getKey("/Collection");
        if (collection.isDictionary()) keys = sort_keys(collection);
        for (Item& item : items) {
            for (const SortKey& key : keys) item.values.push_back(field_value(item, key));
        }
    });
    // The name tree lists its keys in order; that order breaks the last ties.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int order = compare_values(a.values[k], b.values[k], keys[k].ascending);
            if (order != 0) return order < 0;
        }
        return compare_code_points(lower_case(a.name), lower_case(b.name)) < 0;
    });

    std::vector<EmbeddedFile> out;
    std::size_t total = 0;
    for (Item& item : items) {
        const std::string where = "embedded file \"" + item.name + "\"";
        if (!item.stream.isStream()) throw PdfError(where + " holds no data");
        std::string data;
        LimitedString sink(data, max_bytes - total);
        bool filtered = false;
        bool ok = false;
        try {
            ok = item.stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
            ok = false;
        }
        ok = ok && filtered;
        if (sink.too_large) {
            throw PdfError("the files embedded in it come to more than " +
                           std::to_string(max_bytes >> 20) + " MiB");
        }
        if (!ok) throw PdfError(where + " cannot be decoded");
        total += data.size();
        out.push_back({std::move(item.name), std::move(data)});
    }
    return out;
}

}  // namespace platform
