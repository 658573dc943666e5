// Writes the sample input folder: six realistic documents of a fictional commercial dispute, in
// the page sizes and with the metadata that a real folder of tender documents shows.
//
// Usage: make-sample [folder]   (default examples/sample)

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "compose/wrap.h"
#include "platform/draw/canvas.h"
#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;
using platform::Align;
using platform::Font;

// Builds six fictional dispute documents as page layouts in memory and writes each one as a PDF
// into a folder. Layout helpers move a cursor down the current page, begin a new page when the
// next block does not fit, and store texts and rules at absolute positions. Drawing waits for
// write_document, which replays the stored pages onto a canvas once the page total is known. Calls
// within a document must run from top to bottom, because they share the cursor in Layout. Amounts,
// dates and clause numbers recur across the documents as plain text, so a change to one has to be
// carried through by hand.
const char* font_name(Font font) {
    switch (font) {
        case Font::helvetica_bold:
            return "Helvetica-Bold";
        case Font::helvetica_oblique:
            return "Helvetica-Oblique";
        // The plain face leaves the switch and shares the return below it, so the function also
        // returns a usable name for a value outside the enum. Having no default label lets a
        // compiler warn when a new font is added to the enum but not here.
        case Font::helvetica:
            break;
    }
    return "Helvetica";
}

// One piece of text at a fixed place on its page. What x means depends on align: the left edge,
// the centre or the right end of the text. Layout code stores these in member order through a
// braced list in text_at, so reordering the members breaks that call.
struct Text {
    Font font;
    double size;
    double x;
    double y;
    std::string text;
    Align align;
};

// A straight line from (x1, y1) to (x2, y2) with its stroke width, in the same page coordinates as
// Text.
struct Rule {
    double x1, y1, x2, y2;
    double width;
};

// Holds what one page shows. Texts and rules are kept in separate lists, so the order in which a
// text and a rule were added relative to each other is not kept; write_document draws the rules
// first.
struct Page {
    std::vector<Text> texts;
    std::vector<Rule> rules;
};

// A document laid out page by page before anything is drawn, so that footers can say
// "Page 2 of 3".
struct Layout {
    // A4 portrait in points, 210 by 297 mm: 210 / 25.4 * 72 = 595.28. A document with another page
    // size or other margins must set these fields before its first new_page and before it works
    // out column positions, since both read them.
    double width = 595.2755905511812;
    double height = 841.8897637795277;
    double left = 72;
    double right = 72;
    double top = 72;
    double bottom = 72;
    std::vector<Page> pages;
    // The cursor, measured upwards from the bottom edge, so moving down the page means
    // subtracting. It has no useful value until new_page sets it; an empty pages list is what
    // tells need that no page has been started.
    double y = 0;

    // The width between the margins, which paragraph wraps to: 595.28 - 72 - 72 = 451.28 points
    // with the default values.
    double text_width() const { return width - left - right; }
};

// Appends a page and puts the cursor at the top margin, 841.89 - 72 = 769.89 with the defaults.
// The old cursor is overwritten, so space added with gap just before a page break disappears
// instead of carrying over. Appending may move the stored pages in memory, so do not hold a
// reference to a page across a call that can reach this.
void new_page(Layout& doc) {
    doc.pages.emplace_back();
    doc.y = doc.height - doc.top;
}

// Makes sure the next block of the given height fits, without moving the cursor past it; the
// caller does that. A block that ends exactly on the bottom margin still fits. At most one page is
// added, so a block taller than the text area starts on a new page and runs past the margin there.
void need(Layout& doc, double height) {
    if (doc.pages.empty() || doc.y - height < doc.bottom) new_page(doc);
}

// Records text at the cursor on the last page and leaves the cursor alone, which lets a label and
// its line, or the cells of a table row, share one height. A page must already exist, because
// back() on an empty list is undefined; callers get one through need or new_page.
void text_at(Layout& doc, double x, const std::string& text, Font font, double size,
             Align align = Align::left) {
    doc.pages.back().texts.push_back({font, size, x, doc.y, text, align});
}

// Adds blank space without checking for room. The cursor may end up below the bottom margin, and
// the next call to need then starts a page.
void gap(Layout& doc, double points) { doc.y -= points; }

// A rule below the last line drawn, clear of its descenders.
void rule(Layout& doc, double width = 0.6) {
    // The 12 points are the 5 above the line plus the 7 below it, so the rule and its spacing stay
    // on one page.
    need(doc, 12);
    doc.y -= 5;
    doc.pages.back().rules.push_back({doc.left, doc.y, doc.width - doc.right, doc.y, width});
    doc.y -= 7;
}

// Centres on the middle of the page, not of the text column; the two agree as long as the left and
// right margins are equal. The text is not wrapped, so a long title would run out on both sides.
void centred(Layout& doc, const std::string& text, Font font, double size, double after = 4) {
    // Asks for more than the line itself uses, to leave room under it: at size 16 it asks for 20.8
    // points while the cursor drops 16 to the text. The space in after is taken later without a
    // check.
    need(doc, size * 1.3);
    doc.y -= size;
    text_at(doc, doc.width / 2, text, font, size, Align::centre);
    doc.y -= after;
}

// A paragraph wrapped to the text width, with an optional hanging number or label.
void paragraph(Layout& doc, const std::string& text, Font font = Font::helvetica, int size = 10,
               const std::string& label = "", double indent = 0, double after = 8) {
    // Line spacing grows with the font size: 10 gives 13.8 points, 9 gives 12.42. The size is a
    // whole number because wrap_text takes one, and measuring and drawing must use the same size
    // for the lines to fit.
    const double leading = size * 1.38;
    const double x = doc.left + indent;
    // The indent is taken off the width as well as added to x, so wrapped lines still end at the
    // right margin. The result has at least one line, so an empty text still moves the cursor down
    // by one line plus after.
    const std::vector<std::string> lines =
        compose::wrap_text(text, font_name(font), size, doc.text_width() - indent);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Keep a paragraph's first two lines together.
        need(doc, leading * (i == 0 && lines.size() > 1 ? 2 : 1));
        doc.y -= leading;
        // The label hangs 28 points to the left of the text, beside the first line. With an indent
        // of 28 it sits exactly on the left margin; with a smaller indent it would stick out into
        // the margin.
        if (i == 0 && !label.empty()) text_at(doc, doc.left + indent - 28, label, font, size);
        text_at(doc, x, lines[i], font, size);
    }
    doc.y -= after;
}

