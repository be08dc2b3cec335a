// What the clip tests share: a host with a drawing of filled plates to clip
// (a block, references of it, raster images), pictures of it checked pixel
// by pixel against a boundary, and ezdxf reading the saved drawing back.
#pragma once

#include "commands/editing.h"
#include "drawing/views/clip_boundary.h"
#include "drawing/views/entity_shape.h"
#include "dxf/dxf.h"
#include "host/host_fixture.h"
#include "render/png_image.h"
#include "render/render.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace brisk::testing {

namespace fs = std::filesystem;
using drawing::Group;
using drawing::GroupList;
using drawing::ObjectId;
using drawing::Vec3;

// Whether `p` lies inside the polygon (even-odd), and how far it is from
// its edges.
inline bool inside_polygon(const std::vector<Vec3>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec3 &a = poly[i], &b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

inline double edge_distance(const std::vector<Vec3>& poly, double x, double y) {
    double best = INFINITY;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec3 &a = poly[i], &b = poly[(i + 1) % poly.size()];
        double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
    }
    return best;
}

// A square picture of the world window (-12, -12) to (12, 12), 10 pixels a unit.
struct Picture {
    Image image;
    static constexpr double kHalf = 12, kScale = 10;
    static constexpr int kSize = 240;

    // World point at the centre of pixel (px, py).
    static double world_x(int px) { return (px - kSize / 2.0) / kScale; }
    static double world_y(int py) { return -(py - kSize / 2.0) / kScale; }

    // Pixels not of the background inside (or outside) `poly`, more than
    // `margin` pixels away from its edges.
    int drawn(const std::vector<Vec3>& poly, bool inside, double margin = 2) const {
        int n = 0;
        for (int py = 0; py < image.h; ++py)
            for (int px = 0; px < image.w; ++px) {
                double x = world_x(px), y = world_y(py);
                if (inside_polygon(poly, x, y) != inside) continue;
                if (edge_distance(poly, x, y) * kScale <= margin) continue;
                n += image.at(px, py) != 0xFFFFFF;
            }
        return n;
    }
    int of_colour(uint32_t rgb) const { return image.count(rgb); }
};

class ClipFixture : public HostTest {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("brisk_clip_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        open();
        session().set_path((folder / "clip.dxf").string());
    }
    void TearDown() override {
        HostTest::TearDown();
        fs::remove_all(folder);
    }

    ObjectId make(GroupList g) {
        std::string error;
        ObjectId id = commands::make_entity(session(), std::move(g), error);
        EXPECT_TRUE(id) << error;
        return id;
    }

    // Block `name`: a red filled square from (-10, -10) to (10, 10), and
    // `extra` entities.
    void plate_block(const std::string& name, std::vector<GroupList> extra = {}) {
        GroupList solid{Group(0, "SOLID"), Group(8, "0"), Group(62, 1)};
        solid.emplace_back(10, Vec3{-10, -10, 0});
        solid.emplace_back(11, Vec3{10, -10, 0});
        solid.emplace_back(12, Vec3{-10, 10, 0});
        solid.emplace_back(13, Vec3{10, 10, 0});
        extra.insert(extra.begin(), solid);
        std::string error;
        ASSERT_TRUE(commands::make_block(session(), {Group(0, "BLOCK"), Group(2, name)}, extra,
                                         {Group(0, "ENDBLK")}, error))
            << error;
    }

    static GroupList reference_groups(const std::string& block, Vec3 at = {}, double scale = 1,
                                      double rotation_degrees = 0) {
        GroupList g{Group(0, "INSERT"), Group(8, "0"), Group(2, block)};
        g.emplace_back(10, at);
        g.emplace_back(41, scale);
        g.emplace_back(42, scale);
        g.emplace_back(43, scale);
        g.emplace_back(50, rotation_degrees);
        return g;
    }
    ObjectId reference(const std::string& block, Vec3 at = {}, double scale = 1,
                       double rotation_degrees = 0) {
        return make(reference_groups(block, at, scale, rotation_degrees));
    }

