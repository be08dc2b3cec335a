/*
 * Runs the prompts through which commands get points, numbers, keywords, text, entities and
 * selections. The ask_ coroutines loop: they announce the expected input, await a token, and
 * return a result or refuse the token and ask again; a Cancel token leaves by throwing
 * CommandCancelled. Ready-made values are taken directly, while typed text goes through the
 * parsing layer and to_answer. Point tokens arrive in UCS coordinates and answers give world
 * points, so conversions sit at that border. Prompts share LASTPOINT and the last pointed
 * direction through the session.
 */
#include "prompts.h"
#include "pick_index.h"

#include "drawing/filter.h"
#include "drawing/selection.h"
#include "drawing/views/entity_shape.h"
#include "editing.h"
#include "input.h"
#include "osnap.h"
#include "runner.h"
#include "ucs.h"
#include "units.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::ObjectId;
using drawing::Vec3;

namespace {

[[noreturn]] void cancelled() { throw CommandCancelled{}; }

// Every prompt shows a blank after its colon, also where the text it was
// given (a module's) has none.
std::string spaced(std::string_view prompt) {
    std::string text(prompt);
    if (!text.empty() && text.back() == ':') text += ' ';
    return text;
}

// Gathers the settings typed points and angles are read with. A base takes the place of LASTPOINT;
// it is converted here, while LASTPOINT is already stored in UCS coordinates by remember_point.
PointInput point_input(const Session& s, const Vec3* base_world) {
    PointInput in;
    in.lunits = int(s.var_int("LUNITS", 2));
    in.angles.aunits = int(s.var_int("AUNITS", 0));
    in.angles.angbase = s.var_real("ANGBASE", 0);
    in.angles.clockwise = s.var_int("ANGDIR", 0) == 1;
    in.elevation = s.var_real("ELEVATION", 0);
    if (base_world)
        in.last = world_to_ucs(s, *base_world);
    else
        in.last = s.var_point("LASTPOINT");
    return in;
}

InitGet initget(const PromptOptions& o) { return InitGet{o.flags, std::string(o.keywords)}; }

void remember_point(Session& s, const Vec3& world) {
    VarValue v;
    v.kind = VarValue::Kind::Point3;
    v.point = world_to_ucs(s, world);
    s.set_var_internal("LASTPOINT", v);
}

// The text a token stands for at a prompt that parses typed answers.
std::optional<std::string> line_of(const Token& t) {
    // Enter becomes an empty line, so the parser decides whether an empty answer is allowed.
    // Tokens that carry a ready-made value have no line.
    if (t.kind == Token::Kind::Enter) return std::string();
    if (t.kind == Token::Kind::Text) return t.text;
    return std::nullopt;
}

// A Reply of the parsing layer as an Answer; false when it is an error
// (already told to the user) and the prompt must ask again.
bool to_answer(CommandContext& ctx, const Reply& r, Answer& a) {
    switch (r.kind) {
    case Reply::Kind::Value:
        a.kind = Answer::Kind::Value;
        a.point = r.point;
        a.real = r.real;
        a.integer = r.integer;
        return true;
    case Reply::Kind::None: a.kind = Answer::Kind::None; return true;
    case Reply::Kind::Keyword:
        a.kind = Answer::Kind::Keyword;
        a.text = r.text;
        return true;
    case Reply::Kind::Error:
        // May throw instead of returning, see refuse.
        refuse(ctx, r.text);
        return false;
    // Half of a two-point answer. ask_measure completes it before calling here; elsewhere the
    // prompt is simply repeated.
    case Reply::Kind::FirstPoint: return false;
    }
    return false;
}

// With SNAPMODE on, a point shown with the cursor lands on the snap grid of
// the current UCS (SNAPBASE, SNAPUNIT); a typed point is taken as typed.
Vec3 snapped(const Session& s, const Vec3& ucs_point) {
    Vec3 unit = s.var_point("SNAPUNIT");
    Vec3 base = s.var_point("SNAPBASE");
    auto snap = [](double v, double origin, double step) {
        // Rounds to the nearest grid line: with origin 1 and step 0.5, 2.3 gives 1 + 3 * 0.5 =
        // 2.5. A step of zero or less leaves the coordinate as it is.
        return step > 0 ? origin + std::round((v - origin) / step) * step : v;
    };
    return {snap(ucs_point.x, base.x, unit.x), snap(ucs_point.y, base.y, unit.y), ucs_point.z};
}

// The grid belongs to the UCS, so a picked world point is converted there, rounded and converted
// back.
Vec3 reply_world_point(const Session& s, const Reply& r) {
    if (r.picked && s.var_int("SNAPMODE", 0) != 0)
        return ucs_to_world(s, snapped(s, r.world ? world_to_ucs(s, r.point) : r.point));
    return r.world ? r.point : ucs_to_world(s, r.point);
}

}  // namespace