// The indent of 28 matches the label offset in paragraph, which puts the number on the left margin
// and the text 28 points in. Change the two together.
void numbered(Layout& doc, const std::string& number, const std::string& text) {
    paragraph(doc, text, Font::helvetica, 10, number, 28);
}

// Give a whole number as size: paragraph takes an int, so a fraction would be dropped there.
void heading(Layout& doc, const std::string& text, double size = 11) {
    // At size 11 this asks for 44 points. A one-line heading uses 6 above, 15.18 for its line and
    // 4 below, 25.18 in total, which leaves 18.82 under it, enough for one body line of 13.8.
    need(doc, size * 4);
    doc.y -= 6;
    paragraph(doc, text, Font::helvetica_bold, size, "", 0, 4);
}

// Columns of a table row: x, alignment (right-aligned cells end at x).
struct Column {
    double x;
    Align align;
};

// Places the cells of one row at the same height and moves the cursor down once. Cells are neither
// wrapped nor cut, so text wider than its column runs on into the next one; the column positions
// have to be chosen to suit the contents.
void table_row(Layout& doc, const std::vector<Column>& columns,
               const std::vector<std::string>& cells, Font font = Font::helvetica,
               double size = 9) {
    // Asks for slightly more than the row uses: 14.4 against 13.95 points at size 9. When this
    // starts a new page the column headings are not repeated, so a long table has to break pages
    // itself, as delivery_schedule does.
    need(doc, size * 1.6);
    doc.y -= size * 1.55;
    // Stops at the shorter of the two lists: a row with too few cells leaves its last columns
    // blank, and cells beyond the last column are dropped without an error.
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
        text_at(doc, columns[i].x, cells[i], font, size, columns[i].align);
    }
}

// Metadata for the finished file. Callers name just the fields they want with designated
// initialisers, which must follow the order of declaration here; the rest stay empty and, apart
// from the producer, are then left out of the file.
struct Info {
    std::string title;
    std::string author;
    std::string subject;
    std::string creator;
    std::string producer;
    std::optional<platform::InfoDate> created;
    std::optional<platform::InfoDate> modified;
};

// Replays a finished layout onto a new canvas and writes the file. The layout is not changed. It
// must be complete by now, because the footers use its final page count.
void write_document(const Layout& doc, const Info& info, const fs::path& path,
                    bool page_footers = true) {
    platform::Canvas canvas;
    const std::size_t total = doc.pages.size();
    for (std::size_t p = 0; p < total; ++p) {
        const Page& page = doc.pages[p];
        canvas.begin_page(doc.width, doc.height);
        // Rules go first, so where a rule and a text overlap the text lies on top.
        for (const Rule& r : page.rules) {
            canvas.set_line_width(r.width);
            canvas.draw_line(r.x1, r.y1, r.x2, r.y2);
        }
        for (const Text& t : page.texts) {
            canvas.set_font(t.font, t.size);
            canvas.draw_text(t.x, t.y, t.text, t.align);
        }
        // A one-page document gets no footer even when footers are switched on. The footer stands
        // 36 points above the page edge, below the smallest bottom margin used here, 54, so it
        // stays clear of text that keeps to the margin.
        if (page_footers && total > 1) {
            canvas.set_font(Font::helvetica, 8);
            canvas.draw_text(doc.width / 2, 36,
                             "Page " + std::to_string(p + 1) + " of " + std::to_string(total),
                             Align::centre);
        }
    }
    if (!info.title.empty()) canvas.set_info(platform::InfoField::title, info.title);
    if (!info.author.empty()) canvas.set_info(platform::InfoField::author, info.author);
    if (!info.subject.empty()) canvas.set_info(platform::InfoField::subject, info.subject);
    if (!info.creator.empty()) canvas.set_info(platform::InfoField::creator, info.creator);
    // The producer is the one field that is set every time; the statement and the delivery
    // schedule leave it empty and get this default.
    canvas.set_info(platform::InfoField::producer,
                    info.producer.empty() ? "Tender bundle sample generator" : info.producer);
    if (info.created) canvas.set_info_date(platform::InfoDateField::creation, *info.created);
    if (info.modified) canvas.set_info_date(platform::InfoDateField::modification, *info.modified);
    // Finishing comes last, after the pages and the metadata have been handed to the canvas.
    canvas.finish_to_file(path);
}

// Letterhead of the applicant's attorneys.
void letterhead(Layout& doc) {
    // Opens a page without asking, so a letter calls this once, at its start, on a layout that has
    // no pages yet.
    new_page(doc);
    centred(doc, "HARBOUR LEGAL INC.", Font::helvetica_bold, 16, 4);
    centred(doc, "Attorneys, Notaries and Conveyancers", Font::helvetica_oblique, 9, 2);
    centred(doc, "14th Floor, Marine Terrace, 22 Quayside Road, Port Elvane 4001", Font::helvetica,
            8, 2);
    centred(doc, "Tel +27 31 555 0142   |   litigation@harbourlegal.example", Font::helvetica, 8,
            8);
    rule(doc, 1);
}

