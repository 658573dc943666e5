// Nothing active rides along into the bundle: actions that run code, reach outside the file or
// play media, in every place a document holds them, are gone (read back with qpdf's command line),
// while web links, page links and named destinations still lead where they did, every destination
// names a page object, and the pages look as before.
#include <gtest/gtest.h>

#include <functional>
#include <qpdf/JSON.hh>
#include <string>
#include <vector>

#include "common/author.h"
#include "run/bundle_run.h"
#include "tests/support/named_case.h"
#include "tests/support/portfolio_pdf.h"
#include "tests/support/raw_pdf.h"
#include "tests/support/render_check.h"

namespace {

namespace fs = std::filesystem;
using test_support::Doc;
using test_support::PrintTo;
using test_support::ref;
using test_support::RenderCase;
using test_support::run_shell;
using test_support::scene;
using test_support::TempFolder;

// Every kind of action that must not reach the bundle. Each carries a mark of its own (an entry no
// reader uses) so that finding the mark finds the action.
const std::vector<std::string> ACTIVE_KINDS = {
    "JavaScript /JS (app.alert(1))",
    "Launch /F (cmd.exe) /Win << /F (cmd.exe) /P (/c calc) >>",
    "SubmitForm /F << /FS /URL /F (https://example.com/collect) >>",
    "ImportData /F (data.fdf)",
    "ResetForm",
    "Rendition /OP 0",
    "Movie /T (clip)",
    "Sound /Sound << /R 8000 >>",
    "RichMediaExecute /TI << >>",
    "GoToE /D [0 /Fit] /T << /R /C /N (inner.pdf) >>",
    "GoToR /F (other.pdf) /D [0 /Fit]",
    "Hide /T (name)",
    "SetOCGState /State [/OFF]",
    "URI /URI (javascript:app.alert(1))",
    "URI /URI (file:///C:/Windows/System32/cmd.exe)",
    "Named /N /Print",
};

// The action of one kind, marked with where it stands.
std::string active_action(const std::string& place, std::size_t kind) {
    return "<< /S /" + ACTIVE_KINDS[kind] + " /TBMark (" + place + "-" + std::to_string(kind) +
           ") >>";
}

// An action string with another action run after it.
std::string then(const std::string& action, const std::string& next) {
    return action.substr(0, action.size() - 2) + "/Next " + next + " >>";
}

struct Place {
    std::string name;
    // Puts one action (one per kind) where this place holds them, adding what it needs to d, the
    // first page's entries and annotations; kept_uri is a web link run before or after each
    // action, which must stay, or empty.
    std::function<void(Doc& d, std::string& page_entries, std::vector<int>& annots,
                       const std::vector<std::string>& actions)>
        add;
    std::string kept_uri;
};

// The first action with all the others run after it, as one chain (its /Next an array).
std::string chain_of_all(const std::vector<std::string>& actions) {
    std::string rest;
    for (std::size_t i = 1; i < actions.size(); ++i) rest += actions[i] + " ";
    return then(actions[0], "[" + rest + "]");
}

int widget_of(Doc& d, const std::string& widget_entries, const std::string& field_entries) {
    // No /AcroForm: widgets a document's form does not list are not drawn in, and stay.
    int field = d.add("");
    int widget = d.add("<< /Type /Annot /Subtype /Widget /Rect [20 20 60 60] /Parent " +
                       ref(field) + " " + widget_entries + " >>");
    d.pdf.set(field, "<< /FT /Btn /Ff 65536 /T (button) /Kids [" + ref(widget) + "] " +
                         field_entries + " >>");
    return widget;
}

const std::vector<Place> PLACES = {
    {"LinkAction",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) {
             annots.push_back(
                 d.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] "
                       "/Border [0 0 0] /A " +
                       a + " >>"));
         }
     }},
    {"LinkChainAroundWebLink",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) {
             std::string web = "<< /S /URI /URI (https://example.com/kept) >>";
             annots.push_back(d.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /A " +
                                    then(a, web) + " >>"));
             annots.push_back(d.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /A " +
                                    then(web, "[" + a + "]") + " >>"));
         }
     },
     "https://example.com/kept"},
    {"WidgetAction",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) annots.push_back(widget_of(d, "/A " + a, ""));
     }},
    {"WidgetAdditionalAction",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) annots.push_back(widget_of(d, "/AA << /D " + a + " >>", ""));
     }},
    {"FieldAdditionalAction",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) annots.push_back(widget_of(d, "", "/AA << /K " + a + " >>"));
     }},
    {"NoteAdditionalAction",
     [](Doc& d, std::string&, std::vector<int>& annots, const std::vector<std::string>& actions) {
         for (const auto& a : actions) {
             annots.push_back(d.add(
                 "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /AA << /E " + a + " >> >>"));
         }
     }},
    {"PageAdditionalAction",
     [](Doc&, std::string& page, std::vector<int>&, const std::vector<std::string>& actions) {
         page = "/AA << /O " + chain_of_all(actions) + " /C " + actions[0] + " >>";
     }},
    {"OutlineItem",
     [](Doc& d, std::string&, std::vector<int>&, const std::vector<std::string>& actions) {
         int root = d.add("");
         std::vector<int> items;
         for (const auto& a : actions) {
             items.push_back(d.add("<< /Title (item) /Parent " + ref(root) + " /A " + a + " >>"));
         }
         for (std::size_t i = 0; i + 1 < items.size(); ++i) {
             d.pdf.set(items[i], "<< /Title (item) /Parent " + ref(root) + " /Next " +
                                     ref(items[i + 1]) + " /A " + actions[i] + " >>");
         }
         d.pdf.set(root, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " +
                             ref(items.back()) + " /Count " + std::to_string(items.size()) + " >>");
         d.catalog_entries = "/Outlines " + ref(root);
     }},
    {"OpenAction",
     [](Doc& d, std::string&, std::vector<int>&, const std::vector<std::string>& actions) {
         d.catalog_entries = "/OpenAction " + chain_of_all(actions);
     }},
    {"DocumentScripts",
     [](Doc& d, std::string&, std::vector<int>&, const std::vector<std::string>& actions) {
         std::string names;
         for (std::size_t i = 0; i < actions.size(); ++i) {
             names += "(s" + std::to_string(100 + i) + ") " + actions[i] + " ";
         }
         d.catalog_entries = "/Names << /JavaScript << /Names [" + names + "] >> >>";
     }},
    {"DocumentAdditionalAction",
     [](Doc& d, std::string&, std::vector<int>&, const std::vector<std::string>& actions) {
         d.catalog_entries = "/AA << /WC " + chain_of_all(actions) + " >>";
     }},
};

