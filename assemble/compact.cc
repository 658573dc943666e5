/*
 * Writes the compact PDF, from the document in memory or from a file on disk, through a temporary
 * output. Both routes end at the same name in output_dir, so the later commit replaces the earlier
 * result.
 */
#include "assemble/compact.h"

#include "common/work_files.h"
#include "platform/os/os.h"
#include "platform/pdf/qpdf.h"

namespace assemble {

namespace fs = std::filesystem;

fs::path write_compact_document(platform::PdfDocument& numbered, const fs::path& output_dir) {
    const fs::path output = output_dir / common::SMALL_NAME;
    platform::TempOutput temp(output);
    platform::write_compact_pdf(numbered, temp.path());
    temp.commit();
    return output;
}

fs::path shrink_pdf(const fs::path& infile, const fs::path& output_dir) {
    const fs::path output = output_dir / common::SMALL_NAME;
    platform::TempOutput temp(output);
    // The numbered work file, which this program wrote.
    platform::write_compact_pdf(infile, temp.path(), platform::PdfOrigin::drawn_here);
    // A write that throws skips this, so an unfinished file does not take the final name.
    temp.commit();
    return output;
}

}  // namespace assemble
