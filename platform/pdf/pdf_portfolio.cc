// Portfolios: the files embedded in a document, in the order the portfolio gives them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <qpdf/Pipeline.hh>
#include <qpdf/QUtil.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <stdexcept>
#include <optional>
#include <variant>

#include "platform/os/os.h"
#include "platform/pdf/pdf_impl.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// A value an item is sorted by: a text (compared lower-cased, code point by code point) or a
// number; nothing when the item has none.
using SortValue = std::variant<std::monostate, std::string, double>;

// One entry of the sort order. The position of a key in the list that sort_keys returns is also
// the position of its value in Item::values, so the two must be filled in the same order.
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
    // One value for each sort key, worked out before sorting so that the comparison handles plain
    // texts and numbers and reads nothing from the document.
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

// The stored value decides between number and text; the subtype only selects how a string is
// prepared. A field may therefore yield texts for some items and numbers for others, which
// compare_values has to cope with. What is neither yields the empty value.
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

// The subtype tells where the value lives: with the name, in the file specification, in the
// stream's dictionary or its /Params, or, for every other subtype, in the item's own /CI fields
// under the key's field name. An item without a stream has no dates or sizes and so gets the empty
// value for them.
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
    // /S may be a single name or an array of them. A missing /S becomes a list of one null, which
    // the name check below drops.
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
        // A field the schema does not describe is treated as text.
        key.subtype = subtype.isName() ? subtype.getName() : "/S";
        // /A is one boolean for all keys or an array matched by position, counted over the entries
        // of /S, skipped ones included. With /S of three names and /A [false], the first key is
        // descending; for the others the array itself ends up in "up", which is no boolean, so
        // they are ascending.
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
    // Returns before the direction is applied below, which keeps items without a value last in
    // descending order too.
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

// Writes decoded stream data to a file, refusing to grow past a limit, and keeps its first bytes.
class LimitedFile : public Pipeline {
  public:
    LimitedFile(const std::filesystem::path& path, std::size_t max_bytes, std::string& head)
        : Pipeline("embedded file", nullptr),
          file_(QUtil::safe_fopen(utf8_from_path(system_path(path)).c_str(), "wb")),
          max_bytes_(max_bytes),
          head_(head) {}
    ~LimitedFile() override {
        if (file_) std::fclose(file_);
    }
    void write(unsigned char const* data, std::size_t len) override {
        // Subtracting from the limit cannot wrap, as written never exceeds it, whereas adding len
        // to written could. With a limit of 1000 and 900 written, a block of 100 is accepted and
        // one of 101 is refused before any of it reaches the file.
        if (len > max_bytes_ - written) {
            too_large = true;
            throw std::length_error("stream data too large");
        }
        // With 1000 bytes held and a block of 100, only the first 24 are kept.
        if (head_.size() < HEAD_BYTES) {
            head_.append(reinterpret_cast<const char*>(data),
                         std::min(len, HEAD_BYTES - head_.size()));
        }
        if (std::fwrite(data, 1, len, file_) != len) fail();
        written += len;
    }
    void finish() override {}
    // Separate from finish, so that a failure to flush the last buffered bytes is reported. The
    // member is cleared first, or the destructor would close the same file again when fail throws.
    void close() {
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) fail();
    }
    // These flags outlive the exception thrown along with them, and tell the caller why piping
    // stopped.
    bool too_large = false;
    bool failed = false;
    std::string failed_because;
    std::uintmax_t written = 0;

  private:
    static constexpr std::size_t HEAD_BYTES = 1024;
    void fail() {
        failed = true;
        failed_because = std::string("cannot be saved to a temporary file: ") + std::strerror(errno);
        throw std::runtime_error(failed_because);
    }
    FILE* file_;
    std::size_t max_bytes_;
    std::string& head_;
};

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
            // The fallback name serves for sorting, for error messages and in the result.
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
            // The first key that tells two items apart decides; later keys count only on a tie.
            // Without keys, the lower-cased names alone give the order.
            int order = compare_values(a.values[k], b.values[k], keys[k].ascending);
            if (order != 0) return order < 0;
        }
        return compare_code_points(lower_case(a.name), lower_case(b.name)) < 0;
    });

    std::vector<EmbeddedFile> out;
    std::size_t total = 0;
    for (Item& item : items) {
        // Built before the name is moved out of the item below.
        const std::string where = "embedded file \"" + item.name + "\"";
        if (!item.stream.isStream()) throw PdfError(where + " holds no data");
        EmbeddedFile file{std::move(item.name), {}, 0, {}};
        {
            // Declared outside the try block so that the sink's flags can still be read after a
            // failure. Its scope ends before the file is moved into the result, because the sink
            // holds a reference to file.head.
            std::optional<LimitedFile> file_sink;
            try {
                file.path = new_temporary_file(".pdf");
                // The limit covers all files together: with 100 MiB allowed and 70 already
                // written, the next file may take 30.
                file_sink.emplace(file.path, max_bytes - total, file.head);
            } catch (const std::exception& e) {
                throw PdfError(where + " cannot be saved to a temporary file: " + e.what());
            }
            LimitedFile& sink = *file_sink;
            bool filtered = false;
            bool ok = false;
            try {
                ok = item.stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true,
                                                false);
                sink.close();
            } catch (const std::exception&) {
                ok = false;
            }
            // Without filtering, the bytes written would be the still encoded ones, so that counts
            // as a failure as well.
            ok = ok && filtered;
            // The sink's own reasons are checked before the general one, since either of them also
            // leaves ok false.
            if (sink.too_large) {
                throw PdfError("the files embedded in it come to more than " +
                               std::to_string(max_bytes >> 20) + " MiB");
            }
            if (sink.failed) throw PdfError(where + ": " + sink.failed_because);
            if (!ok) throw PdfError(where + " cannot be decoded");
            file.size = sink.written;
        }
        total += static_cast<std::size_t>(file.size);
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace platform