// When the command reads directly from the runner and the answer was sent to it, the refusal is
// thrown and the asking loop ends. Otherwise the reason is printed and control returns, so callers
// must go on to ask again.
void refuse(CommandContext& ctx, std::string_view why) {
    CommandRunner& runner = ctx.session.runner();
    if (&ctx.in == &runner && runner.answer_sent()) throw AnswerRefused{std::string(why)};
    ctx.message(std::string(why) + "\n");
}

// Marks the number as radians, so that ask_measure does not read it in AUNITS from ANGBASE as it
// does a plain number.
Token radians_token(double radians) {
    Token t;
    t.kind = Token::Kind::Real;
    t.real = radians;
    t.radians = true;
    return t;
}

bool is_radians(const Token& t) { return t.kind == Token::Kind::Real && t.radians; }

namespace {

std::string trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t\r");
    return text.substr(b, e - b + 1);
}

// Lets a prompt's own keywords win over snap words and bare distances that look the same.
bool is_keyword(std::string_view word, const PromptOptions& options) {
    return !options.keywords.empty() && match_keyword(word, options.keywords).has_value();
}

// The point `distance` from `base` (world) along the UCS direction `angle`.
Vec3 along(const Session& s, const Vec3& base, double angle, double distance) {
    // The angle is measured in the UCS plane and the base keeps its UCS height: from 1,2 at angle
    // 0, a distance of 5 gives 6,2.
    Vec3 b = world_to_ucs(s, base);
    return ucs_to_world(s,
                        {b.x + distance * std::cos(angle), b.y + distance * std::sin(angle), b.z});
}

} // namespace

