#include "platform/pdf/pdf_logging.h"

namespace platform {

std::shared_ptr<QPDFLogger> qpdf_logger() {
    static const std::shared_ptr<QPDFLogger> logger = [] {
        std::shared_ptr<QPDFLogger> own = QPDFLogger::create();
        own->setInfo(own->discard());
        own->setWarn(own->discard());
        own->setError(own->discard());
        // A few paths write to the library's default logger instead of their document's: a
        // warning about an object that belongs to no document (a damaged page tree's kid), and
        // the checks of some stream parameters. They are dropped the same way.
        std::shared_ptr<QPDFLogger> fallback = QPDFLogger::defaultLogger();
        fallback->setInfo(fallback->discard());
        fallback->setWarn(fallback->discard());
        fallback->setError(fallback->discard());
        return own;
    }();
    return logger;
}

std::shared_ptr<QPDF> new_qpdf() {
    // First: a new QPDF object takes the library's default logger, which qpdf_logger changes once;
    // documents are opened on several threads at once.
    std::shared_ptr<QPDFLogger> logger = qpdf_logger();
    auto qpdf = std::make_shared<QPDF>();
    qpdf->setLogger(logger);
    qpdf->setSuppressWarnings(true);
    return qpdf;
}

}  // namespace platform
