/*
 * Turns a drawing into one picture file: it checks the request, makes a page for model space or
 * for each chosen layout, and paints the result as PDF, PNG or SVG by the extension of the path.
 * Each page is built in a fixed order, because lineweights in the scene need the resolution, the
 * turn of a model space paper needs the scene's extents, and the view needs the final size. The
 * picture goes to a temporary file beside the target and is renamed over it once it is whole.
 * Failures found on the way come back as text in the report's error.
 */
#include "render.h"

#include "layout.h"
#include "paint.h"
#include "pdf.h"
#include "png_writer.h"
#include "scene.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

namespace brisk::render {

namespace {

// The cast through unsigned char matters: std::tolower is undefined for negative values, which
// bytes above 127 would give where char is signed. "Plan.PNG" gives ".png"; a name without an
// extension gives "", which the caller refuses.
std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Renaming swaps the finished file in as one step, so whoever opens `path` meanwhile finds the old
// picture or the new one, not half of one. When the rename fails the temporary is removed, so it
// does not pile up beside the target.
std::string replace_file(const std::string& tmp, const std::string& path) {
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return "cannot write " + path + ": " + ec.message();
    }
    return "";
}

// PDF pages are drawn in quarter points: lines thinner than a unit stay
// hairlines of a quarter point, as plotters draw them.
constexpr double kPdfUnitsPerPoint = 4;

// A page or picture to draw: the scene, the options that size it and the view.
struct Page {
    Scene scene; // with `parts`, only what belongs to the whole of it
    // Filled for model space pictures, where each part keeps its own primitives and styles. It is
    // empty for PDF pages and for layouts, and render_file_report picks the form of prepare_paint
    // by that.
    std::vector<Scene> parts;
    // A copy of the caller's options, so that sizing this page changes the width, height, dpi or
    // window of this page alone.
    RenderOptions options;
    View view;
    double width_mm = 0, height_mm = 0; // of its paper
    std::vector<TextRun> texts;         // PDF: searchable TrueType texts
};

void orient(RenderOptions::Paper& paper, double w, double h) {
    // Written as !(w > 0) so that a NaN, like a zero or negative size, leaves the paper as it is.
    // A drawing 300 wide and 200 high on a 210 x 297 sheet compares true with false, and the sheet
    // becomes 297 x 210. A square drawing counts as upright.
    if (paper.oriented || !(w > 0) || !(h > 0)) return;
    if ((w > h) != (paper.width_mm > paper.height_mm)) std::swap(paper.width_mm, paper.height_mm);
}

// Device units per millimetre of paper.
double units_per_mm(bool pdf, const RenderOptions& o, double width_mm, double height_mm) {
    if (!pdf) return o.dpi / 25.4;
    double k = kPdfUnitsPerPoint * 72 / 25.4;
    // The longer side is held to 32000 units, below the 32767 limit checked later. A4 stays at
    // about 11.34 units per mm, 3368 units high; a sheet 5000 mm long would need 56693, so it
    // drops to 32000 / 5000 = 6.4 units per mm.
    double longest = std::max(width_mm, height_mm) * k;
    return longest > 32000 ? k * 32000 / longest : k;
}

// Sizes a page of `width_mm` x `height_mm`, lineweights by its resolution.
void size_page(Page& page, bool pdf, double width_mm, double height_mm) {
    double k = units_per_mm(pdf, page.options, width_mm, height_mm);
    // Rounded to the nearest unit but not below one, as a picture of no width cannot be made: 210
    // mm at 96 dpi is 793.7, so 794 pixels.
    page.options.width = std::max(1, int(std::lround(width_mm * k)));
    page.options.height = std::max(1, int(std::lround(height_mm * k)));
    page.width_mm = width_mm;
    page.height_mm = height_mm;
    // A PDF's resolution follows from its units and not from the caller's dpi: 4 units a point
    // gives 288, less on a sheet long enough to be scaled down.
    if (pdf) page.options.dpi = k * 25.4;
}

std::string check_window(const RenderOptions& options) {
    if (!options.window) return "";
    // The corners may come in either order, so equality is tested and not order. A window without
    // width or height would leave fit_view one axis or none to scale by, and a NaN would pass an
    // equality test, hence the finite check first.
    const Window& w = *options.window;
    if (!(std::isfinite(w.x1) && std::isfinite(w.y1) && std::isfinite(w.x2) &&
          std::isfinite(w.y2)) ||
        w.x1 == w.x2 || w.y1 == w.y2)
        return "the window must have two different, finite corners";
    return "";
}

// The page of model space: fitted, or at a plot scale on a paper.
std::string model_page(const drawing::Drawing& d, const RenderOptions& options, bool pdf,
                       Page& page) {
    page.options = options;
    RenderOptions::Paper paper;
    bool has_paper = options.paper.has_value();
    if (has_paper) paper = *options.paper;
    if (pdf && !has_paper) { // a page needs a paper: A4, turned as the drawing is
        paper.width_mm = 210, paper.height_mm = 297;
        has_paper = true;
    }
    if (!has_paper && options.plot_scale > 0) return "--scale needs --paper for a picture";
    // Lineweights are laid out at the page's resolution.
    if (pdf) page.options.dpi = units_per_mm(pdf, options, paper.width_mm, paper.height_mm) * 25.4;
    if (pdf) {
        page.scene = build_scene(d, page.options);
        page.texts = truetype_texts(d, page.options);
    } else { // painted from its parts, never joined
        SceneParts built = build_scene_parts(d, page.options);
        page.scene = std::move(built.whole);
        page.parts = std::move(built.parts);
    }
    if (has_paper) {
        // The paper is turned to what will be shown: the window if there is one, else the whole
        // drawing. This has to follow the building of the scene, which gives the extents; the
        // resolution used to build it does not depend on the turn, since units_per_mm looks at the
        // longer side.
        Box2 box = page.scene.extents;
        if (options.window) {
            box = Box2{};
            box.add(P2{options.window->x1, options.window->y1});
            box.add(P2{options.window->x2, options.window->y2});
        }
        if (!box.empty()) orient(paper, box.x1 - box.x0, box.y1 - box.y0);
        size_page(page, pdf, paper.width_mm, paper.height_mm);
    }
    // Comes after size_page, because the scale and centre are fitted to the final width and
    // height. The centre is kept when a plot scale replaces the scale below.
    page.view = fit_view(page.scene, page.options);
    if (has_paper && options.plot_scale > 0) {
        double k = double(page.options.width) / paper.width_mm; // units per paper mm
        // Plot scale, times millimetres per drawing unit, times device units per paper millimetre.
        // At 1:100, with units of 1000 mm and 3.78 pixels per mm, a drawing unit takes 0.01 * 1000
        // * 3.78 = 37.8 pixels.
        page.view.scale = options.plot_scale * insunits_mm(d) * k;
    }
    return "";
}

std::string layout_page(const drawing::Drawing& d, const LayoutInfo& layout,
                        const RenderOptions& options, bool pdf, Page& page) {
    page.options = options;
    double w = layout.paper_width_mm, h = layout.paper_height_mm;
    // Another paper takes the sheet's plot area, fitted.
    if (options.paper) {
        RenderOptions::Paper paper = *options.paper;
        orient(paper, w, h);
        w = paper.width_mm, h = paper.height_mm;
    }
    // Set before the scene and its texts are built, as both take the resolution from these
    // options, and after another paper has replaced the sheet's size.
    if (pdf) page.options.dpi = units_per_mm(pdf, options, w, h) * 25.4;
    page.scene = build_layout_scene(d, layout, page.options);
    if (pdf) page.texts = layout_texts(d, layout, page.options);
    SheetArea sheet = sheet_area(layout, page.scene);
    size_page(page, pdf, w, h);
    // The sheet's area stands in as the window, so fit_view leaves no margin and the edge of the
    // area meets the edge of the picture. It replaces a window given by the caller for this page.
    page.options.window = sheet.area;
    page.view = fit_view(page.scene, page.options);
    return "";
}

} // namespace

