// What platform::PageRenderer and platform::OcrEngine hand their work to: poppler and Tesseract.
//
// On Linux the two, with the many libraries they bring along, live in a module of their own beside
// the program (tender-bundle-scans.so), loaded at the first scanned page: a run without scans never
// maps them, which keeps about 9 MiB out of every such run. On Windows they are linked
// into the program as everything else is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ocr/ocr.h"
#include "platform/render/page_render.h"

namespace platform::scan_engines {

class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual int page_count() const = 0;
    virtual GrayBitmap render_gray(int page_0based, double dpi, double max_pixels) const = 0;
};

class Reader {
  public:
    virtual ~Reader() = default;
    virtual std::vector<OcrWord> read_words(const GrayBitmap& bitmap) = 0;
};

// The engines' entry points, as PageRenderer and OcrEngine promise them (those throw as these do).
struct Engines {
    std::unique_ptr<Renderer> (*renderer_from_file)(const std::string& path_utf8);
    std::unique_ptr<Renderer> (*renderer_from_bytes)(std::string bytes);
    std::unique_ptr<Reader> (*reader)(const std::vector<LanguageData>& languages);
};

// The engines, the module loaded on the first call (from any thread). Throws std::runtime_error
// with what to do when the module cannot be loaded.
const Engines& engines();

// Where the module's engines are made (platform/render/page_render.cc, platform/ocr/ocr.cc).
std::unique_ptr<Renderer> poppler_renderer_from_file(const std::string& path_utf8);
std::unique_ptr<Renderer> poppler_renderer_from_bytes(std::string bytes);
std::unique_ptr<Reader> tesseract_reader(const std::vector<LanguageData>& languages);

}  // namespace platform::scan_engines

// The module's one entry point (platform/ocr/scan_engines_table.cc).
#if defined(_WIN32)
#define TB_SCAN_ENGINES_EXPORT
#else
#define TB_SCAN_ENGINES_EXPORT __attribute__((visibility("default")))
#endif
extern "C" TB_SCAN_ENGINES_EXPORT const platform::scan_engines::Engines* tb_scan_engines();