std::string document_with_actions(const Place& place) {
    Doc d;
    std::vector<std::string> actions;
    for (std::size_t k = 0; k < ACTIVE_KINDS.size(); ++k) {
        actions.push_back(active_action(place.name, k));
    }
    std::string page_entries;
    std::vector<int> annots;
    place.add(d, page_entries, annots, actions);
    std::string annots_entry;
    for (int a : annots) annots_entry += ref(a) + " ";
    if (!annots.empty()) annots_entry = "/Annots [" + annots_entry + "]";
    d.page("/MediaBox [0 0 400 300] " + annots_entry + " " + page_entries, scene(0, 0, 400, 300));
    return d.bytes();
}

// Every object of a PDF file as qpdf's command line lists them (JSON, version 2).
std::string objects_json(const fs::path& pdf) {
    auto r = run_shell("qpdf --json --json-key=qpdf '" + pdf.string() + "'");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

// Names of actions and annotations that must not be found anywhere in the bundle.
const std::vector<std::string> ACTIVE_NAMES = {
    "/JavaScript",
    "/Launch",
    "/SubmitForm",
    "/ImportData",
    "/ResetForm",
    "/Rendition",
    "/Movie",
    "/Sound",
    "/GoToE",
    "/GoToR",
    "/Hide",
    "/SetOCGState",
    "/AA",
    "/Screen",
    "/RichMedia",
    "/3D",
    "/OpenAction",
    "/EmbeddedFile",
    "/RichMediaExecute",
    "/Print",
    "/TBMark",
};

bool holds_name(const std::string& json, const std::string& name) {
    return json.find("\"" + name + "\"") != std::string::npos;
}

fs::path bundle_of(const TempFolder& tmp, const std::string& name, const std::string& bytes,
                   fs::path* source = nullptr) {
    const fs::path folder = tmp.path() / "Active";
    fs::create_directories(folder);
    const fs::path input = folder / (name + ".pdf");
    test_support::write_file(input, bytes);
    if (source) *source = input;
    common::AUTHOR = "A. Clerk";
    return run::build_bundle_for_folder(folder);
}

void expect_clean_check(const fs::path& pdf) {
    auto check = run_shell("qpdf --check '" + pdf.string() + "' 2>&1");
    EXPECT_EQ(check.exit_status, 0) << check.out;
}

class ActiveContent : public ::testing::TestWithParam<Place> {};

TEST_P(ActiveContent, NoneReachesTheBundle) {
    const Place& place = GetParam();
    TempFolder tmp;
    fs::path source;
    const fs::path bundle = bundle_of(tmp, place.name, document_with_actions(place), &source);
    const std::string from = objects_json(source);
    const std::string filed = objects_json(bundle);
    for (std::size_t k = 0; k < ACTIVE_KINDS.size(); ++k) {
        const std::string mark = "u:" + place.name + "-" + std::to_string(k);
        SCOPED_TRACE(ACTIVE_KINDS[k]);
        ASSERT_NE(from.find(mark), std::string::npos) << "the fixture lacks the action";
        EXPECT_EQ(filed.find(mark), std::string::npos) << "the action reached the bundle";
    }
    for (const std::string& name : ACTIVE_NAMES) {
        EXPECT_FALSE(holds_name(filed, name)) << name << " reached the bundle";
    }
    if (!place.kept_uri.empty()) {
        EXPECT_NE(filed.find("\"u:" + place.kept_uri + "\""), std::string::npos)
            << "the web link run with the action is gone";
    }
    expect_clean_check(bundle);
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, ActiveContent, ::testing::ValuesIn(PLACES),
                         [](const auto& info) { return info.param.name; });

// A page with every kind of media annotation (one with a pop-up note of its own) and an attached
// file, each with a look, beside a note; with_media false leaves the media annotations out.
std::string media_page(bool with_media) {
    Doc d;
    auto look = [&](const std::string& colour) {
        return ref(d.stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]",
                            colour + " rg 0 0 40 40 re f"));
    };
    std::vector<int> annots;
    if (with_media) {
        int sound_data = d.stream("/Type /Sound /R 8000", "sound-bytes");
        int sound = d.add("<< /Type /Annot /Subtype /Sound /Rect [20 200 60 240] /Sound " +
                          ref(sound_data) + " /AP << /N " + look("0 0 1") + " >> >>");
        int popup = d.add("<< /Type /Annot /Subtype /Popup /Rect [70 200 150 240] /Parent " +
                          ref(sound) + " >>");
        annots = {
            sound,
            popup,
            d.add("<< /Type /Annot /Subtype /Movie /Rect [80 200 120 240] /Movie << /F (clip.mov) "
                  ">> /AP << /N " +
                  look("0 1 0") + " >> >>"),
            d.add("<< /Type /Annot /Subtype /Screen /Rect [140 200 180 240] /A << /S /Rendition "
                  "/OP 0 >> /AP << /N " +
                  look("1 0 1") + " >> >>"),
            d.add("<< /Type /Annot /Subtype /RichMedia /Rect [200 200 240 240] /RichMediaContent "
                  "<< >> /AP << /N " +
                  look("0 1 1") + " >> >>"),
            d.add("<< /Type /Annot /Subtype /3D /Rect [260 200 300 240] /3DD << /Type /3D "
                  "/Subtype /U3D >> /AP << /N " +
                  look("1 1 0") + " >> >>"),
        };
    }
    int file = d.stream("/Type /EmbeddedFile", "attached-bytes");
    annots.push_back(
        d.add("<< /Type /Annot /Subtype /FileAttachment /Rect [20 40 40 70] /Name /PushPin /FS "
              "<< /Type /Filespec /F (secret.txt) /UF (secret.txt) /EF << /F " +
              ref(file) + " >> >> >>"));
    annots.push_back(
        d.add("<< /Type /Annot /Subtype /FileAttachment /Rect [80 40 120 80] /FS << /Type "
              "/Filespec /F (drawn.txt) /EF << /F " +
              ref(file) + " >> >> /AP << /N " + look("0.5 0 0") + " >> >>"));
    std::string list;
    for (int a : annots) list += ref(a) + " ";
    d.page("/MediaBox [0 0 400 300] /Annots [" + list + "]", scene(0, 0, 400, 300));
    return d.bytes();
}

