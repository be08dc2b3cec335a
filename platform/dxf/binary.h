// Binary DXF is turned into the ASCII form and read by the one reader.
#pragma once

#include <string>
#include <string_view>

namespace brisk::dxf {

bool is_binary_dxf(std::string_view data);
// A DWG drawing: its version string ("AC1032") opens binary data.
bool is_dwg(std::string_view data);
// False with `error` ("offset 1234: ...") when the data is cut short or bad.
bool binary_to_ascii(std::string_view data, std::string& out, std::string& error);

} // namespace brisk::dxf