// Besides the notations of reply_point, a point prompt takes object snap
// overrides ("end" before the point, or "end 3,4"), "<45" to lock the
// direction from the base, and, after a base, a distance alone, which goes
// that far along the locked direction or where the rubber band last pointed.
Task<Answer> ask_point(CommandContext& ctx, std::string_view prompt, const Vec3* base,
                       PromptOptions options) {
    Session& s = ctx.session;
    std::string_view shown = prompt;
    // These two outlive a pass of the loop: an override typed alone or a locked angle applies to
    // the point that follows. -1 differs from 0, which "none" gives to turn the running snaps off
    // for this point.
    int override_modes = -1;      // -1: no override typed
    std::optional<double> locked; // UCS direction from "<angle"
    for (;;) {
        expect_input(ctx.session, "point", base);
        Token t = co_await ctx.in.next(spaced(shown));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        // A ready-made point is final: object snap, grid and locked direction do not touch it, and
        // the pointed direction stays as it was.
        if (t.kind == Token::Kind::Point) {
            a.kind = Answer::Kind::Value;
            a.point = ucs_to_world(s, t.point);
            remember_point(s, a.point);
            co_return a;
        }
        std::optional<std::string> line = line_of(t);
        if (!line) {
            refuse(ctx, "Point or option keyword required.");
            continue;
        }
        std::string text = trimmed(*line);
        PointInput in = point_input(s, base);
        if (!text.empty()) {
            size_t blank = text.find_first_of(" \t");
            std::string word = text.substr(0, blank);
            if (std::optional<int> modes = snap_override(word);
                modes && !is_keyword(word, options)) {
                override_modes = *modes;
                // "end 3,4" leaves "3,4" to be read below in this same pass; "end" alone asks for
                // its point with "of ".
                text = blank == std::string::npos ? "" : trimmed(text.substr(blank));
                if (text.empty()) {
                    shown = "of ";
                    continue;
                }
            }
        }
        // Only a single leading "<" locks the direction: "5<45" is left to the point parser, and
        // so is text whose angle cannot be read.
        if (base && text.size() > 1 && text[0] == '<' && text.find('<', 1) == std::string::npos) {
            Parsed<TypedAngle> angle = parse_angle(text, in.angles.aunits);
            if (angle) {
                locked = typed_angle_direction(*angle.value, in.angles);
                ctx.message("Angle Override: " + text.substr(1) + "\n");
                continue;
            }
        }
        // A bare number is a distance only after a base. Prompts that accept arbitrary input skip
        // this, so that their text reaches reply_point unchanged.
        if (base && !text.empty() && !is_keyword(text, options) &&
            !(options.flags & kArbitraryInput)) {
            Parsed<double> distance = parse_real(text, in.lunits);
            if (distance) {
                // A locked angle wins over the direction last pointed.
                std::optional<double> direction = locked;
                if (!direction && s.pointed_direction) {
                    // Converts both ends and subtracts, so the UCS origin cancels out and only its
                    // rotation affects the angle.
                    Vec3 d = world_to_ucs(s, *base + *s.pointed_direction) - world_to_ucs(s, *base);
                    direction = std::atan2(d.y, d.x);
                }
                if (!direction) {
                    refuse(ctx, "Point the direction first, or lock it with <angle.");
                    continue;
                }
                a.kind = Answer::Kind::Value;
                a.point = along(s, *base, *direction, *distance.value);
                remember_point(s, a.point);
                co_return a;
            }
        }
        Reply r = reply_point(text, initget(options), in);
        if (!to_answer(ctx, r, a)) continue;
        if (a.kind == Answer::Kind::Value) {
            // The point before grid snap, so object snap searches around the place really shown.
            Vec3 raw = r.world ? r.point : ucs_to_world(s, r.point);
            int osmode = int(s.var_int("OSMODE", 0));
            // An override applies to typed and picked points alike. Running snaps apply to picked
            // points only, and not while the kSnapOff bit is set.
            int modes = override_modes >= 0                ? override_modes
                        : r.picked && !(osmode & kSnapOff) ? osmode
                                                           : 0;
            std::optional<Vec3> snap = object_snap(s, modes, raw, base);
            // Only a snap asked for by name must be found. When running snaps find nothing, the
            // point itself is used. The failed override is dropped and the original prompt
            // returns.
            if (!snap && override_modes > 0) {
                refuse(ctx, "No " + snap_names(override_modes) + " found for specified point.");
                shown = prompt;
                override_modes = -1;
                continue;
            }
            // A found object snap is used exactly, without rounding it to the grid.
            a.point = snap ? *snap : reply_world_point(s, r);
            if (locked && base) {
                // The point's distance along the locked direction.
                Vec3 b = world_to_ucs(s, *base), p = world_to_ucs(s, a.point);
                // Projects the point onto the locked direction: from base 0,0 locked at 90
                // degrees, 3,4 gives 4 and so the point 0,4. A negative value goes the opposite
                // way.
                double along_lock =
                    (p.x - b.x) * std::cos(*locked) + (p.y - b.y) * std::sin(*locked);
                a.point = along(s, *base, *locked, along_lock);
            }
            if (base) {
                Vec3 d = a.point - *base;
                double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // A point equal to the base has no direction, so the former one is kept.
                if (len > 0) s.pointed_direction = d * (1 / len);
            }
            remember_point(s, a.point);
        }
        // Keywords and empty answers also leave here, without changing LASTPOINT.
        co_return a;
    }
}

