// The entry point of the module that reads scanned pages (a part of the program itself on Windows).
#include "platform/ocr/scan_engines.h"

extern "C" const platform::scan_engines::Engines* tb_scan_engines() {
    using namespace platform::scan_engines;
    static const Engines table{poppler_renderer_from_file, poppler_renderer_from_bytes,
                               tesseract_reader};
    return &table;
}
