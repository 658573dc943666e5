// Builds small PDF files from hand-written objects, so tests control every byte: odd metadata,
// rotated or offset pages, broken cross-reference tables, loops in the page tree.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class RawPdf {
  public:
    // Adds an object body (without "n 0 obj" / "endobj") and returns its number, from 1.
    int add(const std::string& body);
    // Adds a stream object with the given dictionary entries (without << >>) and data; /Length is
    // added.
    int add_stream(const std::string& dict_entries, const std::string& data);
    // Replaces the body of object number.
    void set(int number, const std::string& body);
    // The file's bytes: header, objects, cross-reference table and trailer. trailer_entries holds
    // the entries besides /Size, e.g. "/Root 1 0 R /Info 5 0 R".
    std::string bytes(const std::string& trailer_entries) const;
    void write(const std::filesystem::path& path, const std::string& trailer_entries) const;

  private:
    std::vector<std::string> objects_;
};

// A document of page_count pages of the given media box, each showing "Page N" in Helvetica.
// extra_page_entries is added to every page dictionary; extra_catalog_entries to the catalog.
struct SimplePdf {
    int page_count = 1;
    std::string media_box = "0 0 595.28 841.89";
    std::string extra_page_entries;
    std::string extra_catalog_entries;
    std::string info_entries;  // e.g. "/Title (x)"; no information dictionary when empty
};
std::string simple_pdf_bytes(const SimplePdf& shape);
void write_simple_pdf(const std::filesystem::path& path, const SimplePdf& shape);

// zlib (/FlateDecode) data that decodes to data.
std::string flate_bytes(const std::string& data);
// zlib data that decodes to decoded_size copies of fill, made without holding them in memory.
std::string flate_bytes_of_repeated(char fill, std::size_t decoded_size);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// A file's bytes with the digits of every /ID made zeros: each write draws an /ID of its own.
std::string without_ids(std::string bytes);

// A fresh, empty folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What a finished child process left.
struct ProcessResult {
    int exit_status = -1;  // 128 + the signal number when a signal ended it
    std::string out;
    std::string err;
    bool timed_out = false;    // killed for running past ProcessLimits::timeout_seconds
    long peak_memory_kib = 0;  // the child's largest resident set
};

// Limits a child runs under. A limit left empty is inherited.
struct ProcessLimits {
    std::optional<unsigned long long> open_files;       // RLIMIT_NOFILE
    std::optional<unsigned long long> file_size_bytes;  // RLIMIT_FSIZE
    // Wall-clock time after which the child is killed (SIGKILL); 0 for no limit.
    double timeout_seconds = 0;
};

// run_process, render_page, render_page_with_mupdf and run_shell are POSIX only: the Windows test
// build leaves out the tests that call them (tests/CMakeLists.txt).
// Runs program with args in working_dir with the given extra environment ("NAME=value"), with no
// standard input. A stand-in xdg-open that records its arguments is put first on PATH; its log is
// working_dir/xdg-open.log unless the environment sets XDG_OPEN_LOG; with XDG_OPEN_FAIL set it
// fails without opening anything.
// The child starts with SIGXFSZ, SIGPIPE, SIGINT and SIGTERM at their default actions.
// Throws std::runtime_error when the child's standard error holds a sanitizer's report.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir,
                          const std::vector<std::string>& extra_env = {},
                          const ProcessLimits& limits = {});

// One page rendered by poppler's pdftoppm, as RGB pixels, row 0 at the top.
struct Rendered {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // The pixel at (x, y) counted from the top-left corner.
    std::array<int, 3> at(int x, int y) const;
    bool is_red(int x, int y) const;  // strongly red, as the page stamps are
};
// The two independent readers the rendering tests compare against.
enum class Reader { poppler, mupdf };
const char* reader_name(Reader reader);
// at_crop_box: the page's crop box, as readers show it, rather than its media box;
// hide_annotations: the page's own content only. MuPDF's mutool always shows the crop box and
// cannot hide annotations (asking it to throws).
Rendered render_page(const std::filesystem::path& pdf, int page_1based, int dpi = 72,
                     bool at_crop_box = false, bool hide_annotations = false,
                     Reader reader = Reader::poppler);
// The text a reader extracts from one page (pdftotext, or mutool's text output).
std::string page_text(const std::filesystem::path& pdf, int page_1based, Reader reader);

// The same page as MuPDF's `mutool draw` renders it, the second reader: its crop box, annotations
// drawn.
Rendered render_page_with_mupdf(const std::filesystem::path& pdf, int page_1based, int dpi = 72);

// The built tender-bundle executable.
std::filesystem::path tool_executable();

// Runs a command line through /bin/sh and returns its output and status (for the readers that
// check what the tool wrote: qpdf, pdftotext, pdfinfo).
ProcessResult run_shell(const std::string& command);

}  // namespace test_support
