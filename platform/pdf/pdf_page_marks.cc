// Reading where a page paints pictures and shows text.
#include <algorithm>
#include <cmath>
#include <qpdf/Pl_String.hh>
#include <set>
#include <string_view>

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
                                  std::set<QPDFObjGen>& seen);

bool xobject_holds_large_picture(QPDFObjectHandle xobject, double min_pixels, int depth,
                                 std::set<QPDFObjGen>& seen) {
    if (xobject.isIndirect() && !seen.insert(xobject.getObjGen()).second) return false;
    if (is_subtype(xobject, "/Image")) return picture_pixels(xobject) >= min_pixels;
    if (is_subtype(xobject, "/Form")) {
        return resources_hold_large_picture(xobject.getDict().getKey("/Resources"), min_pixels,
                                            depth + 1, seen);
    }
    return false;
}

bool resources_hold_large_picture(QPDFObjectHandle resources, double min_pixels, int depth,
                                  std::set<QPDFObjGen>& seen) {
    if (depth > MAX_FORM_DEPTH || !resources.isDictionary()) return false;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return false;
    for (const auto& [name, xobject] : xobjects.ditems()) {
        if (xobject_holds_large_picture(xobject, min_pixels, depth, seen)) return true;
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

    // A page's own content as the form of its own that a redrawn page draws by name (see
    // read_as_redrawn), with the page's resources.
    struct PageForm {
        std::string name;
        std::string content;
        QPDFObjectHandle resources;
    };

    void read(QPDFObjectHandle content, QPDFObjectHandle resources, const PdfMatrix& ctm,
              int depth) {
        if (depth > MAX_FORM_DEPTH) {
            marks_.complete = false;
            return;
        }
        std::string data;
        {
            Pl_String sink("content", nullptr, data);
            std::string description;
            content.pipeContentStreams(&sink, "content stream", description);
        }
        read_data(data, resources, ctm, depth);
    }

    // Reads drawing, the content of a page redrawn as a form, as if page_form were the form it
    // names.
    void read_as_redrawn(const std::string& drawing, const PageForm& page_form) {
        page_form_ = &page_form;
        read_data(drawing, QPDFObjectHandle::newDictionary(), PdfMatrix{}, 0);
        page_form_ = nullptr;
    }

  private:
    void read_data(const std::string& data, QPDFObjectHandle resources, const PdfMatrix& ctm,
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
        read_tokens(data);
        state_ = saved_state;
        stack_.swap(saved_stack);
        resources_ = saved_resources;
        depth_ = saved_depth;
        operands_.clear();
    }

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
        if (page_form_ && depth_ == 0 && name == page_form_->name) {
            // The form made of the page carries no /Matrix.
            draw_form(PdfMatrix{}, page_form_->resources,
                      [&](const PdfMatrix& ctm, QPDFObjectHandle resources) {
                          read_data(page_form_->content, resources, ctm, depth_ + 1);
                      });
            return;
        }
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
            draw_form(matrix_of(dict.getKey("/Matrix")).value_or(PdfMatrix{}),
                      dict.getKey("/Resources"),
                      [&](const PdfMatrix& ctm, QPDFObjectHandle resources) {
                          read(xobject, resources, ctm, depth_ + 1);
                      });
        }
    }

    template <class ReadForm>
    void draw_form(const PdfMatrix& matrix, QPDFObjectHandle form_resources,
                   const ReadForm& read_form) {
        PdfMatrix form_ctm = then(matrix, state_.ctm);
        // A form without resources of its own takes those of whatever draws it.
        if (!form_resources.isDictionary()) form_resources = resources_;
        // The text matrices belong to the text object around the Do; a form has its own.
        PdfMatrix saved_text = text_matrix_, saved_line = line_matrix_;
        read_form(form_ctm, form_resources);
        text_matrix_ = saved_text;
        line_matrix_ = saved_line;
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
    const PageForm* page_form_ = nullptr;
};

// The media box as written: its numbers as a reader reads them back.
PdfBox as_written(const PdfBox& box) {
    return box_of(box_array(box)).value_or(PdfBox{0, 0, 612, 792});
}

PdfBox corners_in_order(const PdfBox& b) {
    return {std::min(b.llx, b.urx), std::min(b.lly, b.ury), std::max(b.llx, b.urx),
            std::max(b.lly, b.ury)};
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
        MarksReader reader(marks, corners_in_order(media_box(doc, page_0based)));
        std::vector<QPDFObjectHandle> contents = contents_of(page);
        if (contents.empty()) return;
        QPDFObjectHandle all = contents.size() == 1 ? contents[0]
                                                    : QPDFObjectHandle::newArray(contents);
        reader.read(all, page.getKey("/Resources"), PdfMatrix{}, 0);
    });
    return marks;
}

// Each of these follows what redraw_page_as_form makes of the page: a content that draws one form
// by its name, beside resources of its own (the page's too, where its annotations' looks take
// them); the form holds the page's content (several streams joined) and the page's resources.

bool holds_large_picture(const PdfDocument& doc, int page_0based, double min_pixels,
                         const FormRedraw&) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    return guarded("", [&] {
        QPDFObjectHandle resources = page.getKey("/Resources");
        if (!resources.isDictionary()) resources = QPDFObjectHandle::newDictionary();
        std::set<QPDFObjGen> seen;
        // The form, a new object or one no resources name, is met first at depth 0 and holds the
        // page's resources at depth 1.
        auto form_holds = [&] {
            return resources_hold_large_picture(resources, min_pixels, 1, seen);
        };
        if (!looks_need_page_resources(impl, page)) return form_holds();
        // The page's own XObjects stand beside the form, which comes in its name's order.
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) return form_holds();
        const std::string form_name = page_form_name(xobjects);
        bool form_met = false;
        for (const auto& [name, xobject] : xobjects.ditems()) {
            if (!form_met && form_name < name) {
                form_met = true;
                if (form_holds()) return true;
            }
            if (xobject_holds_large_picture(xobject, min_pixels, 0, seen)) return true;
        }
        return !form_met && form_holds();
    });
}

PdfBox redrawn_media_box(const FormRedraw& redraw) { return as_written(redraw.new_media_box); }

PageMarks page_marks(const PdfDocument& doc, int page_0based, const FormRedraw& redraw) {
    auto& impl = doc.impl();
    push_inherited_attributes(impl);
    QPDFObjectHandle page = page_at(doc, page_0based);
    PageMarks marks;
    guarded("", [&] {
        MarksReader reader(marks, corners_in_order(as_written(redraw.new_media_box)));
        MarksReader::PageForm form{"/TBPage", {}, page.getKey("/Resources")};
        if (!form.resources.isDictionary()) form.resources = QPDFObjectHandle::newDictionary();
        std::vector<QPDFObjectHandle> contents = contents_of(page);
        if (contents.size() == 1) {
            Pl_String sink("content", nullptr, form.content);
            std::string description;
            contents[0].pipeContentStreams(&sink, "content stream", description);
        } else {
            Pl_String sink("content", nullptr, form.content);
            pipe_joined_contents(contents, &sink);
        }
        reader.read_as_redrawn(page_form_drawing(redraw.matrix, form.name), form);
    });
    return marks;
}

}  // namespace platform
