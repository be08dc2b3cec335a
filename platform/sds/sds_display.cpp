// The display family: messages, temporary vectors, dragging, display
// primitives, number formatting and coordinate transformations.
#include "commands/prompts.h"
#include "commands/ucs.h"
#include "commands/units.h"
#include "commands/display.h"
#include "drawing/selection.h"
#include "host.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

using namespace brisk;
using namespace brisk::sds;

namespace {

// A coordinate system named by a result buffer: RTSHORT 0 world, 1 UCS,
// 2 display, 3 paper space; RTENAME an entity's own system.
bool frame_of(commands::Session& s, const sds_resbuf* rb, int& code, drawing::ObjectId& entity) {
    // Besides 0 to 3, code comes back as -1 for an entity's own system and as -2 for an extrusion
    // direction given as a 3D point. For -2 the caller reads the direction from the buffer itself.
    entity = 0;
    if (!rb) return false;
    if (rb->restype == RTSHORT) {
        code = rb->resval.rint;
        return code >= 0 && code <= 3;
    }
    if (rb->restype == RTENAME) {
        entity = name_to_id(s.drawing(), rb->resval.rlname);
        code = -1;
        // A name that does not resolve in this drawing makes the whole buffer invalid.
        return entity != 0;
    }
    if (rb->restype == RT3DPOINT) {
        code = -2;
        return true;
    }
    return false;
}

// The set a selection-set name stands for, or 0.
uint32_t drag_set(commands::Session& s, const int32_t name[2]) {
    // Set names hold the negated set number, so {serial, -3} stands for set 3, while zero and
    // positive second words are refused.
    if (!name || name[0] != int32_t(s.drawing().serial()) || name[1] >= 0) return 0;
    uint32_t id = uint32_t(-int64_t(name[1]));
    return s.sets().valid(id) ? id : 0;
}

// The dragged set where the callback's matrix (in UCS terms) puts it, as
// temporary vectors: the preview shows the copy where it will land, next to
// the vectors the callback drew.
void preview_drag(commands::Session& s, uint32_t set, const double m[4][4]) {
    // The preview is shown by this callback, so without one there is nothing to build.
    if (!s.after_command) return;
    // Vectors already in the list, including those the drag callback drew, lie below this mark and
    // survive the cut at the end.
    const size_t kept = s.temp_vectors.size();
    auto moved = [&](const drawing::Vec3& w) { return commands::apply_ucs_matrix(s, m, w); };
    if (set) {
        for (size_t i = 0; i < s.sets().length(set); ++i) {
            drawing::ObjectId id = s.sets().member(set, i);
            if (!s.drawing().is_live(id)) continue;
            int color = int(drawing::int_or(s.drawing().get(id)->groups, 62, 7));
            // Values outside 1 to 255 are drawn as 7: an entity with color 0, 256 or a negative
            // number gets 7.
            if (color <= 0 || color > 255) color = 7;
            for (const commands::DisplayRun& run : commands::display_runs(s, id)) {
                // Starting at 1 pairs each point with the one before it, so runs of no points or
                // one point add nothing.
                for (size_t k = 1; k < run.points.size(); ++k) {
                    commands::TempVector v;
                    v.from = moved(run.points[k - 1]);
                    v.to = moved(run.points[k]);
                    v.color = color;
                    s.temp_vectors.push_back(v);
                }
                // A filled run is drawn as a closed outline: four points give three vectors from
                // the loop and a fourth back to the start.
                if (run.filled && run.points.size() > 2) {
                    commands::TempVector v;
                    v.from = moved(run.points.back());
                    v.to = moved(run.points.front());
                    v.color = color;
                    s.temp_vectors.push_back(v);
                }
            }
        }
    }
    // Must run while the preview vectors are still in the list; the next line takes them out
    // again.
    s.after_command();
    s.temp_vectors.resize(kept);
}

}  // namespace

