// The shell item lists a DLL is handed and gives back, seen through its imports (api_spy.h):
// each list that SHGetSpecialFolderLocation or SHBrowseForFolderA hands the DLL is noted, and
// crossed off when the DLL frees it through the shell's allocator (the IMalloc that
// SHGetMalloc gives, CoTaskMemFree or ILFree). A list freed any other way, or not at all,
// stays counted. The C runtime's heap spy (heap_spy.h) sees none of these blocks.
//
// One spied module at a time; the record is shared by all threads.
#pragma once

#include <windows.h>

#include <cstddef>

namespace testkit::shell_list_spy {

// Points the module's imports at the spy: SHGetMalloc and SHGetSpecialFolderLocation (false
// when either is not imported by name), and SHBrowseForFolderA, CoTaskMemFree and ILFree
// where imported. A spy installed on SHBrowseForFolderA before (chooser_spy.h) is called on.
bool install(HMODULE module);

// Forgets every list.
void reset();

// Lists handed to the module since reset().
size_t handedOut();

// Lists handed to the module since reset() and not given back to the shell's allocator.
size_t liveLists();

}  // namespace testkit::shell_list_spy
