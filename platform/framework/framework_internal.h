// Pieces shared by the framework's sources; not part of its interface.
#pragma once

#include "presenter.h"
#include "resources/resource_script.h"

#include <optional>
#include <set>
#include <string>
#include <utility>

struct ResourceLibrary {
    std::string path;
    brisk::resources::ResourceScript script;
};

// The controls of one open dialog.
struct DialogState {
    brisk::framework::DialogView view;
    bool ended = false;
    int result = 0;
    std::set<std::pair<int, unsigned>> notifying; // (id, code) being delivered now
};

namespace brisk::framework::detail {

// A copy of template `id` of `library`, or nothing (with the reason in `why`)
// when the library is not loaded or has no such dialog.
std::optional<resources::DialogTemplate> find_dialog_template(HINSTANCE library, unsigned id,
                                                              std::string& why);
void set_dialog_error(const std::string& message);

} // namespace brisk::framework::detail
