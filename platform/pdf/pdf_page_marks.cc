// Reading where a page paints pictures and shows text, and adding an invisible text layer.
#include <algorithm>
#include <cmath>
#include <qpdf/Pl_String.hh>
#include <set>
#include <string_view>

#include "platform/draw/canvas.h"
#include "platform/draw/font_subset.h"
#include "platform/pdf/content_lexer.h"
#include "platform/pdf/page_marks.h"
#include "platform/pdf/pdf_impl.h"

namespace platform {

namespace {

// Forms within forms deeper than this, or more operators than this on one page, are not read.
constexpr int MAX_FORM_DEPTH = 12;
constexpr long long MAX_OPERATORS = 2'000'000;

// a then b: a point goes through a first.
PdfMatrix then(const PdfMatrix& a, const PdfMatrix& b) {
    return {a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,       a.c * b.a + a.d * b.c,
            a.c * b.b + a.d * b.d, a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

std::optional<PdfMatrix> matrix_of(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() != 6) return std::nullopt;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        auto n = number_of(array.getArrayItem(i));
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return PdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

double picture_pixels(QPDFObjectHandle image) {
    QPDFObjectHandle dict = image.getDict();
    auto w = number_of(dict.getKey("/Width"));
    auto h = number_of(dict.getKey("/Height"));
    if (!w || !h || *w <= 0 || *h <= 0) return 0;
    return *w * *h;
}

bool is_subtype(QPDFObjectHandle xobject, const char* subtype) {
    return xobject.isStream() && xobject.getDict().getKey("/Subtype").isNameAndEquals(subtype);
}

bool resources_hold_large_picture(QPDFObjectHandle resources, double min_pixels, int depth,
                                  std::set<QPDFObjGen>& seen) {
    if (depth > MAX_FORM_DEPTH || !resources.isDictionary()) return false;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return false;
    for (const auto& [name, xobject] : xobjects.ditems()) {
        if (xobject.isIndirect() && !seen.insert(xobject.getObjGen()).second) continue;
        if (is_subtype(xobject, "/Image")) {
            if (picture_pixels(xobject) >= min_pixels) return true;
        } else if (is_subtype(xobject, "/Form")) {
            if (resources_hold_large_picture(xobject.getDict().getKey("/Resources"), min_pixels,
                                             depth + 1, seen)) {
                return true;
            }
        }
    }
    return false;
}

bool is_jpeg(QPDFObjectHandle image) {
    QPDFObjectHandle filter = image.getDict().getKey("/Filter");
    if (filter.isNameAndEquals("/DCTDecode")) return true;
    if (!filter.isArray()) return false;
    for (auto& f : filter.getArrayAsVector()) {
        if (f.isNameAndEquals("/DCTDecode")) return true;
    }
    return false;
}

void collect_jpegs(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>& seen,
                   std::vector<std::string>& out) {
    if (depth > MAX_FORM_DEPTH || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const auto& [name, xobject] : xobjects.ditems()) {
        if (xobject.isIndirect() && !seen.insert(xobject.getObjGen()).second) continue;
        if (is_subtype(xobject, "/Image")) {
            if (!is_jpeg(xobject)) continue;
            QPDFObjectHandle image = xobject;
            std::string data;
            Pl_String sink("jpeg picture", nullptr, data);
            // The general filters only: the JPEG stays as it is.
            if (!image.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false)) {
                throw PdfError("a picture's data cannot be read");
            }
            out.push_back(std::move(data));
        } else if (is_subtype(xobject, "/Form")) {
            collect_jpegs(xobject.getDict().getKey("/Resources"), depth + 1, seen, out);
        }
    }
}

// An operand as far as the marks need it. Content is read token by token, with no object made
// for each operand: a scan's text layer holds thousands of operators, and the pages that hold a
// picture are all read.
struct Operand {
    enum class Kind { number, string, name, array, other };
    Kind kind = Kind::other;
    // A number's value, a string's length in bytes, or the advance of a text array (TJ's
    // operand) in ems of its font.
    double value = 0;
    std::string name;  // a name's, with its slash
};

// true, false and null: operands, not operators.
bool is_operand_word(std::string_view word) {
    switch (word.empty() ? 0 : word[0]) {
        case 't':
            return word == "true";
        case 'f':
            return word == "false";
        case 'n':
            return word == "null";
        default:
            return false;
    }
}

// Follows the graphics and text state through content streams, noting pictures and text.
class MarksReader {
  public:
    MarksReader(PageMarks& marks, PdfBox page_box) : marks_(marks), page_box_(page_box) {}

    void read(QPDFObjectHandle content, QPDFObjectHandle resources, const PdfMatrix& ctm,
              int depth) {
        if (depth > MAX_FORM_DEPTH) {
            marks_.complete = false;
            return;
        }
        // Each form's content is read with a state of its own, as it is drawn.
        State saved_state = state_;
        std::vector<State> saved_stack;
        saved_stack.swap(stack_);
        QPDFObjectHandle saved_resources = resources_;
        int saved_depth = depth_;
        state_ = State{};
        state_.ctm = ctm;
        resources_ = resources;
        depth_ = depth;
        operands_.clear();
        std::string data;
        {
            Pl_String sink("content", nullptr, data);
            std::string description;
            content.pipeContentStreams(&sink, "content stream", description);
        }
        read_tokens(data);
        state_ = saved_state;
        stack_.swap(saved_stack);
        resources_ = saved_resources;
        depth_ = saved_depth;
        operands_.clear();
    }

  private:
    // The operators of the content, each with the operands before it. Arrays are kept only as
    // text arrays (strings and numbers), dictionaries not at all; an inline image's data is
    // passed over.
    void read_tokens(const std::string& data) {
        using Kind = ContentToken::Kind;
        ContentLexer lexer(data);
        int nesting = 0;             // arrays and dictionaries open
        bool in_text_array = false;  // the outermost one open is an array
        double array_ems = 0;
        while (!stopped_) {
            const ContentToken token = lexer.next();
            if (token.kind == Kind::end) break;
            if (token.kind == Kind::array_open || token.kind == Kind::dict_open) {
                if (nesting++ == 0) {
                    in_text_array = token.kind == Kind::array_open;
                    array_ems = 0;
                }
                continue;
            }
            if (token.kind == Kind::array_close || token.kind == Kind::dict_close) {
                if (nesting > 0 && --nesting == 0) {
                    operands_.push_back(in_text_array ? Operand{Operand::Kind::array, array_ems, {}}
                                                      : Operand{});
                }
                continue;
            }
            if (nesting > 0) {
                if (nesting == 1 && in_text_array) {
                    if (token.kind == Kind::string) {
                        array_ems += static_cast<double>(token.length) * 0.5;
                    } else if (token.kind == Kind::number) {
                        array_ems -= token.number / 1000;
                    }
                }
                continue;
            }
            switch (token.kind) {
                case Kind::number:
                    operands_.push_back({Operand::Kind::number, token.number, {}});
                    break;
                case Kind::string:
                    operands_.push_back(
                        {Operand::Kind::string, static_cast<double>(token.length), {}});
                    break;
                case Kind::name:
                    operands_.push_back({Operand::Kind::name, 0, std::string(token.text)});
                    break;
                case Kind::word:
                    if (is_operand_word(token.text)) {
                        operands_.push_back({});
                        break;
                    }
                    operator_read(token.text);
                    if (token.text == "ID") lexer.skip_inline_image();
                    break;
                default:
                    operands_.push_back({});
                    break;
            }
        }
    }

    void operator_read(std::string_view op) {
        if (++operators_ > MAX_OPERATORS) {
            stopped_ = true;
            marks_.complete = false;
            return;
        }
        operate(op);
        operands_.clear();
    }

    struct State {
        PdfMatrix ctm;
        double font_size = 0;
        double horizontal_scale = 1;
        double leading = 0;
    };

    double number(std::size_t i) const {
        if (i >= operands_.size() || operands_[i].kind != Operand::Kind::number) return 0;
        return operands_[i].value;
    }

    // By length and letter: a picture page's text layer holds thousands of operators.
    void operate(std::string_view op) {
        const std::size_t n = operands_.size();
        if (op.size() == 1) {
            switch (op[0]) {
                case 'q':
                    stack_.push_back(state_);
                    break;
                case 'Q':
                    if (!stack_.empty()) {
                        state_ = stack_.back();
                        stack_.pop_back();
                    }
                    break;
                case '\'':
                    if (n == 1) {
                        move_line(0, -state_.leading);
                        show(characters(operands_[0]));
                    }
                    break;
                case '"':
                    if (n == 3) {
                        move_line(0, -state_.leading);
                        show(characters(operands_[2]));
                    }
                    break;
                default:
                    break;
            }
            return;
        }
        if (op.size() != 2) return;
        if (op == "cm") {
            if (n == 6) {
                state_.ctm = then(
                    {number(0), number(1), number(2), number(3), number(4), number(5)}, state_.ctm);
            }
        } else if (op == "Do") {
            if (n == 1 && operands_[0].kind == Operand::Kind::name) draw_xobject(operands_[0].name);
        } else if (op == "BT") {
            text_matrix_ = line_matrix_ = PdfMatrix{};
        } else if (op[0] == 'T') {
            text_operator(op[1], n);
        }
    }

    // The text operator T<letter>, with n operands.
    void text_operator(char letter, std::size_t n) {
        switch (letter) {
            case 'f':
                if (n == 2) state_.font_size = number(1);
                break;
            case 'z':
                if (n == 1) state_.horizontal_scale = number(0) / 100;
                break;
            case 'L':
                if (n == 1) state_.leading = number(0);
                break;
            case 'd':
                if (n == 2) move_line(number(0), number(1));
                break;
            case 'D':
                if (n == 2) {
                    state_.leading = -number(1);
                    move_line(number(0), number(1));
                }
                break;
            case '*':
                move_line(0, -state_.leading);
                break;
            case 'm':
                if (n == 6) {
                    text_matrix_ = line_matrix_ =
                        PdfMatrix{number(0), number(1), number(2), number(3), number(4), number(5)};
                }
                break;
            case 'j':
                if (n == 1) show(characters(operands_[0]));
                break;
            case 'J':
                if (n == 1 && operands_[0].kind == Operand::Kind::array) show_ems(operands_[0].value);
                break;
            default:
                break;
        }
    }

    // A string's characters, one byte each; anything else none.
    static double characters(const Operand& s) {
        return s.kind == Operand::Kind::string ? s.value : 0;
    }

    void move_line(double tx, double ty) {
        line_matrix_ = then(PdfMatrix{1, 0, 0, 1, tx, ty}, line_matrix_);
        text_matrix_ = line_matrix_;
    }

    void show(double chars) { show_ems(chars * 0.5); }

    void show_ems(double ems) {
        const double size = state_.font_size;
        const double width = ems * size * state_.horizontal_scale;
        if (width > 0 && size != 0) {
            PdfMatrix to_page = then(text_matrix_, state_.ctm);
            PdfBox box = bounds_through(to_page, {0, -0.2 * size, width, 0.8 * size});
            marks_.text_boxes.push_back(box);
        }
        text_matrix_ = then(PdfMatrix{1, 0, 0, 1, width, 0}, text_matrix_);
    }

    void draw_xobject(const std::string& name) {
        if (!resources_.isDictionary()) return;
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary()) return;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (is_subtype(xobject, "/Image")) {
            PdfBox box = bounds_through(state_.ctm, {0, 0, 1, 1});
            PdfBox cut{std::max(box.llx, page_box_.llx), std::max(box.lly, page_box_.lly),
                       std::min(box.urx, page_box_.urx), std::min(box.ury, page_box_.ury)};
            double area = cut.width() > 0 && cut.height() > 0 ? cut.width() * cut.height() : 0;
            if (area > marks_.largest_picture_area) {
                marks_.largest_picture_area = area;
                marks_.largest_picture = box;
                marks_.largest_picture_pixels = picture_pixels(xobject);
            }
        } else if (is_subtype(xobject, "/Form")) {
            QPDFObjectHandle dict = xobject.getDict();
            PdfMatrix form_ctm = then(matrix_of(dict.getKey("/Matrix")).value_or(PdfMatrix{}),
                                      state_.ctm);
            QPDFObjectHandle form_resources = dict.getKey("/Resources");
            // A form without resources of its own takes those of whatever draws it.
            if (!form_resources.isDictionary()) form_resources = resources_;
            // The text matrices belong to the text object around the Do; a form has its own.
            PdfMatrix saved_text = text_matrix_, saved_line = line_matrix_;
            read(xobject, form_resources, form_ctm, depth_ + 1);
            text_matrix_ = saved_text;
            line_matrix_ = saved_line;
        }
    }

    PageMarks& marks_;
    PdfBox page_box_;
    State state_;
    std::vector<State> stack_;
    std::vector<Operand> operands_;
    QPDFObjectHandle resources_;
    PdfMatrix text_matrix_, line_matrix_;
    int depth_ = 0;
    long long operators_ = 0;
    bool stopped_ = false;
};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out + ">";
}

// The font of the invisible text: Liberation Sans (Helvetica's widths, which place the words) as a
// simple TrueType font under WinAnsi, embedded with the glyph of every character the encoding
// shows, so that the bundle draws with no font it does not carry (e-filing portals check).
QPDFObjectHandle make_text_layer_font(PdfDocument::Impl& impl) {
    std::set<char32_t> characters;
    std::string widths;
    for (int code = 32; code <= 255; ++code) {
        const char32_t c = unicode_of_win_ansi(static_cast<unsigned char>(code));
        if (c != 0 && c != 0x7F) characters.insert(c);
        const std::string byte(1, static_cast<char>(code));
        widths += std::to_string(std::lround(win_ansi_width(byte, Font::helvetica, 1000))) + " ";
    }
    const FontSubset subset = subset_face(FontFace::liberation_sans, {}, characters);
    QPDFObjectHandle file = new_stream(impl, subset.file);
    file.getDict().replaceKey("/Length1",
                              QPDFObjectHandle::newInteger(static_cast<long long>(subset.file.size())));
    const FaceMetrics& m = face_metrics(FontFace::liberation_sans);
    const std::string name = "/TBTEXT+" + std::string(face_postscript_name(FontFace::liberation_sans));
    QPDFObjectHandle descriptor = QPDFObjectHandle::parse(
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 32 /FontBBox [" +
        std::to_string(m.bbox[0]) + " " + std::to_string(m.bbox[1]) + " " + std::to_string(m.bbox[2]) +
        " " + std::to_string(m.bbox[3]) +
        "] /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle font = QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /TrueType /BaseFont " + name +
        " /FirstChar 32 /LastChar 255 /Widths [" + widths + "] /Encoding /WinAnsiEncoding >>");
    font.replaceKey("/FontDescriptor", impl.qpdf->makeIndirectObject(descriptor));
    return impl.qpdf->makeIndirectObject(font);
}

}  // namespace

bool holds_large_picture(const PdfDocument& doc, int page_0based, double min_pixels) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::set<QPDFObjGen> seen;
        return resources_hold_large_picture(page.getKey("/Resources"), min_pixels, 0, seen);
    });
}

