/*
 * Finds a block reference's clip by following handles from its groups through its extension
 * dictionary and two named entries to the filter record, and builds the groups of such a record.
 * For images it works on the image's own groups: a frame read from them ties pixel coordinates to
 * world ones, and the clip is read and replaced in pixels. The functions keep no state between
 * calls.
 */
#include "clip_boundary.h"

#include <cmath>

namespace brisk::views {

using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;

// A group 102 sets or clears `inside`, so a 360 counts only between the dictionary's opening brace
// and the next 102; one in a reactors block is passed over. The first such handle decides, even if
// its record is no longer live.
ObjectId extension_dictionary(const drawing::Drawing& d, const GroupList& g) {
    bool inside = false;
    for (const Group& gr : g) {
        if (gr.code == 102 && gr.is_text()) {
            inside = gr.text() == "{ACAD_XDICTIONARY";
            continue;
        }
        if (inside && gr.code == 360 && gr.is_integer()) {
            ObjectId id = d.by_handle(gr.handle());
            return d.is_live(id) ? id : drawing::kNoObject;
        }
    }
    return drawing::kNoObject;
}

ObjectId dictionary_entry(const drawing::Drawing& d, ObjectId dictionary, std::string_view name) {
    const drawing::Record* r = d.get(dictionary);
    // reference_clip passes ids on without testing them, so a lookup that failed there is caught
    // here.
    if (!r || !d.is_live(dictionary)) return drawing::kNoObject;
    const GroupList& g = r->groups;
    for (size_t i = 0; i + 1 < g.size(); ++i) {
        if (g[i].code != 3 || !g[i].is_text() || !drawing::iequals(g[i].text(), name)) continue;
        const Group& ref = g[i + 1];
        if ((ref.code == 350 || ref.code == 360) && ref.is_integer()) {
            ObjectId id = d.by_handle(ref.handle());
            return d.is_live(id) ? id : drawing::kNoObject;
        }
    }
    return drawing::kNoObject;
}

std::optional<ReferenceClip> reference_clip(const drawing::Drawing& d, const GroupList& insert) {
    ObjectId filters = dictionary_entry(d, extension_dictionary(d, insert), "ACAD_FILTER");
    ObjectId spatial = dictionary_entry(d, filters, "SPATIAL");
    const drawing::Record* r = d.get(spatial);
    if (!r || !drawing::iequals(drawing::type_of(r->groups), "SPATIAL_FILTER")) return {};
    ReferenceClip clip;
    clip.filter = spatial;
    for (const Group& g : r->groups) {
        if (g.code == 10 && g.is_point()) {
            Vec3 p = g.point();
            if (std::isfinite(p.x) && std::isfinite(p.y)) clip.boundary.push_back({p.x, p.y, 0});
        }
    }
    // A filter without group 71 counts as enabled. A disabled clip is still returned, so callers
    // must look at `enabled`.
    clip.enabled = drawing::int_or(r->groups, 71, 1) != 0;
    if (clip.boundary.size() == 2) { // a rectangle by two corners
        Vec3 a = clip.boundary[0], b = clip.boundary[1];
        clip.boundary = {a, {b.x, a.y, 0}, b, {a.x, b.y, 0}};
    }
    if (clip.boundary.size() < 3) return {};
    return clip;
}

GroupList spatial_filter_groups(const std::vector<Vec3>& boundary, const Matrix& insert_matrix,
                                bool enabled, uint64_t owner) {
    GroupList g;
    g.emplace_back(0, "SPATIAL_FILTER");
    g.emplace_back(102, "{ACAD_REACTORS");
    g.emplace_back(330, int64_t(owner));
    g.emplace_back(102, "}");
    g.emplace_back(330, int64_t(owner));
    g.emplace_back(100, "AcDbFilter");
    g.emplace_back(100, "AcDbSpatialFilter");
    g.emplace_back(70, int(boundary.size()));
    for (const Vec3& p : boundary)
        g.push_back(Group(10, Vec3{p.x, p.y, 0}, 2));
    g.emplace_back(210, Vec3{0, 0, 1});
    g.emplace_back(11, Vec3{0, 0, 0});
    g.emplace_back(71, enabled ? 1 : 0);
    g.emplace_back(72, 0);
    g.emplace_back(73, 0);
    // Two 4x3 matrices, column by column: world to block (the inverse of the
    // reference's transform), then block to boundary (the identity here).
    const Matrix matrices[2] = {insert_matrix.inverse().value_or(Matrix::identity()),
                                Matrix::identity()};
    // Writes 24 groups of code 40, twelve for each matrix, without the bottom row. A transform
    // that has no inverse is written as the identity.
    for (const Matrix& mm : matrices)
        for (size_t c = 0; c < 4; ++c)
            for (size_t r = 0; r < 3; ++r)
                g.emplace_back(40, mm.m[r][c]);
    return g;
}

ImageFrame image_frame(const GroupList& image) {
    ImageFrame f;
    f.origin = drawing::point_or(image, 10, {});
    f.u = drawing::point_or(image, 11, {1, 0, 0});
    f.v = drawing::point_or(image, 12, {0, 1, 0});
    Vec3 size = drawing::point_or(image, 13, {1, 1, 0});
    f.width = size.x;
    f.height = size.y;
    return f;
}

// The halves come from pixel centres lying at whole numbers, and y is turned over because v runs
// upwards. In an image 10 pixels high, (0, 0) gives origin + 0.5 u + 9.5 v, and (-0.5, 9.5) gives
// the origin itself.
Vec3 pixel_to_world(const ImageFrame& f, double px, double py) {
    return f.origin + f.u * (px + 0.5) + f.v * (f.height - py - 0.5);
}

std::optional<Vec3> world_to_pixel(const ImageFrame& f, const Vec3& p) {
    // Solve p - origin = u a + v b in the image's plane (least squares).
    Vec3 q = p - f.origin;
    // These products give two equations in a and b that also hold when u and v are skewed; the
    // part of q at right angles to the plane drops out.
    double uu = geometry::dot(f.u, f.u), uv = geometry::dot(f.u, f.v), vv = geometry::dot(f.v, f.v);
    double qu = geometry::dot(q, f.u), qv = geometry::dot(q, f.v);
    double det = uu * vv - uv * uv;
    if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return {};
    double a = (qu * vv - qv * uv) / det, b = (qv * uu - qu * uv) / det;
    return Vec3{a - 0.5, f.height - b - 0.5, 0};
}

// Both the bit in 70 and the state in 280 must be on, so set_image_clip writes the two together.
bool image_clipped(const GroupList& image) {
    return (drawing::int_or(image, 70, 0) & 4) && drawing::int_or(image, 280, 0) == 1;
}

std::vector<Vec3> image_clip_polygon(const GroupList& image) {
    ImageFrame f = image_frame(image);
    std::vector<Vec3> pixels;
    if (image_clipped(image))
        for (const Group& g : image)
            if (g.code == 14 && g.is_point()) pixels.push_back(g.point());
    if (pixels.size() == 2) {
        Vec3 a = pixels[0], b = pixels[1];
        pixels = {a, {b.x, a.y, 0}, b, {a.x, b.y, 0}};
    }
    if (pixels.size() > 3 && pixels.front().x == pixels.back().x &&
        pixels.front().y == pixels.back().y)
        pixels.pop_back(); // the closing vertex DXF repeats
    // Also taken when the image is not clipped, as no pixels were gathered then. The edges lie
    // half a pixel beyond the outermost centres: a 4 by 3 image spans x from -0.5 to 3.5 and y
    // from -0.5 to 2.5.
    if (pixels.size() < 3)
        pixels = {{-0.5, -0.5, 0},
                  {f.width - 0.5, -0.5, 0},
                  {f.width - 0.5, f.height - 0.5, 0},
                  {-0.5, f.height - 0.5, 0}};
    std::vector<Vec3> world;
    for (const Vec3& p : pixels)
        world.push_back(pixel_to_world(f, p.x, p.y));
    return world;
}

void set_image_clip(GroupList& image, std::vector<Vec3> pixels) {
    ImageFrame f = image_frame(image);
    bool clip = !pixels.empty();
    if (!clip) pixels = {{-0.5, -0.5, 0}, {f.width - 0.5, f.height - 0.5, 0}};
    // A polygon is stored closed, so a triangle takes four groups 14; image_clip_polygon drops the
    // repeated point again.
    if (pixels.size() > 2 && !(pixels.front() == pixels.back())) pixels.push_back(pixels.front());
    // `at` becomes the index of the first old clip group, or the end if there is none. Nothing
    // before it is erased, so it stays valid and the new groups go where the old ones stood.
    size_t at = image.size();
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i].code == 71 || image[i].code == 91 || image[i].code == 14) {
            at = std::min(at, i);
        }
    std::erase_if(image,
                  [](const Group& g) { return g.code == 71 || g.code == 91 || g.code == 14; });
    at = std::min(at, image.size());
    GroupList boundary;
    boundary.emplace_back(71, pixels.size() == 2 ? 1 : 2);
    boundary.emplace_back(91, int64_t(pixels.size()));
    for (const Vec3& p : pixels)
        boundary.push_back(Group(14, Vec3{p.x, p.y, 0}, 2));
    image.insert(image.begin() + long(at), boundary.begin(), boundary.end());
    // Only bit 4 changes; the other flags keep their values. With clipping off a missing group 70
    // stays missing, since image_clipped reads that as 0.
    if (Group* flags = drawing::find(image, 70); flags && flags->is_integer())
        *flags = Group(70, clip ? (flags->integer() | 4) : (flags->integer() & ~int64_t(4)));
    else if (clip)
        image.emplace_back(70, 7);
    if (Group* state = drawing::find(image, 280))
        *state = Group(280, clip ? 1 : 0);
    else
        image.emplace_back(280, clip ? 1 : 0);
}

} // namespace brisk::views
