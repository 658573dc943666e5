// The glyphs one bundle's own pages draw, face by face: every document drawn for the bundle (the
// index, each cover sheet, the stamps) numbers its glyphs here, so that one font of each face,
// holding every glyph any of them drew, can serve them all once their pages are in one document.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/draw/font_faces.h"

namespace platform {

// One character id of a face: one glyph with one width and one text, so that every glyph
// extracts as the characters it shows.
struct DrawnCid {
    std::uint32_t glyph_id = 0;
    int width = 0;  // thousandths of the size
    std::u32string text;
};

class DrawnFonts {
  public:
    DrawnFonts();

    // Tells the documents of this set from those of another (fonts name their set by it).
    std::uint64_t id() const { return id_; }

    // The character id of glyph_id drawn width wide standing for text in face: the one given
    // before for the same, else the next one (from 1). Throws std::length_error when the face's
    // character ids are used up.
    std::uint16_t cid_for(FontFace face, std::uint32_t glyph_id, int width,
                          const std::u32string& text);

    // While closed to new glyphs, cid_for gives only the character ids it gave before and throws
    // std::logic_error for any other. Pages drawn on several threads at once number their glyphs
    // beforehand, in a fixed order (Canvas::glyphs_only); closed meanwhile, the set makes sure
    // none is numbered in the order the threads happened to come in.
    void close_to_new_glyphs();
    void open_to_new_glyphs();

    // Character id k + 1 of face is the element k; a copy, safe to read while others draw.
    std::vector<DrawnCid> cids(FontFace face) const;
    std::size_t cid_count(FontFace face) const;

  private:
    struct Face {
        std::vector<DrawnCid> cids;
        std::map<std::tuple<std::uint32_t, int, std::u32string>, std::uint16_t> cid_of;
    };
    mutable std::mutex mutex_;
    std::uint64_t id_ = 0;
    bool closed_ = false;
    std::map<FontFace, Face> faces_;
};

// Keeps a set closed to new glyphs while it lives.
class NoNewGlyphs {
  public:
    explicit NoNewGlyphs(DrawnFonts& fonts) : fonts_(fonts) { fonts_.close_to_new_glyphs(); }
    ~NoNewGlyphs() { fonts_.open_to_new_glyphs(); }
    NoNewGlyphs(const NoNewGlyphs&) = delete;
    NoNewGlyphs& operator=(const NoNewGlyphs&) = delete;

  private:
    DrawnFonts& fonts_;
};

// A font of one face ready to be written as a composite (Type0) font with the Identity-H
// encoding: a TrueType subset, and what its dictionaries hold.
struct FontProgram {
    std::string base_font;   // subset tag, "+" and the face's PostScript name; the name alone
                             // without a font file
    std::string font_file;   // the TrueType subset (FontFile2); empty when not embedded
    std::string cid_to_gid;  // CIDToGIDMap: two bytes per character id from 0, big-endian; empty
                             // when not embedded
    std::vector<std::pair<std::uint16_t, int>> widths;  // (character id, width), rising ids
    std::string to_unicode;                             // the ToUnicode CMap
    FaceMetrics metrics;
    int italic_angle = 0;
    int stem_v = 80;
};

// Whether a font carries its glyphs: a subset of them, or none (a stand-in, for a document whose
// pages go into a bundle document that writes the font for all of them).
enum class FontFile { subset, none };

// The font for the character ids of cids (character id k + 1 is cids[k]) that used names, or all
// of them when used is null. Throws std::runtime_error when the subset cannot be made.
FontProgram font_program(FontFace face, const std::vector<DrawnCid>& cids,
                         const std::set<std::uint16_t>* used = nullptr,
                         FontFile file = FontFile::subset);

// Sets face to the face whose PostScript name is name; false for any other name.
bool face_from_postscript_name(const std::string& name, FontFace& face);

}  // namespace platform