std::vector<std::string> jpeg_pictures(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        std::vector<std::string> out;
        std::set<QPDFObjGen> seen;
        collect_jpegs(page.getKey("/Resources"), 0, seen, out);
        return out;
    });
}

PageMarks page_marks(const PdfDocument& doc, int page_0based) {
    QPDFObjectHandle page = page_at(doc, page_0based);
    PageMarks marks;
    guarded("", [&] {
        PdfBox media = media_box(doc, page_0based);
        PdfBox page_box{std::min(media.llx, media.urx), std::min(media.lly, media.ury),
                        std::max(media.llx, media.urx), std::max(media.lly, media.ury)};
        MarksReader reader(marks, page_box);
        std::vector<QPDFObjectHandle> contents = contents_of(page);
        if (contents.empty()) return;
        QPDFObjectHandle all = contents.size() == 1 ? contents[0]
                                                    : QPDFObjectHandle::newArray(contents);
        reader.read(all, page.getKey("/Resources"), PdfMatrix{}, 0);
    });
    return marks;
}

void add_invisible_text(PdfDocument& doc, int page_0based, const std::vector<InvisibleWord>& words) {
    if (words.empty()) return;
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    guarded("", [&] {
        if (!impl.text_layer_font.isInitialized()) {
            impl.text_layer_font = make_text_layer_font(impl);
        }
        QPDFObjectHandle resources = page.getKey("/Resources");
        resources = resources.isDictionary() ? resources.shallowCopy()
                                             : QPDFObjectHandle::newDictionary();
        page.replaceKey("/Resources", resources);
        QPDFObjectHandle fonts = resources.getKey("/Font");
        fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        std::string name = "/TBText";
        for (int n = 1; fonts.hasKey(name); ++n) name = "/TBText" + std::to_string(n);
        fonts.replaceKey(name, impl.text_layer_font);

        std::string layer = "q BT 3 Tr " + name + " 1 Tf\n";
        for (const InvisibleWord& word : words) {
            layer += matrix_text(word.placement) + " Tm " + hex(word.win_ansi) + " Tj\n";
        }
        layer += "ET Q\n";
        // After the page's own content, closed off by q ... Q, and before what was laid over it.
        std::vector<QPDFObjectHandle> contents = contents_of(page);
        const std::size_t laid = overlay_stream_count(page, contents.size());
        const auto own_end = contents.end() - static_cast<std::ptrdiff_t>(laid);
        std::vector<QPDFObjectHandle> items{shared_stream(impl, "q\n")};
        items.insert(items.end(), contents.begin(), own_end);
        items.push_back(shared_stream(impl, "\nQ\n"));
        items.push_back(new_stream(impl, layer));
        items.insert(items.end(), own_end, contents.end());
        page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
    });
}

}  // namespace platform
