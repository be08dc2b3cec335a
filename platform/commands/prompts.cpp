#include "prompts.h"

#include "drawing/filter.h"
#include "drawing/selection.h"
#include "editing.h"
#include "geometry/entity_shape.h"
#include "input.h"
#include "ucs.h"

#include <algorithm>
#include <cmath>

namespace brisk::commands {

using drawing::ObjectId;
using drawing::Vec3;

namespace {

input::UnitSettings units_of(const Session& s) {
    input::UnitSettings u;
    u.lunits = int(s.var_int("LUNITS", 2));
    u.aunits = int(s.var_int("AUNITS", 0));
    u.angbase = s.var_real("ANGBASE", 0);
    u.angdir = int(s.var_int("ANGDIR", 0));
    return u;
}

[[noreturn]] void cancelled() { throw CommandCancelled{}; }

// Keyword answers common to every prompt. Returns true when `text` was
// taken as a keyword (or arbitrary input) and fills `answer`.
bool keyword_answer(const std::string& text, const PromptOptions& o, Answer& answer) {
    if (!o.keywords.empty()) {
        if (auto k = input::match_keyword(text, o.keywords)) {
            answer.kind = Answer::Kind::Keyword;
            answer.text = *k;
            return true;
        }
    }
    if (o.flags & 128) {
        answer.kind = Answer::Kind::Keyword;
        answer.text = text;
        return true;
    }
    return false;
}

// Enter at a prompt: refused when initget said no null input.
bool enter_allowed(CommandContext& ctx, const PromptOptions& o) {
    if (o.flags & 1) {
        ctx.message("Requires a value; Enter is not accepted here.\n");
        return false;
    }
    return true;
}

// Reads one text answer, keeping the keyword/none handling in one place.
// Returns nullopt after filling `answer` for Enter or a keyword.
struct Reply {
    Token token;
    bool done = false;  // answer already decided
};

Task<Reply> next_reply(CommandContext& ctx, const std::string& prompt, const PromptOptions& o,
                       Answer& answer) {
    for (;;) {
        Token t = co_await ctx.in.next(prompt);
        if (t.kind == Token::Kind::Cancel) cancelled();
        if (t.kind == Token::Kind::Enter) {
            if (!enter_allowed(ctx, o)) continue;
            answer.kind = Answer::Kind::None;
            co_return Reply{t, true};
        }
        if (t.kind == Token::Kind::Text) {
            // International keywords may come with a leading underscore.
            std::string text = t.text;
            std::string bare = !text.empty() && text[0] == '_' ? text.substr(1) : text;
            if (!o.keywords.empty()) {
                if (auto k = input::match_keyword(bare, o.keywords)) {
                    answer.kind = Answer::Kind::Keyword;
                    answer.text = *k;
                    co_return Reply{t, true};
                }
            }
        }
        co_return Reply{t, false};
    }
}

bool check_number(CommandContext& ctx, double v, const PromptOptions& o) {
    if ((o.flags & 2) && v == 0) {
        ctx.message("Value must be nonzero.\n");
        return false;
    }
    if ((o.flags & 4) && v < 0) {
        ctx.message("Value must be positive.\n");
        return false;
    }
    return true;
}

void remember_point(Session& s, const Vec3& world) {
    VarValue v;
    v.kind = VarValue::Kind::Point3;
    v.point = world_to_ucs(s, world);
    s.set_var_internal("LASTPOINT", v);
}

}  // namespace

Task<Answer> ask_point(CommandContext& ctx, std::string prompt, const Vec3* base,
                       PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        if (r.token.kind == Token::Kind::Point) {
            a.kind = Answer::Kind::Value;
            a.point = ucs_to_world(s, r.token.point);
            remember_point(s, a.point);
            co_return a;
        }
        if (r.token.kind != Token::Kind::Text) {
            ctx.message("Point or option keyword required.\n");
            continue;
        }
        Vec3 last = base ? world_to_ucs(s, *base) : s.var_point("LASTPOINT");
        input::Parsed<Vec3> p = input::parse_point(r.token.text, last, units_of(s));
        if (p.ok) {
            a.kind = Answer::Kind::Value;
            a.point = ucs_to_world(s, p.value);
            remember_point(s, a.point);
            co_return a;
        }
        if (keyword_answer(r.token.text, options, a)) co_return a;
        ctx.message(options.keywords.empty() ? "Invalid point.\n"
                                             : "Point or option keyword required.\n");
    }
}

