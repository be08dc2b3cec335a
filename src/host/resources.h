// The host's resource library, which holds every text and dialog template
// the module shows. It is loaded at the first call request, not at load.
#pragma once

namespace brisk::tools {

// A fixed buffer for one prompt, message or keyword text.
struct ResourceText {
    char text[256] = "";
};

// Loads the resource library if it is not loaded yet and makes it the
// current resource handle. When it cannot be loaded nothing is reported;
// the next call tries again.
void ensure_resource_library();

// Releases the resource library (unload request). A later call loads it
// afresh instead of using the released one.
void release_resource_library();

// Text `id` of the resource library; empty when there is none.
ResourceText load_text(unsigned id);

// Copies text `id` into `buffer` (cut to size - 1). Returns its length.
int load_text(unsigned id, char* buffer, int size);

} // namespace brisk::tools
