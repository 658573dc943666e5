#include "assemble/text_layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "assemble/page_geometry.h"
#include "platform/draw/canvas.h"
#include "platform/os/os.h"
#include "platform/pdf/jpeg.h"
#include "platform/render/page_render.h"

namespace assemble {

namespace fs = std::filesystem;

namespace {

// A picture smaller than this (500 x 500 pixels) is no page's scan: a logo, a signature.
constexpr double MIN_SCAN_PIXELS = 250'000;
// A picture larger than this is not drawn: some ways of storing one are decoded whole.
constexpr double MAX_SCAN_PIXELS = 200'000'000;
// The scan covers at least this part of the page, and text at most this part of the scan.
constexpr double MIN_SCAN_COVER = 0.5;
constexpr double MAX_TEXT_COVER = 0.1;
// Pages are drawn at 300 dpi, less where that would pass the bound on one page's pixels (an A3
// page at 300 dpi holds 35 million), but never below the least resolution words can be read at.
constexpr double TARGET_DPI = 300;
constexpr double MIN_DPI = 50;
constexpr double MAX_PAGE_PIXELS = 40'000'000;
// The pixels drawn and being read at once, over all threads: the engine's own working copies of
// a picture take several times its size.
constexpr double MAX_PIXELS_IN_FLIGHT = 130'000'000;
// An OCR word lying this much over text typed on the page is that text, already there.
constexpr double TYPED_OVERLAP = 0.3;
constexpr float MIN_CONFIDENCE = 10;

double area(const platform::PdfBox& b) {
    return b.width() > 0 && b.height() > 0 ? b.width() * b.height() : 0;
}

platform::PdfBox intersection(const platform::PdfBox& a, const platform::PdfBox& b) {
    return {std::max(a.llx, b.llx), std::max(a.lly, b.lly), std::min(a.urx, b.urx),
            std::min(a.ury, b.ury)};
}

bool is_source_page(const plan::Plan& entries, int page_1based) {
    for (const plan::Entry& e : entries) {
        if (page_1based > e.start_page_1based && page_1based <= e.end_page_1based) return true;
    }
    return false;
}

double render_dpi(const ScannedPage& page) {
    const double square_inches = page.width / 72 * page.height / 72;
    if (!(square_inches > 0)) return 0;
    return std::min(TARGET_DPI, std::sqrt(MAX_PAGE_PIXELS / square_inches));
}

double pixels_at(const ScannedPage& page, double dpi) {
    return std::ceil(page.width * dpi / 72) * std::ceil(page.height * dpi / 72);
}

// The words of a page as invisible text, each scaled to its box, on its baseline.
std::vector<platform::InvisibleWord> place_words(const ScannedPage& page,
                                                 const platform::GrayBitmap& bitmap,
                                                 const std::vector<platform::OcrWord>& words) {
    // The picture shows the plain page whole: pixels map onto it by proportion.
    const double sx = page.width / bitmap.width;
    const double sy = page.height / bitmap.height;
    std::vector<platform::InvisibleWord> placed;
    for (const platform::OcrWord& word : words) {
        if (word.confidence < MIN_CONFIDENCE) continue;
        const platform::PdfBox box{word.left * sx, page.height - word.bottom * sy,
                                   word.right * sx, page.height - word.top * sy};
        if (!(area(box) > 0)) continue;
        bool typed = std::any_of(page.typed_text.begin(), page.typed_text.end(),
                                 [&](const platform::PdfBox& t) {
                                     return area(intersection(box, t)) >=
                                            TYPED_OVERLAP * area(box);
                                 });
        if (typed) continue;
        std::string bytes = platform::win_ansi_bytes(word.text);
        const double units = platform::win_ansi_width(bytes, platform::Font::helvetica, 1);
        if (bytes.empty() || !(units > 0)) continue;
        // Helvetica's tallest letters reach 0.72 of its size above the baseline: the size that
        // makes the word as tall as its line's letters.
        const double baseline = page.height - word.baseline * sy;
        const double size = std::max((word.baseline - word.line_top) * sy / 0.72, box.height());
        placed.push_back({std::move(bytes),
                          {box.width() / units, 0, 0, size, box.llx, baseline}});
    }
    return placed;
}

// Hands out pixels to the threads drawing pages, so that those held at once stay within the
// bound. A page larger than what is left waits; one alone may always go.
class PixelBudget {
  public:
    void take(double pixels) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + pixels <= MAX_PIXELS_IN_FLIGHT; });
        in_use_ += pixels;
    }
    void give_back(double pixels) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            in_use_ -= pixels;
        }
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    double in_use_ = 0;
};