Task<Answer> ask_distance(CommandContext& ctx, std::string prompt, const Vec3* base,
                          PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        std::optional<double> value;
        if (r.token.kind == Token::Kind::Real) value = r.token.real;
        if (r.token.kind == Token::Kind::Integer) value = double(r.token.integer);
        std::optional<Vec3> point;  // a point answered: the distance is shown by two points
        if (r.token.kind == Token::Kind::Point) point = ucs_to_world(s, r.token.point);
        if (r.token.kind == Token::Kind::Text) {
            input::Parsed<double> d = input::parse_distance(r.token.text, units_of(s));
            if (d.ok) {
                value = d.value;
            } else {
                Vec3 last = base ? world_to_ucs(s, *base) : s.var_point("LASTPOINT");
                input::Parsed<Vec3> p = input::parse_point(r.token.text, last, units_of(s));
                if (p.ok) point = ucs_to_world(s, p.value);
            }
        }
        if (point) {
            Vec3 from = *point;
            if (base) {
                from = *base;
            } else {
                Answer second = co_await ask_point(ctx, "Specify second point: ", &from);
                if (second.kind != Answer::Kind::Value) continue;
                from = second.point;
            }
            double dx = point->x - from.x, dy = point->y - from.y, dz = point->z - from.z;
            value = std::sqrt(dx * dx + dy * dy + ((options.flags & 64) ? 0 : dz * dz));
        }
        if (!value) {
            if (r.token.kind == Token::Kind::Text && keyword_answer(r.token.text, options, a))
                co_return a;
            ctx.message("Requires numeric distance or two points.\n");
            continue;
        }
        if (!check_number(ctx, *value, options)) continue;
        a.kind = Answer::Kind::Value;
        a.real = *value;
        co_return a;
    }
}

Task<Answer> ask_angle(CommandContext& ctx, std::string prompt, const Vec3* base,
                       PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        std::optional<double> value;
        std::optional<Vec3> point;
        if (r.token.kind == Token::Kind::Real) value = r.token.real;
        if (r.token.kind == Token::Kind::Integer) value = double(r.token.integer);
        if (r.token.kind == Token::Kind::Point) point = ucs_to_world(s, r.token.point);
        if (r.token.kind == Token::Kind::Text) {
            input::Parsed<double> d = input::parse_angle(r.token.text, units_of(s));
            if (d.ok) {
                value = d.value;
            } else {
                Vec3 last = base ? world_to_ucs(s, *base) : s.var_point("LASTPOINT");
                input::Parsed<Vec3> p = input::parse_point(r.token.text, last, units_of(s));
                if (p.ok) point = ucs_to_world(s, p.value);
            }
        }
        if (point) {
            Vec3 from = *point, to = *point;
            if (base) {
                from = *base;
            } else {
                Answer second = co_await ask_point(ctx, "Specify second point: ", &from);
                if (second.kind != Answer::Kind::Value) continue;
                to = second.point;
            }
            Vec3 d = world_dir_to_ucs(s, {to.x - from.x, to.y - from.y, to.z - from.z});
            // The angle the two points show, measured from ANGBASE in ANGDIR.
            double angle = std::atan2(d.y, d.x) - s.var_real("ANGBASE", 0);
            if (s.var_int("ANGDIR", 0) == 1) angle = -angle;
            value = angle;
        }
        if (!value) {
            if (r.token.kind == Token::Kind::Text && keyword_answer(r.token.text, options, a))
                co_return a;
            ctx.message("Requires valid numeric angle or second point.\n");
            continue;
        }
        double v = std::fmod(*value, 2 * M_PI);
        if (v < 0) v += 2 * M_PI;
        if (!check_number(ctx, v, options)) continue;
        a.kind = Answer::Kind::Value;
        a.real = v;
        co_return a;
    }
}

Task<Answer> ask_real(CommandContext& ctx, std::string prompt, PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        std::optional<double> value;
        if (r.token.kind == Token::Kind::Real) value = r.token.real;
        if (r.token.kind == Token::Kind::Integer) value = double(r.token.integer);
        if (r.token.kind == Token::Kind::Text) {
            input::Parsed<double> d = input::parse_real(r.token.text, units_of(s));
            if (d.ok) value = d.value;
        }
        if (!value) {
            if (r.token.kind == Token::Kind::Text && keyword_answer(r.token.text, options, a))
                co_return a;
            ctx.message("Requires a real number.\n");
            continue;
        }
        if (!check_number(ctx, *value, options)) continue;
        a.kind = Answer::Kind::Value;
        a.real = *value;
        co_return a;
    }
}

