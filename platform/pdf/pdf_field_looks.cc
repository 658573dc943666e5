// The looks readers draw for form fields that leave them to the reader: text and choice fields,
// and check boxes and radio buttons without a look for their state. A value WinAnsi can show is
// drawn in the field's font (or a standard one); any other in the built-in Unicode fonts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QUtil.hh>
#include <sstream>

#include "platform/draw/canvas.h"
#include "platform/draw/text_layout.h"
#include "platform/pdf/pdf_field_fonts.h"
#include "platform/pdf/pdf_impl.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// Field flags (Ff) and the widget's own settings that shape its look.
constexpr int FF_MULTILINE = 1 << 12;
constexpr int FF_PASSWORD = 1 << 13;
constexpr int FF_COMBO = 1 << 17;
constexpr int FF_COMB = 1 << 24;

std::vector<double> numbers_of(QPDFObjectHandle array) {
    std::vector<double> out;
    if (!array.isArray()) return out;
    for (auto& item : array.getArrayAsVector()) {
        if (auto v = number_of(item)) out.push_back(*v);
    }
    return out;
}

// A colour of 1, 3 or 4 components as a fill ("g", "rg", "k") or stroke operation; none for
// another count (transparent).
std::string colour_op(const std::vector<double>& c, bool stroke) {
    std::string ops;
    for (double v : c) ops += format_number(v) + " ";
    switch (c.size()) {
        case 1:
            return ops + (stroke ? "G\n" : "g\n");
        case 3:
            return ops + (stroke ? "RG\n" : "rg\n");
        case 4:
            return ops + (stroke ? "K\n" : "k\n");
        default:
            return "";
    }
}

// The widget's border: width and style (/S solid, /D dashed, /B beveled, /I inset, /U underline).
struct Border {
    double width = 1;
    std::string style = "/S";
    std::vector<double> dash{3};
};

Border border_of(QPDFObjectHandle widget) {
    Border b;
    QPDFObjectHandle bs = widget.getKey("/BS");
    if (bs.isDictionary()) {
        if (auto w = number_of(bs.getKey("/W"))) b.width = std::max(0.0, *w);
        if (bs.getKey("/S").isName()) b.style = bs.getKey("/S").getName();
        std::vector<double> dash = numbers_of(bs.getKey("/D"));
        if (!dash.empty()) b.dash = dash;
    } else if (std::vector<double> border = numbers_of(widget.getKey("/Border"));
               border.size() >= 3) {
        b.width = std::max(0.0, border[2]);
    }
    return b;
}

// Background and border from the widget's /MK, drawn in a box of w x h; returns how far the
// border reaches in.
double draw_frame(std::string& out, QPDFObjectHandle widget, double w, double h) {
    QPDFObjectHandle mk = widget.getKey("/MK");
    if (!mk.isDictionary()) return 0;
    std::vector<double> bg = numbers_of(mk.getKey("/BG"));
    std::vector<double> bc = numbers_of(mk.getKey("/BC"));
    if (!colour_op(bg, false).empty()) {
        out +=
            colour_op(bg, false) + "0 0 " + format_number(w) + " " + format_number(h) + " re f\n";
    }
    Border b = border_of(widget);
    if (colour_op(bc, true).empty() || b.width <= 0) return 0;
    const double bw = b.width;
    const std::string n_bw = format_number(bw);
    out += colour_op(bc, true) + n_bw + " w\n";
    if (b.style == "/U") {
        out += "0 " + format_number(bw / 2) + " m " + format_number(w) + " " +
               format_number(bw / 2) + " l S\n";
        return bw;
    }
    if (b.style == "/D") {
        out += "[";
        for (double d : b.dash) out += format_number(d) + " ";
        out += "] 0 d\n";
    }
    out += format_number(bw / 2) + " " + format_number(bw / 2) + " " + format_number(w - bw) + " " +
           format_number(h - bw) + " re S\n";
    if (b.style == "/D") out += "[] 0 d\n";
    if (b.style != "/B" && b.style != "/I") return bw;
    // Beveled and inset borders: a lighter and a darker edge inside the border.
    auto n = [](double v) { return format_number(v); };
    const double a = bw, c = 2 * bw;
    out += (b.style == "/B" ? "1 g\n" : "0.5 g\n");
    out += n(a) + " " + n(a) + " m " + n(a) + " " + n(h - a) + " l " + n(w - a) + " " + n(h - a) +
           " l " + n(w - c) + " " + n(h - c) + " l " + n(c) + " " + n(h - c) + " l " + n(c) + " " +
           n(c) + " l f\n";
    out += "0.75 g\n";
    out += n(w - a) + " " + n(h - a) + " m " + n(w - a) + " " + n(a) + " l " + n(a) + " " + n(a) +
           " l " + n(c) + " " + n(c) + " l " + n(w - c) + " " + n(c) + " l " + n(w - c) + " " +
           n(h - c) + " l f\n";
    return c;
}

