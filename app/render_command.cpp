#include "render_command.h"

#include "dxf/dxf.h"
#include "render/render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace brisk::app {

namespace {

const char* kRenderUsage =
    "usage: brisk render DRAWING OUT.png|OUT.svg [--size WxH] [--window x1,y1,x2,y2]\n"
    "                    [--background white|black] [--layers a,b]\n"
    "                    [--lineweights on|off] [--dpi N]\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "brisk render: %s\n", message.c_str());
    return 1;
}

// A wrong command line exits 2, as every subcommand's does.
int usage_error(const std::string& message) {
    fail(message);
    return 2;
}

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
    if (!s.empty() && s.back() == sep) parts.push_back("");
    return parts;
}

} // namespace

int render_main(const std::vector<std::string>& args) {
    std::string drawing, out;
    render::RenderOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            for (size_t k = 0; ok && k < 4; ++k)
                ok = parse_number(p[k], c[k]);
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
        return fail(drawing.empty() ? "needs a drawing" : "needs an output file (.png or .svg)");
    }
    dxf::ReadResult r = dxf::read_file(drawing);
    if (!r.drawing) return fail(r.error);
    for (const std::string& w : r.warnings)
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    render::RenderReport report = render::render_file_report(*r.drawing, out, options);
    for (const std::string& w : report.warnings)
        std::fprintf(stderr, "warning: %s: %s\n", drawing.c_str(), w.c_str());
    if (!report.error.empty()) return fail(report.error);
    return 0;
}

} // namespace brisk::app
