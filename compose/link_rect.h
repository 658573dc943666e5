// Where one index row lies, so that it can be made a link.
#pragma once

namespace compose {

struct Rect {
    double left = 0;
    double bottom = 0;
    double right = 0;
    double top = 0;
};

struct LinkRect {
    int index_page_0based = 0;
    Rect rect;
    int target_start_page_1based = 0;  // bundle page of the annexure's cover sheet
};

}  // namespace compose
