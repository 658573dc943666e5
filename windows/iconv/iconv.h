/* The iconv interface that poppler's C++ library uses on Windows, where the C library has none:
 * conversions between UTF-8 and UTF-16 (little-endian) only. Any other pair is refused by
 * iconv_open, as an iconv without that conversion would. */
#ifndef TB_WINDOWS_ICONV_H
#define TB_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

iconv_t iconv_open(const char *to_code, const char *from_code);
size_t iconv(iconv_t cd, const char **in, size_t *in_left, char **out, size_t *out_left);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
