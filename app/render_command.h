// brisk render DRAWING OUT.png|OUT.svg|OUT.pdf [--size WxH] [--window x1,y1,x2,y2]
//              [--background white|black] [--layers a,b] [--paper P] [--scale 1:N]
//              [--layout NAME | --all-layouts]
#pragma once

#include <string>
#include <vector>

namespace brisk::app {

// `args` are the words after "render". Returns the process exit status;
// messages go to stderr.
int render_main(const std::vector<std::string>& args);

} // namespace brisk::app