// Cheap checks on the extension, size, window and layouts come first, before a scene is built or a
// file is opened. Each failure returns at once with report.error set; warnings are gathered only
// once the pages have been built.
RenderReport render_file_report(const drawing::Drawing& d, const std::string& path,
                                const RenderOptions& options) {
    RenderReport report;
    std::string ext = lower_extension(path);
    if (ext != ".png" && ext != ".svg" && ext != ".pdf") {
        report.error = path + ": the picture must be a .png, .svg or .pdf file";
        return report;
    }
    const bool pdf = ext == ".pdf";
    if (options.width < 1 || options.height < 1 || options.width > 32767 ||
        options.height > 32767) {
        report.error = "picture size " + std::to_string(options.width) + "x" +
                       std::to_string(options.height) + " is out of range (1 to 32767)";
        return report;
    }
    report.error = check_window(options);
    if (!report.error.empty()) return report;
    if (options.all_layouts && !pdf) {
        report.error = "every layout goes to one multi-page .pdf file, not " + path;
        return report;
    }
    std::vector<Page> pages;
    if (options.all_layouts || !options.layout.empty()) {
        std::vector<LayoutInfo> layouts = read_layouts(d);
        std::vector<const LayoutInfo*> chosen;
        if (options.all_layouts) {
            for (const LayoutInfo& L : layouts)
                chosen.push_back(&L);
            if (chosen.empty()) {
                report.error = "the drawing has no layouts";
                return report;
            }
        } else if (!drawing::iequals(options.layout, "Model")) {
            // The name "Model" leaves `chosen` empty, and so `pages` empty too, which sends it to
            // model_page below just as an unset layout does.
            const LayoutInfo* L = find_layout(layouts, options.layout);
            if (!L) {
                report.error = "no layout named " + options.layout + "; the layouts are: Model, " +
                               layout_names(layouts);
                if (layouts.empty())
                    report.error =
                        "no layout named " + options.layout + "; the drawing has only Model";
                return report;
            }
            chosen.push_back(L);
        }
        for (const LayoutInfo* L : chosen) {
            pages.emplace_back();
            report.error = layout_page(d, *L, options, pdf, pages.back());
            if (!report.error.empty()) return report;
        }
    }
    if (pages.empty()) {
        pages.emplace_back();
        report.error = model_page(d, options, pdf, pages.back());
        if (!report.error.empty()) return report;
    }
    // The sizes are checked again here because a paper and its dpi may have replaced the width and
    // height checked at the start. Warnings that several pages share are reported once.
    for (const Page& p : pages) {
        if (p.options.width > 32767 || p.options.height > 32767) {
            report.error = "picture size " + std::to_string(p.options.width) + "x" +
                           std::to_string(p.options.height) +
                           " is out of range (1 to 32767): use a lower --dpi or smaller paper";
            return report;
        }
        for (const std::string& w : p.scene.warnings)
            if (std::find(report.warnings.begin(), report.warnings.end(), w) ==
                report.warnings.end())
                report.warnings.push_back(w);
    }
    const View& view = pages.front().view;
    report.view_center = {view.cx, view.cy, 0};
    // view.height is in device units and view.scale in device units per drawing unit: 1200 pixels
    // at 4 pixels a unit show 300 units. With several pages, the first one is described.
    report.view_height = view.height / view.scale;
    // Kept in the same folder as the target, so that the rename stays within one file system.
    std::string tmp = path + ".part";
    if (pdf) {
        std::vector<PdfPage> sheets;
        // Each page gets two sizes: the view's in device units, which the paint list is laid out
        // in, and the paper's in points, where 210 mm is 210 * 72 / 25.4 = 595.3.
        for (const Page& p : pages)
            sheets.push_back(PdfPage{prepare_paint(p.scene, p.view, p.options), p.view.width,
                                     p.view.height, p.width_mm * 72 / 25.4, p.height_mm * 72 / 25.4,
                                     p.texts, p.view});
        std::string why = write_pdf(tmp, sheets, std::filesystem::path(path).stem().string());
        if (!why.empty()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            report.error = "cannot write " + path + ": " + why;
            return report;
        }
        report.error = replace_file(tmp, path);
        return report;
    }
    // A single page is certain here, since all_layouts without PDF was refused above.
    const Page& page = pages.front();
    auto list = page.parts.empty() ? prepare_paint(page.scene, view, page.options)
                                   : prepare_paint(page.scene, page.parts, view, page.options);
    if (ext == ".png") {
        // The background is painted over every pixel first: memory the heap
        // has had before need not be cleared (16 MB at 2000x2000).
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, view.width);
        std::unique_ptr<unsigned char[]> pixels(
            stride > 0 ? new (std::nothrow) unsigned char[size_t(stride) * size_t(view.height)]
                       : nullptr);
        // Both a refused allocation and an invalid stride (cairo returns -1) end here as a null
        // pointer; the nothrow form of new makes the first one a message instead of an exception.
        if (!pixels) {
            report.error = "cannot make the picture: out of memory";
            return report;
        }
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            pixels.get(), CAIRO_FORMAT_RGB24, view.width, view.height, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            report.error = std::string("cannot make the picture: ") +
                           cairo_status_to_string(cairo_surface_status(surface));
            cairo_surface_destroy(surface);
            return report;
        }
        // Rows are deflated as they are finished, by cores that are done painting.
        PngPieces png(cairo_image_surface_get_data(surface), view.width, view.height,
                      cairo_image_surface_get_stride(surface));
        // Both callbacks hold `png` by reference, and `png` reads the pixels in place. So `png`
        // and `pixels` have to live until painting and writing are over, and the surface is
        // destroyed after the write.
        PaintProgress progress{[&](int y0, int y1) { png.rows_done(y0, y1); },
                               [&](bool wait) { return png.deflate_one(wait); }};
        paint_image(surface, *list, &progress);
        // Cairo may hold back drawing until a flush; the pixels are read directly after this, so
        // it has to come before the write.
        cairo_surface_flush(surface);
        std::string why = png.write(tmp);
        cairo_surface_destroy(surface);
        if (!why.empty()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            report.error = "cannot write " + path + ": " + why;
            return report;
        }
    } else {
        cairo_surface_t* surface = cairo_svg_surface_create(tmp.c_str(), view.width, view.height);
        cairo_t* cr = cairo_create(surface);
        paint(cr, *list, 0, view.height);
        cairo_destroy(cr);
        // Finishing makes cairo write out the rest of the SVG, so the status is read after it, to
        // catch a failed write, and before the surface is destroyed.
        cairo_surface_finish(surface);
        cairo_status_t st = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (st != CAIRO_STATUS_SUCCESS) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            report.error = "cannot write " + path + ": " + cairo_status_to_string(st);
            return report;
        }
    }
    report.error = replace_file(tmp, path);
    return report;
}

std::string render_file(const drawing::Drawing& d, const std::string& path,
                        const RenderOptions& options) {
    return render_file_report(d, path, options).error;
}

} // namespace brisk::render