// The letter quotes the agreement by clause number: 7.2 for payment within thirty days, 7.4 for
// interest, 9.1 for claims, 12 for suspension and 18.3 for costs. Those numbers come from the
// order of the clauses in master_services_agreement, so moving a clause there means editing this
// text.
void letter_of_demand(const fs::path& folder) {
    Layout doc;
    letterhead(doc);
    paragraph(doc, "14 March 2024", Font::helvetica, 10, "", 0, 10);
    // An after of 0 keeps the address lines together at the normal line spacing of 13.8 points;
    // the last line of the block has 10, which separates it from what follows.
    paragraph(doc, "The Members", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "Umhlanga Logistics CC", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "Unit 7, Ridgeview Business Park", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "Port Elvane 4320", Font::helvetica, 10, "", 0, 10);
    paragraph(doc, "By e-mail: accounts@umhlangalogistics.example", Font::helvetica_oblique, 9, "",
              0, 10);
    paragraph(doc, "Our ref: HL/CFH/0412        Your ref: ULC/2023/118", Font::helvetica, 9, "", 0,
              12);
    paragraph(doc, "Dear Sirs", Font::helvetica, 10, "", 0, 10);
    paragraph(doc,
              "LETTER OF DEMAND: UNPAID INVOICES UNDER THE MASTER SERVICES AGREEMENT OF "
              "30 SEPTEMBER 2023",
              Font::helvetica_bold, 10, "", 0, 10);
    numbered(doc, "1.",
             "We act for Coastal Freight Holdings (Pty) Ltd (\"our client\"), which rendered "
             "warehousing, container handling and road haulage services to you under the Master "
             "Services Agreement concluded between the parties on 30 September 2023 (\"the "
             "agreement\").");
    numbered(doc, "2.",
             "In terms of clause 7.2 of the agreement, every invoice is payable within thirty days "
             "of the date of the invoice. Our client has rendered the invoices listed in the "
             "statement of account dated 1 February 2024, a copy of which was delivered to you on "
             "that date. Despite repeated requests, the invoices remain unpaid.");
    // The sum is the balance of the statement of account plus interest: 1,284,616.50 -
    // 1,251,902.00 leaves 32,714.50 of interest. It appears again in paragraph 5, and both places
    // must agree.
    numbered(
        doc, "3.",
        "The amount now due, owing and payable by you to our client is R 1,284,616.50, made up "
        "of invoices CFH-2311-044 to CFH-2401-019 together with interest at the rate agreed in "
        "clause 7.4, calculated to 29 February 2024.");
    numbered(
        doc, "4.",
        "Our client has at all times performed its obligations under the agreement. No dispute "
        "about the quality or quantity of the services was raised within the fourteen days "
        "allowed by clause 9.1, and none has been raised since.");
    numbered(doc, "5.",
             "We are instructed to demand, as we hereby do, payment of the sum of R 1,284,616.50 "
             "into our trust account, details of which appear below, within ten (10) business days "
             "of the date of this letter.");
    numbered(doc, "6.",
             "Should payment not be received within that time, we hold instructions to launch "
             "proceedings against you without further notice, in which our client will ask for the "
             "amount due, interest a tempore morae and costs on the scale agreed in clause 18.3 of "
             "the agreement.");
    numbered(doc, "7.",
             "Our client further reserves its right to suspend the services under clause 12 and to "
             "exercise its lien over the goods in its possession until the account is settled in "
             "full.");
    numbered(doc, "8.",
             "This letter is written without prejudice to any of our client's other rights, all of "
             "which remain reserved.");
    gap(doc, 6);
    heading(doc, "Trust account details", 10);
    paragraph(doc, "Account holder: Harbour Legal Inc. Trust Account", Font::helvetica, 9, "", 0,
              0);
    paragraph(doc, "Bank: First Coastal Bank, Quayside branch (branch code 250 655)",
              Font::helvetica, 9, "", 0, 0);
    paragraph(doc, "Account number: 6204 118 3391        Reference: HL/CFH/0412", Font::helvetica,
              9, "", 0, 14);
    // The 30 points after this line leave the usual blank space for a signature above the name.
    paragraph(doc, "Yours faithfully", Font::helvetica, 10, "", 0, 30);
    paragraph(doc, "P. R. Govender", Font::helvetica_bold, 10, "", 0, 0);
    paragraph(doc, "Director, Harbour Legal Inc.", Font::helvetica, 9, "", 0, 0);
    paragraph(doc, "(Electronically transmitted; bears no signature)", Font::helvetica_oblique, 8);

    write_document(doc,
                   {.title = "Letter of demand - Umhlanga Logistics CC",
                    .author = "P. R. Govender",
                    .subject = "Unpaid invoices under the Master Services Agreement",
                    .creator = "Writer",
                    .producer = "LibreOffice 7.5",
                    .created = platform::InfoDate{2024, 3, 14, 10, 42, 5, 120},
                    .modified = platform::InfoDate{2024, 3, 14, 11, 3, 51, 120}},
                   folder / "2024-03-14 Letter of demand.pdf");
}

// Starts the first page of a court document: court, case number, parties and a title between two
// rules. Like letterhead it opens its own page, so call it first.
void court_heading(Layout& doc, const std::string& title) {
    new_page(doc);
    centred(doc, "IN THE HIGH COURT OF PORT ELVANE", Font::helvetica_bold, 11, 2);
    centred(doc, "(COMMERCIAL DIVISION)", Font::helvetica, 10, 14);
    paragraph(doc, "Case No: 4471/2024", Font::helvetica_bold, 10, "", 0, 14);
    paragraph(doc, "In the matter between:", Font::helvetica, 10, "", 0, 10);
    // Two columns put the party's name on the left margin and its role against the right margin.
    // The positions come from the layout, so they follow a change of page size or margins.
    const std::vector<Column> parties = {{doc.left, Align::left},
                                         {doc.width - doc.right, Align::right}};
    table_row(doc, parties, {"COASTAL FREIGHT HOLDINGS (PTY) LTD", "Applicant"},
              Font::helvetica_bold, 10);
    gap(doc, 8);
    paragraph(doc, "and", Font::helvetica, 10, "", 0, 0);
    gap(doc, 4);
    table_row(doc, parties, {"UMHLANGA LOGISTICS CC", "Respondent"}, Font::helvetica_bold, 10);
    gap(doc, 14);
    rule(doc, 0.8);
    centred(doc, title, Font::helvetica_bold, 12, 6);
    rule(doc, 0.8);
}

