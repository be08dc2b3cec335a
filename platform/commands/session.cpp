/*
 * Ties one drawing to the journal, variables, selection sets and command runner that work on it,
 * and carries values and messages between them. The constructor builds these parts in order of
 * need and the destructor undoes the links that would outlive their targets. Variable reads pass
 * through get_var, which computes the command-state names from the runner and converts the rest
 * with from_var; writes go the other way through to_var. Typed lines become tokens here, and
 * tokens become text again for echoing.
 */
#include "session.h"

#include "drawing/selection.h"
#include "drawing/sysvars.h"
#include "drawing/undo.h"
#include "host_commands.h"
#include "pick_index.h"
#include "runner.h"
#include "text/text_engine.h"

#include <cstdio>
#include <iostream>

namespace brisk::commands {

// Written by length, since a string_view need not end in a zero. The flush makes a prompt without
// a newline appear before input is awaited.
void Output::print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Output::error(std::string_view text) {
    // Empties standard output first, so that on a shared terminal the error follows the text
    // printed before it.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void expect_input(Session& s, std::string_view kind, const drawing::Vec3* base,
                  uint32_t building_set) {
    if (s.input()) s.input()->expect(kind, base, building_set);
}

// For the command runner, echo() is false only when a module started the command and CMDECHO is 0.
void CommandContext::message(std::string_view text) const {
    if (in.echo()) session.out().print(text);
}

// The drawing must not be null. opened_from_ reads the member, not the parameter already moved
// from, which works because drawing_ is declared before it. The journal has to exist before it
// becomes the sink and before the variables attach to it; the host commands are registered last,
// on a session whose parts are all there.
Session::Session(std::unique_ptr<drawing::Drawing> drawing)
    : drawing_(std::move(drawing)), opened_from_(drawing_->file_name) {
    journal_ = std::make_unique<drawing::Journal>(*drawing_);
    drawing_->set_sink(journal_.get());
    vars_ = std::make_unique<drawing::SystemVariables>(*drawing_);
    vars_->attach(*journal_);
    sets_ = std::make_unique<drawing::SelectionSets>();
    pick_index_ = std::make_unique<PickIndex>();
    runner_ = std::make_unique<CommandRunner>(*this);
    register_host_commands(*this);
}

// The runner goes first because a suspended command may still refer to the session's parts; left
// to member order, it would outlive the pick index. The sink is cleared because the journal is
// destroyed before the drawing that points to it.
Session::~Session() {
    runner_.reset();
    text_.reset();
    if (drawing_) drawing_->set_sink(nullptr);
}

// The engine is made at the first request, so a session that lays out no text never builds one.
text::TextEngine& Session::text() {
    if (!text_) text_ = std::make_unique<text::TextEngine>(*drawing_);
    return *text_;
}

void Session::report_text_warnings() {
    if (!text_) return;
    for (const std::string& w : text_->warnings()) out().error("warning: " + w + "\n");
}

// Aliases are not resolved here; callers do that. The pointer stays good while other commands are
// added, since map entries do not move.
const HostCommandInfo* Session::find_host_command(std::string_view name) const {
    auto it = host_commands_.find(drawing::upper(name));
    return it == host_commands_.end() ? nullptr : &it->second;
}

// Key and stored name are both in capitals. Registering a name again replaces the earlier command.
void Session::add_host_command(HostCommandInfo info) {
    std::string key = drawing::upper(info.name);
    info.name = key;
    host_commands_[key] = std::move(info);
}

std::vector<std::string> Session::host_command_names() const {
    std::vector<std::string> names;
    for (const auto& [name, info] : host_commands_)
        names.push_back(name);
    return names;
}

drawing::ObjectId Session::last_entity() const {
    const drawing::Drawing& d = *drawing_;
    // When the list ends in sub-entities, the walk goes back along prev, past them and past
    // records that are not live, to the entity they belong to. Running out of records gives
    // kNoObject.
    for (drawing::ObjectId id = d.last_live(d.entities()); id;) {
        const drawing::Record* r = d.get(id);
        std::string_view type = drawing::type_of(r->groups);
        if (!drawing::is_sub_entity(type)) return id;
        // Step back to the owner of the sub-entity.
        id = r->prev;
        while (id && d.get(id)->life != drawing::Life::Live) id = d.get(id)->prev;
    }
    return drawing::kNoObject;
}

namespace {

VarValue from_var(drawing::VarType type, const drawing::VarValue& v) {
    VarValue out;
    using K = VarValue::Kind;
    using T = drawing::VarType;
    // The declared type sets the kind; the content below comes from whatever the variant holds.
    switch (type) {
    case T::Short: out.kind = K::Short; break;
    case T::Int32: out.kind = K::Long; break;
    case T::Real: out.kind = K::Real; break;
    case T::String: out.kind = K::Text; break;
    case T::Point2: out.kind = K::Point2; break;
    case T::Point3: out.kind = K::Point3; break;
    }
    // Both number fields are filled, so a reader may use either: 5 also gives 5.0, and 2.7 also
    // gives 2.
    if (auto* i = std::get_if<int64_t>(&v)) out.integer = *i, out.real = double(*i);
    if (auto* r = std::get_if<double>(&v)) out.real = *r, out.integer = int64_t(*r);
    if (auto* p = std::get_if<drawing::Vec3>(&v)) out.point = *p;
    if (auto* t = std::get_if<std::string>(&v)) out.text = *t;
    return out;
}

// The value in the shape the variable's type calls for; a number given for
// a real variable, or an integer for a short one, is converted.
drawing::VarValue to_var(const drawing::VariableInfo* info, const VarValue& v) {
    using K = VarValue::Kind;
    using T = drawing::VarType;
    // No info means an unknown name. set_var has turned those away already, so this serves
    // set_var_internal.
    T type = info ? info->type : T::String;
    bool numeric = v.kind == K::Short || v.kind == K::Long || v.kind == K::Real;
    switch (type) {
    case T::Short:
    case T::Int32:
        if (v.kind == K::Real) return drawing::VarValue(double(v.real));  // refused unless whole
        if (numeric) return drawing::VarValue(int64_t(v.integer));
        break;
    case T::Real:
        if (numeric) return drawing::VarValue(v.kind == K::Real ? v.real : double(v.integer));
        break;
    case T::String:
        if (v.kind == K::Text) return drawing::VarValue(v.text);
        break;
    case T::Point2:
    case T::Point3:
        // A 2D and a 3D point are interchangeable here, and z is passed on even to a Point2
        // variable.
        if (v.kind == K::Point2 || v.kind == K::Point3) return drawing::VarValue(v.point);
        break;
    }
    // The wrong kind of value: handed on as it is, for the variable to refuse.
    if (v.kind == K::Text) return drawing::VarValue(v.text);
    if (v.kind == K::Point2 || v.kind == K::Point3) return drawing::VarValue(v.point);
    if (v.kind == K::Real) return drawing::VarValue(v.real);
    return drawing::VarValue(int64_t(v.integer));
}

}  // namespace

std::optional<VarValue> Session::get_var(std::string_view name) const {
    if (drawing::iequals(name, "CMDACTIVE")) {
        VarValue v;
        v.kind = VarValue::Kind::Short;
        // The runner is made after the variables and dropped first in the destructor, so it may be
        // null here.
        v.integer = runner_ ? runner_->cmdactive() : 0;
        return v;
    }
    if (drawing::iequals(name, "CMDNAMES")) {
        VarValue v;
        v.kind = VarValue::Kind::Text;
        v.text = runner_ && runner_->active() ? runner_->active_name() : "";
        return v;
    }
    const drawing::VariableInfo* info = vars_->info(name);
    if (!info) return std::nullopt;
    auto v = vars_->get(*info);
    if (!v) return std::nullopt;
    return from_var(info->type, *v);
}

bool Session::set_var(std::string_view name, const VarValue& value, std::string& error) {
    const drawing::VariableInfo* info = vars_->info(name);
    if (!info) {
        error = "unknown variable " + drawing::upper(name);
        return false;
    }
    // The variable store has the last word: to_var only shapes the value, and a refusal comes back
    // as false with its reason in error.
    return vars_->set(drawing::upper(name), to_var(info, value), error);
}

void Session::set_var_internal(std::string_view name, const VarValue& value) {
    vars_->set_internal(drawing::upper(name), to_var(vars_->info(name), value));
}

int64_t Session::var_int(std::string_view name, int64_t fallback) const {
    auto v = get_var(name);
    if (!v) return fallback;
    if (v->kind == VarValue::Kind::Short || v->kind == VarValue::Kind::Long) return v->integer;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (v->kind == VarValue::Kind::Real) return int64_t(v->real);
    return fallback;
}

double Session::var_real(std::string_view name, double fallback) const {
    auto v = get_var(name);
    if (!v) return fallback;
    if (v->kind == VarValue::Kind::Real) return v->real;
    if (v->kind == VarValue::Kind::Short || v->kind == VarValue::Kind::Long)
        return double(v->integer);
    return fallback;
}

// An unknown name, a variable that is not text and an empty text all give "".
std::string Session::var_text(std::string_view name) const {
    auto v = get_var(name);
    return v && v->kind == VarValue::Kind::Text ? v->text : std::string();
}

drawing::Vec3 Session::var_point(std::string_view name) const {
    auto v = get_var(name);
    if (v && (v->kind == VarValue::Kind::Point2 || v->kind == VarValue::Kind::Point3))
        return v->point;
    return {};
}

Token token_from_line(const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // Compared after the line ending is gone, so "^C" from a file with CR LF endings still
    // cancels. Blanks are kept: a line of spaces is a text answer, not Enter.
    if (text == "^C") return Token::cancel();
    if (text.empty()) return Token::enter();
    return Token::of_text(text);
}

std::string Token::describe() const {
    char buf[128];
    switch (kind) {
    case Kind::Text: return text;
    case Kind::Real: std::snprintf(buf, sizeof buf, "%.10g", real); return buf;
    case Kind::Integer: return std::to_string(integer);
    case Kind::Point:
        // Ten significant digits take at most 17 characters, as in -1.234567891e+308, so three
        // numbers and two commas need 53 of the 128.
        std::snprintf(buf, sizeof buf, "%.10g,%.10g,%.10g", point.x, point.y, point.z);
        return buf;
    case Kind::Entity: return "<entity " + std::to_string(id) + ">";
    case Kind::Selection: return "<selection " + std::to_string(id) + ">";
    case Kind::Enter: return "";
    case Kind::Cancel: return "^C";
    }
    return "";
}

}  // namespace brisk::commands
