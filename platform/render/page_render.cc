// poppler's side of platform::PageRenderer (platform/ocr/scan_engines.h).
#include "platform/render/page_render.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "platform/ocr/scan_engines.h"

namespace platform {

namespace {

// What the renderer reported while this thread drew its current page. Poppler reports on the
// thread that does the work, and would otherwise print to the console.
thread_local int reports_on_this_thread = 0;

// Reports about fonts are not counted: a font the page does not embed and the system lacks is
// drawn with a substitute or left out, and a scan's picture is whole all the same. On Windows
// poppler looks such fonts up among the system's own, and reports each standard one it misses.
bool about_fonts(std::string message) {
    for (char& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return message.find("font") != std::string::npos;
}

void count_report(const std::string& message, void* /*closure*/) {
    if (!about_fonts(message)) ++reports_on_this_thread;
}

void quiet_renderer() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(count_report, nullptr); });
}

// A document poppler opened, and the bytes it reads while it is open (when opened from memory).
class PopplerRenderer : public scan_engines::Renderer {
  public:
    std::string bytes;
    std::unique_ptr<poppler::document> doc;

    int page_count() const override { return doc->pages(); }
    GrayBitmap render_gray(int page_0based, double dpi, double max_pixels) const override;
};

GrayBitmap PopplerRenderer::render_gray(int page_0based, double dpi, double max_pixels) const {
    std::unique_ptr<poppler::page> page(doc->create_page(page_0based));
    if (!page) throw RenderError("no page " + std::to_string(page_0based + 1));
    poppler::rectf shown = page->page_rect(poppler::crop_box);
    const double pixels = std::ceil(shown.width() * dpi / 72) * std::ceil(shown.height() * dpi / 72);
    if (!(pixels > 0) || pixels > max_pixels) {
        throw RenderError("page " + std::to_string(page_0based + 1) + " is too large to draw");
    }
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    reports_on_this_thread = 0;
    poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid()) {
        throw RenderError("page " + std::to_string(page_0based + 1) + " cannot be drawn");
    }
    if (reports_on_this_thread > 0) {
        throw RenderError("page " + std::to_string(page_0based + 1) + " holds damaged data");
    }
    GrayBitmap bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    bitmap.dpi = dpi;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) *
                         static_cast<std::size_t>(bitmap.height));
    const char* rows = image.const_data();
    for (int y = 0; y < bitmap.height; ++y) {
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width,
                    rows + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row(),
                    static_cast<std::size_t>(bitmap.width));
    }
    return bitmap;
}

}  // namespace

namespace scan_engines {

std::unique_ptr<Renderer> poppler_renderer_from_file(const std::string& path_utf8) {
    quiet_renderer();
    auto renderer = std::make_unique<PopplerRenderer>();
    renderer->doc.reset(poppler::document::load_from_file(path_utf8));
    if (!renderer->doc || renderer->doc->is_locked()) {
        throw RenderError("cannot open \"" + path_utf8 + "\" to draw its pages");
    }
    return renderer;
}

std::unique_ptr<Renderer> poppler_renderer_from_bytes(std::string bytes) {
    quiet_renderer();
    auto renderer = std::make_unique<PopplerRenderer>();
    renderer->bytes = std::move(bytes);
    renderer->doc.reset(poppler::document::load_from_raw_data(
        renderer->bytes.data(), static_cast<int>(renderer->bytes.size())));
    if (!renderer->doc || renderer->doc->is_locked()) {
        throw RenderError("cannot open the PDF to draw it");
    }
    return renderer;
}

}  // namespace scan_engines

}  // namespace platform
