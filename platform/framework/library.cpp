// Resource libraries, module states and string loading.
#include "framework_internal.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Not recursive: code that holds it must not call set_resource_error or another function here that
// locks it.
std::mutex registry_mutex;
// Holds every handle that may be used. Lookups check membership before they follow a handle, so
// one that was freed is turned away.
std::set<ResourceLibrary*> live_libraries; // guarded by registry_mutex
std::string resource_dir;                  // guarded by registry_mutex
std::string resource_error;                // guarded by registry_mutex
std::string dialog_error;                  // guarded by registry_mutex

AFX_MODULE_STATE host_state;
// Never null, since AfxSetModuleState puts host_state in place of null; AfxGetResourceHandle
// follows it without a test.
std::atomic<AFX_MODULE_STATE*> current_state{&host_state};
std::atomic<brisk::framework::DialogPresenter*> presenter{nullptr};

void set_resource_error(const std::string& message) {
    std::lock_guard lock(registry_mutex);
    resource_error = message;
}

// Ignores case, so "X.DLL" passes as well.
bool ends_with_dll(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".dll";
}

} // namespace

HINSTANCE AfxLoadLibrary(const char* file_name) {
    if (!file_name || !*file_name) {
        set_resource_error("no resource library name given");
        return nullptr;
    }
    std::string name(file_name);
    // Only a bare file name: anything that could reach outside the resource
    // folder is refused before the file system is asked.
    if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) {
        set_resource_error("resource library name \"" + name +
                           "\" has a directory part; only names of files in the resource "
                           "folder can be loaded");
        return nullptr;
    }
    // A length of 4 means the name is just ".dll", with nothing left to form a file name.
    if (!ends_with_dll(name) || name.size() == 4) {
        set_resource_error("\"" + name + "\" is not a resource library name (NAME.dll)");
        return nullptr;
    }
    std::string dir = brisk::framework::resource_directory();
    if (dir.empty()) {
        set_resource_error("resource library " + name + ": the resource folder is not known");
        return nullptr;
    }
    if (dir[0] != '/') {
        set_resource_error("resource library " + name + ": the resource folder \"" + dir +
                           "\" is not an absolute path");
        return nullptr;
    }
    // With folder "/r" and name "vex.dll" the path becomes "/r/vex.rc"; the extension is swapped
    // because the library is read from a resource script.
    if (dir.back() != '/') dir += '/';
    std::string path = dir + name.substr(0, name.size() - 4) + ".rc";
    // Owned here until loading succeeds, so a parse failure frees it.
    auto library = std::make_unique<ResourceLibrary>();
    library->path = path;
    try {
        // Runs before the lock is taken, so reading a file does not hold up other threads'
        // lookups.
        library->script = brisk::resources::load_resource_script(path);
    } catch (const brisk::resources::ParseError& e) {
        set_resource_error(std::string("resource file ") + e.what());
        return nullptr;
    }
    std::lock_guard lock(registry_mutex);
    resource_error.clear();
    // Ownership passes to the registry: the library now lives until AfxFreeLibrary removes and
    // deletes it.
    ResourceLibrary* handle = library.release();
    live_libraries.insert(handle);
    return handle;
}

bool AfxFreeLibrary(HINSTANCE library) {
    std::lock_guard lock(registry_mutex);
    // The handle is only compared, not followed, so null or an unknown handle simply returns
    // false.
    auto it = live_libraries.find(library);
    if (it == live_libraries.end()) return false;
    live_libraries.erase(it);
    delete library;
    return true;
}

AFX_MODULE_STATE* AfxGetModuleState() {
    return current_state.load();
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state) {
    // Returns the previous state, which lets a caller restore it later. Null selects the host's
    // own state.
    return current_state.exchange(state ? state : &host_state);
}

HINSTANCE AfxGetResourceHandle() {
    return AfxGetModuleState()->resource_handle;
}

void AfxSetResourceHandle(HINSTANCE library) {
    // Changes the current module state only; other states keep their own handle.
    AfxGetModuleState()->resource_handle = library;
}

int AfxLoadString(unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Every failure below leaves an empty string in the buffer.
    buffer[0] = '\0';
    HINSTANCE library = AfxGetResourceHandle();
    // Held until the copy is done, because `text` points into the library and AfxFreeLibrary needs
    // the same lock.
    std::lock_guard lock(registry_mutex);
    if (!library || !live_libraries.count(library)) return 0;
    const std::string* text = library->script.find_string(id);
    if (!text) return 0;
    // Keeps room for the terminator: "Hello" with size 4 stores "Hel" and returns 3.
    size_t n = std::min(text->size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace brisk::framework {

void set_dialog_presenter(DialogPresenter* p) {
    // Stores only the pointer, so the presenter must stay alive while it is installed.
    presenter.store(p);
}
DialogPresenter* dialog_presenter() {
    return presenter.load();
}

void set_resource_directory(const std::string& directory) {
    std::lock_guard lock(registry_mutex);
    resource_dir = directory;
}

std::string resource_directory() {
    std::lock_guard lock(registry_mutex);
    // Returns a copy made under the lock, so a later change of folder does not touch the caller's
    // string.
    return resource_dir;
}

std::string last_resource_error() {
    std::lock_guard lock(registry_mutex);
    return resource_error;
}

std::string last_dialog_error() {
    std::lock_guard lock(registry_mutex);
    return dialog_error;
}

namespace detail {

std::optional<resources::DialogTemplate> find_dialog_template(HINSTANCE library, unsigned id,
                                                              std::string& why) {
    // Covers the handle check, the lookup and the copy together, so the library cannot be freed
    // between them.
    std::lock_guard lock(registry_mutex);
    if (!library || !live_libraries.count(library)) {
        why = "dialog " + std::to_string(id) + ": no resource library is loaded";
        return std::nullopt;
    }
    const resources::DialogTemplate* t = library->script.find_dialog(id);
    if (!t) {
        why = "dialog " + std::to_string(id) + " is not in " + library->path;
        return std::nullopt;
    }
    // Copied out before the lock is released, as `t` points into the library.
    return *t;
}

// DoModal also calls this with an empty message to clear the last error once a dialog can open.
void set_dialog_error(const std::string& message) {
    std::lock_guard lock(registry_mutex);
    dialog_error = message;
}

} // namespace detail
} // namespace brisk::framework
