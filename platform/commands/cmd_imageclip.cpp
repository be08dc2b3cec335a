// IMAGECLIP: clips a raster image to a boundary, kept in the image's own
// groups 71, 91 and 14 in pixel coordinates, as DXF keeps it.
#include "clip_input.h"
#include "drawing/views/clip_boundary.h"
#include "editing.h"
#include "host_commands.h"

#include <cmath>

namespace brisk::commands {

namespace {

// Stores the world boundary in the image's pixel coordinates. Plain code
// kept out of the coroutine, whose frame GCC 12 handles badly with
// temporaries of class type.
bool clip_to(drawing::GroupList& g, const std::vector<drawing::Vec3>& world, bool polygonal) {
    views::ImageFrame f = views::image_frame(g);
    std::vector<drawing::Vec3> pixels;
    for (const drawing::Vec3& p : world) {
        std::optional<drawing::Vec3> px = views::world_to_pixel(f, p);
        if (!px) return false;
        pixels.push_back(*px);
    }
    // A rectangle along the pixel rows is kept by two corners.
    auto same = [](double a, double b) { return std::abs(a - b) < 1e-6 * (1 + std::abs(a)); };
    bool along_rows = !polygonal && pixels.size() == 4 &&
                      ((same(pixels[0].y, pixels[1].y) && same(pixels[1].x, pixels[2].x)) ||
                       (same(pixels[0].x, pixels[1].x) && same(pixels[1].y, pixels[2].y)));
    if (along_rows) {
        drawing::Vec3 lo{std::min(pixels[0].x, pixels[2].x), std::min(pixels[0].y, pixels[2].y), 0};
        drawing::Vec3 hi{std::max(pixels[0].x, pixels[2].x), std::max(pixels[0].y, pixels[2].y), 0};
        pixels.assign({lo, hi});
    }
    views::set_image_clip(g, pixels);
    return true;
}

void clip_off(drawing::GroupList& g) {
    views::set_image_clip(g, std::vector<drawing::Vec3>());
}

} // namespace

Task<void> imageclip_command(CommandContext& ctx) {
    Session& s = ctx.session;
    drawing::Drawing& d = s.drawing();
    drawing::ObjectId image = drawing::kNoObject;
    for (;;) {
        Answer a = co_await ask_entity(ctx, "Select image to clip: ");
        if (a.kind != Answer::Kind::Value) co_return;
        if (a.entity && drawing::iequals(drawing::type_of(d.get(a.entity)->groups), "IMAGE")) {
            image = a.entity;
            break;
        }
        refuse(ctx, a.entity ? "That is not an image." : "No image selected.");
    }
    PromptOptions o;
    o.keywords = "ON OFF Delete New";
    Answer option = co_await ask_keyword(
        ctx, "Enter image clipping option [ON/OFF/Delete/New boundary] <New>: ", o);
    std::string chosen = option.kind == Answer::Kind::Keyword ? option.text : "New";
    drawing::GroupList g = entity_data(s, image);
    if (chosen == "ON" || chosen == "OFF") {
        if (chosen == "ON" && !(drawing::int_or(g, 70, 0) & 4)) {
            ctx.message("The image has no clip boundary.\n");
            co_return;
        }
        if (drawing::Group* state = drawing::find(g, 280))
            *state = drawing::Group(280, chosen == "ON" ? 1 : 0);
    } else if (chosen == "Delete") {
        clip_off(g);
    } else {
        PromptOptions t;
        t.keywords = "Polygonal Rectangular";
        Answer type = co_await ask_keyword(
            ctx, "Enter clipping type [Polygonal/Rectangular] <Rectangular>: ", t);
        bool polygonal = type.kind == Answer::Kind::Keyword && type.text == "Polygonal";
        // Each awaited result initialises a variable of its own: GCC 12
        // frees the result twice when it is assigned or chosen by ?: .
        std::vector<drawing::Vec3> world;
        if (polygonal) {
            std::vector<drawing::Vec3> points = co_await ask_clip_polygon(ctx);
            world.swap(points);
        } else {
            std::vector<drawing::Vec3> corners = co_await ask_clip_rectangle(ctx);
            world.swap(corners);
        }
        if (world.size() < 3) co_return;
        if (!clip_to(g, world, polygonal)) {
            ctx.message("The image has no area to clip.\n");
            co_return;
        }
    }
    std::string error;
    if (!modify_entity(s, image, std::move(g), error))
        ctx.message("Cannot clip the image: " + error + "\n");
}

} // namespace brisk::commands
