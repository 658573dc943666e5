// What readers fail on, mended in a document before its pages are copied into another.
#include <qpdf/QPDFObjGen.hh>

#include "platform/pdf/pdf_impl.h"
#include "platform/pdf/qpdf_write.h"

namespace platform {

void mend_pages_for_readers(PdfDocument& doc) {
    auto& impl = doc.impl();
    impl.pages_mended.reset();
    try {
        // qpdf pushes the attributes pages inherit into them before it copies the first: they are
        // part of what is copied.
        push_inherited_attributes(impl);
        impl.qpdf->pushInheritedAttributesToPage();
        QPDF& qpdf = *impl.qpdf;
        bool mended = false;
        // The walk of qpdf's copy of the pages, each object once: from each page, whatever it
        // refers to, except other pages and page tree nodes.
        QPDFObjGen::set entered;
        std::vector<QPDFObjectHandle> waiting;
        for (const QPDFObjectHandle& page : impl.pages) {
            if (page.isDictionaryOfType("/Pages") || !entered.add(page.getObjGen())) continue;
            if (mend_for_readers(qpdf, page, 0, &waiting)) mended = true;
            while (!waiting.empty()) {
                QPDFObjectHandle object = std::move(waiting.back());
                waiting.pop_back();
                if (object.isDictionaryOfType("/Pages") || object.isDictionaryOfType("/Page") ||
                    !entered.add(object.getObjGen())) {
                    continue;
                }
                if (mend_for_readers(qpdf, object, 0, &waiting)) mended = true;
            }
        }
        impl.pages_mended = mended;
    } catch (const std::exception&) {
        // Left to the write, which looks at every object and reports what it cannot read.
    }
}

}  // namespace platform