namespace {

// Distances and angles may be shown by two points; the second comes from
// the same channel.
enum class Measure { Distance, Angle };

// Takes a number token, typed text or two points, and loops until one of them passes the option
// flags. Parsing and measuring work in UCS coordinates, hence the converted copy of the base.
Task<Answer> ask_measure(CommandContext& ctx, std::string_view prompt, const Vec3* base,
                         PromptOptions options, Measure what) {
    Session& s = ctx.session;
    InitGet ig = initget(options);
    for (;;) {
        expect_input(ctx.session, "number", base);
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        PointInput in = point_input(s, base);
        std::optional<Vec3> base_ucs;
        if (base) base_ucs = world_to_ucs(s, *base);
        if (t.kind == Token::Kind::Real || t.kind == Token::Kind::Integer) {
            double v = t.kind == Token::Kind::Real ? t.real : double(t.integer);
            if (what == Measure::Angle && is_radians(t)) {
                // fmod keeps the sign, so a negative angle gets one turn added: -π/2 becomes 3π/2.
                v = std::fmod(v, 2 * M_PI);
                if (v < 0) v += 2 * M_PI;
            } else if (what == Measure::Angle) {
                // Read as the number typed: in AUNITS, from ANGBASE in the ANGDIR sense.
                TypedAngle typed{number_as_angle(v, in.angles.aunits), false};
                v = getangle_result(typed_angle_direction(typed, in.angles), in.angles);
                if ((options.flags & kNoZero) && v == 0) {
                    refuse(ctx, "Value must be nonzero.");
                    continue;
                }
            }
            std::string why = check_number(v, options.flags);
            if (!why.empty()) {
                refuse(ctx, why);
                continue;
            }
            a.kind = Answer::Kind::Value;
            a.real = v;
            co_return a;
        }
        Reply r;
        Vec3 first{};
        if (t.kind == Token::Kind::Point) {
            // A point token is handled like typed text that turned out to be a point: it starts a
            // two-point answer.
            r.kind = Reply::Kind::FirstPoint;
            r.point = t.point;
        } else if (std::optional<std::string> line = line_of(t)) {
            r = what == Measure::Distance ? reply_distance(*line, ig, in, base_ucs ? &*base_ucs : nullptr)
                                          : reply_angle(*line, ig, in, base_ucs ? &*base_ucs : nullptr);
        } else {
            refuse(ctx, "Requires a value or two points.");
            continue;
        }
        if (r.kind == Reply::Kind::FirstPoint) {
            first = r.world ? world_to_ucs(s, r.point) : r.point;
            Vec3 from = first;
            Vec3 to = first;
            // With a base, one point is enough and the measure runs from the base to it. Without
            // one, the point shown becomes the start and a second is asked for, using the first as
            // its base.
            if (base_ucs) {
                from = *base_ucs;
            } else {
                Vec3 first_world = ucs_to_world(s, first);
                Answer second = co_await ask_point(ctx, "Specify second point: ", &first_world);
                // An empty answer for the second point drops the first as well and starts the
                // whole prompt again.
                if (second.kind != Answer::Kind::Value) continue;
                to = world_to_ucs(s, second.point);
            }
            // Measured values also get the option flags, so a result they forbid comes back as an
            // error and is asked for again.
            r = what == Measure::Distance ? distance_between(from, to, ig)
                                          : angle_between(from, to, ig, in.angles);
        }
        if (!to_answer(ctx, r, a)) continue;
        co_return a;
    }
}

}  // namespace

Task<Answer> ask_distance(CommandContext& ctx, std::string_view prompt, const Vec3* base,
                          PromptOptions options) {
    co_return co_await ask_measure(ctx, prompt, base, options, Measure::Distance);
}