// Whether a page shows a scan without its text, and what is handed on for it: read through
// holds_large_picture(min_pixels), marks() and media_box(), each of the page as the bundle shows
// it. A page whose content cannot be read is left as it is.
template <class HoldsLargePicture, class Marks, class MediaBox>
std::optional<ScannedPage> scanned_page(int page_0based, const HoldsLargePicture& holds_large_picture,
                                        const Marks& marks_of, const MediaBox& media_box) {
    try {
        if (!holds_large_picture(MIN_SCAN_PIXELS)) return std::nullopt;
        platform::PageMarks marks = marks_of();
        const platform::PdfBox media = normalized(media_box());
        if (!marks.complete || marks.largest_picture_pixels > MAX_SCAN_PIXELS) return std::nullopt;
        if (marks.largest_picture_area < MIN_SCAN_COVER * area(media)) return std::nullopt;
        const platform::PdfBox scan = intersection(marks.largest_picture, media);
        double text_over_scan = 0;
        for (const platform::PdfBox& t : marks.text_boxes) {
            text_over_scan += area(intersection(t, scan));
        }
        if (text_over_scan > MAX_TEXT_COVER * area(scan)) return std::nullopt;
        return ScannedPage{page_0based, media.width(), media.height(), std::move(marks.text_boxes)};
    } catch (const platform::PdfError&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<ScannedPage> find_scanned_pages(const platform::PdfDocument& merged,
                                            const plan::Plan& entries) {
    std::vector<ScannedPage> found;
    const int pages = platform::page_count(merged);
    for (int i = 0; i < pages; ++i) {
        if (!is_source_page(entries, i + 1)) continue;
        std::optional<ScannedPage> page = scanned_page(
            i, [&](double min_pixels) { return platform::holds_large_picture(merged, i, min_pixels); },
            [&] { return platform::page_marks(merged, i); },
            [&] { return platform::media_box(merged, i); });
        if (page) found.push_back(std::move(*page));
    }
    return found;
}

std::vector<ScannedPage> find_scanned_source_pages(const platform::PdfDocument& source) {
    std::vector<ScannedPage> found;
    const int pages = platform::page_count(source);
    for (int i = 0; i < pages; ++i) {
        std::optional<ScannedPage> page;
        try {
            // As make_page_plain will redraw the page's copy in the merged document.
            const PlainPage plain = plain_page_of(source, i);
            const platform::FormRedraw redraw{plain.page_to_plain,
                                              platform::PdfBox{0, 0, plain.width, plain.height}};
            page = scanned_page(
                i,
                [&](double min_pixels) {
                    return platform::holds_large_picture(source, i, min_pixels, redraw);
                },
                [&] { return platform::page_marks(source, i, redraw); },
                [&] { return platform::redrawn_media_box(redraw); });
        } catch (const platform::PdfError&) {
            // A page whose boxes cannot be read is left as it is.
        }
        if (page) found.push_back(std::move(*page));
    }
    return found;
}

std::vector<PageText> read_scanned_pages(const platform::PdfDocument& merged,
                                         const fs::path& merged_file,
                                         const std::vector<ScannedPage>& pages,
                                         const std::function<void(int pages_done)>& pages_done,
                                         const ReadingOptions& options) {
    std::vector<PageText> text(pages.size());
    if (pages.empty()) return text;
    // A program that cannot read scans says so, rather than leave every page unread.
    platform::load_scan_reading();
    unsigned threads = options.threads ? options.threads : platform::processor_count();
    threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(pages.size()));

    PixelBudget budget;
    std::mutex merged_mutex;
    std::atomic<std::size_t> next{0};
    std::mutex done_mutex;
    std::condition_variable done_changed;
    int done = 0;
    int workers_left = static_cast<int>(threads);
    auto page_finished = [&] {
        {
            std::lock_guard<std::mutex> lock(done_mutex);
            ++done;
        }
        done_changed.notify_one();
    };

    auto work = [&] {
        // Each thread opens the document and loads the languages once, and reads every page it
        // takes with them. Without them its pages go unread, and are counted all the same.
        std::optional<platform::PageRenderer> renderer;
        std::optional<platform::OcrEngine> engine;
        try {
            renderer.emplace(platform::PageRenderer::from_file(merged_file));
            engine.emplace(options.languages);
        } catch (...) {
            renderer.reset();
            engine.reset();
        }
        for (std::size_t k; (k = next.fetch_add(1)) < pages.size();) {
            const ScannedPage& page = pages[k];
            text[k].page_0based = page.page_0based;
            const double dpi = render_dpi(page);
            if (renderer && engine && dpi >= MIN_DPI) {
                const double pixels = pixels_at(page, dpi);
                budget.take(pixels);
                try {
                    // The renderer draws a damaged JPEG as far as it can without a word: the
                    // pictures' data is checked first. The document is read one thread at a time
                    // (its files' block cache is shared); the checks run in parallel.
                    std::vector<std::string> jpegs;
                    {
                        std::lock_guard<std::mutex> lock(merged_mutex);
                        jpegs = platform::jpeg_pictures(merged, page.page_0based);
                    }
                    for (const std::string& jpeg : jpegs) {
                        if (!platform::jpeg_decodes(jpeg)) {
                            throw platform::RenderError("damaged picture data");
                        }
                    }
                    platform::GrayBitmap bitmap =
                        renderer->render_gray(page.page_0based, dpi, MAX_PAGE_PIXELS * 1.01);
                    text[k].words = place_words(page, bitmap, engine->read_words(bitmap));
                } catch (...) {
                    // A page that cannot be drawn or read stays as it is.
                    text[k].words.clear();
                }
                budget.give_back(pixels);
            }
            page_finished();
        }
        {
            std::lock_guard<std::mutex> lock(done_mutex);
            --workers_left;
        }
        done_changed.notify_one();
    };

    // A system that gives fewer threads than asked for gets the pages read on those it gives, or
    // on the calling thread alone.
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(done_mutex);
        workers_left = static_cast<int>(pool.size());
    }
    if (pool.empty()) {
        workers_left = 1;
        work();
    }
    // Progress is told on the calling thread. Should telling it throw (a run stopped), the workers
    // are given no more pages and finish before the exception goes on: they use what lives here.
    std::exception_ptr stopped;
    {
        std::unique_lock<std::mutex> lock(done_mutex);
        int told = 0;
        while (workers_left > 0) {
            done_changed.wait(lock, [&] { return done != told || workers_left == 0; });
            if (done != told) {
                told = done;
                if (pages_done && !stopped) {
                    lock.unlock();
                    try {
                        pages_done(told);
                    } catch (...) {
                        stopped = std::current_exception();
                        next.store(pages.size());
                    }
                    lock.lock();
                }
            }
        }
    }
    for (std::thread& t : pool) t.join();
    if (stopped) std::rethrow_exception(stopped);
    return text;
}

void add_text_layers(platform::PdfDocument& merged, const std::vector<PageText>& text) {
    for (const PageText& page : text) {
        platform::add_invisible_text(merged, page.page_0based, page.words);
    }
}

}  // namespace assemble