// Of the annexes the text names, TM2 to TM6 are the other five documents made here: the agreement,
// the delivery schedule, the statement, the letter of demand and the inspection report. Their
// dates and amounts are repeated in the paragraphs below and have to match.
void founding_affidavit(const fs::path& folder) {
    Layout doc;
    court_heading(doc, "FOUNDING AFFIDAVIT");
    paragraph(doc,
              "I, the undersigned, THANDIWE NOMSA MOKOENA, do hereby make oath and state that:",
              Font::helvetica, 10, "", 0, 10);
    // Adjacent string literals join into one paragraph, and a comma ends it. A lost comma would
    // silently merge two paragraphs and shift the numbers after them; a lost space at the end of a
    // piece would run two words together.
    const std::vector<std::string> paragraphs = {
        "I am an adult female financial director of the applicant, Coastal Freight Holdings (Pty) "
        "Ltd, a private company with its registered office at 3 Dockside Way, Port Elvane. I am "
        "duly "
        "authorised to depose to this affidavit and to bring this application on the applicant's "
        "behalf, as appears from the resolution of its board annexed as \"TM1\".",
        "The facts set out in this affidavit are within my personal knowledge, save where the "
        "context indicates otherwise, and are to the best of my belief both true and correct. "
        "Where "
        "I make legal submissions, I do so on the advice of the applicant's legal representatives, "
        "which advice I accept.",
        "The respondent is Umhlanga Logistics CC, a close corporation with its principal place of "
        "business at Unit 7, Ridgeview Business Park, Port Elvane.",
        "On 30 September 2023 the applicant and the respondent concluded a written Master Services "
        "Agreement, a copy of which is annexed as \"TM2\". In terms of the agreement the applicant "
        "undertook to store, handle and transport the respondent's goods, and the respondent "
        "undertook to pay for those services within thirty days of each invoice.",
        "The applicant duly performed. Between November 2023 and January 2024 it handled 412 "
        "containers for the respondent, stored goods at its Bayhead warehouse and delivered them "
        "to "
        "the respondent's customers in accordance with the delivery schedule annexed as \"TM3\".",
        "The applicant rendered monthly invoices to the respondent. A statement of account dated 1 "
        "February 2024, annexed as \"TM4\", reflects a balance of R 1,251,902.00 before interest. "
        "The respondent has not disputed any of the invoices.",
        "On 14 March 2024 the applicant's attorneys addressed a letter of demand to the "
        "respondent, "
        "annexed as \"TM5\". The respondent did not pay, and it did not respond to the letter.",
        "On 22 January 2024 the applicant's operations manager inspected the goods in storage. His "
        "report, annexed as \"TM6\", records that the goods are in good order and that storage "
        "charges continue to accrue at the agreed daily rate.",
        "The respondent's indebtedness is liquidated and is not genuinely disputed. The applicant "
        "is advised that motion proceedings are appropriate where, as here, there is no real "
        "dispute of fact.",
        "The applicant has a clear right to payment. It has no other satisfactory remedy: the "
        "storage charges increase daily, and the applicant is carrying the cost of the "
        "respondent's "
        "goods without payment.",
        "The applicant therefore asks for an order that the respondent pay R 1,251,902.00 with "
        "interest at the rate of 2% per month from the due date of each invoice to the date of "
        "payment, and the costs of this application on the scale as between attorney and client as "
        "agreed in clause 18.3 of the agreement.",
        "Wherefore I pray for an order in terms of the notice of motion to which this affidavit is "
        "attached.",
    };
    // Numbers come from the position in the list, from "1." to "12.", so a paragraph can be added
    // or moved without renumbering.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        numbered(doc, std::to_string(i + 1) + ".", paragraphs[i]);
    }
    // The gap comes before the check for room. If the block moves to a new page, the gap is
    // dropped and the block starts at the top margin.
    gap(doc, 24);
    // Keeps the deponent's signature and the commissioner's certificate on one page. The calls
    // that follow check room just for their own lines, so without this the block could be split.
    // Raise the figure if lines are added to the block.
    need(doc, 220);
    paragraph(doc, "_______________________________", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "DEPONENT: THANDIWE NOMSA MOKOENA", Font::helvetica_bold, 10, "", 0, 16);
    paragraph(doc,
              "I certify that the deponent has acknowledged that she knows and understands the "
              "contents of this affidavit, which was signed and sworn to before me at PORT ELVANE "
              "on this 2nd day of APRIL 2024, the regulations contained in the applicable notice "
              "regarding the taking of oaths having been complied with.",
              Font::helvetica, 10, "", 0, 30);
    paragraph(doc, "_______________________________", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "COMMISSIONER OF OATHS", Font::helvetica_bold, 10, "", 0, 2);
    paragraph(doc, "Full names: Sibusiso Andile Dlamini", Font::helvetica, 9, "", 0, 0);
    paragraph(doc, "Designation: Practising Attorney, Port Elvane", Font::helvetica, 9, "", 0, 0);
    paragraph(doc, "Address: 9 Harbour Arcade, Port Elvane 4001", Font::helvetica, 9, "", 0, 0);

    write_document(doc,
                   {.title = "Founding affidavit - T N Mokoena",
                    .author = "Harbour Legal Inc.",
                    .creator = "Microsoft Word",
                    .producer = "Microsoft Word for Microsoft 365",
                    .created = platform::InfoDate{2024, 4, 2, 9, 15, 0, 120}},
                   folder / "2024-04-02 Founding affidavit.pdf");
}

