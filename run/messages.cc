/*
 * Turns paths and error codes into the text a person reads when a run stops; nothing is printed or
 * thrown here. The two save failures share one helper for the reason and the remedy, while the
 * replace failure has cases of its own. The texts about another run and about the tool's own
 * folder open with a capital and stand alone, as they travel in a RunStop, which main prints as it
 * is. The others open in lower case or with a quoted path, because main puts "Error: " before
 * them.
 */
#include "run/messages.h"

namespace run {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + platform::utf8_from_path(path) + "\""; }

// What to do when files cannot be saved in folder, for the kinds of trouble a person can act on.
std::string why_and_what_to_do(platform::FileTrouble trouble, const std::error_code& error,
                               const fs::path& folder) {
    // Follows a semicolon in the cases below. The full-disk case leaves it out, as a copy would
    // need space too.
    const std::string elsewhere =
        "copy the folder of documents to a place where you can save files (such as your "
        "Documents folder) and run the tool on the copy";
    switch (trouble) {
        case platform::FileTrouble::no_permission:
            return "you may not save files in " + quoted(folder) + "; " + elsewhere;
        case platform::FileTrouble::read_only:
            return quoted(folder) + " is on a disk that cannot be written to; " + elsewhere;
        case platform::FileTrouble::disk_full:
            return "the disk is full; free some space on it, then run again";
        // Trouble without a case of its own, in_use among them, is told in the system's words for
        // the error.
        default:
            return error.message() + "; run again, and if that fails too, " + elsewhere;
    }
}

}  // namespace

std::string another_run_message(const fs::path& folder) {
    return "Another run is making the bundle of this folder: " + platform::utf8_from_path(folder) +
           "\nWait until it has finished; run again afterwards if you added or changed documents "
           "since it started.";
}

std::string own_bundle_folder_message(const fs::path& folder, const fs::path& parent) {
    return "This is the folder the tool saves its bundle in: " + platform::utf8_from_path(folder) +
           "\nRun it on the folder above instead: " + platform::utf8_from_path(parent);
}

// The advice names folder, not bundle_folder: the Bundle folder could not be made, so its parent
// is the place that has to allow saving.
std::string cannot_make_folder_message(const fs::path& bundle_folder, const fs::path& folder,
                                       const std::error_code& error) {
    return "the folder " + quoted(bundle_folder) + " could not be made: " +
           why_and_what_to_do(platform::file_trouble(error), error, folder);
}

std::string cannot_save_message(const fs::path& bundle_folder, const std::error_code& error) {
    return "files cannot be saved in " + quoted(bundle_folder) + ": " +
           why_and_what_to_do(platform::file_trouble(error), error, bundle_folder);
}

// The caller works out trouble from the target as well as the code; error only supplies the words
// of the default case.
std::string cannot_replace_message(const fs::path& bundle, platform::FileTrouble trouble,
                                   const std::error_code& error) {
    std::string start = "the new bundle could not take the place of " + quoted(bundle) + ": ";
    // Comes before trouble is looked at: with a folder in the way, advice about closing or
    // deleting a file would not help.
    if (platform::is_folder(bundle)) {
        return start + "a folder of that name is in the way; move it away, then run again";
    }
    switch (trouble) {
        case platform::FileTrouble::in_use:
            return start +
                   "another program has that file open (a PDF viewer, perhaps); close it there, "
                   "then run again";
        case platform::FileTrouble::read_only:
            return start +
                   "that file is read-only; clear \"Read-only\" in its properties, or delete it, "
                   "then run again";
        case platform::FileTrouble::no_permission:
            return start +
                   "you may not change or replace that file; delete it, or ask whoever looks "
                   "after the folder, then run again";
        case platform::FileTrouble::disk_full:
            return start + "the disk is full; free some space on it, then run again";
        default:
            return start + error.message() + "; run again";
    }
}

std::string input_changed_message(const fs::path& input) {
    return quoted(input) +
           " changed while the bundle was being made (a program saved or replaced it); wait "
           "until nothing is working on the documents, then run again";
}

}  // namespace run
