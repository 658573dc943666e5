/*
 * Assembles a small PDF whose objects refer to each other by fixed numbers, so the order of the
 * add calls is part of the format: page 3, content 4, font 5, XFA 6, field 7, its appearance 8. An
 * object inserted between them would shift every later reference. The kind only changes the page's
 * text and the entries that link the field or ask for rendering.
 */
#include "tests/support/xfa_pdf.h"

#include "tests/support/raw_pdf.h"

namespace test_support {

std::string xfa_form_bytes(XfaForm kind) {
    const bool real_page = kind == XfaForm::static_form;
    RawPdf pdf;
    pdf.add("");  // 1, the catalog, below
    pdf.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.add(
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font ") +
        "<< /F1 5 0 R >> >> /Contents 4 0 R" + (real_page ? " /Annots [7 0 R]" : "") + " >>");
    pdf.add_stream("", std::string("BT /F1 18 Tf 72 700 Td (") +
                           (real_page ? "Claim form" : XFA_PLACEHOLDER) + ") Tj ET");
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The form's XML, short: viewers that draw XFA read it, others never do.
    pdf.add_stream("",
                   "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template "
                   "xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform "
                   "name=\"form1\"/></template></xdp:xdp>");
    pdf.add(
        "<< /FT /Tx /T (claimant) /V (Jane Roe) /Type /Annot /Subtype /Widget /F 4 /Rect "
        "[72 600 300 624] /P 3 0 R /AP << /N 8 0 R >> >>");
    // The /BBox has the size of the field's /Rect (300 - 72 = 228 by 624 - 600 = 24), so the
    // appearance is shown unscaled.
    pdf.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 228 24] /Resources << /Font << /F1 5 "
        "0 R >> >>",
        "/Tx BMC BT /F1 12 Tf 2 7 Td (Jane Roe) Tj ET EMC");
    // Objects 7 and 8 are written for every kind, but only the static form links to them.
    const std::string fields = real_page ? "[7 0 R]" : "[]";
    pdf.set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + fields + " /XFA 6 0 R >>" +
                   (kind == XfaForm::dynamic ? " /NeedsRendering true" : "") + " >>");
    return pdf.bytes("/Root 1 0 R");
}

}  // namespace test_support