void master_services_agreement(const fs::path& folder) {
    Layout doc;
    new_page(doc);
    // The extra space has to follow new_page, which would otherwise reset the cursor and lose it.
    gap(doc, 40);
    centred(doc, "MASTER SERVICES AGREEMENT", Font::helvetica_bold, 18, 24);
    centred(doc, "between", Font::helvetica_oblique, 11, 18);
    centred(doc, "COASTAL FREIGHT HOLDINGS (PTY) LTD", Font::helvetica_bold, 12, 4);
    centred(doc, "(Registration number 2009/014472/07)", Font::helvetica, 9, 18);
    centred(doc, "and", Font::helvetica_oblique, 11, 18);
    centred(doc, "UMHLANGA LOGISTICS CC", Font::helvetica_bold, 12, 4);
    centred(doc, "(Registration number CK 2014/221930/23)", Font::helvetica, 9, 40);
    rule(doc, 0.8);

    // A title with its subclauses. Neither holds a number, since numbering is worked out from the
    // position when the clauses are laid out.
    struct Clause {
        std::string title;
        std::vector<std::string> subclauses;
    };
    // The order matters beyond this document. The letter of demand and the affidavit cite clauses
    // by number, so Invoicing and payment must stay seventh, with the thirty days second and the
    // interest fourth in it, and Costs eighteenth with the scale third. Add new clauses at the
    // end, or update those citations.
    const std::vector<Clause> clauses = {
        {"Interpretation",
         {"In this agreement, unless the context indicates otherwise, words importing one gender "
          "include the others, the singular includes the plural, and headings are for convenience "
          "only.",
          "\"Services\" means the warehousing, container handling, road haulage and related "
          "services described in Schedule 1, as amended from time to time by written agreement.",
          "\"Business day\" means any day other than a Saturday, Sunday or public holiday."}},
        {"Commencement and duration",
         {"This agreement commences on 1 October 2023 and continues for an initial period of "
          "twenty-four months.",
          "Thereafter it continues for successive periods of twelve months unless either party "
          "gives the other not less than three months' written notice of termination."}},
        {"Appointment",
         {"The customer appoints the provider, on a non-exclusive basis, to render the services, "
          "and the provider accepts the appointment on the terms of this agreement."}},
        {"Service levels",
         {"The provider shall render the services with the skill and care of a reasonably "
          "competent logistics operator and in accordance with the service levels in Schedule 2.",
          "The provider shall maintain the warehouse at Bayhead in a clean, secure and dry "
          "condition, with fire protection that complies with the applicable by-laws.",
          "Deliveries shall be made within the delivery windows agreed for each consignment."}},
        {"Customer's obligations",
         {"The customer shall give the provider accurate and complete instructions, customs "
          "documentation and descriptions of the goods, and shall pack and label the goods "
          "adequately for transport.",
          "The customer shall not deliver dangerous goods without prior written notice and the "
          "provider's written consent."}},
        {"Charges",
         {"The customer shall pay the charges set out in Schedule 3, which exclude value-added "
          "tax.",
          "The charges are adjusted annually on 1 October by the percentage change in the consumer "
          "price index over the preceding twelve months."}},
        {"Invoicing and payment",
         {"The provider shall invoice the customer monthly in arrears.",
          "Every invoice is payable, without deduction or set-off, within thirty days of the date "
          "of the invoice.",
          "Payment shall be made by electronic funds transfer into the account nominated by the "
          "provider in writing.",
          "Amounts not paid on the due date bear interest at the rate of 2% per month, compounded "
          "monthly, from the due date until the date of payment."}},
        {"Risk and insurance",
         {"Risk in the goods remains with the customer at all times. The customer shall insure the "
          "goods for their full replacement value while in the provider's possession.",
          "The provider shall maintain public liability insurance of not less than R 10,000,000 "
          "for any one occurrence."}},
        {"Claims",
         {"Any claim about the quality or quantity of the services must be notified in writing "
          "within fourteen days of the date on which the services were rendered, failing which the "
          "services are deemed to have been rendered in accordance with this agreement."}},
        {"Limitation of liability",
         {"The provider's liability for loss of or damage to goods is limited to R 50 per kilogram "
          "of the gross weight of the goods lost or damaged.",
          "Neither party is liable to the other for indirect or consequential loss."}},
        {"Lien",
         {"The provider has a general lien over all goods in its possession for all amounts owing "
          "by the customer, whether or not those amounts relate to the goods concerned."}},
        {"Suspension",
         {"If the customer fails to pay any amount on its due date, the provider may, on five "
          "business days' written notice, suspend the services until the amount is paid in full."}},
        {"Breach",
         {"If a party breaches this agreement and fails to remedy the breach within fourteen days "
          "of written notice requiring it to do so, the other party may claim specific "
          "performance or cancel this agreement, in either case without prejudice to its claim "
          "for damages."}},
        {"Confidentiality",
         {"Each party shall keep confidential the terms of this agreement and all information "
          "received from the other party in connection with it, save as required by law."}},
        {"Dispute resolution",
         {"Any dispute shall first be referred to the parties' chief executives, who shall meet "
          "within ten business days of a written request by either party.",
          "Nothing in this clause prevents a party from approaching a court for urgent relief or "
          "for the recovery of a liquidated amount."}},
        {"Notices and domicilia",
         {"The parties choose as their addresses for all notices and legal processes the physical "
          "addresses stated in Schedule 4.",
          "A notice sent by e-mail to the address in Schedule 4 is deemed received on the first "
          "business day after it was sent."}},
        {"Whole agreement and variation",
         {"This agreement is the whole agreement between the parties. No variation of it, "
          "including of this clause, is of any effect unless in writing and signed by both "
          "parties."}},
        {"Costs",
         {"Each party shall bear its own costs of negotiating and concluding this agreement.",
          "Legal costs incurred by a party in enforcing this agreement are recoverable from the "
          "other party.",
          "Such costs are recoverable on the scale as between attorney and own client."}},
    };
    // Both indexes start at zero and the printed numbers at one: c = 6 and s = 1 give "7.2", the
    // clause on payment within thirty days.
    for (std::size_t c = 0; c < clauses.size(); ++c) {
        const std::string number = std::to_string(c + 1);
        heading(doc, number + ".  " + clauses[c].title);
        for (std::size_t s = 0; s < clauses[c].subclauses.size(); ++s) {
            numbered(doc, number + "." + std::to_string(s + 1), clauses[c].subclauses[s]);
        }
    }
    gap(doc, 20);
    // Keeps the signing block whole. It takes 43.8 points for the SIGNED line and the space under
    // it, plus five rows of 13.95, which makes 113.55, so 200 leaves some to spare.
    need(doc, 200);
    paragraph(doc, "SIGNED at PORT ELVANE on 30 September 2023.", Font::helvetica, 10, "", 0, 30);
    // The two parties sign side by side, so each row below holds the first party's entry and then
    // the second's. The second column begins 250 points in, a little past the middle of the
    // 451-point text width.
    const std::vector<Column> signatures = {{doc.left, Align::left}, {doc.left + 250, Align::left}};
    table_row(doc, signatures,
              {"______________________________", "______________________________"});
    table_row(doc, signatures,
              {"For: Coastal Freight Holdings (Pty) Ltd", "For: Umhlanga Logistics CC"},
              Font::helvetica_bold, 9);
    table_row(doc, signatures, {"Name: Thandiwe Nomsa Mokoena", "Name: Rajesh Kumar Pillay"});
    table_row(doc, signatures, {"Capacity: Financial Director", "Capacity: Member"});
    table_row(doc, signatures,
              {"Who warrants that she is authorised", "Who warrants that he is authorised"});

    write_document(doc,
                   {.title = "Master Services Agreement - CFH and ULC",
                    .author = "Coastal Freight Holdings Legal",
                    .subject = "Warehousing and haulage services",
                    .creator = "Microsoft Word",
                    .producer = "Microsoft: Print To PDF",
                    .created = platform::InfoDate{2023, 9, 28, 16, 20, 0, 120},
                    .modified = platform::InfoDate{2023, 9, 30, 8, 5, 0, 120}},
                   folder / "2023-09-30 Master services agreement.pdf");
}