// What the default appearance string asks for: font resource name and size, and the rest (the
// colour).
struct Appearance {
    std::string font = "/Helv";
    double size = 0;
    std::string colour;  // the operations besides Tf
};

Appearance appearance_of(const std::string& da) {
    Appearance a;
    std::istringstream in(da);
    in.imbue(std::locale::classic());
    std::vector<std::string> operands;
    std::string token;
    while (in >> token) {
        const bool is_operator =
            std::isalpha(static_cast<unsigned char>(token[0])) || token == "'" || token == "\"";
        if (!is_operator) {
            operands.push_back(token);
            continue;
        }
        if (token == "Tf" && operands.size() >= 2 && operands[operands.size() - 2][0] == '/') {
            a.font = operands[operands.size() - 2];
            a.size = std::max(0.0, std::strtod(operands.back().c_str(), nullptr));
        } else if (token == "g" || token == "rg" || token == "k") {
            std::string ops;
            for (auto& o : operands) ops += o + " ";
            a.colour += ops + token + "\n";
        }
        operands.clear();
    }
    if (a.colour.empty()) a.colour = "0 g\n";
    return a;
}

// A font the look draws in, with the widths of its WinAnsi codes.
struct LookFont {
    std::string name;
    QPDFObjectHandle font;
    std::vector<double> widths;  // per code, in thousandths of the size
    bool bold = false;           // the built-in fonts draw it in DejaVu Sans Bold
};

const char* const STANDARD_FONTS[] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Arial",       "Arial,Bold",     "Arial,Italic",      "Arial,BoldItalic"};

// The field's font when it draws WinAnsi text (its encoding WinAnsi, or a standard font that can
// be asked to), otherwise Helvetica: the look then shows every character WinAnsi has.
LookFont look_font(QPDFObjectHandle font, const std::string& name) {
    LookFont out;
    std::string base;
    if (font.isDictionary() && font.getKey("/BaseFont").isName()) {
        base = font.getKey("/BaseFont").getName().substr(1);
    }
    const bool simple = font.isDictionary() && font.getKey("/Subtype").isName() &&
                        (font.getKey("/Subtype").getName() == "/Type1" ||
                         font.getKey("/Subtype").getName() == "/TrueType");
    QPDFObjectHandle encoding = simple ? font.getKey("/Encoding") : QPDFObjectHandle::newNull();
    const bool win_ansi = (encoding.isName() && encoding.getName() == "/WinAnsiEncoding") ||
                          (encoding.isDictionary() && encoding.getKey("/BaseEncoding").isName() &&
                           encoding.getKey("/BaseEncoding").getName() == "/WinAnsiEncoding" &&
                           !encoding.hasKey("/Differences"));
    const bool standard = std::find(std::begin(STANDARD_FONTS), std::end(STANDARD_FONTS), base) !=
                          std::end(STANDARD_FONTS);
    if (simple && win_ansi) {
        out.name = name;
        out.font = font;
    } else {
        if (!standard) base = "Helvetica";
        out.name = "/TBFont";
        out.font = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /Encoding "
            "/WinAnsiEncoding >>");
        out.font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
    }
    out.widths.assign(256, 0);
    std::vector<double> widths = numbers_of(out.font.getKey("/Widths"));
    std::optional<double> first = number_of(out.font.getKey("/FirstChar"));
    out.bold = base.find("Bold") != std::string::npos;
    Font metrics = out.bold ? Font::helvetica_bold : Font::helvetica;
    for (int code = 32; code < 256; ++code) {
        int i = first ? code - static_cast<int>(*first) : -1;
        if (i >= 0 && i < static_cast<int>(widths.size())) {
            out.widths[code] = widths[static_cast<std::size_t>(i)];
        } else if (base.rfind("Courier", 0) == 0) {
            out.widths[code] = 600;
        } else {
            // Helvetica's metrics stand in for a font whose widths the document does not give.
            std::string one = QUtil::win_ansi_to_utf8(std::string(1, static_cast<char>(code)));
            out.widths[code] = text_width(one, metrics, 1000);
        }
    }
    return out;
}

