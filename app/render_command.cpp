/*
 * Draws a DXF file to a PNG, SVG or PDF from the command line of `brisk render`. The words are
 * read one by one into a RenderOptions, then the combinations that contradict each other are
 * refused, and only after that is the drawing read and rendered. Messages and warnings go to
 * stderr. The result is the process's exit code: 0 for a picture written, 1 when reading or
 * rendering fails, 2 for an option that is wrong.
 */
#include "render_command.h"

#include "dxf/dxf.h"
#include "render/pdf.h"
#include "render/render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

namespace brisk::app {

namespace {

// Printed to stdout when asked for with --help, and to stderr when it accompanies a mistake.
const char* kRenderUsage =
    "usage: brisk render DRAWING OUT.png|OUT.svg|OUT.pdf [--size WxH] [--window x1,y1,x2,y2]\n"
    "                    [--background white|black] [--layers a,b]\n"
    "                    [--lineweights on|off] [--dpi N]\n"
    "                    [--paper A4|A3-landscape|WxHmm...] [--scale 1:100|fit]\n"
    "                    [--layout NAME | --all-layouts]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "brisk render: %s\n", message.c_str());
    return 1;
}

// A wrong command line exits 2, as every subcommand's does.
int usage_error(const std::string& message) {
    fail(message);
    return 2;
}

// Accepts only a finite number that fills the whole string: "1e3" is fine, while "12px", "", "inf"
// and "nan" are refused. `out` may be changed even when the result is false, so use it only after
// true.
bool parse_number(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline() does not report an empty part after a final separator, so it is added here.
    // "1,2,3,4," thus gives five parts, and --window refuses it instead of taking it for four.
    if (!s.empty() && s.back() == sep) parts.push_back("");
    return parts;
}

// Compares in lower case, so "Plan.PDF" counts as well.
bool is_pdf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext == ".pdf";
}

} // namespace

int render_main(const std::vector<std::string>& args) {
    std::string drawing, out;
    render::RenderOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word whatever it begins with, which lets --window accept negative
        // coordinates such as -10,-5,10,5. False means the option was the last word.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--size") {
            if (!value(v)) return usage_error("--size needs WxH, e.g. 1600x1200");
            auto x = v.find_first_of("xX");
            double w = 0, h = 0;
            // The order matters: the range is tested before the casts to int, so they never see a
            // value that int cannot hold. "1600.5x1200" fails the last test, and "1600x1200x3"
            // fails earlier because "1200x3" is not a number.
            if (x == std::string::npos || !parse_number(v.substr(0, x), w) ||
                !parse_number(v.substr(x + 1), h) || w < 1 || h < 1 || w > 32767 || h > 32767 ||
                w != int(w) || h != int(h))
                return usage_error("--size " + v + ": expected WxH in whole pixels, 1 to 32767");
            options.width = int(w);
            options.height = int(h);
        } else if (a == "--window") {
            if (!value(v)) return usage_error("--window needs x1,y1,x2,y2");
            auto p = split(v, ',');
            double c[4];
            bool ok = p.size() == 4;
            // Stops at the first bad part. `c` has no initial values, and the test below reads it
            // only when all four numbers were parsed.
            for (size_t k = 0; ok && k < 4; ++k)
                ok = parse_number(p[k], c[k]);
            // The corners may come in either order, but they must differ in both x and y, or the
            // window would have no area.
            if (!ok || c[0] == c[2] || c[1] == c[3])
                return usage_error("--window " + v +
                                   ": expected x1,y1,x2,y2 with two different corners");
            options.window = render::Window{c[0], c[1], c[2], c[3]};
        } else if (a == "--background") {
            if (!value(v)) return usage_error("--background needs white or black");
            if (v == "black")
                options.black_background = true;
            else if (v != "white")
                return usage_error("--background " + v + ": expected white or black");
        } else if (a == "--layers") {
            if (!value(v))
                return usage_error("--layers needs a list of layer names, e.g. Walls,Doors");
            // Empty names are skipped, so "Walls,,Doors" names two layers, and a repeated --layers
            // adds to the list.
            for (auto& name : split(v, ','))
                if (!name.empty()) options.layers.push_back(name);
        } else if (a == "--lineweights") {
            if (!value(v) || (v != "on" && v != "off"))
                return usage_error("--lineweights needs on or off");
            options.lineweights = v == "on";
        } else if (a == "--dpi") {
            double dpi = 0;
            if (!value(v) || !parse_number(v, dpi) || dpi < 1 || dpi > 10000)
                return usage_error("--dpi needs a resolution in pixels per inch, 1 to 10000");
            options.dpi = dpi;
        } else if (a == "--paper") {
            if (!value(v)) return usage_error("--paper needs a paper, e.g. A4 or 420x297mm");
            std::string why;
            options.paper = render::parse_paper(v, why);
            // The parser explains the fault itself through `why`, so the message is passed on
            // unchanged.
            if (!options.paper) return usage_error(why);
        } else if (a == "--scale") {
            if (!value(v)) return usage_error("--scale needs paper:real, e.g. 1:100, or fit");
            std::string why;
            std::optional<double> scale = render::parse_plot_scale(v, why);
            // No value means the text could not be read. The checks after the loop treat a scale
            // as given only when plot_scale is above 0.
            if (!scale) return usage_error(why);
            options.plot_scale = *scale;
        } else if (a == "--layout") {
            if (!value(v) || v.empty()) return usage_error("--layout needs a layout name");
            options.layout = v;
        } else if (a == "--all-layouts") {
            options.all_layouts = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kRenderUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fputs(kRenderUsage, stderr);
            return usage_error("unknown option " + a);
        } else if (drawing.empty()) {
            drawing = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return usage_error("unexpected argument " + a);
        }
    }
    if (drawing.empty() || out.empty()) {
        std::fputs(kRenderUsage, stderr);
        return fail(drawing.empty() ? "needs a drawing"
                                    : "needs an output file (.png, .svg or .pdf)");
    }
    if (options.all_layouts && !options.layout.empty())
        return usage_error("--layout and --all-layouts cannot go together");
    // A layout is plotted by its own plot area and scale.
    std::string layout = options.layout;
    // The lower-case copy serves only the comparison with "model"; options.layout keeps the name
    // as typed.
    for (char& c : layout)
        c = char(std::tolower((unsigned char)c));
    // The model layout is exempt, so `--layout Model` may be combined with --window or --scale.
    // When both are given for another layout, the message names --window.
    if ((options.all_layouts || (!layout.empty() && layout != "model")) &&
        (options.window || options.plot_scale > 0))
        return usage_error(std::string(options.window ? "--window" : "--scale") +
                           " does not go with a layout: it is plotted by its own plot area and "
                           "scale");
    // A picture has no paper of its own; a PDF page is A4 unless told.
    if (options.plot_scale > 0 && !options.paper && options.layout.empty() && !is_pdf(out))
        return usage_error("--scale needs --paper for a .png or .svg picture");
    // The file is read only now, so a mistake on the command line is reported at once, however
    // large the drawing is.
    dxf::ReadResult r = dxf::read_file(drawing);
    if (!r.drawing) return fail(r.error);
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    render::RenderReport report = render::render_file_report(*r.drawing, out, options);
    // Printed before the error is looked at, so a failed rendering still shows the warnings that
    // may explain it.
    for (const std::string& w : report.warnings)
        std::fprintf(stderr, "warning: %s: %s\n", drawing.c_str(), w.c_str());
    if (!report.error.empty()) return fail(report.error);
    return 0;
}

} // namespace brisk::app