Task<Answer> ask_angle(CommandContext& ctx, std::string_view prompt, const Vec3* base,
                       PromptOptions options) {
    co_return co_await ask_measure(ctx, prompt, base, options, Measure::Angle);
}

Task<Answer> ask_real(CommandContext& ctx, std::string_view prompt, PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        expect_input(ctx.session, "number");
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        // An integer token is accepted too and widened to a real. Ready-made numbers skip the
        // parser, so the flags are checked here.
        if (t.kind == Token::Kind::Real || t.kind == Token::Kind::Integer) {
            double v = t.kind == Token::Kind::Real ? t.real : double(t.integer);
            std::string why = check_number(v, options.flags);
            if (!why.empty()) {
                refuse(ctx, why);
                continue;
            }
            a.kind = Answer::Kind::Value;
            a.real = v;
            co_return a;
        }
        std::optional<std::string> line = line_of(t);
        if (!line) {
            refuse(ctx, "Requires a real number.");
            continue;
        }
        if (to_answer(ctx, reply_real(*line, initget(options), int(s.var_int("LUNITS", 2))), a))
            co_return a;
    }
}

Task<Answer> ask_integer(CommandContext& ctx, std::string_view prompt, PromptOptions options) {
    for (;;) {
        expect_input(ctx.session, "number");
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        // Only an integer token counts as a ready-made value. A real token is refused below, even
        // 3.0, rather than rounded.
        if (t.kind == Token::Kind::Integer) {
            std::string why = check_number(double(t.integer), options.flags);
            if (!why.empty()) {
                refuse(ctx, why);
                continue;
            }
            a.kind = Answer::Kind::Value;
            a.integer = t.integer;
            co_return a;
        }
        std::optional<std::string> line = line_of(t);
        if (!line) {
            refuse(ctx, "Requires an integer value.");
            continue;
        }
        if (to_answer(ctx, reply_integer(*line, initget(options)), a)) co_return a;
    }
}

Task<Answer> ask_keyword(CommandContext& ctx, std::string_view prompt, PromptOptions options) {
    for (;;) {
        expect_input(ctx.session, "keyword");
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        std::optional<std::string> line = line_of(t);
        // Tokens without a line are turned into their description, so they are matched against the
        // keywords like typed text instead of having their own refusal.
        if (!line) line = t.describe();
        if (to_answer(ctx, reply_keyword(*line, initget(options)), a)) co_return a;
    }
}

Task<Answer> ask_string(CommandContext& ctx, std::string_view prompt, bool allow_blanks) {
    for (;;) {
        expect_input(ctx.session, "text");
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        // Enter gives None rather than an empty value, so the caller can tell it from text that
        // was sent empty.
        if (t.kind == Token::Kind::Enter) {
            a.kind = Answer::Kind::None;
            co_return a;
        }
        std::string text = t.kind == Token::Kind::Text ? t.text : t.describe();
        // Without blanks allowed, a blank ends the answer as Enter would.
        if (!allow_blanks) text = text.substr(0, text.find(' '));
        a.kind = Answer::Kind::Value;
        a.text = text;
        co_return a;
    }
}

namespace {

// Expects "#" followed by the handle. A deleted entity counts as unknown, so its handle gives no
// object.
ObjectId entity_by_handle(Session& s, std::string_view text) {
    uint64_t h = 0;
    if (text.size() < 2 || text[0] != '#' || !drawing::parse_handle(text.substr(1), h)) return 0;
    ObjectId id = s.drawing().by_handle(h);
    return id && s.drawing().is_live(id) ? id : drawing::kNoObject;
}

// Callers test this before trying to read a point, so text starting with "#" is not taken for
// coordinates. A lone "#" is no handle.
bool is_handle_answer(std::string_view text) { return text.size() >= 2 && text[0] == '#'; }

}  // namespace