// One character of a text the look draws, with its width in thousandths of the size: its WinAnsi
// code in the field's font, or its share of the text's width in the built-in fonts.
struct Glyph {
    char32_t c;
    std::optional<unsigned char> code;
    double width = 0;
};

// A text as the look draws it: in the field's font where WinAnsi has every character (line breaks
// aside), otherwise whole in the built-in fonts, every line in the direction of the whole text.
struct LookText {
    std::vector<Glyph> glyphs;
    bool built_in = false;
    TextDirection direction = TextDirection::left_to_right;
};

bool is_line_break(char32_t c) { return c == '\r' || c == '\n'; }

std::u32string code_points_of(const std::vector<Glyph>& glyphs) {
    std::u32string out;
    for (const Glyph& g : glyphs) out.push_back(g.c);
    return out;
}

LookText text_of(const std::string& text, const LookFont& font) {
    LookText out;
    for (char32_t c : utf32_from_utf8(text)) {
        std::string win;
        if (c >= 32 && QUtil::utf8_to_win_ansi(utf8_from_utf32(std::u32string(1, c)), win) &&
            win.size() == 1) {
            const auto code = static_cast<unsigned char>(win[0]);
            out.glyphs.push_back({c, code, font.widths[code]});
        } else {
            out.glyphs.push_back({c, std::nullopt, 0});
            if (!is_line_break(c)) out.built_in = true;
        }
    }
    if (!out.built_in) return out;
    // Each character's width is its glyphs' advances in the layout of the whole text.
    const std::u32string code_points = code_points_of(out.glyphs);
    out.direction =
        is_right_to_left(code_points) ? TextDirection::right_to_left : TextDirection::left_to_right;
    for (Glyph& g : out.glyphs) g.width = 0;
    for (const GlyphRun& run : layout_text(code_points, font.bold, out.direction).runs) {
        for (const PlacedGlyph& placed : run.glyphs) {
            if (placed.cluster < out.glyphs.size())
                out.glyphs[placed.cluster].width += placed.advance;
        }
    }
    return out;
}

double width_of(const std::vector<Glyph>& glyphs, double size) {
    double w = 0;
    for (const Glyph& g : glyphs) w += g.width;
    return w * size / 1000;
}

double width_of(const LookText& text, double size) { return width_of(text.glyphs, size); }

std::string pdf_string(const std::string& bytes) {
    std::string out = "(";
    for (unsigned char ch : bytes) {
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 32 || ch > 126) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", ch);
            out += buffer;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + ")";
}

// What draws a look's texts: the field's font, and the built-in fonts the document's looks share.
struct Pen {
    PdfDocument::Impl& impl;
    const LookFont& font;
    FieldFonts& built_in;
    QPDFObjectHandle fonts;  // the look's /Font resources
};

// Draws a line of text with its left end at x on baseline y, in the colour fill sets. Text in the
// built-in fonts extracts as its characters (a character none of them has shows as an empty box).
std::string draw_line(const LookText& line, Pen& pen, double size, double x, double y,
                      const std::string& fill) {
    if (line.built_in) {
        const std::u32string code_points = code_points_of(line.glyphs);
        const TextLayout layout = layout_text(code_points, pen.font.bold, line.direction);
        if (layout.runs.empty()) return "";
        return draw_built_in_text(pen.impl, pen.built_in, pen.fonts, layout, code_points, size, x,
                                  y, fill);
    }
    std::string run;
    for (const Glyph& g : line.glyphs) {
        if (g.code) run.push_back(static_cast<char>(*g.code));
    }
    if (run.empty()) return "";
    return "BT\n" + fill + pen.font.name + " " + format_number(size) + " Tf\n" + format_number(x) +
           " " + format_number(y) + " Td\n" + pdf_string(run) + " Tj\nET\n";
}

