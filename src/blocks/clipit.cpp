// CLIPIT: clip a block reference or a raster image with a boundary the user
// picks: a lightweight polyline as it is, a circle or an arc as chords that
// stay within a deviation of the curve, or a frame around a text. The host's
// clip commands do the clipping; a boundary CLIPIT drew is deleted after.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace brisk::tools {

// The largest distance between a circle or arc and the chords that replace
// it; remembered for the life of the module.
double ClipDeviation = 0.1;

namespace {

constexpr unsigned kBoundaryPrompt = 60963;
constexpr unsigned kObjectPrompt = 60964;
constexpr unsigned kDeviationPrompt = 60965;

// Slightly more than a full turn, so the vertex at 2 pi is not lost to
// rounding.
constexpr double kFullTurn = 6.283192;

void say(const char* text) {
    sds_printf("%s", text);
}

bool same_name(const EntityName a, const EntityName b) {
    return a[0] == b[0] && a[1] == b[1];
}

ResultBuffer frame_code(short code) {
    ResultBuffer rb{};
    rb.type = VT_SHORT;
    rb.value.int16 = code;
    return rb;
}

// Points of an entity's own coordinate system (or of the world) to the
// current UCS, where host commands read their points.
class ToUcs {
  public:
    // From the entity's coordinate system.
    explicit ToUcs(const EntityName entity) {
        from_.type = VT_ENTITY;
        from_.value.name[0] = entity[0];
        from_.value.name[1] = entity[1];
    }
    // From the world.
    ToUcs() : from_(frame_code(0)) {}

    void operator()(double x, double y, double z, Point3 out) const {
        const Point3 p = {x, y, z};
        ResultBuffer to = frame_code(1);
        if (sds_trans(p, &from_, &to, 0, out) != HOST_OK) out[0] = x, out[1] = y, out[2] = z;
    }

