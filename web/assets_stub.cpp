/*
 * Asset lookup that finds nothing: every path yields nullptr, whatever is asked.
 */
#include "assets.h"

namespace brisk::web {

const Asset* find_asset(std::string_view) { return nullptr; }

} // namespace brisk::web