// VIEWSIZE is the height of the view in drawing units: 3 pixels in a view 10 high on a screen of
// 1000 pixels give 0.03. Without a screen size 1080 is assumed, and the result stays above zero so
// that a tolerance never vanishes.
double screen_to_drawing(const Session& s, double pixels) {
    double view = s.var_real("VIEWSIZE", 10);
    Vec3 screen = s.var_point("SCREENSIZE");
    double height = screen.y > 0 ? screen.y : 1080;
    return std::max(pixels * view / height, 1e-9);
}

// The index supplies candidates by box; the true distance then decides who stays, nearest first.
std::vector<ObjectId> pick_at(Session& s, const Vec3& point) {
    drawing::Drawing& d = s.drawing();
    double tolerance = screen_to_drawing(s, double(s.var_int("PICKBOX", 3)));
    views::DrawingBlocks blocks(d);
    std::vector<std::pair<double, ObjectId>> hits;
    for (ObjectId id : s.pick_index().near(d, point, tolerance)) {
        double dist = views::distance_to(views::entity_view(d, id), point, &blocks);
        if (dist <= tolerance) hits.emplace_back(dist, id);
    }
    // Stable, so entities at the same distance keep the order in which the index gave them.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ObjectId> out;
    for (auto& h : hits) out.push_back(h.second);
    return out;
}

// An id without a record does not pass. Loops over many entities should compile the filter once
// and call this form, as ask_selection does.
bool passes_filter(Session& s, ObjectId id, const drawing::Filter& filter) {
    const drawing::Record* r = s.drawing().get(id);
    return r && filter.matches(r->groups);
}

// Builds the filter anew on each call. An empty list passes every id without looking it up.
bool passes_filter(Session& s, ObjectId id, const drawing::GroupList& filter) {
    return filter.empty() || passes_filter(s, id, drawing::Filter(filter));
}

Task<Answer> ask_entity(CommandContext& ctx, std::string_view prompt, PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        expect_input(ctx.session, "entity");
        Token t = co_await ctx.in.next(spaced(prompt));
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
        if (t.kind == Token::Kind::Enter) {
            a.kind = Answer::Kind::None;
            co_return a;
        }
        if (t.kind == Token::Kind::Entity) {
            // The token may name an entity deleted since it was made, so it is checked before
            // being returned.
            if (t.id && s.drawing().is_live(t.id)) {
                a.kind = Answer::Kind::Value;
                a.entity = t.id;
                co_return a;
            }
            refuse(ctx, "That entity no longer exists.");
            continue;
        }
        std::optional<Vec3> point;
        if (t.kind == Token::Kind::Point) point = ucs_to_world(s, t.point);
        if (t.kind == Token::Kind::Text) {
            if (is_handle_answer(t.text)) {
                ObjectId id = entity_by_handle(s, t.text);
                if (id) {
                    a.kind = Answer::Kind::Value;
                    a.entity = id;
                    co_return a;
                }
                refuse(ctx, "No entity has the handle " + t.text.substr(1) + ".");
                continue;
            }
            Reply r = reply_point(t.text, initget(options), point_input(s, nullptr));
            // Errors and empty replies are not handled here: they leave point unset and get the
            // general refusal below.
            if (r.kind == Reply::Kind::Value) {
                point = reply_world_point(s, r);
            } else if (r.kind == Reply::Kind::Keyword) {
                a.kind = Answer::Kind::Keyword;
                a.text = r.text;
                co_return a;
            }
        }
        if (!point) {
            refuse(ctx, "Select an object by a point or #handle.");
            continue;
        }
        std::vector<ObjectId> hits = pick_at(s, *point);
        // Nothing under the pick box: entity stays 0 and the caller decides.
        a.kind = Answer::Kind::Value;
        // The pick point goes back with the entity, for commands that care which part was picked.
        // Answers by handle or entity token do not set it.
        a.point = *point;
        a.entity = hits.empty() ? drawing::kNoObject : hits.front();
        co_return a;
    }
}