TEST(MediaAndAttachments, MediaAnnotationsGoAndAttachmentsKeepOnlyTheirIcon) {
    TempFolder tmp;
    fs::path source;
    const fs::path bundle = bundle_of(tmp, "media", media_page(true), &source);
    const std::string from = objects_json(source);
    const std::string filed = objects_json(bundle);
    for (const char* name :
         {"/Sound", "/Movie", "/Screen", "/RichMedia", "/3D", "/Popup", "/EmbeddedFile"}) {
        ASSERT_TRUE(holds_name(from, name)) << "the fixture lacks " << name;
        EXPECT_FALSE(holds_name(filed, name)) << name << " reached the bundle";
    }
    for (const char* file_name : {"u:secret.txt", "u:drawn.txt"}) {
        EXPECT_EQ(filed.find(file_name), std::string::npos) << "the attachment names its file";
    }
    EXPECT_TRUE(holds_name(filed, "/FileAttachment"));
    expect_clean_check(bundle);
}

TEST(ActiveContentOfPortfolios, NoneReachesTheBundleFromTheDocumentsInside) {
    TempFolder tmp;
    const Place& links = PLACES.front();
    const fs::path bundle =
        bundle_of(tmp, "portfolio",
                  test_support::portfolio_bytes({{"a", "links.pdf", document_with_actions(links)},
                                                 {"b", "media.pdf", media_page(true)}}));
    const std::string filed = objects_json(bundle);
    ASSERT_NE(filed.find("/FileAttachment"), std::string::npos) << "the documents are missing";
    for (const std::string& name : ACTIVE_NAMES) {
        EXPECT_FALSE(holds_name(filed, name)) << name << " reached the bundle";
    }
    expect_clean_check(bundle);
}

