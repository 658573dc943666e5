// platform::PageRenderer and platform::OcrEngine over the engines of platform/ocr/scan_engines.h.
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/ocr/ocr.h"
#include "platform/ocr/scan_engines.h"
#include "platform/os/os.h"
#include "platform/render/page_render.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace platform {

namespace scan_engines {

#if defined(_WIN32)

// The engines are linked into the program here, so nothing is loaded and this cannot fail for want
// of a module.
const Engines& engines() { return *tb_scan_engines(); }

#else

namespace {

// The folder of the running program, where the module is put beside it.
std::filesystem::path program_folder() {
    // The error code form keeps a failed read from throwing; the caller then gets an empty folder.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// The module beside the program, or in the folder above it (where the build puts it for the tests'
// and the benchmark's programs, one folder down). Throws with what to do when neither loads.
const Engines* load_module() {
    const std::filesystem::path folder = program_folder();
    const std::string beside = (folder / TB_SCAN_MODULE_NAME).string();
    std::string why;
    // The module beside the program wins; the folder above is tried only when that one fails to
    // load or lacks the entry point.
    for (const std::string& path : {beside, (folder.parent_path() / TB_SCAN_MODULE_NAME).string()}) {
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
        // middle of a page. The handle is not closed after success: the returned table and the
        // code of every engine made through it live in the module.
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using Entry = const Engines* (*)();
            if (auto entry = reinterpret_cast<Entry>(dlsym(module, "tb_scan_engines"))) {
                return entry();
            }
        }
        // Only the first failure is kept, so the reason matches the path beside the program that
        // the message names.
        if (why.empty()) {
            const char* error = dlerror();
            why = error != nullptr ? error : path;
        }
    }
    throw std::runtime_error("the part of the program that reads scanned pages, \"" + beside +
                             "\", cannot be loaded (" + why +
                             "); build the tool again with ./scripts/build.sh");
}

}  // namespace

const Engines& engines() {
    // Loaded once; a failure is reported to every caller, each time.
    static std::once_flag once;
    static const Engines* loaded = nullptr;
    static std::string failure;
    // The exception is caught inside the call because one that escaped would leave the flag unset,
    // and the next caller would try to load again. As it stands, the first outcome is final for
    // the process.
    std::call_once(once, [] {
        try {
            loaded = load_module();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (loaded == nullptr) throw std::runtime_error(failure);
    return *loaded;
}

#endif

}  // namespace scan_engines

struct PageRenderer::Impl {
    std::unique_ptr<scan_engines::Renderer> engine;
};

PageRenderer::PageRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageRenderer::~PageRenderer() = default;
PageRenderer::PageRenderer(PageRenderer&&) noexcept = default;
PageRenderer& PageRenderer::operator=(PageRenderer&&) noexcept = default;

PageRenderer PageRenderer::from_file(const std::filesystem::path& path) {
    auto impl = std::make_unique<Impl>();
    impl->engine = scan_engines::engines().renderer_from_file(utf8_from_path(path));
    return PageRenderer(std::move(impl));
}

PageRenderer PageRenderer::from_bytes(std::string bytes) {
    auto impl = std::make_unique<Impl>();
    // The document's bytes are moved, not copied, on their way to the engine.
    impl->engine = scan_engines::engines().renderer_from_bytes(std::move(bytes));
    return PageRenderer(std::move(impl));
}

int PageRenderer::page_count() const { return impl_->engine->page_count(); }

GrayBitmap PageRenderer::render_gray(int page_0based, double dpi, double max_pixels) const {
    return impl_->engine->render_gray(page_0based, dpi, max_pixels);
}

struct OcrEngine::Impl {
    std::unique_ptr<scan_engines::Reader> engine;
};

OcrEngine::OcrEngine(const std::vector<LanguageData>& languages)
    : impl_(std::make_unique<Impl>()) {
    // The Tesseract reader registers views of the model bytes by file name, not copies, so the
    // bytes must outlive this call. An exception from it leaves no half-made engine behind.
    impl_->engine = scan_engines::engines().reader(languages);
}

// Defined here, where Impl is complete, since destroying the unique_ptr needs the whole type. A
// moved-from engine holds no Impl and may only be destroyed or assigned to.
OcrEngine::~OcrEngine() = default;
OcrEngine::OcrEngine(OcrEngine&&) noexcept = default;
OcrEngine& OcrEngine::operator=(OcrEngine&&) noexcept = default;

std::vector<OcrWord> OcrEngine::read_words(const GrayBitmap& bitmap) {
    return impl_->engine->read_words(bitmap);
}

// The table is dropped; what counts is the exception, or the module being ready for later calls.
void load_scan_reading() { scan_engines::engines(); }

}  // namespace platform
