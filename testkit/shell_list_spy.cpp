// The spy's allocator forwards every call to the shell's own, so the blocks stay the shell's.
#include "shell_list_spy.h"

#include <shlobj.h>

#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "api_spy.h"

namespace testkit::shell_list_spy {
namespace {

// Shared by every hook, with mu guarding live and handedOut; browseBefore starts as the real
// SHBrowseForFolderA, so the browse hook has a target even before install records a slot.
struct Record {
    std::mutex mu;
    // Addresses of lists handed out and not yet given back through one of the watched frees;
    // liveLists reports its size.
    std::unordered_set<uintptr_t> live;
    // Counts every non-null list handed out since the last reset; frees never lower it.
    size_t handedOut = 0;
    // What SHBrowseForFolderA's slot held before the spy: the real function or another spy.
    PIDLIST_ABSOLUTE(WINAPI* browseBefore)(LPBROWSEINFOA) = SHBrowseForFolderA;
};
Record& record() {
    static Record r;  // outlives every DLL that may still call in while the program ends
    return r;
}

// A null result, such as a cancelled folder dialog, is not recorded.
void noteHandedOut(const void* list) {
    if (list != nullptr) {
        std::lock_guard<std::mutex> lock(record().mu);
        record().live.insert(reinterpret_cast<uintptr_t>(list));
        ++record().handedOut;
    }
}

// Erasing an address that is not in the set does nothing, so freeing null or a block never handed
// out leaves the record unchanged.
void noteGivenBack(const void* list) {
    std::lock_guard<std::mutex> lock(record().mu);
    record().live.erase(reinterpret_cast<uintptr_t>(list));
}

// Each caller owns the reference it gets here and must Release it.
IMalloc* shellAllocator() {
    IMalloc* allocator = nullptr;
    return SUCCEEDED(SHGetMalloc(&allocator)) ? allocator : nullptr;
}

// The shell's allocator with Free and Realloc watched. One object for the program's life, so
// AddRef and Release count nothing.
struct WatchedAllocator : IMalloc {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IMalloc) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override {
        return forward([&](IMalloc* m) { return m->Alloc(size); });
    }
    // The record follows a block only if it was tracked. For example, with A live, Realloc(A, 64)
    // returning B leaves B live, and Realloc(A, 0) returning null drops A. A failed grow (null
    // with size > 0) keeps A, because A is still valid.
    void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override {
        void* moved = forward([&](IMalloc* m) { return m->Realloc(block, size); });
        if (moved != nullptr || size == 0) {
            std::lock_guard<std::mutex> lock(record().mu);
            if (record().live.erase(reinterpret_cast<uintptr_t>(block)) != 0 && moved != nullptr) {
                record().live.insert(reinterpret_cast<uintptr_t>(moved));
            }
        }
        return moved;
    }
    // The record goes before the block does; erasing afterwards could remove the same address
    // after another thread had been handed it and it had been recorded.
    void STDMETHODCALLTYPE Free(void* block) override {
        noteGivenBack(block);
        forward([&](IMalloc* m) {
            m->Free(block);
            return nullptr;
        });
    }
    // Passed through unwatched; without a shell allocator the result is -1.
    SIZE_T STDMETHODCALLTYPE GetSize(void* block) override {
        IMalloc* m = shellAllocator();
        const SIZE_T size = m ? m->GetSize(block) : static_cast<SIZE_T>(-1);
        if (m) {
            m->Release();
        }
        return size;
    }
    int STDMETHODCALLTYPE DidAlloc(void* block) override {
        IMalloc* m = shellAllocator();
        const int did = m ? m->DidAlloc(block) : -1;
        if (m) {
            m->Release();
        }
        return did;
    }
    void STDMETHODCALLTYPE HeapMinimize() override {
        forward([](IMalloc* m) {
            m->HeapMinimize();
            return nullptr;
        });
    }

    // Fetches and releases the shell allocator on every call. If it is unavailable, the result is
    // null, which makes Alloc and Realloc fail.
    template <typename Call>
    static void* forward(Call call) {
        IMalloc* m = shellAllocator();
        if (m == nullptr) {
            return nullptr;
        }
        void* result = call(m);
        m->Release();
        return result;
    }
};
WatchedAllocator watched;

// Fails with E_FAIL only when the real SHGetMalloc fails. The real reference is released at once,
// because watched fetches its own on each call.
HRESULT WINAPI getMalloc(IMalloc** out) {
    IMalloc* real = shellAllocator();
    if (real == nullptr) {
        *out = nullptr;
        return E_FAIL;
    }
    real->Release();
    *out = &watched;
    return S_OK;
}

// Records the list only on success and only when the caller gave a place for it.
HRESULT WINAPI getSpecialFolderLocation(HWND owner, int folder, PIDLIST_ABSOLUTE* list) {
    const HRESULT result = SHGetSpecialFolderLocation(owner, folder, list);
    if (SUCCEEDED(result) && list != nullptr) {
        noteHandedOut(*list);
    }
    return result;
}

PIDLIST_ABSOLUTE WINAPI browseForFolder(LPBROWSEINFOA browse) {
    PIDLIST_ABSOLUTE chosen = record().browseBefore(browse);
    noteHandedOut(chosen);
    return chosen;
}

// Like Free: the record is dropped before the block is released.
void WINAPI taskMemFree(void* block) {
    noteGivenBack(block);
    CoTaskMemFree(block);
}

void WINAPI itemListFree(PIDLIST_RELATIVE list) {
    noteGivenBack(list);
    ILFree(list);
}

}  // namespace

// The check on before matters on a second install: the slot then already holds browseForFolder,
// and storing that as browseBefore would make it call itself. Only the last two patches decide the
// result.
bool install(HMODULE module) {
    reset();
    void* before = nullptr;
    if (patchImport(module, "SHBrowseForFolderA", reinterpret_cast<void*>(browseForFolder), &before) &&
        before != reinterpret_cast<void*>(browseForFolder)) {
        record().browseBefore = reinterpret_cast<decltype(record().browseBefore)>(before);
    }
    patchImport(module, "CoTaskMemFree", reinterpret_cast<void*>(taskMemFree));
    patchImport(module, "ILFree", reinterpret_cast<void*>(itemListFree));
    return patchImport(module, "SHGetMalloc", reinterpret_cast<void*>(getMalloc)) &&
           patchImport(module, "SHGetSpecialFolderLocation",
                       reinterpret_cast<void*>(getSpecialFolderLocation));
}

// browseBefore is kept, so the chain set up by install survives a reset.
void reset() {
    std::lock_guard<std::mutex> lock(record().mu);
    record().live.clear();
    record().handedOut = 0;
}

size_t handedOut() {
    std::lock_guard<std::mutex> lock(record().mu);
    return record().handedOut;
}

size_t liveLists() {
    std::lock_guard<std::mutex> lock(record().mu);
    return record().live.size();
}

}  // namespace testkit::shell_list_spy
