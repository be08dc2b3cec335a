// Every drawing of Debian's librecad-data library draws to PNG and SVG.
#include "dxf/dxf.h"
#include "librecad_library.h"
#include "render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace brisk::render {
namespace {

namespace fs = std::filesystem;
const fs::path& kLibrary = testing::kLibrecadLibrary;

TEST(RenderLibrecadLibrary, EveryDrawingRendersToPngAndSvg) {
    std::vector<fs::path> files = testing::librecad_drawings();
    // An empty list skips the test rather than passing it with nothing drawn.
    if (files.empty()) GTEST_SKIP() << kLibrary << " is absent (Debian package librecad-data)";
    fs::path out = fs::path(BRISK_BINARY_DIR) / "librecad_renders";
    fs::create_directories(out);
    RenderOptions o;
    o.width = o.height = 200;
    int failures = 0;
    for (const fs::path& file : files) {
        auto r = dxf::read_file(file.string());
        if (!r.drawing) continue; // not a valid drawing: the reader's tests speak for it
        // The folders stay in the output name, so a/x.dxf becomes a_x and does not overwrite b_x,
        // and no subfolders are needed under `out`.
        std::string rel = fs::relative(file, kLibrary).replace_extension().string();
        std::replace(rel.begin(), rel.end(), '/', '_');
        for (const char* ext : {".png", ".svg"}) {
            // The options are the same for both passes; only the path's extension tells the
            // renderer which format to write.
            std::string err = render_file(*r.drawing, (out / (rel + ext)).string(), o);
            if (!err.empty()) {
                ADD_FAILURE() << file << ": " << err;
                // ADD_FAILURE lets the loop go on, so this return ends the run at the 21st failed
                // picture; a drawing failing in both formats counts twice.
                if (++failures > 20) return;
            }
        }
    }
}

} // namespace
} // namespace brisk::render
