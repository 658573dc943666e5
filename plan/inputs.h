// Input discovery and the annexure plan.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plan/entry.h"
#include "plan/source_documents.h"
#include "platform/pdf/pdf.h"

namespace plan {

// The input PDFs directly inside folder, in plan order (file names, lower-cased, compared code
// point by code point).
std::vector<std::filesystem::path> list_input_pdfs(const std::filesystem::path& folder);

// SHA-256 of the file as 64 lowercase hexadecimal digits. Throws std::runtime_error if the file
// cannot be read.
std::string sha256_file(const std::filesystem::path& path);

// The first input, in plan order, whose bytes are no longer those of its digest (or that can no
// longer be read); nothing when every input is as planned. The digests are taken on worker
// threads (FileDigests).
std::optional<std::filesystem::path> changed_input(const Plan& entries);

// Copies the information entries, dates and first page size of an input's record into its entry.
void copy_document_facts(const PdfMeta& meta, Entry& entry);

// The documents opened to plan the inputs: for each entry in plan order, its input's own document
// and those embedded in it (see open_source_documents), not yet made ready to join the bundle
// (the merge does that, prepare_source_documents).
using OpenedInputs = std::vector<PreparedDocuments>;

// The finished annexure plan for folder. Throws common::RunStop with the user's message when the
// folder holds no input or an input cannot be read as a PDF. With opened_inputs, the documents
// opened to plan the inputs are kept there for the merge to take over: each is read and checked
// once, not twice. The inputs are opened on `threads` worker threads (0: one per processor); where
// several cannot be read, the first in plan order is reported.
Plan build_entries_from_inputs(const std::filesystem::path& folder,
                               OpenedInputs* opened_inputs = nullptr, unsigned threads = 0);

}  // namespace plan