Task<Answer> ask_integer(CommandContext& ctx, std::string prompt, PromptOptions options) {
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        std::optional<int64_t> value;
        if (r.token.kind == Token::Kind::Integer) value = r.token.integer;
        if (r.token.kind == Token::Kind::Text) {
            input::Parsed<int> d = input::parse_integer(r.token.text);
            if (d.ok) value = d.value;
        }
        if (!value) {
            if (r.token.kind == Token::Kind::Text && keyword_answer(r.token.text, options, a))
                co_return a;
            ctx.message("Requires an integer value.\n");
            continue;
        }
        if (!check_number(ctx, double(*value), options)) continue;
        a.kind = Answer::Kind::Value;
        a.integer = *value;
        co_return a;
    }
}

Task<Answer> ask_keyword(CommandContext& ctx, std::string prompt, PromptOptions options) {
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        if (r.token.kind == Token::Kind::Text && keyword_answer(r.token.text, options, a))
            co_return a;
        ctx.message("Invalid option keyword.\n");
    }
}

Task<Answer> ask_string(CommandContext& ctx, std::string prompt, bool allow_blanks) {
    for (;;) {
        Token t = co_await ctx.in.next(prompt);
        if (t.kind == Token::Kind::Cancel) cancelled();
        Answer a;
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

ObjectId entity_by_handle(Session& s, std::string_view text) {
    uint64_t h = 0;
    if (text.size() < 2 || text[0] != '#' || !drawing::parse_handle(text.substr(1), h)) return 0;
    ObjectId id = s.drawing().by_handle(h);
    return id && s.drawing().is_live(id) ? id : drawing::kNoObject;
}

bool is_handle_answer(std::string_view text) { return text.size() >= 2 && text[0] == '#'; }

}  // namespace

std::vector<ObjectId> pick_at(Session& s, const Vec3& point) {
    drawing::Drawing& d = s.drawing();
    // The pick box, in drawing units: PICKBOX pixels of a screen showing
    // VIEWSIZE drawing units over its height.
    double pixels = double(s.var_int("PICKBOX", 3));
    double view = s.var_real("VIEWSIZE", 10);
    Vec3 screen = s.var_point("SCREENSIZE");
    double height = screen.y > 0 ? screen.y : 1080;
    double tolerance = std::max(pixels * view / height, 1e-9);
    geometry::DrawingBlocks blocks(d);
    std::vector<std::pair<double, ObjectId>> hits;
    for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id)) {
        if (!selectable(d, id)) continue;
        double dist = geometry::distance_to(geometry::entity_view(d, id), point, &blocks);
        if (dist <= tolerance) hits.emplace_back(dist, id);
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ObjectId> out;
    for (auto& h : hits) out.push_back(h.second);
    return out;
}

bool passes_filter(Session& s, ObjectId id, const drawing::GroupList& filter) {
    if (filter.empty()) return true;
    return drawing::matches(entity_data(s, id), filter);
}

Task<Answer> ask_entity(CommandContext& ctx, std::string prompt, PromptOptions options) {
    Session& s = ctx.session;
    for (;;) {
        Answer a;
        Reply r = co_await next_reply(ctx, prompt, options, a);
        if (r.done) co_return a;
        if (r.token.kind == Token::Kind::Entity) {
            if (r.token.id && s.drawing().is_live(r.token.id)) {
                a.kind = Answer::Kind::Value;
                a.entity = r.token.id;
                co_return a;
            }
            ctx.message("That entity no longer exists.\n");
            continue;
        }
        std::optional<Vec3> point;
        if (r.token.kind == Token::Kind::Point) point = ucs_to_world(s, r.token.point);
        if (r.token.kind == Token::Kind::Text) {
            if (is_handle_answer(r.token.text)) {
                ObjectId id = entity_by_handle(s, r.token.text);
                if (id) {
                    a.kind = Answer::Kind::Value;
                    a.entity = id;
                    co_return a;
                }
                ctx.message("No entity has the handle " + r.token.text.substr(1) + ".\n");
                continue;
            }
            input::Parsed<Vec3> p =
                input::parse_point(r.token.text, s.var_point("LASTPOINT"), units_of(s));
            if (p.ok) point = ucs_to_world(s, p.value);
            else if (keyword_answer(r.token.text, options, a))
                co_return a;
        }
        if (!point) {
            ctx.message("Select an object by a point or #handle.\n");
            continue;
        }
        std::vector<ObjectId> hits = pick_at(s, *point);
        if (hits.empty()) {
            // Nothing under the pick box: the caller decides whether to ask again.
            a.kind = Answer::Kind::Value;
            a.point = *point;
            a.entity = drawing::kNoObject;
            co_return a;
        }
        a.kind = Answer::Kind::Value;
        a.entity = hits.front();
        a.point = *point;
        co_return a;
    }
}

