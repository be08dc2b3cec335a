# Writes a C++ source holding the front end's files as byte arrays and the
# table find_asset looks them up in.
#   cmake -DOUT=assets.cpp -DASSETS="/path|type|file;..." -P embed_assets.cmake
set(body "// Made by web/embed_assets.cmake at build time.\n#include \"web/assets.h\"\n\n#include <array>\n\nnamespace brisk::web {\nnamespace {\n\n")
set(table "")
set(i 0)
foreach(entry IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 type)
  list(GET parts 2 file)
  # All of them are text in UTF-8.
  string(APPEND type "; charset=utf-8")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char data${i}[] = {\n${bytes}0};\n\n")
  string(APPEND table "    {\"${path}\", \"${type}\", data${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "struct Raw {\n    const char* path;\n    const char* type;\n    const unsigned char* data;\n    std::size_t size;\n};\n\n")
string(APPEND body "const Raw raw[] = {\n${table}};\n\n")
string(APPEND body [=[
const std::array<Asset, std::size(raw)>& assets() {
    static const std::array<Asset, std::size(raw)> all = [] {
        std::array<Asset, std::size(raw)> a{};
        for (std::size_t k = 0; k < std::size(raw); ++k)
            a[k] = {raw[k].path, raw[k].type,
                    std::string_view(reinterpret_cast<const char*>(raw[k].data), raw[k].size)};
        return a;
    }();
    return all;
}

} // namespace

const Asset* find_asset(std::string_view path) {
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    if (path == "/" || path.empty()) path = "/index.html";
    for (const Asset& a : assets())
        if (a.path == path) return &a;
    return nullptr;
}

} // namespace brisk::web
]=])
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
