// Whole runs, in this process, over a file whose structure nests or loops as deep as a hostile file
// can make it. Each gives a bundle or "Could not read PDF: " with a reason; none may exhaust the
// stack, which the PDF library's recursive walks would do past the bounds. These run in the Windows
// suite too, where the main thread's stack is set at link time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/author.h"
#include "common/errors.h"
#include "platform/pdf/pdf.h"
#include "run/bundle_run.h"
#include "tests/support/deep_pdf.h"
#include "tests/support/raw_pdf.h"

namespace {

namespace fs = std::filesystem;
using test_support::DeepShape;
using test_support::Nesting;
using test_support::TempFolder;

struct DeepCase {
    std::string name;
    DeepShape shape;
    // The pages of the file in the bundle; -1 when the file is refused.
    int pages_in_bundle;
    // Refused: a text the reason holds.
    std::string reason;
};

void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

const std::string TREE_TOO_DEEP = "the page tree is nested more than 1000 levels deep";
const std::string OBJECTS_TOO_DEEP = "page 1 refers to objects nested more than 1000 levels deep";

std::vector<DeepCase> deep_cases() {
    using N = Nesting;
    return {
        {"PageTreeWithinTheBound", {N::page_tree, 1000}, 1, ""},
        {"PageTreeJustPastTheBound", {N::page_tree, 1001}, -1, TREE_TOO_DEEP},
        {"PageTreeFarPastTheBound", {N::page_tree, 100000}, -1, TREE_TOO_DEEP},
        {"PageTreeLoopingToTheRoot", {N::page_tree, 50, 0}, 1, ""},
        {"PageTreeLoopingToItself", {N::page_tree, 50, 49}, 1, ""},
        {"PageTreeLoopingPastTheBound", {N::page_tree, 100000, 3}, -1, TREE_TOO_DEEP},
        {"PageTreeListingNodesTwice", {N::page_tree_fanout, 4}, 8, ""},
        {"PageTreeListingNodesTwiceOnManyLevels",
         {N::page_tree_fanout, 40},
         -1,
         "the page tree lists the same pages more than 10000 times over"},
        {"ParentChainWithinTheBound", {N::parent_chain, 1000}, 1, ""},
        {"ParentChainFarPastTheBound", {N::parent_chain, 100000}, -1, TREE_TOO_DEEP},
        // qpdf climbs from the page to the first node met twice and takes it for the root.
        {"ParentChainLooping", {N::parent_chain, 100000, 500}, 1, ""},

        {"ReferenceChainWithinTheBound", {N::reference_chain, 900}, 1, ""},
        {"ReferenceChainJustPastTheBound", {N::reference_chain, 1100}, -1, OBJECTS_TOO_DEEP},
        {"ReferenceChainFarPastTheBound", {N::reference_chain, 100000}, -1, OBJECTS_TOO_DEEP},
        {"ReferenceChainLooping", {N::reference_chain, 500, 0}, 1, ""},
        {"PageLikeChainWithinTheBound", {N::page_like_chain, 450}, 1, ""},
        {"PageLikeChainFarPastTheBound", {N::page_like_chain, 100000}, -1, OBJECTS_TOO_DEEP},
        // The form's helper stops at 100 levels of fields; the widget's /Parent is copied too.
        {"FieldTreeWithinTheBound", {N::field_tree, 900}, 1, ""},
        {"FieldTreeFarPastTheBound", {N::field_tree, 100000}, -1, OBJECTS_TOO_DEEP},
        {"FieldTreeLooping", {N::field_tree, 500, 10}, 1, ""},
        {"ArrayChainWithinTheBound", {N::array_chain, 900}, 1, ""},
        {"ArrayChainFarPastTheBound", {N::array_chain, 100000}, -1, OBJECTS_TOO_DEEP},
        // Four levels a form: the stream, its dictionary, its resources and their XObjects.
        {"FormChainWithinTheBound", {N::form_chain, 200}, 1, ""},
        {"FormChainJustPastTheBound", {N::form_chain, 300}, -1, OBJECTS_TOO_DEEP},
        {"FormChainFarPastTheBound", {N::form_chain, 50000}, -1, OBJECTS_TOO_DEEP},
        {"FormChainLooping", {N::form_chain, 100, 10}, 1, ""},
        {"AnnotationChainWithinTheBound", {N::annotation_chain, 900}, 1, ""},
        {"AnnotationChainFarPastTheBound", {N::annotation_chain, 100000}, -1, OBJECTS_TOO_DEEP},
        {"AnnotationChainLooping", {N::annotation_chain, 500, 0}, 1, ""},
        // Copied once for both pages, the chain nests little; the linearization of the bundle
        // walks it as deep as it is long, without recursion.
        {"SharedChainFarPastTheBound", {N::shared_chain, 50000}, 2, ""},

        // Structures the bundle does not take over from the file, read as they are.
        {"OutlineDeep", {N::outline_depth, 100000}, 1, ""},
        {"OutlineDeepLooping", {N::outline_depth, 1000, 0}, 1, ""},
        {"OutlineOfManySiblings", {N::outline_siblings, 100000}, 1, ""},
        {"OutlineOfSiblingsLooping", {N::outline_siblings, 1000, 0}, 1, ""},
        {"NameTreeDeep", {N::name_tree, 100000}, 1, ""},
        {"NameTreeLooping", {N::name_tree, 1000, 0}, 1, ""},
        // The parser gives up on a page object nested beyond its own limit: the page cannot be
        // shown, so the file is refused rather than bundled without it.
        {"DirectNestingWithinTheParsersLimit", {N::direct_nesting, 400}, 1, ""},
        {"DirectNestingPastTheParsersLimit",
         {N::direct_nesting, 100000},
         -1,
         "page 1 is damaged beyond repair"},
    };
}

class DeepStructure : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepStructure, GivesABundleOrTheUnreadableMessage) {
    const DeepCase& c = GetParam();
    TempFolder tmp;
    const fs::path folder = tmp.path() / "case";
    fs::create_directories(folder);
    test_support::write_simple_pdf(folder / "a good.pdf", {});
    const fs::path deep = folder / "b deep.pdf";
    test_support::write_file(deep, test_support::deep_pdf_bytes(c.shape));
    common::AUTHOR = "A. Clerk";