// Builds a new selection set until Enter, which may leave it empty, and hands its id to the
// caller. Every way of selecting ends in apply, which does the filtering, the adding or removing,
// and the message.
Task<uint32_t> ask_selection(CommandContext& ctx, std::string_view prompt,
                             const drawing::GroupList& filter) {
    Session& s = ctx.session;
    drawing::Drawing& d = s.drawing();
    drawing::SelectionSets& sets = s.sets();
    const drawing::Filter compiled(filter);
    uint32_t set = sets.create();
    bool removing = false;
    const std::string remove_prompt = "Remove objects: ";
    auto apply = [&](const std::vector<ObjectId>& ids) {
        // found counts the ids that pass, changed those that altered the set. Adding three passing
        // ids, one already present, to a set of two reports "3 found (1 duplicate), 4 total".
        size_t found = 0, changed = 0;
        for (ObjectId id : ids) {
            if (!selectable(d, id) || !passes_filter(s, id, compiled)) continue;
            ++found;
            if (removing) {
                if (sets.contains(set, id)) sets.remove(set, id), ++changed;
            } else if (!sets.contains(set, id)) {
                sets.add(set, id);
                ++changed;
            }
        }
        std::string msg = std::to_string(found) + " found";
        if (removing && changed) msg += ", " + std::to_string(changed) + " removed";
        if (found != changed && !removing)
            msg += " (" + std::to_string(found - changed) + " duplicate)";
        msg += ", " + std::to_string(sets.length(set)) + " total\n";
        ctx.message(msg);
    };
    // Scans all entities of the drawing instead of asking the pick index, since a window or ALL is
    // not a search around one point.
    auto all_selectable = [&](auto&& keep) {
        std::vector<ObjectId> ids;
        views::DrawingBlocks blocks(d);
        for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
            if (selectable(d, id) && keep(id, blocks)) ids.push_back(id);
        return ids;
    };
    try {
        for (;;) {
            std::string_view shown = removing ? std::string_view(remove_prompt) : prompt;
            expect_input(ctx.session, "select", nullptr, set);
            Token t = co_await ctx.in.next(spaced(shown));
            if (t.kind == Token::Kind::Cancel) cancelled();
            if (t.kind == Token::Kind::Enter) break;
            if (t.kind == Token::Kind::Selection) {
                // Members are copied first, so apply works from a fixed list. An id that is no
                // valid set leaves the list empty and reports "0 found".
                std::vector<ObjectId> ids;
                if (t.id && sets.valid(t.id))
                    for (size_t i = 0; i < sets.length(t.id); ++i) ids.push_back(sets.member(t.id, i));
                apply(ids);
                continue;
            }
            if (t.kind == Token::Kind::Entity) {
                apply({t.id});
                continue;
            }
            std::optional<Vec3> point;
            if (t.kind == Token::Kind::Point) point = ucs_to_world(s, t.point);
            if (t.kind == Token::Kind::Text) {
                std::string word = drawing::upper(t.text);
                // One leading underscore is dropped, so "_W" works like "W".
                if (!word.empty() && word[0] == '_') word.erase(0, 1);
                if (word == "W" || word == "WINDOW" || word == "C" || word == "CROSSING") {
                    // Only the four words tested above get here, so the first letter is enough to
                    // tell window from crossing.
                    bool window = word[0] == 'W';
                    Answer p1 = co_await ask_point(ctx, "Specify first corner: ", nullptr);
                    // An empty answer to either corner returns to the selection prompt and leaves
                    // the set as it was.
                    if (p1.kind != Answer::Kind::Value) continue;
                    Answer p2 = co_await ask_point(ctx, "Specify opposite corner: ", &p1.point);
                    if (p2.kind != Answer::Kind::Value) continue;
                    geometry::Window w{p1.point.x, p1.point.y, p2.point.x, p2.point.y};
                    apply(all_selectable([&](ObjectId id, const views::DrawingBlocks& b) {
                        auto view = views::entity_view(d, id);
                        return window ? views::inside_window(view, w, &b)
                                      : views::crosses_window(view, w, &b);
                    }));
                    continue;
                }
                if (word == "ALL") {
                    apply(all_selectable([](ObjectId, const views::DrawingBlocks&) { return true; }));
                    continue;
                }
                if (word == "L" || word == "LAST") {
                    ObjectId last = s.last_entity();
                    // With no last entity, the empty list still prints "0 found".
                    apply(last ? std::vector<ObjectId>{last} : std::vector<ObjectId>{});
                    continue;
                }
                if (word == "P" || word == "PREVIOUS") {
                    std::vector<ObjectId> ids;
                    // The previous set may hold entities deleted since, so only live members are
                    // taken.
                    if (s.previous && sets.valid(s.previous))
                        for (size_t i = 0; i < sets.length(s.previous); ++i)
                            if (d.is_live(sets.member(s.previous, i)))
                                ids.push_back(sets.member(s.previous, i));
                    if (ids.empty()) ctx.message("No previous selection set.\n");
                    apply(ids);
                    continue;
                }
                if (word == "R" || word == "REMOVE") {
                    // The mode holds for the following answers until ADD switches it back.
                    removing = true;
                    continue;
                }
                if (word == "A" || word == "ADD") {
                    removing = false;
                    continue;
                }
                if (is_handle_answer(t.text)) {
                    // Several handles may be given on one line.
                    std::vector<ObjectId> ids;
                    size_t start = 0;
                    bool bad = false;
                    std::string unknown;
                    while (start < t.text.size()) {
                        size_t end = t.text.find_first_of(" ,", start);
                        // Without a further separator, end is npos and the rest of the text is
                        // taken. Each piece needs its own "#": "#1A,#1B" names two entities, while
                        // in "#1A,1B" the second is reported as unknown.
                        std::string one = t.text.substr(start, end - start);
                        if (!one.empty()) {
                            ObjectId id = entity_by_handle(s, one);
                            if (id) ids.push_back(id);
                            else {
                                unknown += "No entity has the handle " + one + ".\n";
                                bad = true;
                            }
                        }
                        if (end == std::string::npos) break;
                        start = end + 1;
                    }
                    // Refused only when none of the handles is known.
                    if (bad && ids.empty()) {
                        // refuse adds a line break of its own, so the last one is dropped.
                        unknown.pop_back();
                        refuse(ctx, unknown);
                        continue;
                    }
                    // Tells of the unknown handles in a mixed line; the known ones are still
                    // applied.
                    ctx.message(unknown);
                    apply(ids);
                    continue;
                }
                // Only coordinates are left at this stage, so the text is parsed as a plain point.
                // Neither object snap nor the grid is applied, and text that is no point falls
                // through to the refusal.
                Parsed<TypedPoint> p = parse_point(t.text, point_input(s, nullptr));
                if (p) point = p.value->world ? p.value->point : ucs_to_world(s, p.value->point);
            }
            if (!point) {
                refuse(ctx, "*Invalid selection*\nExpects a point or "
                            "Window/Crossing/ALL/Last/Previous/Add/Remove/#handle");
                continue;
            }
            std::vector<ObjectId> hits = pick_at(s, *point);
            if (hits.empty()) {
                ctx.message("0 found\n");
                continue;
            }
            // Only the nearest hit is used, and apply still tests it against the filter.
            apply({hits.front()});
        }
    } catch (...) {
        // Cancel and refused answers leave by exception from inside the loop. The caller has not
        // received the id then, so the set is freed here before the exception goes on.
        sets.free(set);
        throw;
    }
    // From here on the set belongs to the caller.
    co_return set;
}

}  // namespace brisk::commands
