/* UTF-8 <-> UTF-16LE for poppler's C++ library on Windows (see iconv.h). Errors as POSIX iconv
 * gives them: EILSEQ for a malformed sequence, EINVAL for one cut short at the end of the input,
 * E2BIG when the output is full; the pointers then stand after the last whole character. */
#include "iconv.h"

#include <errno.h>
#include <string.h>
#include <strings.h>

/* The descriptor is one of these values cast to a pointer, so nothing is allocated. Starting at 1
   keeps a null descriptor invalid. */
enum direction { UTF8_TO_UTF16 = 1, UTF16_TO_UTF8 = 2 };

/* Case is ignored but the whole name must match, so a suffix such as "//IGNORE" is refused. */
static int is_utf8(const char *name) {
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

static int is_utf16le(const char *name) {
    return strcasecmp(name, "UTF-16LE") == 0 || strcasecmp(name, "UTF16LE") == 0;
}

iconv_t iconv_open(const char *to_code, const char *from_code) {
    if (is_utf16le(to_code) && is_utf8(from_code)) return (iconv_t)(size_t)UTF8_TO_UTF16;
    if (is_utf8(to_code) && is_utf16le(from_code)) return (iconv_t)(size_t)UTF16_TO_UTF8;
    errno = EINVAL;
    return (iconv_t)-1;
}

/* There is nothing to free, as the descriptor holds no memory. */
int iconv_close(iconv_t cd) {
    (void)cd;
    return 0;
}

/* Reads one code point from UTF-8; returns its length, 0 when cut short, -1 when malformed. */
static int read_utf8(const unsigned char *s, size_t left, unsigned long *cp) {
    /* The caller guarantees at least one byte. min is the smallest code point that needs the
       sequence's length, used below to refuse overlong forms. */
    int len;
    unsigned long c = s[0], min;
    if (c < 0x80) { *cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; c &= 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; c &= 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; c &= 0x07; min = 0x10000; }
    else return -1;
    for (int i = 1; i < len; ++i) {
        /* Checked before each byte, so E2 82 at the end of the input counts as cut short, while E2
           41 is malformed at once. */
        if ((size_t)i >= left) return 0;
        if ((s[i] & 0xC0) != 0x80) return -1;
        /* Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. */
        c = (c << 6) | (s[i] & 0x3F);
    }
    /* C0 80 would decode to 0, below its min of 0x80. Surrogates are refused too, as they are no
       characters of their own in UTF-8. */
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    *cp = c;
    return len;
}

/* Reads one code point from UTF-16LE; returns the bytes used, 0 when cut short, -1 when malformed. */
static int read_utf16(const unsigned char *s, size_t left, unsigned long *cp) {
    if (left < 2) return 0;
    unsigned long hi = s[0] | (unsigned long)s[1] << 8;
    if (hi < 0xD800 || hi > 0xDFFF) { *cp = hi; return 2; }
    /* A low surrogate cannot come first. */
    if (hi > 0xDBFF) return -1;
    if (left < 4) return 0;
    /* The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. */
    unsigned long lo = s[2] | (unsigned long)s[3] << 8;
    if (lo < 0xDC00 || lo > 0xDFFF) return -1;
    *cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    return 4;
}

/* out needs room for four bytes. The range of c is not checked here; the readers let through
   nothing above 0x10FFFF and no surrogates. */
static size_t write_utf8(unsigned long c, unsigned char *out) {
    if (c < 0x80) { out[0] = (unsigned char)c; return 1; }
    if (c < 0x800) {
        out[0] = (unsigned char)(0xC0 | c >> 6);
        out[1] = (unsigned char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (unsigned char)(0xE0 | c >> 12);
        out[1] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        out[2] = (unsigned char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | c >> 18);
    out[1] = (unsigned char)(0x80 | (c >> 12 & 0x3F));
    out[2] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    out[3] = (unsigned char)(0x80 | (c & 0x3F));
    return 4;
}

static size_t write_utf16(unsigned long c, unsigned char *out) {
    if (c < 0x10000) {
        out[0] = (unsigned char)(c & 0xFF);
        out[1] = (unsigned char)(c >> 8);
        return 2;
    }
    /* The reverse of read_utf16: 0x1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200
       and is written as the bytes 3D D8 00 DE. */
    unsigned long hi = 0xD800 + ((c - 0x10000) >> 10), lo = 0xDC00 + ((c - 0x10000) & 0x3FF);
    out[0] = (unsigned char)(hi & 0xFF);
    out[1] = (unsigned char)(hi >> 8);
    out[2] = (unsigned char)(lo & 0xFF);
    out[3] = (unsigned char)(lo >> 8);
    return 4;
}

/* Returns 0 on success, never a count of characters. After E2BIG the caller can go on with the
   same pointers and a new output buffer; after EINVAL it has to keep the unread bytes and put the
   next input behind them. */
size_t iconv(iconv_t cd, const char **in, size_t *in_left, char **out, size_t *out_left) {
    size_t direction = (size_t)cd;
    if (direction != UTF8_TO_UTF16 && direction != UTF16_TO_UTF8) {
        errno = EBADF;
        return (size_t)-1;
    }
    if (in == NULL || *in == NULL) return 0; /* no shift state to reset */
    while (*in_left > 0) {
        const unsigned char *s = (const unsigned char *)*in;
        unsigned long cp = 0;
        int used = direction == UTF8_TO_UTF16 ? read_utf8(s, *in_left, &cp)
                                              : read_utf16(s, *in_left, &cp);
        if (used < 0) { errno = EILSEQ; return (size_t)-1; }
        if (used == 0) { errno = EINVAL; return (size_t)-1; }
        /* The character is built here first, so a full output never receives part of one. Input
           and output move on only after the copy, which keeps both at a character boundary on
           every error. */
        unsigned char buffer[4];
        size_t written = direction == UTF8_TO_UTF16 ? write_utf16(cp, buffer) : write_utf8(cp, buffer);
        if (written > *out_left) { errno = E2BIG; return (size_t)-1; }
        memcpy(*out, buffer, written);
        *out += written;
        *out_left -= written;
        *in += used;
        *in_left -= (size_t)used;
    }
    return 0;
}
