/*
 * Drives a standard dialog from another thread through user32, common-control and shell calls. A
 * window counts as a dialog when its class is #32770 and it is visible. dialogOfThread and
 * waitForDialog find one, press and typeFileNameAndPressOk make it act, and showsText and
 * treeSelection read what it shows. selectFolder walks the folder browser's tree one level at a
 * time, expanding each item, and then checks the selection by its text.
 */
#include "dialog_driver.h"

#include <commdlg.h>
#include <dlgs.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace testkit {

bool isDialog(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return std::strcmp(name, "#32770") == 0 && IsWindowVisible(window);
}

namespace {

// Returning FALSE stops the enumeration at the first visible dialog, so `out` keeps that one;
// every other window returns TRUE so the search goes on.
BOOL CALLBACK takeDialog(HWND window, LPARAM out) {
    if (!isDialog(window)) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
}

struct TextSearch {
    std::string text;
    bool found;
};

// Always returns TRUE, so every child is visited; found stays true once set. Text longer than 255
// characters is cut and so never matches.
BOOL CALLBACK matchText(HWND child, LPARAM parameter) {
    auto* search = reinterpret_cast<TextSearch*>(parameter);
    char buffer[256] = {};
    GetWindowTextA(child, buffer, sizeof buffer);
    search->found = search->found || search->text == buffer;
    return TRUE;
}

HWND treeOf(HWND dialog) {
    return FindWindowExA(dialog, nullptr, WC_TREEVIEWA, nullptr);
}

std::string itemText(HWND tree, HTREEITEM handle) {
    char text[MAX_PATH] = {};
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = handle;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return text;
}

}  // namespace

HWND dialogOfThread(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, takeDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND waitForDialog(const std::function<HWND()>& find) {
    // This allows up to 15000 / 20 = 750 tries; the time spent inside find() is not counted, so
    // the real wait can be longer.
    for (DWORD waited = 0; waited < kDialogTimeoutMs; waited += 20) {
        HWND dialog = find();
        // find may name any window, including a hidden one, so the window is checked again here.
        if (dialog != nullptr && isDialog(dialog)) {
            Sleep(300);  // let it paint before anyone looks at it
            return dialog;
        }
        Sleep(20);
    }
    return nullptr;
}

void press(HWND dialog, int button) {
    // Posting returns at once, so the driving thread is not blocked while the dialog handles the
    // click and closes.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

void typeFileNameAndPressOk(HWND dialog, const char* typed) {
    // SendMessage returns only after the file name box (edt1) holds the text, so OK is posted
    // after the name is in place.
    SendMessageA(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(typed));
    press(dialog, IDOK);
}

bool showsText(HWND dialog, const std::string& text) {
    TextSearch search{text, false};
    EnumChildWindows(dialog, matchText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND createTopLevel(bool visible, int x, int y, int width, int height) {
    return CreateWindowExA(0, "STATIC", "tessel test window", WS_POPUP | (visible ? WS_VISIBLE : 0), x, y,
                           width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

std::string treeSelection(HWND dialog) {
    HWND tree = treeOf(dialog);
    HTREEITEM caret = TreeView_GetSelection(tree);
    return caret != nullptr ? itemText(tree, caret) : std::string();
}

bool okEnabled(HWND dialog) {
    return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
}

namespace {

// The shell's own name of the computer's folder, as the tree shows it: "This PC" on Windows
// 10 and 11, another word in another language, Wine's own under Wine. Empty when the
// shell gives none, so that a selection fails rather than guess.
std::string computerFolderName() {
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &list)) || list == nullptr) {
        return {};
    }
    SHFILEINFOA info{};
    const DWORD_PTR named =
        SHGetFileInfoA(reinterpret_cast<LPCSTR>(list), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
    // The ID list is freed whether or not a name came back; szDisplayName is an array inside info,
    // so it stays readable.
    ILFree(list);
    return named != 0 ? info.szDisplayName : std::string();
}

}  // namespace

bool selectFolder(HWND dialog, const std::string& path) {
    // The items on the way, each found by a part of its text: the computer's folder, then the
    // drive ("(C:)" in "Local Disk (C:)", in every language), then each folder.
    const std::string computer = computerFolderName();
    if (computer.empty()) {
        return false;
    }
    // For "C:\a\b" the steps are {computer, "(C:)", "a", "b"}; parsing starts at index 3, after
    // "C:\", and a trailing backslash adds no empty step.
    std::vector<std::string> steps{computer, "(" + path.substr(0, 2) + ")"};
    for (size_t start = 3; start < path.size();) {
        const size_t end = std::min(path.find('\\', start), path.size());
        steps.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    HWND tree = treeOf(dialog);
    HTREEITEM item = TreeView_GetRoot(tree);
    for (const std::string& step : steps) {
        TreeView_Expand(tree, item, TVE_EXPAND);
        HTREEITEM child = TreeView_GetChild(tree, item);
        // The first sibling in tree order whose text contains the step is taken.
        while (child != nullptr && itemText(tree, child).find(step) == std::string::npos) {
            child = TreeView_GetNextSibling(tree, child);
        }
        if (child == nullptr) {
            return false;
        }
        item = child;
    }
    // The selected text must equal the last step exactly; for "C:\" that step is "(C:)", while the
    // item reads "Local Disk (C:)", so the result is false.
    return TreeView_SelectItem(tree, item) && treeSelection(dialog) == steps.back();
}

}  // namespace testkit