  private:
    ResultBuffer from_{};
};

void midpoint(const Point3 a, const Point3 b, Point3 out) {
    for (int k = 0; k < 3; ++k)
        out[k] = (a[k] + b[k]) / 2;
}

struct Boundary {
    EntityName entity = {0, 0};
    Point3 seed = {0, 0, 0};
    bool made = false; // drawn by CLIPIT: deleted at the end
};

// The entity the host made last, {0, 0} when there is none.
void last_entity(EntityName out) {
    out[0] = out[1] = 0;
    if (sds_entlast(out) != HOST_OK) out[0] = out[1] = 0;
}

// The polyline just drawn, if the host made one: otherwise the last entity
// is one the user drew, and it must be neither clipped with nor deleted.
bool take_made_polyline(const EntityName before, Boundary& b) {
    EntityName after;
    last_entity(after);
    if ((after[0] == 0 && after[1] == 0) || same_name(after, before)) return false;
    ResultBuffer* list = sds_entget(after);
    bool polyline = list && std::strcmp(type_of(list), "LWPOLYLINE") == 0;
    if (list) sds_relrb(list);
    if (!polyline) return false;
    b.entity[0] = after[0];
    b.entity[1] = after[1];
    b.made = true;
    return true;
}

// A deviation not below the radius leaves no real step angle, or only one
// chord: half the radius is used for this boundary.
double usable_deviation(double radius) {
    double d = ClipDeviation;
    if (d < radius) return d;
    char line[256];
    std::snprintf(line, sizeof line,
                  "The deviation %g is not less than the radius %g; half the radius is used "
                  "for this boundary.\n",
                  d, radius);
    say(line);
    return radius / 2;
}

// Chords of a circle, or of an arc from `start` to `end` (radians), sent to
// "_.pline" one vertex per call; points are built in the curve's own
// coordinate system and handed over in the UCS.
bool chords(const EntityName curve, const Point3 centre, double r, bool arc, double start,
            double end, Boundary& b) {
    if (!(r > 0) || !std::isfinite(r)) {
        say("The curve has no radius; nothing was clipped.\n");
        return false;
    }
    double a = 2 * std::acos((r - usable_deviation(r)) / r);
    ToUcs to_ucs(curve);
    EntityName before;
    last_entity(before);
    sds_command(VT_STRING, "_.pline", VT_NONE);
    Point3 first = {0, 0, 0}, second = {0, 0, 0};
    int sent = 0;
    auto send = [&](double t) {
        Point3 p;
        to_ucs(centre[0] + r * std::cos(t), centre[1] + r * std::sin(t), centre[2], p);
        sds_command(VT_POINT3D, p, VT_NONE);
        if (sent == 0) std::memcpy(first, p, sizeof first);
        if (sent == 1) std::memcpy(second, p, sizeof second);
        ++sent;
    };
    if (!arc) {
        for (double t = 0; t <= kFullTurn; t += a)
            send(t);
    } else {
        if (start > end) end += kFullTurn;
        double t = start;
        for (; t <= end; t += a)
            send(t);
        // The end point, unless the last step landed on it already.
        if (t - a < end - 1e-12) send(end);
    }
    sds_command(VT_STRING, "", VT_NONE);
    if (!take_made_polyline(before, b)) return false;
    // A chord's midpoint lies on the boundary only, not on the curve
    // beside it, so the clip command takes the boundary.
    midpoint(first, second, b.seed);
    return true;
}

bool circle_boundary(const EntityName entity, ResultBuffer* data, Boundary& b) {
    ResultBuffer* centre = node_of(data, 10);
    ResultBuffer* radius = node_of(data, 40);
    if (!centre || !radius) return false;
    return chords(entity, centre->value.point, radius->value.real, false, 0, 0, b);
}

bool arc_boundary(const EntityName entity, ResultBuffer* data, Boundary& b) {
    ResultBuffer* centre = node_of(data, 10);
    ResultBuffer* radius = node_of(data, 40);
    ResultBuffer* start = node_of(data, 50);
    ResultBuffer* end = node_of(data, 51);
    if (!centre || !radius || !start || !end) return false;
    return chords(entity, centre->value.point, radius->value.real, true, start->value.real,
                  end->value.real, b);
}

// A rectangle around what the text draws, with a margin of a fifth of its
// height, centred on the measured extent as TCIRCLE centres its frames.
bool text_boundary(const EntityName entity, ResultBuffer* data, Boundary& b) {
    ResultBuffer* insertion = node_of(data, 10);
    if (!insertion) return false;
    ResultBuffer* rotation_node = node_of(data, 50);
    ResultBuffer* height_node = node_of(data, 40);
    double rot = rotation_node ? rotation_node->value.real : 0.0;
    if (!std::isfinite(rot)) rot = 0;
    double h = height_node ? height_node->value.real : 0.0;
    // The display points are in the world; so is the frame.
    ResultBuffer from{}, world = frame_code(0);
    from.type = VT_ENTITY;
    from.value.name[0] = entity[0];
    from.value.name[1] = entity[1];
    Point3 base;
    if (sds_trans(insertion->value.point, &from, &world, 0, base) != HOST_OK)
        std::memcpy(base, insertion->value.point, sizeof base);
    TextExtent extent = measure_text_extent(entity, base[0], base[1], rot);
    if (extent.empty || !(extent.width() > 0) || !(extent.height() > 0)) {
        say("The text shows no extent to frame; nothing was clipped.\n");
        return false;
    }
    const double c = std::cos(rot), s = std::sin(rot);
    double cu = (extent.u_min + extent.u_max) / 2 - base[0];
    double cw = (extent.w_min + extent.w_max) / 2 - base[1];
    double cx = base[0] + cu * c - cw * s, cy = base[1] + cu * s + cw * c;
    double p = extent.width() / 2 + 0.2 * h, q = extent.height() / 2 + 0.2 * h;
    ToUcs to_ucs;
    Point3 k[4];
    const double du[4] = {p, -p, -p, p}, dv[4] = {q, q, -q, -q};
    for (int i = 0; i < 4; ++i)
        to_ucs(cx + du[i] * c - dv[i] * s, cy + du[i] * s + dv[i] * c, base[2], k[i]);
    EntityName before;
    last_entity(before);
    sds_command(VT_STRING, "_pline", VT_POINT3D, k[0], VT_POINT3D, k[1], VT_POINT3D, k[2],
                VT_POINT3D, k[3], VT_STRING, "", VT_NONE);
    if (!take_made_polyline(before, b)) return false;
    midpoint(k[0], k[1], b.seed);
    return true;
}

// The middle of the polyline's first segment: a pick by handle gives no
// point on the polyline, and a vertex may be shared with another polyline.
void polyline_seed(const EntityName entity, ResultBuffer* data, const Point3 pick, Point3 seed) {
    const double* v[2] = {nullptr, nullptr};
    double bulge = 0;
    int found = 0;
    for (ResultBuffer* n = data; n && found < 2; n = n->next) {
        if (n->type == 10) v[found++] = n->value.point;
        if (n->type == 42 && found == 1) bulge = n->value.real;
    }
    if (found < 2) {
        std::memcpy(seed, pick, sizeof(Point3));
        return;
    }
    double dx = v[1][0] - v[0][0], dy = v[1][1] - v[0][1];
    // The arc of a bulge lies to the right of its chord by bulge times half
    // the chord.
    double mx = (v[0][0] + v[1][0]) / 2 + dy * bulge / 2;
    double my = (v[0][1] + v[1][1]) / 2 - dx * bulge / 2;
    ResultBuffer* elevation = node_of(data, 38);
    const ToUcs to_ucs(entity);
    to_ucs(mx, my, elevation ? elevation->value.real : v[0][2], seed);
}

// Whether the reference holds a clip already: its extension dictionary has
// a spatial filter.
bool entry_of(const EntityName dictionary, const char* key, EntityName out) {
    ResultBuffer* list = sds_entget(dictionary);
    bool found = false;
    for (ResultBuffer* n = list; n && !found; n = n->next) {
        if (n->type != 3 || !n->value.text || std::strcmp(n->value.text, key) != 0) continue;
        if (n->next && (n->next->type == 350 || n->next->type == 360)) {
            out[0] = n->next->value.name[0];
            out[1] = n->next->value.name[1];
            found = true;
        }
    }
    if (list) sds_relrb(list);
    return found;
}

bool already_clipped(const EntityName reference) {
    ResultBuffer* list = sds_entget(reference);
    EntityName dictionary = {0, 0};
    bool has_dictionary = false, inside = false;
    for (ResultBuffer* n = list; n && !has_dictionary; n = n->next) {
        if (n->type == 102) {
            inside = n->value.text && std::strcmp(n->value.text, "{ACAD_XDICTIONARY") == 0;
        } else if (inside && n->type == 360) {
            dictionary[0] = n->value.name[0];
            dictionary[1] = n->value.name[1];
            has_dictionary = true;
        }
    }
    if (list) sds_relrb(list);
    EntityName filters, spatial;
    return has_dictionary && entry_of(dictionary, "ACAD_FILTER", filters) &&
           entry_of(filters, "SPATIAL", spatial);
}

void clip_reference(const EntityName object, const Boundary& b) {
    // A clipped reference asks for its clip option first, so it gets the
    // second form only.
    if (!already_clipped(object) &&
        sds_command(VT_STRING, "_.xclip", VT_ENTITY, object, VT_STRING, "", VT_STRING, "_s",
                    VT_POINT3D, b.seed, VT_NONE) != HOST_OK)
        return;
    sds_command(VT_STRING, "_.xclip", VT_ENTITY, object, VT_STRING, "", VT_STRING, "", VT_STRING,
                "_s", VT_POINT3D, b.seed, VT_NONE);
}

void clip_image(const EntityName object, const Boundary& b) {
    ResultBuffer* data = sds_entget(b.entity);
    if (!data) return;
    if (sds_command(VT_STRING, "_.imageclip", VT_ENTITY, object, VT_STRING, "", VT_STRING, "_p",
                    VT_NONE) == HOST_OK) {
        // The polyline's vertices are in its own coordinate system.
        ToUcs to_ucs(b.entity);
        for (ResultBuffer* n = data; n; n = n->next) {
            if (n->type != 10) continue;
            Point3 p;
            to_ucs(n->value.point[0], n->value.point[1], n->value.point[2], p);
            sds_command(VT_POINT3D, p, VT_NONE);
        }
        sds_command(VT_STRING, "", VT_NONE);
    }
    sds_relrb(data);
}

// The deviation prompt: Enter keeps the current value; zero and negative
// values are refused at the prompt (a step of zero would never end).
bool ask_deviation(int decimals) {
    char shown[64] = "";
    sds_rtos(ClipDeviation, 2, decimals, shown);
    ResourceText prompt = load_text(kDeviationPrompt);
    char text[sizeof prompt.text + sizeof shown + 4];
    std::snprintf(text, sizeof text, "%s <%s>:", prompt.text, shown);
    double value = 0;
    sds_initget(INIT_NO_ZERO | INIT_NO_NEGATIVE, nullptr);
    int status = sds_getreal(text, &value);
    if (status == HOST_OK) {
        ClipDeviation = value;
        return true;
    }
    return status == HOST_NONE;
}

void clipit() {
    ResultBuffer precision{};
    int decimals = 4;
    if (sds_getvar("luprec", &precision) == HOST_OK && precision.type == VT_SHORT)
        decimals = precision.value.int16;

    EntityName candidate, object;
    Point3 pick1, pick2;
    if (sds_entsel(load_text(kBoundaryPrompt).text, candidate, pick1) != HOST_OK) return;
    SelectionSet shown = {0, 0};
    bool highlighted = sds_ssadd(candidate, nullptr, shown) == HOST_OK;
    if (highlighted) sds_sssetfirst(shown, shown);
    int picked = sds_entsel(load_text(kObjectPrompt).text, object, pick2);
    // The clip commands must not take the highlighted boundary as their
    // selection.
    if (highlighted) {
        sds_sssetfirst(nullptr, nullptr);
        sds_ssfree(shown);
    }
    if (picked != HOST_OK) return;
    if (!ask_deviation(decimals)) return;

    ResultBuffer* object_data = sds_entget(object);
    std::string object_type = object_data ? type_of(object_data) : "";
    if (object_data) sds_relrb(object_data);
    bool image = object_type == "IMAGE";
    if (!image && object_type != "INSERT") {
        say("CLIPIT clips block references and images only; nothing was clipped.\n");
        return;
    }

    ResultBuffer* data = sds_entget(candidate);
    if (!data) return;
    const std::string type = type_of(data);
    Boundary b;
    bool ok = false;
    if (type == "LWPOLYLINE") {
        b.entity[0] = candidate[0];
        b.entity[1] = candidate[1];
        polyline_seed(candidate, data, pick1, b.seed);
        ok = true;
    } else if (type == "CIRCLE") {
        ok = circle_boundary(candidate, data, b);
    } else if (type == "TEXT") {
        ok = text_boundary(candidate, data, b);
    } else if (type == "ARC") {
        ok = arc_boundary(candidate, data, b);
    } else {
        say("The clipping boundary must be a polyline, circle, arc or text; nothing was "
            "clipped.\n");
    }
    sds_relrb(data);
    if (!ok) return;
    if (image)
        clip_image(object, b);
    else
        clip_reference(object, b);
    if (b.made) sds_entdel(b.entity);
}

} // namespace

int command_clipit() {
    CommandFrame frame;
    frame.open();
    clipit();
    return frame.close();
}

} // namespace brisk::tools