    ObjectId polyline(const std::vector<Vec3>& points, bool closed) {
        GroupList g{Group(0, "LWPOLYLINE"), Group(8, "0"), Group(90, int(points.size())),
                    Group(70, closed ? 1 : 0)};
        for (const Vec3& p : points)
            g.push_back(Group(10, Vec3{p.x, p.y, 0}, 2));
        return make(std::move(g));
    }

    // A PNG of `w` x `h` pixels, pixel (x, y) (row 0 at the top) coloured
    // by `colour`.
    static void write_png(const std::string& path, int w, int h,
                          const std::function<uint32_t(int, int)>& colour) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(data + y * stride)[x] = colour(x, y);
        cairo_surface_mark_dirty(s);
        ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }

    // An image of `file` (as stored) covering (-10, -10) to (10, 10) with
    // `pixels` x `pixels` pixels, its definition in the objects section.
    ObjectId image(const std::string& file, int pixels = 8) {
        drawing::Drawing& d = drawing();
        GroupList def{Group(0, "IMAGEDEF"), Group(100, "AcDbRasterImageDef"), Group(90, 0),
                      Group(1, file)};
        def.emplace_back(10, Vec3{double(pixels), double(pixels), 0});
        def.emplace_back(11, Vec3{1, 1, 0});
        def.emplace_back(280, 1);
        def.emplace_back(281, 0);
        ObjectId def_id = d.append(d.objects(), std::move(def));
        double px = 20.0 / pixels;
        GroupList g{Group(0, "IMAGE"), Group(8, "0")};
        g.emplace_back(10, Vec3{-10, -10, 0});
        g.emplace_back(11, Vec3{px, 0, 0});
        g.emplace_back(12, Vec3{0, px, 0});
        g.emplace_back(13, Vec3{double(pixels), double(pixels), 0});
        g.emplace_back(340, int64_t(d.handle_of(def_id)));
        g.emplace_back(70, 7);
        return make(std::move(g));
    }

    Picture picture() {
        render::RenderOptions o;
        o.width = o.height = Picture::kSize;
        o.window = render::Window{-Picture::kHalf, -Picture::kHalf, Picture::kHalf, Picture::kHalf};
        std::string path = (folder / "picture.png").string();
        report = render::render_file_report(drawing(), path, o);
        EXPECT_EQ(report.error, "");
        return Picture{load_png(path)};
    }

    // The clip of a reference as world points.
    std::vector<Vec3> reference_clip_world(ObjectId ref) {
        const GroupList& g = drawing().get(ref)->groups;
        auto clip = views::reference_clip(drawing(), g);
        if (!clip) return {};
        int block = drawing().find_block(drawing::text_or(g, 2, ""));
        Vec3 base = drawing::point_or(
            drawing().get(drawing().blocks()[size_t(block)].begin)->groups, 10, {});
        geometry::Matrix m = views::insert_matrix(g, base);
        std::vector<Vec3> out;
        for (const Vec3& p : clip->boundary)
            out.push_back(m.apply(p));
        return out;
    }

    // Saves the drawing and runs ezdxf on it: the number of audit errors,
    // then what `check` prints (the drawing is `d`).
    std::string ezdxf(const std::string& check) {
        std::string saved = (folder / "saved.dxf").string();
        EXPECT_EQ(dxf::write_file(drawing(), saved), "");
        std::string script_path = (folder / "check.py").string();
        if (FILE* f = std::fopen(script_path.c_str(), "w")) {
            std::string script = "import ezdxf\nd = ezdxf.readfile('" + saved +
                                 "')\na = d.audit()\nprint(len(a.errors))\n" + check + "\n";
            std::fputs(script.c_str(), f);
            std::fclose(f);
        }
        std::string command = "/usr/bin/python3 " + script_path + " 2>&1";
        std::string result;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p))
                result += buffer;
            ::pclose(p);
        }
        return result;
    }

    fs::path folder;
    render::RenderReport report;
};

// Points compared to within 1e-6.
inline bool same_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].x - b[i].x) > 1e-6 || std::abs(a[i].y - b[i].y) > 1e-6) return false;
    return true;
}

} // namespace brisk::testing