extern "C" {

// Formats into a fixed buffer first and again into a string of the exact size when that was too
// small. If formatting fails, the text stays empty and the result is still RTNORM.
int sds_printf(const char* format, ...) {
    if (!format) return RTERROR;
    va_list args;
    va_start(args, format);
    char small[1024];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    // The length leaves out the closing zero: 1023 characters still fit in the buffer, 1024 take
    // the second pass.
    if (n >= 0 && size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else if (n >= 0) {
        // One extra byte makes room for the closing zero that vsnprintf writes; the string is then
        // cut back to the text.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    }
    va_end(args);
    ModuleLink* link = current_link();
    // While the module is being shut down its messages are dropped, yet the call reports success.
    if (link && link->shutting_down()) return RTNORM;
    if (commands::Session* s = session()) s->out().print(text);
    if (tracing()) trace_line("sds_printf", quote(text), "RTNORM");
    return RTNORM;
}

int sds_redraw(const int32_t entity[2], int mode) {
    commands::Session* s = session();
    if (!s) return RTERROR;
    // A null name clears the vectors kept by sds_grdraw.
    if (is_null_name(entity)) s->temp_vectors.clear();
    return traced("sds_redraw", describe_name(entity) + ", " + std::to_string(mode), RTNORM);
}

int sds_grdraw(const double from[3], const double to[3], int color, int highlight) {
    commands::Session* s = session();
    if (!s || !from || !to) return RTERROR;
    commands::TempVector v;
    // The points come in UCS terms and are kept in world coordinates, so a later change of UCS
    // does not move the vector.
    v.from = commands::ucs_to_world(*s, {from[0], from[1], from[2]});
    v.to = commands::ucs_to_world(*s, {to[0], to[1], to[2]});
    v.color = color;
    v.highlight = highlight != 0;
    s->temp_vectors.push_back(v);
    return traced("sds_grdraw",
                  describe_point(from) + ", " + describe_point(to) + ", " + std::to_string(color) +
                      ", " + std::to_string(highlight),
                  RTNORM);
}

// Asks for a point while the set follows the pointer. The callback receives each point in UCS
// terms and fills in a matrix that moves the set. The return value tells a point (RTNORM), an
// empty answer (RTNONE), a keyword (RTKWORD) and a cancel (RTCAN) apart, and result is written
// just for a point.
int sds_draggen(const int32_t set[2], const char* prompt, int cursor, sds_drag_fn callback,
                double result[3]) {
    commands::Session* s = session();
    if (!s || !result) return RTERROR;
    (void)cursor;
    InitGetOptions bound = take_initget();
    commands::PromptOptions options{bound.flags, bound.keywords};
    commands::Answer a;
    int status = RTERROR;
    auto point = [&](commands::CommandContext& c) {
        return commands::ask_point(c, prompt ? prompt : "", nullptr, options);
    };
    // A pointing input moves the set live while the point is waited for.
    commands::UserInput::DragStep step = [s, callback](const drawing::Vec3& world, double m[4][4]) {
        drawing::Vec3 u = commands::world_to_ucs(*s, world);
        double p[3] = {u.x, u.y, u.z};
        // The matrix starts as the identity for each step, so the callback may write just the
        // entries it changes, and without a callback the set stays where it is.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = r == c ? 1.0 : 0.0;
        if (callback) callback(p, m);
    };
    commands::UserInput* input = s->input();
    // The input gets the address of a local object, so dragging must be switched off again before
    // this function returns, whether or not the question was answered.
    if (input) input->dragging(&step, drag_set(*s, set));
    bool answered = ask_user(*s, point, a);
    if (input) input->dragging(nullptr, 0);
    if (!answered) {
        status = RTCAN;
    } else if (a.kind == commands::Answer::Kind::None) {
        status = RTNONE;
    } else if (a.kind == commands::Answer::Kind::Keyword) {
        status = RTKWORD;
        // The return value says just that a keyword came; its text is kept here as the last input.
        set_last_input(a.text);
    } else {
        drawing::Vec3 u = commands::world_to_ucs(*s, a.point);
        double p[3] = {u.x, u.y, u.z};
        double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // Called once more with the chosen point, so that the matrix, and anything the callback
        // keeps, matches the point returned and not the last pointer position.
        if (callback) callback(p, m);
        preview_drag(*s, drag_set(*s, set), m);
        std::memcpy(result, p, sizeof p);
        status = RTNORM;
    }
    return traced("sds_draggen", describe_name(set) + ", " + (prompt ? quote(prompt) : "nil"),
                  status);
}

// Hands out an entity's display as a linked list that the caller releases with sds_freedispobjs.
// An unknown or erased entity gives RTERROR and a null list.
int sds_dispobjs(const int32_t entity[2], sds_dobj** list, int mode) {
    commands::Session* s = session();
    if (!s || !list) return RTERROR;
    *list = nullptr;
    drawing::ObjectId id = name_to_id(s->drawing(), entity);
    int status = RTERROR;
    if (id && s->drawing().is_live(id)) {
        std::vector<commands::DisplayRun> runs = commands::display_runs(*s, id);
        sds_dobj** tail = list;
        // A record counts its points in 16 bits: a longer run goes on in the
        // next record from the point the last one ended at, so none is lost.
        constexpr size_t kMaxPoints = 32767;
        for (const commands::DisplayRun& run : runs) {
            if (run.points.empty()) continue;
            size_t from = 0;
            // A run of 40000 points gives two records: points 0 to 32766, then, after stepping
            // back one, points 32766 to 39999, which makes 7234. Testing at the end lets a run of
            // a single point still produce its record.
            do {
                size_t n = std::min(run.points.size() - from, kMaxPoints);
                // calloc leaves next null, so the newest record ends the list until another is
                // linked behind it.
                auto* obj = static_cast<sds_dobj*>(std::calloc(1, sizeof(sds_dobj)));
                obj->kind = run.filled ? 1 : 0;
                obj->npts = int16_t(n);
                obj->pts = static_cast<double(*)[3]>(std::malloc(sizeof(double[3]) * n));
                for (size_t i = 0; i < n; ++i) {
                    obj->pts[i][0] = run.points[from + i].x;
                    obj->pts[i][1] = run.points[from + i].y;
                    obj->pts[i][2] = run.points[from + i].z;
                }
                *tail = obj;
                tail = &obj->next;
                from += n;
                if (from < run.points.size()) --from;
            } while (from + 1 < run.points.size());
        }
        // An entity that draws nothing (a blank text) has an empty list.
        status = RTNORM;
    }
    return traced("sds_dispobjs", describe_name(entity) + ", " + std::to_string(mode), status);
}

// Each record owns its point array, so that goes first, and the next link is read before the
// record itself is freed.
int sds_freedispobjs(sds_dobj* list) {
    while (list) {
        sds_dobj* next = list->next;
        std::free(list->pts);
        std::free(list);
        list = next;
    }
    return RTNORM;
}

// The result buffer must hold at least kResultTextSize bytes, as no size is passed in.
int sds_rtos(double value, int mode, int precision, char* result) {
    commands::Session* s = session();
    if (!result) return RTERROR;
    int lunits = mode;
    int luprec = precision;
    // A mode or precision of -1 takes the drawing's setting. With no session the -1 stays and the
    // range checks below turn it into 2 and 4.
    if (s && lunits == -1) lunits = int(s->var_int("LUNITS", 2));
    if (s && luprec == -1) luprec = int(s->var_int("LUPREC", 4));
    if (lunits < 1 || lunits > 5) lunits = 2;
    if (luprec < 0) luprec = 4;
    // Too large a precision is clamped, so 20 becomes 16, while a negative one falls back to 4.
    if (luprec > 16) luprec = 16;
    std::string text = commands::format_real(value, lunits, luprec);
    if (s) text = commands::suppress_zeros(std::move(text), lunits, int(s->var_int("DIMZIN", 0)));
    // Longer text is cut to 255 characters to leave room for the closing zero.
    size_t n = std::min(text.size(), kResultTextSize - 1);
    std::memcpy(result, text.data(), n);
    result[n] = 0;
    if (tracing())
        trace_line("sds_rtos",
                   std::to_string(value) + ", " + std::to_string(mode) + ", " +
                       std::to_string(precision),
                   "RTNORM " + quote(text));
    return RTNORM;
}

// Goes from the first system to world and from there to the second, so no pair of systems needs a
// conversion of its own. When either system is not recognised the call fails and result is left as
// it was.
int sds_trans(const double point[3], const sds_resbuf* from, const sds_resbuf* to,
              int displacement, double result[3]) {
    commands::Session* s = session();
    if (!s || !point || !result) return RTERROR;
    int from_code = 0, to_code = 0;
    drawing::ObjectId from_entity = 0, to_entity = 0;
    if (!frame_of(*s, from, from_code, from_entity) || !frame_of(*s, to, to_code, to_entity))
        return traced("sds_trans", describe_point(point), RTERROR);
    // Gives the Z direction of a system: group 210 of the entity for code -1, the buffer's own
    // point for code -2, and (0, 0, 1) for the numbered systems or an entity without that group.
    auto extrusion_of = [&](int code, drawing::ObjectId entity, const sds_resbuf* rb) {
        drawing::Vec3 z{0, 0, 1};
        if (code == -1 && entity && s->drawing().get(entity))
            z = drawing::point_or(s->drawing().get(entity)->groups, 210, z);
        else if (code == -2)
            z = {rb->resval.rpoint[0], rb->resval.rpoint[1], rb->resval.rpoint[2]};
        return z;
    };
    drawing::Vec3 p{point[0], point[1], point[2]};
    // Codes -1 and -2 are both passed on as -1, because the direction handed over with them
    // already tells them apart. The displacement flag goes to both steps so that a vector is
    // treated as one all the way.
    drawing::Vec3 w = commands::frame_to_world(*s, p, from_code < 0 ? -1 : from_code,
                                               extrusion_of(from_code, from_entity, from),
                                               displacement != 0);
    drawing::Vec3 r = commands::world_to_frame(*s, w, to_code < 0 ? -1 : to_code,
                                               extrusion_of(to_code, to_entity, to),
                                               displacement != 0);
    result[0] = r.x, result[1] = r.y, result[2] = r.z;
    return traced("sds_trans", describe_point(point), RTNORM);
}

// A null point gives 0, the same as two equal points. From (0, 0, 0) to (3, 4, 0) the result is 5.
double sds_distance(const double a[3], const double b[3]) {
    if (!a || !b) return 0;
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // extern "C"