void statement_of_account(const fs::path& folder) {
    Layout doc;
    // US Letter, 8.5 by 11 inches at 72 points to the inch, unlike the A4 default. Size and
    // margins are set before new_page, which puts the cursor at 792 - 54 = 738, and before the
    // columns that are measured from them.
    doc.width = 612;
    doc.height = 792;
    doc.left = doc.right = 54;
    doc.top = doc.bottom = 54;
    new_page(doc);
    centred(doc, "COASTAL FREIGHT HOLDINGS (PTY) LTD", Font::helvetica_bold, 14, 2);
    centred(doc, "3 Dockside Way, Port Elvane 4001   |   VAT No. 4410 227 913", Font::helvetica, 8,
            10);
    rule(doc, 1);
    centred(doc, "STATEMENT OF ACCOUNT", Font::helvetica_bold, 12, 14);
    // Two label and value pairs per row. The last column is right-aligned and its x is the right
    // margin, so the values end there whatever their length.
    const std::vector<Column> meta = {{doc.left, Align::left},
                                      {doc.left + 90, Align::left},
                                      {doc.width - doc.right - 150, Align::left},
                                      {doc.width - doc.right, Align::right}};
    table_row(doc, meta,
              {"Customer:", "Umhlanga Logistics CC", "Statement date:", "1 February 2024"});
    table_row(doc, meta, {"Account:", "ULC-0071", "Terms:", "30 days from invoice"});
    table_row(doc, meta, {"Address:", "Unit 7, Ridgeview Business Park", "Currency:", "ZAR"});
    gap(doc, 14);
    const double right = doc.width - doc.right;
    // Date, invoice and description start at their x, while the three money columns end at theirs,
    // 388, 473 and 558, so the decimals line up.
    const std::vector<Column> columns = {
        {doc.left, Align::left},     {doc.left + 70, Align::left}, {doc.left + 160, Align::left},
        {right - 170, Align::right}, {right - 85, Align::right},   {right, Align::right}};
    table_row(doc, columns, {"Date", "Invoice", "Description", "Amount", "Paid", "Balance"},
              Font::helvetica_bold);
    rule(doc, 0.6);
    // The members are pointers to string literals, which live as long as the program. Each must be
    // set, because a row turns them into std::string, and doing that from a null pointer is
    // undefined.
    struct Line {
        const char* date;
        const char* invoice;
        const char* description;
        const char* amount;
        const char* paid;
        const char* balance;
    };
    // The balance is a running total typed in by hand: 186,420.00 + 94,115.00 = 280,535.00, and so
    // on down to 1,251,902.00. After changing an amount, correct each later balance, the balance
    // due, the ageing row and the figures in the affidavit and the letter of demand.
    const std::vector<Line> lines = {
        {"2023-11-30", "CFH-2311-044", "Container handling, November", "186,420.00", "0.00",
         "186,420.00"},
        {"2023-11-30", "CFH-2311-045", "Storage, Bayhead, November", "94,115.00", "0.00",
         "280,535.00"},
        {"2023-11-30", "CFH-2311-046", "Road haulage, November", "142,880.00", "0.00",
         "423,415.00"},
        {"2023-12-31", "CFH-2312-012", "Container handling, December", "201,960.00", "0.00",
         "625,375.00"},
        {"2023-12-31", "CFH-2312-013", "Storage, Bayhead, December", "97,250.00", "0.00",
         "722,625.00"},
        {"2023-12-31", "CFH-2312-014", "Road haulage, December", "131,502.00", "0.00",
         "854,127.00"},
        {"2024-01-31", "CFH-2401-017", "Container handling, January", "176,300.00", "0.00",
         "1,030,427.00"},
        {"2024-01-31", "CFH-2401-018", "Storage, Bayhead, January", "99,825.00", "0.00",
         "1,130,252.00"},
        {"2024-01-31", "CFH-2401-019", "Road haulage, January", "121,650.00", "0.00",
         "1,251,902.00"},
    };
    for (const Line& l : lines) {
        table_row(doc, columns, {l.date, l.invoice, l.description, l.amount, l.paid, l.balance});
    }
    rule(doc, 0.6);
    table_row(doc, columns, {"", "", "Balance due", "", "", "R 1,251,902.00"},
              Font::helvetica_bold);
    gap(doc, 24);
    const std::vector<Column> ageing = {{doc.left, Align::left},
                                        {doc.left + 120, Align::right},
                                        {doc.left + 220, Align::right},
                                        {doc.left + 320, Align::right},
                                        {doc.left + 420, Align::right}};
    table_row(doc, ageing, {"Ageing", "Current", "30 days", "60 days", "90 days +"},
              Font::helvetica_bold);
    // Each figure is one month of the invoices above: January is 176,300 + 99,825 + 121,650 =
    // 397,775, December is 430,712 and November 423,415. Together they make the balance due of
    // 1,251,902.
    table_row(doc, ageing, {"", "397,775.00", "430,712.00", "423,415.00", "0.00"});
    gap(doc, 30);
    paragraph(
        doc,
        "Please pay into First Coastal Bank, account 6201 774 0025, branch code 250 655, quoting "
        "your account number. Queries about this statement must reach us within fourteen days.",
        Font::helvetica_oblique, 9);

    // No dates are given, so the file has no creation or modification date in its metadata; the
    // date stands in the file name and on the page. The layout fits on one page, so no footer is
    // drawn either.
    write_document(doc, {.title = "Statement ULC-0071", .creator = "Ledgerline Accounts 12"},
                   folder / "2024-02-01 Statement of account.pdf");
}