// Splits text into lines that fit width, at spaces where it can and at line breaks always.
std::vector<LookText> wrap(const LookText& text, double size, double width) {
    std::vector<LookText> lines(1, LookText{{}, text.built_in, text.direction});
    std::size_t last_space = std::string::npos;
    for (const Glyph& g : text.glyphs) {
        if (is_line_break(g.c)) {
            lines.push_back(LookText{{}, text.built_in, text.direction});
            last_space = std::string::npos;
            continue;
        }
        auto& line = lines.back().glyphs;
        line.push_back(g);
        if (g.c == ' ') last_space = line.size() - 1;
        if (width_of(line, size) > width && line.size() > 1) {
            std::vector<Glyph> rest;
            if (last_space != std::string::npos) {
                rest.assign(line.begin() + static_cast<std::ptrdiff_t>(last_space) + 1, line.end());
                line.resize(last_space);
            } else {
                rest.push_back(line.back());
                line.pop_back();
            }
            lines.push_back(LookText{rest, text.built_in, text.direction});
            last_space = std::string::npos;
        }
    }
    return lines;
}

// A choice field's options: what each shows and the value it stands for.
struct Option {
    std::string shown;
    std::string value;
};

std::vector<Option> options_of(QPDFFormFieldObjectHelper& field) {
    std::vector<Option> out;
    QPDFObjectHandle opt = field.getInheritableFieldValue("/Opt");
    if (!opt.isArray()) return out;
    for (auto& item : opt.getArrayAsVector()) {
        if (item.isString()) {
            out.push_back({item.getUTF8Value(), item.getUTF8Value()});
        } else if (item.isArray() && item.getArrayNItems() >= 2 &&
                   item.getArrayItem(0).isString() && item.getArrayItem(1).isString()) {
            out.push_back(
                {item.getArrayItem(1).getUTF8Value(), item.getArrayItem(0).getUTF8Value()});
        }
    }
    return out;
}

std::vector<std::string> selected_values(QPDFFormFieldObjectHelper& field) {
    QPDFObjectHandle v = field.getInheritableFieldValue("/V");
    std::vector<std::string> out;
    if (v.isString()) out.push_back(v.getUTF8Value());
    if (v.isArray()) {
        for (auto& item : v.getArrayAsVector()) {
            if (item.isString()) out.push_back(item.getUTF8Value());
        }
    }
    return out;
}