    if (c.pages_in_bundle < 0) {
        try {
            run::build_bundle_for_folder(folder);
            FAIL() << "the file was taken";
        } catch (const common::RunStop& e) {
            const std::string message = e.what();
            const std::string prefix = "Could not read PDF: " + deep.string() + "\n";
            EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
            EXPECT_NE(message.find(c.reason, prefix.size()), std::string::npos) << message;
        }
        return;
    }
    const fs::path bundle = run::build_bundle_for_folder(folder);
    platform::PdfDocument doc = platform::open_pdf(bundle);
    // The index, the good file's cover and page, the deep file's cover and its pages.
    EXPECT_EQ(platform::page_count(doc), 1 + 2 + 1 + c.pages_in_bundle);
}

INSTANTIATE_TEST_SUITE_P(Made, DeepStructure, ::testing::ValuesIn(deep_cases()),
                         [](const auto& info) { return info.param.name; });

// The library's own readers of a file's structure, on the same files: outlines, links and the
// named destinations they lead to.
TEST(DeepStructureReaders, OutlinesAndLinksReadWithoutExhaustingTheStack) {
    for (Nesting kind : {Nesting::outline_depth, Nesting::outline_siblings, Nesting::name_tree}) {
        for (int loop_to : {-1, 0}) {
            SCOPED_TRACE(static_cast<int>(kind) * 10 + loop_to);
            const std::string bytes = test_support::deep_pdf_bytes({kind, 100000, loop_to});
            platform::PdfDocument doc = platform::open_pdf_from_memory(bytes, "deep");
            std::vector<platform::OutlineEntry> outline = platform::read_outline(doc);
            if (kind == Nesting::outline_siblings) {
                EXPECT_GE(outline.size(), 1000u);
            } else if (kind == Nesting::outline_depth) {
                EXPECT_EQ(outline.size(), 1u);
            }
            std::vector<platform::PdfLink> links = platform::read_links(doc, 0);
            if (kind == Nesting::name_tree && loop_to < 0) {
                ASSERT_EQ(links.size(), 1u);
                EXPECT_EQ(links[0].target_page_0based, 0);
            }
        }
    }
}

}  // namespace