void delivery_schedule(const fs::path& folder) {
    Layout doc;
    // A4 on its side: the default width and height swapped. As in the statement, this comes before
    // the column positions and the first page.
    doc.width = 841.8897637795277;
    doc.height = 595.2755905511812;
    doc.left = doc.right = 48;
    doc.top = doc.bottom = 54;
    const double right = doc.width - doc.right;
    const std::vector<Column> columns = {
        {doc.left, Align::left},       {doc.left + 70, Align::left},  {doc.left + 150, Align::left},
        {doc.left + 330, Align::left}, {doc.left + 500, Align::left}, {right - 80, Align::right},
        {right, Align::left}};
    // Starts a page and repeats the title and the column headings on it. It captures the layout
    // and the columns by reference, so it works on the same cursor as the loop below.
    auto page_heading = [&] {
        new_page(doc);
        paragraph(doc, "DELIVERY SCHEDULE - UMHLANGA LOGISTICS CC ACCOUNT", Font::helvetica_bold,
                  13, "", 0, 2);
        paragraph(doc,
                  "Coastal Freight Holdings (Pty) Ltd, Bayhead depot. Deliveries November 2023 "
                  "to January 2024.",
                  Font::helvetica, 9, "", 0, 8);
        table_row(
            doc, columns,
            {"Date", "Waybill", "Container / load", "Consignee", "Destination", "Weight (kg)", ""},
            Font::helvetica_bold);
        rule(doc, 0.6);
    };
    // Consignees and destinations are paired by position and read with the same index. Keep both
    // lists the same length and in the same order, and change the 6 in k % 6 with them.
    const char* consignees[] = {"Bluewater Retail Distribution", "Inanda Hardware Wholesale",
                                "Kloof Fresh Produce Market",    "Pinetown Auto Spares",
                                "Verulam Textiles (Pty) Ltd",    "Westville Pharmacies Group"};
    const char* destinations[] = {"Port Elvane North", "Inanda",  "Kloof",
                                  "Pinetown",          "Verulam", "Westville"};
    const char* months[] = {"2023-11", "2023-12", "2024-01"};
    page_heading();
    int row = 0;
    for (int m = 0; m < 3; ++m) {
        for (int d = 2; d <= 28; d += 2) {
            // The loop breaks the page itself so that the headings are repeated. The 16 points
            // must stay above the 14.4 that table_row asks for at size 9; otherwise table_row
            // would open a page first, without headings. Thirty rows fit on the first page, and
            // the other 12 of the 42 go on the second.
            if (doc.y - 16 < doc.bottom) page_heading();
            // Varied but repeatable values come from this one number. The first row, with row 0
            // and d 2, has k = 2: consignee 2 (Kloof), and weight 8 + 2 = 10 and 274, so "10,274".
            // The next, with row 1 and d 4, has k = 11: consignee 5 (Westville) and "19,507".
            const int k = row * 7 + d;
            char date[16];
            std::snprintf(date, sizeof date, "%s-%02d", months[m], d);
            char weight[16];
            // Thousands run from 8 to 26, and the rest is padded to three digits: k = 110 gives 23
            // and 70, written "23,070", where "23,70" would not read as a number. The longest
            // result is six characters, well inside the buffer.
            std::snprintf(weight, sizeof weight, "%d,%03d", 8 + k % 19, (k * 137) % 1000);
            table_row(doc, columns,
                      {date, "WB" + std::to_string(230400 + row * 3),
                       "MSCU " + std::to_string(4100000 + k * 311) + " (40ft)", consignees[k % 6],
                       destinations[k % 6], weight, ""});
            // Counts on across months and pages, so waybill numbers keep rising by 3 and never
            // repeat: WB230400, WB230403 and so on.
            ++row;
        }
    }
    gap(doc, 10);
    paragraph(doc,
              "All deliveries were signed for by the consignees; proof of delivery is held at the "
              "Bayhead depot and is available on request.",
              Font::helvetica_oblique, 9);
    // Landscape pages of a spreadsheet export: no document dates in the metadata.
    write_document(doc, {.title = "Delivery schedule", .creator = "Calc"},
                   folder / "Delivery schedule.pdf");
}