// The content of a text or choice field's look in a box of w x h.
std::string field_content(QPDFFormFieldObjectHelper& field, QPDFObjectHandle widget, Pen& pen,
                          const Appearance& a, double w, double h) {
    std::string out = "q\n";
    const double inset = draw_frame(out, widget, w, h);
    const double pad = inset + 2;
    out += "/Tx BMC\nq\n" + format_number(inset) + " " + format_number(inset) + " " +
           format_number(std::max(0.0, w - 2 * inset)) + " " +
           format_number(std::max(0.0, h - 2 * inset)) + " re W n\n";
    const int flags = field.getFlags();
    const bool choice = field.getFieldType() == "/Ch";
    const int quadding = std::clamp(field.getQuadding(), 0, 2);
    auto x_for = [&](double text_width) {
        if (quadding == 1) return (w - text_width) / 2;
        if (quadding == 2) return w - pad - text_width;
        return pad;
    };

    if (choice && !(flags & FF_COMBO)) {
        // A list box shows its rows from the top index on, the selected ones highlighted.
        const double size = a.size > 0 ? a.size : 12;
        const double row = size * 1.15;
        std::vector<Option> options = options_of(field);
        std::vector<std::string> selected = selected_values(field);
        std::vector<int> chosen_indices;
        for (double i : numbers_of(field.getInheritableFieldValue("/I"))) {
            chosen_indices.push_back(static_cast<int>(i));
        }
        std::optional<double> top = number_of(widget.getKey("/TI"));
        if (!top) top = number_of(field.getInheritableFieldValue("/TI"));
        int first = top ? std::max(0, static_cast<int>(*top)) : 0;
        double y_top = h - inset;
        for (int i = first; i < static_cast<int>(options.size()) && y_top > inset; ++i) {
            const Option& o = options[static_cast<std::size_t>(i)];
            bool chosen =
                chosen_indices.empty()
                    ? std::find(selected.begin(), selected.end(), o.value) != selected.end()
                    : std::find(chosen_indices.begin(), chosen_indices.end(), i) !=
                          chosen_indices.end();
            if (chosen) {
                out += "0 g " + format_number(inset) + " " + format_number(y_top - row) + " " +
                       format_number(w - 2 * inset) + " " + format_number(row) + " re f\n";
            }
            const LookText shown = text_of(o.shown, pen.font);
            out += draw_line(shown, pen, size, x_for(width_of(shown, size)),
                             y_top - row + size * 0.25, chosen ? "1 g\n" : a.colour);
            y_top -= row;
        }
        return out + "Q\nEMC\nQ\n";
    }

    std::string value = field.getValueAsString();
    if (choice) {
        // A combo box shows the text of the option its value stands for.
        for (const Option& o : options_of(field)) {
            if (o.value == value) {
                value = o.shown;
                break;
            }
        }
    }
    // A password shows one star per character, never the characters.
    if (!choice && (flags & FF_PASSWORD)) {
        value = std::string(utf32_from_utf8(value).size(), '*');
    }
    const LookText text = text_of(value, pen.font);
    const double room = std::max(1.0, w - 2 * pad);
    if (!choice && (flags & FF_MULTILINE)) {
        const double size = a.size > 0 ? a.size : 12;
        double y = h - pad - size * 0.9;
        for (const LookText& line : wrap(text, size, room)) {
            out += draw_line(line, pen, size, x_for(width_of(line, size)), y, a.colour);
            y -= size * 1.15;
        }
        return out + "Q\nEMC\nQ\n";
    }
    double size = a.size;
    if (size <= 0) {
        // Size 0 asks for the largest that fits the box's height and the value's width.
        size = std::max(1.0, (h - 2 * pad) / 1.15);
        const double wide = width_of(text, 1);
        if (wide > 0) size = std::min(size, room / wide);
        size = std::max(size, 1.0);
    }
    const double y = (h - size) / 2 + size * 0.22;
    std::optional<double> max_len = number_of(field.getInheritableFieldValue("/MaxLen"));
    if (!choice && (flags & FF_COMB) && max_len && *max_len >= 1) {
        // A comb field shows one character in the middle of each of its cells.
        const double cell = w / *max_len;
        for (std::size_t i = 0; i < text.glyphs.size() && i < static_cast<std::size_t>(*max_len);
             ++i) {
            const LookText one{{text.glyphs[i]}, text.built_in, text.direction};
            const double cw = width_of(one, size);
            out += draw_line(one, pen, size, cell * static_cast<double>(i) + (cell - cw) / 2, y,
                             a.colour);
        }
        return out + "Q\nEMC\nQ\n";
    }
    out += draw_line(text, pen, size, x_for(width_of(text, size)), y, a.colour);
    return out + "Q\nEMC\nQ\n";
}

// A check box's or radio button's look when on: its frame and its mark (/MK /CA in ZapfDingbats:
// a check for check boxes, a dot for radio buttons, unless it names another).
std::string button_content(QPDFFormFieldObjectHelper& field, QPDFObjectHandle widget,
                           const Appearance& a, double w, double h, bool on) {
    std::string out = "q\n";
    draw_frame(out, widget, w, h);
    if (on) {
        std::string mark = field.isRadioButton() ? "l" : "4";
        QPDFObjectHandle mk = widget.getKey("/MK");
        if (mk.isDictionary() && mk.getKey("/CA").isString() &&
            !mk.getKey("/CA").getStringValue().empty()) {
            mark = mk.getKey("/CA").getStringValue().substr(0, 1);
        }
        // ZapfDingbats widths of the usual marks; others are about as wide.
        const double units = mark == "4" ? 756 : mark == "l" ? 791 : mark == "8" ? 753 : 800;
        double size = a.size > 0 ? a.size : std::min(w, h) * 0.8;
        const double x = (w - units * size / 1000) / 2;
        const double y = (h - size * 0.7) / 2;
        out += "BT\n" + a.colour + "/TBZaDb " + format_number(size) + " Tf\n" + format_number(x) +
               " " + format_number(y) + " Td\n" + pdf_string(mark) + " Tj\nET\n";
    }
    return out + "Q\n";
}