Task<uint32_t> ask_selection(CommandContext& ctx, std::string prompt,
                             const drawing::GroupList& filter) {
    Session& s = ctx.session;
    drawing::Drawing& d = s.drawing();
    drawing::SelectionSets& sets = s.sets();
    uint32_t set = sets.create();
    bool removing = false;
    auto apply = [&](const std::vector<ObjectId>& ids) {
        size_t found = 0, changed = 0;
        for (ObjectId id : ids) {
            if (!selectable(d, id) || !passes_filter(s, id, filter)) continue;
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
    auto all_selectable = [&](auto&& keep) {
        std::vector<ObjectId> ids;
        geometry::DrawingBlocks blocks(d);
        for (ObjectId id = d.first_live(d.entities()); id; id = d.next_live(id))
            if (selectable(d, id) && keep(id, blocks)) ids.push_back(id);
        return ids;
    };
    try {
        for (;;) {
            Token t = co_await ctx.in.next(removing ? "Remove objects: " : prompt);
            if (t.kind == Token::Kind::Cancel) cancelled();
            if (t.kind == Token::Kind::Enter) break;
            if (t.kind == Token::Kind::Selection) {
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
                if (!word.empty() && word[0] == '_') word.erase(0, 1);
                if (word == "W" || word == "WINDOW" || word == "C" || word == "CROSSING") {
                    bool window = word[0] == 'W';
                    Answer p1 = co_await ask_point(ctx, "Specify first corner: ", nullptr);
                    if (p1.kind != Answer::Kind::Value) continue;
                    Answer p2 = co_await ask_point(ctx, "Specify opposite corner: ", &p1.point);
                    if (p2.kind != Answer::Kind::Value) continue;
                    geometry::Window w{p1.point.x, p1.point.y, p2.point.x, p2.point.y};
                    apply(all_selectable([&](ObjectId id, const geometry::DrawingBlocks& b) {
                        auto view = geometry::entity_view(d, id);
                        return window ? geometry::inside_window(view, w, &b)
                                      : geometry::crosses_window(view, w, &b);
                    }));
                    continue;
                }
                if (word == "ALL") {
                    apply(all_selectable([](ObjectId, const geometry::DrawingBlocks&) { return true; }));
                    continue;
                }
                if (word == "L" || word == "LAST") {
                    ObjectId last = s.last_entity();
                    apply(last ? std::vector<ObjectId>{last} : std::vector<ObjectId>{});
                    continue;
                }
                if (word == "P" || word == "PREVIOUS") {
                    std::vector<ObjectId> ids;
                    if (s.previous && sets.valid(s.previous))
                        for (size_t i = 0; i < sets.length(s.previous); ++i)
                            if (d.is_live(sets.member(s.previous, i)))
                                ids.push_back(sets.member(s.previous, i));
                    if (ids.empty()) ctx.message("No previous selection set.\n");
                    apply(ids);
                    continue;
                }
                if (word == "R" || word == "REMOVE") {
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
                    while (start < t.text.size()) {
                        size_t end = t.text.find_first_of(" ,", start);
                        std::string one = t.text.substr(start, end - start);
                        if (!one.empty()) {
                            ObjectId id = entity_by_handle(s, one);
                            if (id) ids.push_back(id);
                            else {
                                ctx.message("No entity has the handle " + one + ".\n");
                                bad = true;
                            }
                        }
                        if (end == std::string::npos) break;
                        start = end + 1;
                    }
                    if (!ids.empty() || !bad) apply(ids);
                    continue;
                }
                input::Parsed<Vec3> p =
                    input::parse_point(t.text, s.var_point("LASTPOINT"), units_of(s));
                if (p.ok) point = ucs_to_world(s, p.value);
            }
            if (!point) {
                ctx.message("*Invalid selection*\nExpects a point or "
                            "Window/Crossing/ALL/Last/Previous/Add/Remove/#handle\n");
                continue;
            }
            std::vector<ObjectId> hits = pick_at(s, *point);
            if (hits.empty()) {
                ctx.message("0 found\n");
                continue;
            }
            apply({hits.front()});
        }
    } catch (...) {
        sets.free(set);
        throw;
    }
    co_return set;
}

}  // namespace brisk::commands
