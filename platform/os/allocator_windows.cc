// operator new and delete for every Windows program of the project, served by mimalloc: qpdf
// allocates its objects through them, and mimalloc frees them far faster than the C runtime's heap.
// CMakeLists.txt compiles this file into each program itself: from the static library, the linker
// would take it only while nothing else had defined the operators yet.
#include <mimalloc-new-delete.h>