// The affidavit cites this report as TM6 and dates the inspection 22 January 2024, the day of the
// creation date below. The page text itself gives no date, so the metadata is what ties the two
// together.
void site_inspection_report(const fs::path& folder) {
    Layout doc;
    new_page(doc);
    paragraph(doc, "COASTAL FREIGHT HOLDINGS (PTY) LTD", Font::helvetica_bold, 10, "", 0, 0);
    paragraph(doc, "Operations Department - Bayhead Warehouse", Font::helvetica, 9, "", 0, 10);
    rule(doc, 1);
    centred(doc, "SITE INSPECTION REPORT", Font::helvetica_bold, 15, 12);
    const std::vector<Column> meta = {{doc.left, Align::left}, {doc.left + 120, Align::left}};
    table_row(doc, meta, {"Site:", "Bayhead Warehouse, Bays 14 to 19"}, Font::helvetica, 10);
    table_row(doc, meta, {"Customer:", "Umhlanga Logistics CC (account ULC-0071)"}, Font::helvetica,
              10);
    table_row(doc, meta, {"Inspected by:", "Mandla Zwane, Operations Manager"}, Font::helvetica,
              10);
    table_row(doc, meta, {"Accompanied by:", "Priya Naidoo, Warehouse Supervisor"}, Font::helvetica,
              10);
    gap(doc, 10);
    heading(doc, "1.  Purpose");
    paragraph(
        doc,
        "The inspection was made to record the condition and quantity of the customer's goods "
        "held in storage, following the customer's failure to settle its account and the "
        "applicant's decision to exercise its lien over the goods.");
    heading(doc, "2.  Goods in storage");
    const std::vector<Column> columns = {{doc.left, Align::left},
                                         {doc.left + 60, Align::left},
                                         {doc.left + 260, Align::right},
                                         {doc.left + 340, Align::right},
                                         {doc.width - doc.right, Align::right}};
    table_row(doc, columns, {"Bay", "Description", "Pallets", "Cartons", "Condition"},
              Font::helvetica_bold);
    rule(doc, 0.6);
    // Each row has one cell per column, in column order, with numbers as ready-formatted text.
    // Nothing is added up by the code.
    const std::vector<std::vector<std::string>> goods = {
        {"14", "Ceramic floor tiles, 600 x 600", "48", "1,920", "Good"},
        {"15", "Ceramic floor tiles, 300 x 600", "36", "1,440", "Good"},
        {"16", "Sanitary ware, boxed", "22", "264", "Good; 2 cartons crushed"},
        {"17", "Bathroom cabinets, flat-packed", "30", "420", "Good"},
        {"18", "Tile adhesive, 20 kg bags", "40", "2,000", "Good; covered"},
        {"19", "Mixed fittings and accessories", "12", "610", "Good"},
    };
    for (const auto& g : goods) table_row(doc, columns, g);
    rule(doc, 0.6);
    // Typed totals of the rows above: 48 + 36 + 22 + 30 + 40 + 12 = 188 pallets, and 6,654
    // cartons. Update them when the goods change.
    table_row(doc, columns, {"", "Total", "188", "6,654", ""}, Font::helvetica_bold);
    gap(doc, 6);
    heading(doc, "3.  Observations");
    const std::vector<std::string> observations = {
        "The bays are dry and secure. The roof over bays 16 and 17 was repaired in December and no "
        "new leaks were found.",
        "Two cartons of sanitary ware in bay 16 were crushed during a forklift movement; the "
        "contents were inspected and appear undamaged. Photographs were taken and are kept on the "
        "operations file.",
        "Fire extinguishers in the bays were serviced within the last twelve months and the "
        "sprinkler system was tested on the day of the inspection.",
        "No goods of the customer have been released since the lien was exercised. The stock count "
        "agrees with the warehouse management system to within one carton.",
        "Storage charges continue to accrue at the agreed daily rate of R 3,210.00 for the six "
        "bays, excluding value-added tax.",
    };
    // The "3." here repeats the number typed into the heading above, while the part after it
    // follows the list position. Renumbering the sections means changing both.
    for (std::size_t i = 0; i < observations.size(); ++i) {
        numbered(doc, "3." + std::to_string(i + 1), observations[i]);
    }
    heading(doc, "4.  Recommendation");
    paragraph(doc,
              "The goods should remain in storage under the lien until the account is settled or a "
              "court orders otherwise. A further inspection is recommended within thirty days, or "
              "sooner should the customer ask to remove any goods.");
    gap(doc, 24);
    // Keeps the signature line, name and post together. They take 13.8 + 13.8 + 12.42 = 40.02
    // points, so 80 is ample.
    need(doc, 80);
    paragraph(doc, "_______________________________", Font::helvetica, 10, "", 0, 0);
    paragraph(doc, "Mandla Zwane", Font::helvetica_bold, 10, "", 0, 0);
    paragraph(doc, "Operations Manager", Font::helvetica, 9, "", 0, 0);

    // The report's file name carries no date; its metadata does.
    write_document(doc,
                   {.title = "Site inspection report - Bayhead",
                    .author = "Mandla Zwane",
                    .creator = "Writer",
                    .producer = "LibreOffice 7.5",
                    .created = platform::InfoDate{2024, 1, 22, 14, 37, 12, 120},
                    .modified = platform::InfoDate{2024, 1, 23, 8, 2, 40, 120}},
                   folder / "Site inspection report.pdf");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
        // The first argument names the folder and any further ones are ignored. Without an
        // argument the default is relative, so it depends on the directory the program is run
        // from.
        const fs::path folder =
            platform::path_from_utf8(args.empty() ? "examples/sample" : args[0]);
        // Creates missing parent folders too and accepts a folder that already exists. It runs
        // before the documents so that they have a place to be written to.
        fs::create_directories(folder);
        // Each call builds, writes and forgets its own document, so the order is free. If one
        // throws, the later ones are skipped, and files already written stay in the folder.
        letter_of_demand(folder);
        founding_affidavit(folder);
        master_services_agreement(folder);
        statement_of_account(folder);
        delivery_schedule(folder);
        site_inspection_report(folder);
        // Reached when the calls above have returned without throwing. The path is made absolute
        // so that the message shows where a relative folder ended up.
        platform::write_stdout_line("Wrote the sample documents into " +
                                    platform::utf8_from_path(fs::absolute(folder)));
        return 0;
    } catch (const std::exception& e) {
        // Errors go to standard error with the program's name in front, and the exit code of 1
        // lets a calling script notice the failure.
        platform::write_stderr_line(std::string("make-sample: ") + e.what());
        return 1;
    }
}
