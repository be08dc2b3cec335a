// brisk render DRAWING OUT.png|OUT.svg [--size WxH] [--window x1,y1,x2,y2]
//              [--background white|black] [--layers a,b]
#pragma once

#include <string>
#include <vector>

namespace brisk::app {

// `args` are the words after "render". Returns the process exit status;
// messages go to stderr.
int render_main(const std::vector<std::string>& args);

} // namespace brisk::app
