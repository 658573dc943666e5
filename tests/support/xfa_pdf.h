// Documents with an XFA form, as form designers save them: dynamic forms, whose one page is a
// placeholder for viewers that cannot draw XFA, and a static form with real pages.
#pragma once

#include <string>

namespace test_support {

// The text of the placeholder page of a dynamic XFA form.
inline constexpr const char* XFA_PLACEHOLDER = "Please wait...";

enum class XfaForm {
    dynamic,           // the catalog's /NeedsRendering true, no fields, the placeholder page
    placeholder_only,  // no /NeedsRendering, no fields, the placeholder page
    static_form,       // a page showing "Claim form" with a text field (its look drawn) on it
};

std::string xfa_form_bytes(XfaForm kind);

}  // namespace test_support
