// Pages of a PDF turned into pictures, over poppler: for reading the words of scanned pages.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A page that could not be drawn: the renderer refused it or found damaged data on it.
class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A grey picture, one byte a pixel (0 black, 255 white), rows from the top.
struct GrayBitmap {
    int width = 0;
    int height = 0;
    double dpi = 0;
    std::vector<unsigned char> pixels;
};

// A PDF opened by the renderer. One thread at a time may use it; each thread opens its own.
class PageRenderer {
  public:
    // Throws RenderError when the file cannot be opened as a PDF.
    static PageRenderer from_file(const std::filesystem::path& path);
    static PageRenderer from_bytes(std::string bytes);
    ~PageRenderer();
    PageRenderer(PageRenderer&&) noexcept;
    PageRenderer& operator=(PageRenderer&&) noexcept;

    int page_count() const;
    // Draws the page as readers show it (its crop box, turned by /Rotate) at dpi. Throws
    // RenderError when the picture would hold more than max_pixels, when the page cannot be drawn,
    // or when the renderer reports damaged data on the way (a picture partly drawn is no scan to
    // read).
    GrayBitmap render_gray(int page_0based, double dpi, double max_pixels) const;

  private:
    struct Impl;
    explicit PageRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
