/*
 * Makes small PDFs for the tests, runs programs as child processes, and turns a rendered page into
 * pixels or text. RawPdf only stores object bodies and works out the offsets when asked for the
 * bytes, so a body can be replaced until then. Rendering, text extraction and shell commands all
 * go through run_process, which sets the environment and limits, collects the output and enforces
 * the timeout. The two page readers work in a TempFolder that disappears when they return.
 */
#include "tests/support/raw_pdf.h"

#include <unistd.h>
#include <zlib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

// The number is the position counted from 1, as object 0 is reserved in a PDF; the first body
// added is object 1.
int RawPdf::add(const std::string& body) {
    objects_.push_back(body);
    return static_cast<int>(objects_.size());
}

// /Length counts the data alone, not the newline written before endstream.
int RawPdf::add_stream(const std::string& dict_entries, const std::string& data) {
    return add("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream");
}

// Takes a number that add returned. For one not yet handed out, at() throws std::out_of_range.
void RawPdf::set(int number, const std::string& body) { objects_.at(number - 1) = body; }

std::string RawPdf::bytes(const std::string& trailer_entries) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its
        // number, counted from the start of the file.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // Entry 0 heads the list of free objects, so the table has one entry more than there are
    // objects: three objects give "0 4".
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // A table entry must be exactly 20 bytes, since readers find entry n by multiplying: 10
        // digits, a space, 5 digits, a space, n, and a two-byte line end, here a space and a
        // newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " " + trailer_entries +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

void RawPdf::write(const fs::path& path, const std::string& trailer_entries) const {
    write_file(path, bytes(trailer_entries));
}

