// What every write through qpdf's writer needs; included only inside platform/.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace platform {

// qpdf writes every /Type /Metadata stream decoded, so that its XML stays readable, however large
// that makes it: a small compressed stream in a hostile file can decode to gigabytes. Such streams
// are written as stored instead.
inline void keep_metadata_streams_as_stored(QPDF& qpdf) {
    for (QPDFObjectHandle& object : qpdf.getAllObjects()) {
        if (object.isStream() && object.getDict().isDictionaryOfType("/Metadata")) {
            object.setFilterOnWrite(false);
        }
    }
}

}  // namespace platform
