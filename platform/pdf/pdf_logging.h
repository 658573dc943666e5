// Where libqpdf's messages go. Included only inside platform/.
#pragma once

#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>

namespace platform {

// The tool's own logger for libqpdf: what the library would print (warnings about damage it
// repairs, notes) is dropped, so that the run's own messages are the only lines on the console.
// Reads of damaged files report their failures through exceptions, which the tool turns into its
// messages.
std::shared_ptr<QPDFLogger> qpdf_logger();

// A new QPDF object that logs to the tool's logger with its warnings suppressed. Every QPDF object
// the tool makes comes from here.
std::shared_ptr<QPDF> new_qpdf();

}  // namespace platform
