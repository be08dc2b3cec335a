// The display list: what model space looks like, in world XY, with the
// colour, width and dash pattern of every primitive already resolved. Built
// once per picture; painting maps it to pixels.
#pragma once

#include "render.h"

#include "geometry/shape.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brisk::render {

struct P2 {
    double x = 0, y = 0;
};

struct Box2 {
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void add(P2 p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    void add(const Box2& b) {
        if (b.empty()) return;
        add(P2{b.x0, b.y0});
        add(P2{b.x1, b.y1});
    }
    bool overlaps(const Box2& b) const {
        return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1;
    }
};

struct Style {
    uint32_t rgb = 0;
    float weight_px = 1;    // lineweight on screen
    double world_width = 0; // wide polylines: band width in world units
    int linetype = -1;      // index into Scene::linetypes, -1 continuous
    double dash_scale = 1;  // LTSCALE x entity scale x block scale
    friend bool operator==(const Style&, const Style&) = default;
};

// A run of points or one elliptic arc.
struct Sub {
    uint32_t first = 0, count = 0; // into Scene::points
    int32_t arc = -1;              // into Scene::arcs instead of points
    bool closed = false;
};

enum class PrimKind : uint8_t {
    Stroke,   // subs stroked
    Fill,     // subs filled, non-zero winding
    Hatch,    // Scene::hatches[extra]
    Marker,   // one point, drawn by PDMODE at a size in pixels
    Infinite, // XLINE (both ways) or RAY: points[first] base, points[first+1] direction
    Picture,  // Scene::pictures[extra]; its one sub is the outline
};

struct Prim {
    PrimKind kind = PrimKind::Stroke;
    bool ray = false;
    bool text = false; // strokes laid out again when painted: Scene::texts[extra]
    uint32_t style = 0;
    uint32_t sub_first = 0, sub_count = 0;
    uint32_t extra = 0;
    int32_t clip = -1; // into Scene::clips, -1 unclipped
    Box2 box;
};

// One family of pattern lines: through base + n * offset, along dir.
struct PatternLine {
    P2 base, dir, offset;
    std::vector<double> dashes; // world lengths: + dash, - gap, 0 dot
};

struct HatchFill {
    bool solid = true;
    double alpha = 1;
    std::vector<PatternLine> lines;
};

// The picture of an IMAGE: surface pixel (x, y) lands at origin + u x + v y.
struct ScenePicture {
    std::shared_ptr<cairo_surface_t> surface;
    P2 origin, u, v;
};

// Where clipped primitives show: inside every one of the polygons (a clipped
// reference inside a clipped reference, an image clip inside either).
struct ClipRegion {
    std::vector<std::vector<P2>> polygons;
};

// A long text, kept as its entity rather than as points: painting lays it
// out again and maps its strokes by `m` (unless identity) to world XY.
struct SceneText {
    std::shared_ptr<const drawing::GroupList> groups;
    geometry::Matrix m;
    bool identity = true;
};

struct Scene {
    std::vector<P2> points;
    std::vector<geometry::EllipseArc> arcs; // already in world
    std::vector<Sub> subs;
    std::vector<Prim> prims;
    std::vector<Style> styles;
    std::vector<std::vector<double>> linetypes; // dash elements, world units
    std::vector<HatchFill> hatches;
    std::vector<ScenePicture> pictures;
    std::vector<ClipRegion> clips;
    Box2 extents;
    int pdmode = 0;
    double pdsize = 0;
    uint32_t background = 0xFFFFFF, foreground = 0;
    std::vector<std::string> warnings;
    std::vector<SceneText> texts;
    const drawing::Drawing* text_drawing = nullptr; // whose fonts lay the texts out
};

// Walks model space into a scene. A large model space is built in `parts`
// at the same time (0: by the cores and the number of entities), which
// changes nothing in the scene.
Scene build_scene(const drawing::Drawing& d, const RenderOptions& options, size_t parts = 0);

// Model space as it was built, in parts that keep their own numbering, for
// painting straight from them: joining a large scene into one costs more
// than building it. `whole` holds what belongs to all of it (the tables,
// extents, warnings, colours and every part's texts in order); its points,
// arcs, subs and primitives stay empty.
struct SceneParts {
    Scene whole;
    std::vector<Scene> parts;
};
SceneParts build_scene_parts(const drawing::Drawing& d, const RenderOptions& options,
                             size_t parts = 0);

// Where each top-level entity's primitives begin: an entity's primitives run
// up to the next one's start.
struct EntityStart {
    drawing::ObjectId id = 0;
    uint32_t first_prim = 0;
};
// The scene of the top-level entities `only` (all of model space when null),
// telling which primitives each one drew; built in parts as build_scene is.
Scene build_scene_of(const drawing::Drawing& d, const RenderOptions& options,
                     const std::vector<drawing::ObjectId>* only, std::vector<EntityStart>& starts,
                     size_t parts = 0);

// Paints a scene onto a cairo context, the world window `view` mapped onto
// width x height device units.
struct View {
    double scale = 1, cx = 0, cy = 0; // world centre
    int width = 0, height = 0;
    // Whole world units of a 1:1 view land on pixel centres, so thin lines
    // there are one sharp pixel wide.
    P2 to_device(P2 p) const {
        return {(p.x - cx) * scale + width * 0.5 + 0.5, height * 0.5 - (p.y - cy) * scale + 0.5};
    }
};
View fit_view(const Scene& s, const RenderOptions& options);

} // namespace brisk::render