// A form XObject of the widget's size turned by /MK /R, as readers lay it in the rectangle.
QPDFObjectHandle new_look(PdfDocument::Impl& impl, QPDFObjectHandle widget, double& w, double& h) {
    QPDFObjectHandle mk = widget.getKey("/MK");
    long long turn = 0;
    if (mk.isDictionary() && mk.getKey("/R").isInteger())
        turn = ((mk.getKey("/R").getIntValue() % 360) + 360) % 360;
    PdfMatrix m;
    if (turn == 90) m = {0, 1, -1, 0, 0, 0};
    if (turn == 180) m = {-1, 0, 0, -1, 0, 0};
    if (turn == 270) m = {0, -1, 1, 0, 0, 0};
    if (turn == 90 || turn == 270) std::swap(w, h);
    QPDFObjectHandle look = impl.qpdf->newStream();
    QPDFObjectHandle dict = look.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(PdfBox{0, 0, w, h}));
    if (turn != 0) {
        dict.replaceKey("/Matrix", QPDFObjectHandle::parse("[" + matrix_text(m) + "]"));
    }
    return look;
}

}  // namespace

bool draw_field_look(PdfDocument::Impl& impl, FieldFonts& built_in_fonts,
                     QPDFFormFieldObjectHelper& field, QPDFObjectHandle widget, bool on) {
    std::optional<PdfBox> rect = box_of(widget.getKey("/Rect"));
    if (!rect) return false;
    double w = std::abs(rect->width()), h = std::abs(rect->height());
    if (w <= 0 || h <= 0) return false;
    const std::string type = field.getFieldType();
    const bool button = type == "/Btn";
    if (!button && type != "/Tx" && type != "/Ch") return false;
    if (button && field.isPushbutton()) return false;

    std::string da = widget.getKey("/DA").isString() ? widget.getKey("/DA").getUTF8Value()
                                                     : field.getDefaultAppearance();
    Appearance a = appearance_of(da);
    QPDFObjectHandle defaults = field.getDefaultResources();
    QPDFObjectHandle font_dict = defaults.isDictionary() && defaults.getKey("/Font").isDictionary()
                                     ? defaults.getKey("/Font").getKey(a.font)
                                     : QPDFObjectHandle::newNull();
    QPDFObjectHandle look = new_look(impl, widget, w, h);
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    std::string content;
    if (button) {
        fonts.replaceKey(
            "/TBZaDb",
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
        content = button_content(field, widget, a, w, h, on);
    } else {
        LookFont font = look_font(font_dict, a.font);
        fonts.replaceKey(font.name, font.font);
        Pen pen{impl, font, built_in_fonts, fonts};
        content = field_content(field, widget, pen, a, w, h);
    }
    look.replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    look.getDict().replaceKey("/Resources", resources);

    QPDFObjectHandle ap = widget.getKey("/AP");
    ap = ap.isDictionary() ? ap.shallowCopy() : QPDFObjectHandle::newDictionary();
    if (button) {
        // The state the widget is in gets the look; other states keep theirs.
        QPDFObjectHandle states = ap.getKey("/N");
        states = states.isDictionary() ? states.shallowCopy() : QPDFObjectHandle::newDictionary();
        QPDFObjectHandle as = widget.getKey("/AS");
        states.replaceKey(as.isName() ? as.getName() : "/Off", look);
        ap.replaceKey("/N", states);
    } else {
        ap.replaceKey("/N", look);
    }
    widget.replaceKey("/AP", ap);
    return true;
}

}  // namespace platform
