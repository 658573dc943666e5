// Table-driven tests: failure messages name the row instead of dumping its bytes. A test file
// brings this in with `using test_support::PrintTo;` inside the namespace of its case structs.
#pragma once

#include <ostream>

namespace test_support {

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace test_support
