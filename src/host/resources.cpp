/*
 * Keeps one handle to the resource library and reads texts through it. Loading makes the library
 * the current resource source; releasing undoes both steps and clears the handle, which is what
 * lets a later call load it again.
 */
#include "host/resources.h"

#include <afx.h>

namespace brisk::tools {

namespace {

const char kResourceLibrary[] = "vexares.dll";

HINSTANCE resource_library = nullptr;

} // namespace

void ensure_resource_library() {
    if (resource_library) return;
    resource_library = AfxLoadLibrary(kResourceLibrary);
    if (resource_library) AfxSetResourceHandle(resource_library);
}

void release_resource_library() {
    if (!resource_library) return;
    // The framework must stop using the handle before the library behind it is freed.
    AfxSetResourceHandle(nullptr);
    AfxFreeLibrary(resource_library);
    resource_library = nullptr;
}

int load_text(unsigned id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so the caller gets a valid empty string when the text is not found.
    buffer[0] = 0;
    return AfxLoadString(id, buffer, size);
}

ResourceText load_text(unsigned id) {
    ResourceText text;
    load_text(id, text.text, static_cast<int>(sizeof text.text));
    return text;
}

} // namespace brisk::tools