// The catalog and the page tree are reserved first, because each page names its parent before the
// list of kids is known. With two pages the font is object 3, the first page's contents and page
// are 4 and 5, the second's 6 and 7.
std::string simple_pdf_bytes(const SimplePdf& shape) {
    RawPdf pdf;
    int catalog = pdf.add("");
    int pages = pdf.add("");
    int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (int i = 1; i <= shape.page_count; ++i) {
        int content =
            pdf.add_stream("", "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj ET");
        int page = pdf.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [" +
                           shape.media_box + "] /Resources << /Font << /F1 " +
                           std::to_string(font) + " 0 R >> >> /Contents " +
                           std::to_string(content) + " 0 R " + shape.extra_page_entries + " >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " +
                         shape.extra_catalog_entries + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                       std::to_string(shape.page_count) + " >>");
    std::string trailer = "/Root " + std::to_string(catalog) + " 0 R";
    if (!shape.info_entries.empty()) {
        // Added last, so asking for an info dictionary does not shift the numbers of the other
        // objects.
        int info = pdf.add("<< " + shape.info_entries + " >>");
        trailer += " /Info " + std::to_string(info) + " 0 R";
    }
    return pdf.bytes(trailer);
}

void write_simple_pdf(const fs::path& path, const SimplePdf& shape) {
    write_file(path, simple_pdf_bytes(shape));
}

namespace {

// Compresses total bytes made by repeating chunk, so a huge decoded size needs only one chunk of
// input in memory. With a chunk of 1 MiB and a total of 2.5 MiB the inputs are 1, 1 and 0.5 MiB,
// the last one with Z_FINISH. An empty chunk is allowed only with a total of 0, or left would
// never shrink.
std::string deflate_chunks(const std::string& chunk, std::size_t total) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    std::string out;
    char buffer[65536];
    std::size_t left = total;
    int flush = Z_NO_FLUSH;
    // The body runs once even for a total of 0, which still yields a complete, empty stream.
    do {
        std::size_t n = std::min(left, chunk.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // zlib declares its input pointer without const by default, but deflate only reads through
        // it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(n);
        // A completely filled buffer means deflate may hold more output, so it is called again
        // until it leaves room.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string flate_bytes(const std::string& data) { return deflate_chunks(data, data.size()); }

std::string flate_bytes_of_repeated(char fill, std::size_t decoded_size) {
    // The fill is one block of 1 MiB, fed as often as decoded_size needs.
    return deflate_chunks(std::string(1 << 20, fill), decoded_size);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // One check covers opening and writing, because the stream stays failed after either.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts 0 for each hex digit in an /ID array, so files that differ only in their ids compare equal:
// [<3fA9>] becomes [<0000>]. The length stays the same, and with it the offsets in the
// cross-reference table.
std::string without_ids(std::string bytes) {
    for (std::size_t at = bytes.find("/ID"); at != std::string::npos;
         at = bytes.find("/ID", at + 3)) {
        const std::size_t open = bytes.find_first_not_of(" \r\n", at + 3);
        // Passes over longer names such as /IDTree, and over an /ID whose value is not an array.
        if (open == std::string::npos || bytes[open] != '[') continue;
        const std::size_t close = bytes.find(']', open);
        for (std::size_t i = open; i < close && i < bytes.size(); ++i) {
            if (std::isxdigit(static_cast<unsigned char>(bytes[i]))) bytes[i] = '0';
        }
    }
    return bytes;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate =
            base / ("tb-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                    std::to_string(rd() % 100000));
        // create_directory returns false for a folder that already exists, and the loop then tries
        // another name, so two instances never share a folder. Other errors throw.
        if (fs::create_directory(candidate)) {
            // Resolves symbolic links, so the path agrees with the working directory a program
            // started there sees.
            path_ = fs::canonical(candidate);
            return;
        }
    }
}

TempFolder::~TempFolder() {
    // The calls take an error code instead of throwing, since an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    // Make everything writable again first, in case a test took permissions away.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The iterator enters a folder only at the next increment, so a folder closed by a test is
        // opened again before its contents are listed.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the folder it starts from, so that one is handled separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Child processes are started the POSIX way; the Windows test build leaves out the tests that use
// them.
#ifndef _WIN32

namespace {

// A stand-in for xdg-open that records its arguments, one per line, and succeeds.
fs::path stand_in_bin_folder() {
    // Made once per test process, at the first call, and shared by all child processes after it.
    static fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / ("tb-test-bin-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::path script = dir / "xdg-open";
        // The script exits with 3 when XDG_OPEN_FAIL is not empty. Otherwise it appends to the
        // file named by XDG_OPEN_LOG, or to xdg-open.log in the child's working folder.
        write_file(script,
                   "#!/bin/sh\n[ -n \"$XDG_OPEN_FAIL\" ] && exit 3\n"
                   "log=\"${XDG_OPEN_LOG:-$PWD/xdg-open.log}\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$log\"; done\nexit 0\n");
        fs::permissions(script, fs::perms::owner_all);
        // std::atexit takes a plain function, which cannot capture dir, so the path is built
        // again.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("tb-test-bin-" + std::to_string(getpid())),
                           ec);
        });
        return dir;
    }();
    return folder;
}

}  // namespace

// Runs the program with an empty standard input and waits for it to end. A status of 125, 126 or
// 127 can come from the child before the program starts: a limit could not be set, the working
// folder could not be entered, or execve failed.
ProcessResult run_process(const fs::path& program, const std::vector<std::string>& args,
                          const fs::path& working_dir, const std::vector<std::string>& extra_env,
                          const ProcessLimits& limits) {
    // Put in front of the existing PATH, so that a program looking for xdg-open finds the
    // recording script before a real one.
    std::string path_var = stand_in_bin_folder().string();
    if (const char* old = std::getenv("PATH")) path_var += std::string(":") + old;

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PATH=", 5) == 0) continue;
        bool overridden = false;
        for (const auto& extra : extra_env) {
            // The equals sign is part of the comparison, so LOG=x replaces LOG but leaves LOGNAME
            // alone.
            std::string name = extra.substr(0, extra.find('=') + 1);
            if (std::strncmp(*e, name.c_str(), name.size()) == 0) overridden = true;
        }
        if (!overridden) env_strings.push_back(*e);
    }
    env_strings.push_back("PATH=" + path_var);
    for (const auto& extra : extra_env) env_strings.push_back(extra);

    // These arrays point into program_string, args_copy and env_strings, which must stay unchanged
    // until execve. They are built before fork because allocating memory in the child of a
    // threaded process can hang.
    std::vector<char*> argv;
    std::string program_string = program.string();
    argv.push_back(program_string.data());
    std::vector<std::string> args_copy = args;
    for (auto& a : args_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Failures in the child leave through _exit, not exit, which would run the parent's atexit
        // handlers and delete the shared script folder.
        if (chdir(working_dir.c_str()) != 0) _exit(126);
        // A disposition set to ignore would survive exec and hide what the program does itself.
        for (int sig : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
        // Sets the soft and the hard limit alike, so an unprivileged program cannot raise it
        // again. Without a value the inherited limit stays.
        auto set_limit = [](int resource, const std::optional<unsigned long long>& value) {
            if (!value) return true;
            struct rlimit limit;
            limit.rlim_cur = static_cast<rlim_t>(*value);
            limit.rlim_max = static_cast<rlim_t>(*value);
            return setrlimit(resource, &limit) == 0;
        };
        if (!set_limit(RLIMIT_NOFILE, limits.open_files) ||
            !set_limit(RLIMIT_FSIZE, limits.file_size_bytes)) {
            _exit(125);
        }
        execve(program_string.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent has to give up its copies of the write ends, or read would never report the end
    // of the output after the child has gone.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    // Read both pipes without letting either fill up.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.timeout_seconds);
    while (open_count > 0) {
        // -1 makes poll wait without end, which is what a timeout of 0 or less asks for.
        int wait_ms = -1;
        if (limits.timeout_seconds > 0) {
            // Worked out afresh on each turn against a fixed deadline, so a program that keeps
            // writing does not gain time.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Nothing arrived in the time left; the next turn finds the deadline passed and kills the
        // child.
        if (ready == 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer has closed may report POLLHUP without POLLIN. It still has to be
            // read, because the end of the output shows as a read of 0 bytes.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe stays in the array without
                // waking the loop again.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // After a timeout or a poll error one or both pipes are still open here.
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    struct rusage usage {};
    // Also collects a child killed at the deadline, so no zombie is left. wait4 is used because it
    // reports the memory use along with the status.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peak_memory_kib = usage.ru_maxrss;
    // Follows the shell's convention for signals: a child ended by SIGKILL, signal 9, gives 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // In a sanitizer build a fault in the tool ends it with an ordinary non-zero status, which a
    // test of a failing run would take for the expected failure; thrown, it fails the test.
    for (const char* report :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "}) {
        if (result.err.find(report) != std::string::npos) {
            throw std::runtime_error(program.filename().string() + " reported a fault:\n" +
                                     result.err);
        }
    }
    return result;
}

#endif  // _WIN32

// Rows follow each other from the top with three bytes a pixel: in an image 100 wide, at(2, 1)
// starts at (1 * 100 + 2) * 3 = 306. x must be below width, as a larger one falls into a later
// row; an index past the data throws std::out_of_range.
std::array<int, 3> Rendered::at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)) *
                    3;
    return {rgb.at(i), rgb.at(i + 1), rgb.at(i + 2)};
}

// Bounds rather than pure 255, 0, 0, so that a red blended a little at an edge still counts: 220,
// 60, 60 passes.
bool Rendered::is_red(int x, int y) const {
    auto [r, g, b] = at(x, y);
    return r > 200 && g < 80 && b < 80;
}

#ifndef _WIN32

const char* reader_name(Reader reader) { return reader == Reader::poppler ? "poppler" : "MuPDF"; }

// Has the chosen reader write the page as an image file and loads that before the temporary folder
// goes. Only the poppler branch looks at at_crop_box, and hiding annotations is refused for MuPDF
// rather than ignored.
Rendered render_page(const fs::path& pdf, int page_1based, int dpi, bool at_crop_box,
                     bool hide_annotations, Reader reader) {
    TempFolder tmp;
    fs::path prefix = tmp.path() / "page";
    std::string page = std::to_string(page_1based);
    // With -singlefile, pdftoppm adds only .ppm to the prefix and no page number; mutool is given
    // this full name.
    fs::path image = prefix.string() + ".ppm";
    ProcessResult r;
    if (reader == Reader::poppler) {
        std::vector<std::string> args = {"-r", std::to_string(dpi), "-f", page, "-l",
                                         page, "-singlefile"};
        if (at_crop_box) args.push_back("-cropbox");
        if (hide_annotations) args.push_back("-hide-annotations");
        args.push_back(pdf.string());
        args.push_back(prefix.string());
        r = run_process("/usr/bin/pdftoppm", args, tmp.path());
    } else {
        if (hide_annotations) throw std::runtime_error("mutool cannot hide annotations");
        r = run_process("/usr/bin/mutool",
                        {"draw", "-q", "-i", "-r", std::to_string(dpi), "-c", "rgb", "-F", "pnm",
                         "-o", image.string(), pdf.string(), page},
                        tmp.path());
    }
    // mutool reports an error in a content stream by its status, having drawn what it could, as
    // readers show it.
    const bool drawn = reader == Reader::mupdf && fs::exists(image) && fs::file_size(image) > 0;
    if (r.exit_status != 0 && !drawn) {
        throw std::runtime_error(std::string(reader_name(reader)) + " failed: " + r.err);
    }
    std::string data = read_file(image);
    // Binary PPM: "P6", width, height, maximum value, one white-space byte, then the pixels.
    std::istringstream header(data);
    std::string magic;
    Rendered out;
    int max_value = 0;
    header >> magic >> out.width >> out.height >> max_value;
    if (magic != "P6" || max_value != 255) throw std::runtime_error("unexpected image format");
    // The stream stands just behind the last digit of the maximum value. For "P6\n2 1\n255\n" that
    // is position 10, so the pixels start at 11. Skipping white space with >> instead could
    // swallow pixel bytes that look like it.
    std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    out.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    // Makes sure that each x and y inside the stated size has its three bytes.
    if (out.rgb.size() < static_cast<std::size_t>(out.width) * out.height * 3) {
        throw std::runtime_error("short image");
    }
    return out;
}

Rendered render_page_with_mupdf(const fs::path& pdf, int page_1based, int dpi) {
    return render_page(pdf, page_1based, dpi, true, false, Reader::mupdf);
}

// The text comes straight from the tool's standard output, so the temporary folder serves only as
// its working directory.
std::string page_text(const fs::path& pdf, int page_1based, Reader reader) {
    TempFolder tmp;
    const std::string page = std::to_string(page_1based);
    ProcessResult r;
    if (reader == Reader::poppler) {
        r = run_process("/usr/bin/pdftotext", {"-f", page, "-l", page, pdf.string(), "-"},
                        tmp.path());
    } else {
        r = run_process("/usr/bin/mutool",
                        {"draw", "-q", "-i", "-F", "txt", "-o", "-", pdf.string(), page},
                        tmp.path());
    }
    // A non-zero status from mutool is let through, and the text it managed to write is returned;
    // from poppler it throws.
    if (r.exit_status != 0 && reader == Reader::poppler) {
        throw std::runtime_error(std::string(reader_name(reader)) + " failed: " + r.err);
    }
    return r.out;
}

#endif  // _WIN32

fs::path tool_executable() { return fs::path(TB_EXECUTABLE); }

#ifndef _WIN32

ProcessResult run_shell(const std::string& command) {
    // The shell parses the command, so callers quote their own paths. The status is the shell's,
    // which for a pipeline is that of its last command.
    return run_process("/bin/sh", {"-c", command}, fs::current_path());
}

#endif  // _WIN32

}  // namespace test_support
