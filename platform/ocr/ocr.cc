// Tesseract's side of platform::OcrEngine (platform/ocr/scan_engines.h).
#include "platform/ocr/ocr.h"

#include <cmath>
#include <map>
#include <mutex>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "platform/ocr/scan_engines.h"
#if defined(_OPENMP)
#include <omp.h>
#endif

namespace platform {

namespace {

// Tesseract reads the models of the languages after the first as files, through a reader it is
// given: a plain function, so the models it may ask for are kept here, by file name.
std::mutex models_mutex;
std::map<std::string, std::string_view>& models_by_file_name() {
    static std::map<std::string, std::string_view> models;
    return models;
}

bool read_model(const char* filename, std::vector<char>* data) {
    std::string path(filename);
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::lock_guard<std::mutex> lock(models_mutex);
    auto found = models_by_file_name().find(name);
    if (found == models_by_file_name().end()) return false;
    data->assign(found->second.begin(), found->second.end());
    return true;
}

class TesseractReader : public scan_engines::Reader {
  public:
    tesseract::TessBaseAPI api;

    std::vector<OcrWord> read_words(const GrayBitmap& bitmap) override;
};

}  // namespace

namespace scan_engines {

std::unique_ptr<Reader> tesseract_reader(const std::vector<LanguageData>& languages) {
    if (languages.empty()) throw OcrError("no language to read scanned pages in");
    auto reader = std::make_unique<TesseractReader>();

    std::string names;
    for (const LanguageData& language : languages) {
        if (!names.empty()) names += "+";
        names += language.name;
        std::lock_guard<std::mutex> lock(models_mutex);
        models_by_file_name()[language.name + ".traineddata"] = language.data;
    }
    const LanguageData& main = languages.front();
    // The engine and its image library print nothing of their own on the console, from their
    // first message on. Where the engine prints to is one setting for all engines, set once:
    // engines are made on several threads at a time.
    static std::once_flag quiet;
    std::call_once(quiet, [&reader] {
        setMsgSeverity(L_SEVERITY_NONE);
#if defined(_WIN32)
        reader->api.SetVariable("debug_file", "NUL");
#else
        reader->api.SetVariable("debug_file", "/dev/null");
#endif
    });
    if (reader->api.Init(main.data.data(), static_cast<int>(main.data.size()), names.c_str(),
                          tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false,
                          read_model) != 0) {
        throw OcrError("the language model \"" + names + "\" cannot be loaded");
    }
    // The engine's own default reads the page as one block of text; a scan has columns, headings
    // and gaps.
    reader->api.SetPageSegMode(tesseract::PSM_AUTO);
    // Every language asked for must be there: a missing one would read its pages as English.
    std::vector<std::string> loaded;
    reader->api.GetLoadedLanguagesAsVector(&loaded);
    if (loaded.size() != languages.size()) {
        throw OcrError("the language model \"" + names + "\" cannot be loaded");
    }
    return reader;
}

}  // namespace scan_engines

std::vector<OcrWord> TesseractReader::read_words(const GrayBitmap& bitmap) {
#if defined(_OPENMP)
    // The engine's parallel parts run on the calling thread alone: pages are read in parallel
    // already, one engine a thread, and more threads than cores only wait on each other (ten times
    // slower on 15 cores). The setting holds for the thread that makes it.
    omp_set_max_active_levels(0);
#endif
    api.SetImage(bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.width);
    api.SetSourceResolution(static_cast<int>(std::lround(bitmap.dpi)));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        throw OcrError("the page's picture cannot be read");
    }
    std::vector<OcrWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        int line_top = 0;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                int left, right, bottom;
                if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &line_top, &right, &bottom)) {
                    line_top = 0;
                }
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!text || text[0] == '\0') continue;
            OcrWord word;
            word.text = text.get();
            if (!it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right,
                                 &word.bottom)) {
                continue;
            }
            int x1, y1, x2, y2;
            if (it->Baseline(tesseract::RIL_WORD, &x1, &y1, &x2, &y2) && x2 != x1) {
                word.baseline = y1 + static_cast<double>(y2 - y1) * (word.left - x1) / (x2 - x1);
            } else {
                word.baseline = word.bottom;
            }
            word.line_top = std::min(line_top, word.top);
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return words;
}

}  // namespace platform
