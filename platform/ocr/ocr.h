// The words of a picture, over Tesseract.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/page_render.h"

namespace platform {

// A language model that could not be loaded, or a picture the engine could not read.
class OcrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A language's model: its Tesseract name ("eng") and the bytes of its .traineddata file.
struct LanguageData {
    std::string name;
    std::string_view data;  // held for the life of the program
};

// The languages built into the program: English first, then Afrikaans.
const std::vector<LanguageData>& built_in_languages();

// One word found, in the picture's pixels (origin at its top left corner, y down).
struct OcrWord {
    std::string text;  // UTF-8
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    double baseline = 0;  // y of the baseline under the word's left end
    int line_top = 0;     // y of the top of the word's line: its tallest letters
    float confidence = 0;    // 0 to 100
};

// Makes ready what renders and reads scanned pages, if it is not yet. Throws std::runtime_error,
// with what to do, when it cannot be: before the work starts, as PageRenderer and OcrEngine would
// throw the same on every page.
void load_scan_reading();

// A recognition engine with its languages loaded: costly to make, so each worker thread makes one
// and reads every page it is given with it. One thread at a time may use it.
class OcrEngine {
  public:
    // Throws OcrError when a model cannot be loaded. languages must not be empty; the first is the
    // main one.
    explicit OcrEngine(const std::vector<LanguageData>& languages);
    ~OcrEngine();
    OcrEngine(OcrEngine&&) noexcept;
    OcrEngine& operator=(OcrEngine&&) noexcept;

    std::vector<OcrWord> read_words(const GrayBitmap& bitmap);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