// The pages look as before in both readers: media annotations are gone (the reference is the page
// without them) and attachments keep their icons.
std::vector<RenderCase> active_pages() {
    std::vector<RenderCase> cases;
    for (const Place& place : PLACES) {
        // The places on the page; the catalog's do not change how it looks.
        if (place.name != "LinkAction" && place.name != "WidgetAction" &&
            place.name != "NoteAdditionalAction") {
            continue;
        }
        cases.push_back({.name = place.name,
                         .bytes = [place] { return document_with_actions(place); },
                         .pages = {{400, 300}}});
    }
    cases.push_back({.name = "MediaAndAttachments",
                     .bytes = [] { return media_page(true); },
                     .pages = {{400, 300}},
                     .reference = [] { return media_page(false); }});
    return cases;
}

class ActivePages : public ::testing::TestWithParam<RenderCase> {};

TEST_P(ActivePages, LookAsBefore) {
    test_support::check_bundle_shows_what_readers_show(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Readers, ActivePages, ::testing::ValuesIn(active_pages()),
                         [](const auto& info) { return info.param.name; });

// --- links that stay, and destinations that name their page ---

// A JSON value of qpdf's listing: the object it refers to when it is a reference ("12 0 R").
JSON resolved(const JSON& value, const JSON& objects) {
    std::string text;
    if (value.getString(text) && text.size() > 2 && text.substr(text.size() - 2) == " R") {
        JSON object = objects.getDictItem("obj:" + text);
        JSON inner = object.getDictItem("value");
        return inner.isNull() ? object.getDictItem("stream").getDictItem("dict") : inner;
    }
    return value;
}

std::string text_of(const JSON& value) {
    std::string text;
    value.getString(text);
    return text;
}

struct Listing {
    JSON objects;
    std::vector<std::string> pages;  // the page objects, in order ("12 0 R")
};

Listing listing_of(const fs::path& pdf) {
    Listing l;
    // The listing's second part holds the objects and the trailer.
    JSON::parse(objects_json(pdf)).getDictItem("qpdf").forEachArrayItem([&](JSON part) {
        if (!part.getDictItem("trailer").isNull()) l.objects = part;
    });
    auto pages = run_shell("qpdf --json --json-key=pages '" + pdf.string() + "'");
    JSON::parse(pages.out).getDictItem("pages").forEachArrayItem(
        [&](JSON page) { l.pages.push_back(text_of(page.getDictItem("object"))); });
    return l;
}

// The 0-based page a destination names by its page object; -1 when it names none (a bare
// number, a name, something else).
int destination_page(const JSON& dest, const Listing& l) {
    int page = -1;
    int i = 0;
    dest.forEachArrayItem([&](JSON item) {
        if (i++ != 0) return;
        std::string target = text_of(item);
        for (std::size_t p = 0; p < l.pages.size(); ++p) {
            if (l.pages[p] == target) page = static_cast<int>(p);
        }
    });
    return page;
}

// Where the links of a page lead: a web address, or "page N" (0-based) for a destination that
// names a page object, or "nowhere".
std::vector<std::string> link_targets(const Listing& l, int page_0based) {
    std::vector<std::string> out;
    JSON page = resolved(JSON::makeString(l.pages.at(page_0based)), l.objects);
    resolved(page.getDictItem("/Annots"), l.objects).forEachArrayItem([&](JSON a) {
        JSON annot = resolved(a, l.objects);
        JSON action = resolved(annot.getDictItem("/A"), l.objects);
        JSON dest = resolved(annot.getDictItem("/Dest"), l.objects);
        if (text_of(action.getDictItem("/S")) == "/URI") {
            out.push_back(text_of(action.getDictItem("/URI")));
            return;
        }
        if (text_of(action.getDictItem("/S")) == "/GoTo") {
            dest = resolved(action.getDictItem("/D"), l.objects);
        }
        if (dest.isNull()) {
            out.push_back("nowhere");
        } else {
            out.push_back("page " + std::to_string(destination_page(dest, l)));
        }
    });
    return out;
}

// Every destination the file holds, in links and in the outline: each must name a page object.
void expect_destinations_name_pages(const Listing& l) {
    int found = 0;
    std::function<void(const JSON&, int)> walk = [&](const JSON& value, int depth) {
        if (depth > 20) return;
        value.forEachDictItem([&](const std::string& key, JSON item) {
            bool go_to = text_of(value.getDictItem("/S")) == "/GoTo";
            if (key == "/Dest" || (go_to && key == "/D")) {
                ++found;
                EXPECT_GE(destination_page(resolved(item, l.objects), l), 0)
                    << "a destination names no page object: " << item.unparse();
            }
            walk(item, depth + 1);
        });
        value.forEachArrayItem([&](JSON item) { walk(item, depth + 1); });
    };
    l.objects.forEachDictItem([&](const std::string&, JSON object) { walk(object, 0); });
    EXPECT_GT(found, 0);
}

// Two pages: the first links to a web address, to the second by a bare page number, by its page
// object through a go-to action, by a named destination, after a script, to a page the document
// does not have, and to a web address and then the second page by name (or then a page it does
// not have).
std::string linked_pages() {
    Doc d;
    int second = d.add("");
    std::string links;
    for (const std::string& link : std::vector<std::string>{
             "/A << /S /URI /URI (https://example.com/web) >>",
             "/Dest [1 /Fit]",
             "/A << /S /GoTo /D [" + ref(second) + " /XYZ 0 300 0] >>",
             "/Dest (chapter)",
             "/A << /S /JavaScript /JS (app.alert(1)) /Next << /S /GoTo /D [" + ref(second) +
                 " /Fit] >> >>",
             "/Dest [7 /Fit]",
             "/A << /S /URI /URI (https://example.com/then) /Next << /S /GoTo /D (chapter) >> >>",
             "/A << /S /URI /URI (https://example.com/last) /Next << /S /GoTo /D [9 /Fit] >> >>",
         }) {
        links +=
            ref(d.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] " + link + " >>")) + " ";
    }
    d.page("/MediaBox [0 0 400 300] /Annots [" + links + "]", scene(0, 0, 400, 300));
    int content = d.stream("", "BT /F1 20 Tf 50 150 Td (Second page) Tj ET");
    d.page_with("/MediaBox [0 0 400 300] /Contents " + ref(content) +
                    " /Resources << /Font << /F1 3 0 R >> >>",
                second);
    d.catalog_entries = "/Names << /Dests << /Names [(chapter) [" + ref(second) + " /Fit]] >> >>";
    return d.bytes();
}

TEST(BundleLinks, LeadWhereTheyDidAndNameTheirPages) {
    TempFolder tmp;
    const fs::path bundle = bundle_of(tmp, "linked", linked_pages());
    const Listing l = listing_of(bundle);
    // The index page, the cover sheet, then the document's two pages.
    ASSERT_EQ(l.pages.size(), 4u);
    const std::string second = "page 3";
    EXPECT_EQ(link_targets(l, 2),
              (std::vector<std::string>{"u:https://example.com/web", second, second, second, second,
                                        "nowhere", "u:https://example.com/then",
                                        "u:https://example.com/last"}));
    // The index row leads to the cover sheet.
    EXPECT_EQ(link_targets(l, 0), (std::vector<std::string>{"page 1"}));
    expect_destinations_name_pages(l);
    // The bookmarks show when the bundle opens.
    JSON catalog = resolved(
        l.objects.getDictItem("trailer").getDictItem("value").getDictItem("/Root"), l.objects);
    EXPECT_EQ(text_of(catalog.getDictItem("/PageMode")), "/UseOutlines");
    expect_clean_check(bundle);
}

}  // namespace
