// The generated A4 page that opens every annexure.
#pragma once

#include <memory>
#include <string>

#include "plan/entry.h"
#include "platform/pdf/pdf.h"

namespace compose {

// Draws entry's cover sheet into memory and returns it opened as a one-page document.
// page_offset is added to the entry's bundle pages to give the printed page range. fonts, when
// given, numbers its glyphs with those of the other pages drawn for the bundle
// (platform::drawn_fonts of the bundle's document), so that they share one font of each face;
// the sheet's own fonts are then stand-ins, for its page to go into that document.
platform::PdfDocument make_annexure_cover_pdf(
    const plan::Entry& entry, const std::string& tendered_by, int page_offset = 0,
    std::shared_ptr<platform::DrawnFonts> fonts = nullptr);

// Numbers in fonts the glyphs entry's cover sheet draws, in the order it draws them, and draws
// nothing (platform::Canvas::glyphs_only): for cover sheets then drawn on several threads.
void number_annexure_cover_glyphs(const plan::Entry& entry, const std::string& tendered_by,
                                  int page_offset, std::shared_ptr<platform::DrawnFonts> fonts);

}  // namespace compose
