/*
 * Runs one drawing session for a user at a web page: messages arrive as JSON lines on standard
 * input, and replies leave as JSON lines on the output the process was given. web_session_main
 * checks the arguments, then WebSession::run opens a host, which pulls its input through read and,
 * while a browser dialog is up, next_action. Both loops turn page messages into the text lines a
 * prompt takes, and handle views, layers and resyncs without leaving the prompt. Scene changes are
 * flushed before a new prompt is sent, so the page has the result before it is asked again.
 */
#include "web_session.h"

#include "commands/osnap.h"
#include "commands/runner.h"
#include "commands/ucs.h"
#include "drawing/selection.h"
#include "drawing/undo.h"
#include "dxf/dxf.h"
#include "host_app.h"
#include "render/display_list.h"
#include "ui/dialog_presenter.h"
#include "web/browser_presenter.h"
#include "web/root_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>

namespace brisk::app {

namespace fs = std::filesystem;
using render::json_number;
using render::json_string;

namespace {

// ---- messages from the page -------------------------------------------------

// One field of a message: the page sends flat objects of strings, numbers
// and booleans; anything nested is read past and kept as Other.
struct Value {
    // The kind stays Null until the reader sets another, so the word null needs no assignment in
    // value(). Only the member matching the kind carries meaning: text for String, number for
    // Number, flag for Bool.
    enum class Kind { String, Number, Bool, Null, Other } kind = Kind::Null;
    std::string text;
    double number = 0;
    bool flag = false;
};

// A field of the wrong kind reads like a missing one, so callers test a single condition: number()
// gives nothing, text() an empty string and flag() the fallback. A key sent twice keeps its last
// value.
struct Message {
    std::string type;
    std::map<std::string, Value> fields;
    const Value* get(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }
    std::optional<double> number(const std::string& key) const {
        const Value* v = get(key);
        // Input such as 1e999 is well formed to the reader but leaves strtod as infinity. It is
        // refused here so that callers work with finite coordinates.
        if (!v || v->kind != Value::Kind::Number || !std::isfinite(v->number)) return std::nullopt;
        return v->number;
    }
    std::string text(const std::string& key) const {
        const Value* v = get(key);
        return v && v->kind == Value::Kind::String ? v->text : std::string();
    }
    bool flag(const std::string& key, bool fallback = false) const {
        const Value* v = get(key);
        return v && v->kind == Value::Kind::Bool ? v->flag : fallback;
    }
};

// Recursive reader over one line. at_ is the next unread character, and the helpers report trouble
// by throwing a std::string that object() catches, so they need no error results. The text is held
// as a view, so the line must outlive the reader.
class JsonReader {
  public:
    explicit JsonReader(std::string_view s) : s_(s) {}

    // The line as one object; false with `why` when it is not JSON.
    bool object(Message& m, std::string& why) {
        try {
            blank();
            if (!eat('{')) fail("expected an object");
            blank();
            if (!eat('}')) {
                for (;;) {
                    blank();
                    std::string key = string();
                    blank();
                    if (!eat(':')) fail("expected ':'");
                    m.fields[key] = value(0);
                    blank();
                    if (eat(',')) continue;
                    if (eat('}')) break;
                    fail("expected ',' or '}'");
                }
            }
            blank();
            // One line carries exactly one object; a second one after it makes the whole line
            // fail.
            if (at_ != s_.size()) fail("text after the object");
        } catch (const std::string& e) {
            // Fields read before the error stay in `m`, so a caller must discard the message when
            // this returns false.
            why = e;
            return false;
        }
        const Value* t = m.get("type");
        if (!t || t->kind != Value::Kind::String) {
            why = "the message has no \"type\"";
            return false;
        }
        m.type = t->text;
        return true;
    }

  private:
    [[noreturn]] void fail(const std::string& what) {
        // The concatenation yields a std::string, the one type object() catches; throwing anything
        // else from a helper would escape it. Columns are counted from 1.
        throw "not a JSON message: " + what + " at column " + std::to_string(at_ + 1);
    }
    void blank() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r' || s_[at_] == '\n'))
            ++at_;
    }
    bool eat(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    unsigned hex4() {
        // Checking all four characters up front lets the loop index without a test of its own.
        // Each digit shifts the value by four bits: 00e9 ends as 14 * 16 + 9 = 233.
        if (at_ + 4 > s_.size()) fail("short \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[at_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }
    std::string string() {
        if (!eat('"')) fail("expected a string");
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) fail("unterminated string");
            char c = s_[at_++];
            if (c == '"') return out;
            // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be
            // negative there and be mistaken for control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) fail("unterminated string");
            char e = s_[at_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && at_ + 6 <= s_.size() && s_[at_] == '\\' &&
                    s_[at_ + 1] == 'u') {
                    at_ += 2;
                    unsigned lo = hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                drawing::append_utf8(out, cp);
                break;
            }
            default:
                fail("bad escape");
            }
        }
    }
    Value value(int depth) {
        // Every level of nesting is a recursive call, so the limit bounds the stack a message can
        // use. A field's own value is depth 0, and one at depth 33 is refused.
        if (depth > 32) fail("nested too deep");
        blank();
        Value v;
        if (at_ >= s_.size()) fail("expected a value");
        char c = s_[at_];
        if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = string();
        } else if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++at_;
            // Nested content is parsed in full but its results are dropped. A plain search for the
            // closing bracket would be misled by brackets inside strings or deeper levels.
            v.kind = Value::Kind::Other;
            blank();
            if (eat(close)) return v;
            for (;;) {
                blank();
                if (c == '{') {
                    string();
                    blank();
                    if (!eat(':')) fail("expected ':'");
                }
                value(depth + 1);
                blank();
                if (eat(',')) continue;
                if (eat(close)) break;
                fail("expected ',' or a closing bracket");
            }
        } else if (s_.substr(at_, 4) == "true") {
            at_ += 4;
            v.kind = Value::Kind::Bool;
            v.flag = true;
        } else if (s_.substr(at_, 5) == "false") {
            at_ += 5;
            v.kind = Value::Kind::Bool;
        } else if (s_.substr(at_, 4) == "null") {
            at_ += 4;
        } else {
            size_t start = at_;
            while (at_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[at_])) ||
                    std::string_view("+-.eE").find(s_[at_]) != std::string_view::npos))
                ++at_;
            // Copied because strtod needs a terminated string and the view has none. The loop
            // above gathers characters loosely, and strtod then decides: "1-2" is collected whole
            // but parsing stops at the minus, so it fails. An unknown word collects nothing and
            // fails as empty.
            std::string number(s_.substr(start, at_ - start));
            char* end = nullptr;
            v.number = std::strtod(number.c_str(), &end);
            if (number.empty() || !end || *end) fail("expected a value");
            v.kind = Value::Kind::Number;
        }
        return v;
    }
    std::string_view s_;
    size_t at_ = 0;
};

// ---- messages to the page ---------------------------------------------------

// The JSON lines go to the standard output the process was given; anything
// else the host would print there goes to the log instead.
class Channel {
  public:
    Channel() {
        // The copy has to be taken before descriptor 1 is pointed at stderr, or the original
        // output would be lost. If no stream can be made, out_ is null and send() drops its
        // messages.
        int fd = ::dup(1);
        ::dup2(2, 1);
        out_ = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    }
    void send(const std::string& json) {
        // The lock spans the text, the newline and the flush, so lines from two threads cannot
        // mix. The flush is needed because a reader at the other end of a pipe would otherwise
        // wait on buffered data.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!out_) return;
        std::fwrite(json.data(), 1, json.size(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    void text(const char* type, std::string_view text) {
        std::string out = "{\"type\":\"";
        // `type` is pasted in without escaping, so it must be a plain word; only `text` goes
        // through json_string.
        out += type;
        out += "\",\"text\":";
        json_string(out, text);
        send(out + "}");
    }

  private:
    std::mutex mutex_;
    FILE* out_ = nullptr;
};

// Sends command output to the page, and copies errors to stderr as well so that they also appear
// in the log. Empty text sends nothing.
class PageOutput : public commands::Output {
  public:
    explicit PageOutput(Channel& c) : c_(c) {}
    void print(std::string_view text) override {
        if (!text.empty()) c_.text("print", text);
    }
    void error(std::string_view text) override {
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stderr);
        c_.text("error", text);
    }

  private:
    Channel& c_;
};

std::string format_point(double x, double y) {
    char buf[96];
    // Ten significant digits without trailing zeros, so 1234.50 becomes "1234.5". A number printed
    // this way takes fewer than 20 characters, so the pair stays well within the buffer.
    std::snprintf(buf, sizeof buf, "%.10g,%.10g", x, y);
    return buf;
}

// The keywords of a prompt's "[A/B/C]" and its "<default>".
void prompt_options(const std::string& text, std::vector<std::string>& keywords,
                    std::string& fallback) {
    // Searching from the right picks the last bracket pair, so brackets earlier in the wording are
    // passed over. "Corner [Undo/Exit] <Exit>: " gives the keywords Undo and Exit and the fallback
    // Exit.
    size_t open = text.rfind('['), close = text.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        std::string inside = text.substr(open + 1, close - open - 1);
        size_t at = 0;
        // The `<=` lets a list ending in a slash take one more turn, where the empty piece is
        // skipped because it has no character other than a space.
        while (at <= inside.size()) {
            size_t slash = inside.find('/', at);
            std::string k = inside.substr(at, slash == std::string::npos ? slash : slash - at);
            size_t b = k.find_first_not_of(' '), e = k.find_last_not_of(' ');
            if (b != std::string::npos) keywords.push_back(k.substr(b, e - b + 1));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
    }
    size_t lt = text.rfind('<'), gt = text.rfind('>');
    // A default counts only when it stands after the closing bracket, so angle brackets inside the
    // keyword list are not taken for one.
    if (lt != std::string::npos && gt != std::string::npos && gt > lt &&
        (close == std::string::npos || lt > close))
        fallback = text.substr(lt + 1, gt - lt - 1);
}

struct Options {
    std::string root, drawing, module;
};

// ---- the session ------------------------------------------------------------

class WebSession : public commands::UserInput, public web::BrowserPresenter::Page {
  public:
    // The root is held by reference and must outlive the session; the options are copied. browser_
    // gets this object as its Page and reaches the user through send() and next_action().
    WebSession(Channel& channel, const web::RootFiles& root, const Options& options)
        : channel_(channel), output_(channel), root_(root), options_(options),
          browser_(*this, &ui::DialogFormPresenter::act) {}

    // Runs sessions until the page or the server ends them; the exit status.
    int run() {
        std::string path = options_.drawing;
        if (!path.empty()) {
            std::error_code ec;
            path = fs::weakly_canonical(path, ec).string();
        }
        if (!start(path)) {
            if (path.empty()) return 1;
            // The drawing could not be read: the page still gets a session.
            if (!start("")) return 1;
        }
        for (;;) {
            // Once this returns, reopen_ tells a request for another drawing from the end of the
            // session: read() fills it for "open" and leaves it empty for a shutdown or closed
            // input.
            host_->run(*this);
            if (!reopen_) break;
            std::string next = *reopen_;
            reopen_.reset();
            // Copied now because close_host() destroys the session that holds the path.
            std::string current = host_->session().path();
            keep_unsaved("opening " + next);
            close_host();
            // Tries the new drawing, then the previous one, then an empty session, so a failed
            // open does not cost the user the page. The previous drawing is opened again by its
            // path, so its unsaved edits are in the recovery copy from keep_unsaved().
            if (!start(next) && !start(current) && !start("")) return 1;
        }
        keep_unsaved("shutdown");
        close_host();
        return 0;
    }

    // ---- UserInput ------------------------------------------------------------
    std::optional<std::string> read(const std::string& prompt) override {
        // Answers one prompt: queued lines go first, otherwise the prompt is sent and messages are
        // handled until one serves as the answer. An empty result means there is no more input,
        // and ended_ makes later calls return at once instead of waiting on the page again.
        if (ended_) return std::nullopt;
        if (!pending_.empty()) {
            std::string line = pending_.front();
            pending_.pop_front();
            // The hint belonged to the read that the queue has just answered; left in place, it
            // would label the next prompt wrongly.
            expected_.clear();
            return line;
        }
        // The command prompt outranks everything, and a running drag outranks the hint from
        // expect(). With neither a drag nor a hint, the page is told to expect plain text.
        std::string kind = prompt == "Command: " ? "command"
                           : drag_               ? "drag"
                           : expected_.empty()   ? "text"
                                                 : expected_;
        expected_.clear();
        // The hints serve a single read, so they are moved into locals and cleared. The locals
        // then hold for the whole loop below, however many hovers or refused clicks come before
        // the answer.
        std::optional<drawing::Vec3> base = base_;
        base_.reset();
        uint32_t building = building_set_;
        building_set_ = 0;
        kind_ = kind;
        flush_scene();
        if (kind == "command") {
            // Back at the command prompt no selection is in progress, so a highlight still showing
            // is taken off; the flag avoids sending a needless message.
            if (highlighted_) send_highlight({}, {});
        } else if (kind == "select" && building) {
            send_highlight(members(building), {});
        }
        send_prompt(prompt, kind);
        for (;;) {
            std::optional<Message> m = next_message();
            if (!m) {
                ended_ = true;
                return std::nullopt;
            }
            const std::string& t = m->type;
            if (t == "line") return m->text("text");
            if (t == "cancel") return std::string("^C");
            if (t == "click") {
                // A click is an answer only for some kinds of prompt. Otherwise it is ignored and
                // the same prompt goes on waiting.
                if (auto answer = click_answer(*m, kind, base ? &*base : nullptr)) return answer;
                continue;
            }
            if (t == "box") {
                if (auto answer = box_answer(*m, kind)) return answer;
                continue;
            }
            if (t == "hover") {
                hover(*m, kind, base ? &*base : nullptr);
                continue;
            }
            if (t == "dialog") {
                channel_.text("error", "No dialog is open.");
                continue;
            }
            // Undo, redo, open and save are accepted only here, at the command prompt, because in
            // the middle of a command they would act on a drawing that is still being changed.
            bool idle = kind == "command";
            if (t == "undo" || t == "redo") {
                if (!idle) {
                    refuse_busy(t);
                    continue;
                }
                // Handed back as if typed, so undo and redo run as ordinary commands and not as a
                // separate path.
                return std::string(t == "undo" ? "_U" : "_REDO");
            }
            if (t == "open") {
                if (!idle) {
                    refuse_busy(t);
                    continue;
                }
                std::string why;
                bool outside = false;
                std::optional<fs::path> full = root_.drawing(m->text("path"), why, &outside);
                if (!full) {
                    channel_.text("error", "Cannot open " + m->text("path") + ": " + why);
                    continue;
                }
                // Nothing is returned but ended_ stays false: the host's input stops, and run()
                // sees reopen_ and starts the next drawing.
                reopen_ = full->string();
                return std::nullopt;
            }
            if (t == "save" || t == "saveas") {
                if (!idle) {
                    refuse_busy(t);
                    continue;
                }
                // Saving happens in place and answers nothing, so the current prompt stays open.
                save(t == "saveas" ? m->text("path") : std::string(), t == "saveas");
                continue;
            }
            if (t == "shutdown") {
                ended_ = true;
                return std::nullopt;
            }
            handle_anywhere(*m);
        }
    }
    std::string where() const override { return "browser"; }
    bool interactive() const override { return true; }
    // Describes the read that follows. The base point is copied, so the caller's pointer need not
    // stay valid, and a null one clears any earlier base.
    void expect(std::string_view kind, const drawing::Vec3* base, uint32_t building_set) override {
        expected_ = std::string(kind);
        if (base)
            base_ = *base;
        else
            base_.reset();
        building_set_ = building_set;
    }
    void picked(drawing::ObjectId id,
                const std::vector<std::vector<drawing::Vec3>>& paths) override {
        send_highlight({id}, paths);
    }
    // Keeps the caller's pointer, not a copy, so the step has to stay alive until this is called
    // again with null. While it is set, read() reports prompts other than the command prompt as
    // "drag", and hover() calls the step.
    void dragging(const DragStep* step, uint32_t set) override {
        drag_ = step;
        if (step && set) send_highlight(members(set), {});
    }

    // ---- BrowserPresenter::Page -----------------------------------------------
    void send(const std::string& json) override { channel_.send(json); }
    // The counterpart of read() while a dialog is open in the page. It returns one action as a
    // text line, or nothing once input has ended; it shares ended_ with read(), so a shutdown
    // inside a dialog also ends the prompts after it.
    std::optional<std::string> next_action() override {
        if (ended_) return std::nullopt;
        flush_scene();
        kind_ = "dialog";
        send_prompt("Dialog> ", "dialog");
        for (;;) {
            std::optional<Message> m = next_message();
            if (!m) {
                ended_ = true;
                return std::nullopt;
            }
            const std::string& t = m->type;
            if (t == "shutdown") {
                ended_ = true;
                return std::nullopt;
            }
            if (t == "line") return m->text("text");
            if (t == "cancel") return std::string("^C");
            if (t == "dialog") {
                std::string line = web::BrowserPresenter::action_line(
                    m->text("action"), dialog_id(*m), m->text("value"));
                // An empty line is how action_line() reports an action it does not know. It is
                // refused here so that it does not reach the dialog as an answer.
                if (line.empty()) {
                    channel_.text("error", "Unknown dialog action \"" + m->text("action") + "\".");
                    continue;
                }
                return line;
            }
            if (t == "undo" || t == "redo" || t == "open" || t == "save" || t == "saveas") {
                channel_.text("error", "Close the dialog before " + t + ".");
                continue;
            }
            // Mouse messages from the canvas have no meaning under a dialog, so they are dropped
            // without an error.
            if (t == "click" || t == "box" || t == "hover") continue;
            handle_anywhere(*m);
        }
    }

  private:
    // Shows dialogs in the page, or asks their questions at prompts in a
    // tool's dash form.
    struct Presenter : framework::DialogPresenter {
        WebSession* owner = nullptr;
        // The choice is made each time a dialog runs. With dialogs_from_prompts set, its questions
        // go through the session's prompts; otherwise browser_ shows it and waits in
        // next_action().
        void run(framework::DialogSession& dialog) override {
            commands::Session& s = owner->session();
            if (s.dialogs_from_prompts) {
                ui::DialogFormPresenter form(s);
                form.run(dialog);
                return;
            }
            owner->browser_.run(dialog);
        }
    };

    commands::Session& session() { return host_->session(); }

    std::vector<drawing::ObjectId> members(uint32_t set) {
        std::vector<drawing::ObjectId> ids;
        drawing::SelectionSets& sets = session().sets();
        for (size_t i = 0; i < sets.length(set); ++i)
            ids.push_back(sets.member(set, i));
        return ids;
    }

    // Opens a host for `path` and ties it to the page; an empty path gives a session without a
    // file. On failure host_ is null, so session() must not be used until another start()
    // succeeds.
    bool start(const std::string& path) {
        HostOptions o;
        o.module_path = options_.module;
        std::string error;
        host_ = Host::open(path, o, error);
        if (!host_) {
            std::fprintf(stderr, "brisk session-host: %s\n", error.c_str());
            channel_.text("error", "Cannot open " + relative(path) + ": " + error);
            return false;
        }
        commands::Session& s = host_->session();
        s.set_output(&output_);
        presenter_.owner = this;
        framework::set_dialog_presenter(&presenter_);
        // Drawings are read only from under root: an external reference
        // outside it is refused.
        s.may_read = [this](const std::string& path) -> std::string {
            // The path is made absolute and its links and ".." resolved before the test, so a name
            // that merely looks as if it lies under root does not pass. An empty reply permits the
            // read; any other text is the reason for refusing.
            std::error_code ec;
            fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
            if (ec || !root_.contains(full)) return "it is not under " + root_.root().string();
            return "";
        };
        // Saves stay under root, and the page hears of each one.
        auto save = s.save;
        // The earlier function is captured by value and called from inside its replacement; going
        // through s.save there would recurse forever. It receives the resolved path, the same one
        // that was tested. An empty result means success, and only then is "saved" sent.
        s.save = [this, save](const std::string& path) -> std::string {
            std::error_code ec;
            fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
            if (ec || !root_.contains(full)) return path + " is not under " + root_.root().string();
            std::string why = save(full.string());
            if (why.empty()) {
                std::string out = "{\"type\":\"saved\",\"path\":";
                json_string(out, relative(full.string()));
                channel_.send(out + "}");
            }
            return why;
        };
        display_ = std::make_unique<render::DisplayList>(s.drawing());
        ended_ = false;
        // Queued answers belong to a command of the previous drawing and must not be fed to the
        // new one.
        pending_.clear();
        // The greeting goes before the scene, so the page knows which drawing the objects belong
        // to.
        hello();
        channel_.send(display_->full_scene());
        return true;
    }

    // The display list is dropped first because it was built on the drawing that the host owns. A
    // later start() registers the presenter again.
    void close_host() {
        display_.reset();
        host_.reset();
        framework::set_dialog_presenter(nullptr);
    }

    // Names a file as the page should see it: with root /srv/d, /srv/d/a/b.dxf becomes "a/b.dxf".
    // Paths outside root, or ones that cannot be resolved, come back unchanged.
    std::string relative(const std::string& path) const {
        if (path.empty()) return "";
        std::error_code ec;
        fs::path full = fs::weakly_canonical(path, ec);
        if (ec || !root_.contains(full)) return path;
        return full.lexically_relative(root_.root()).generic_string();
    }

    void hello() {
        std::string out = "{\"type\":\"hello\",\"drawing\":";
        json_string(out, relative(session().path()));
        out += host_->unsaved() ? ",\"modified\":true" : ",\"modified\":false";
        out += ",\"version\":";
        json_string(out, BRISK_VERSION);
        channel_.send(out + "}");
    }

    // Builds the prompt message, with the keywords and default picked out of the text so the page
    // can offer them. "default" is left out when the prompt has none.
    void send_prompt(const std::string& text, const std::string& kind) {
        std::vector<std::string> keywords;
        std::string fallback;
        prompt_options(text, keywords, fallback);
        std::string out = "{\"type\":\"prompt\",\"text\":";
        json_string(out, text);
        out += ",\"kind\":";
        json_string(out, kind);
        out += ",\"keywords\":[";
        for (size_t i = 0; i < keywords.size(); ++i) {
            if (i) out += ',';
            json_string(out, keywords[i]);
        }
        out += ']';
        // Whether there is unsaved work, for the page's title and buttons.
        out += host_ && host_->unsaved() ? ",\"modified\":true" : ",\"modified\":false";
        if (!fallback.empty()) {
            out += ",\"default\":";
            json_string(out, fallback);
        }
        out += '}';
        // Remembered so that a resync can repeat the question the session is still waiting on.
        last_prompt_ = {text, kind};
        channel_.send(out);
    }

    // Replaces whatever the page had highlighted, so two empty lists clear it. Each path is a flat
    // run of x,y pairs: points (0,0) and (4,3) become [0,0,4,3]. The message is kept in
    // last_highlight_ for a resync.
    void send_highlight(const std::vector<drawing::ObjectId>& ids,
                        const std::vector<std::vector<drawing::Vec3>>& paths) {
        std::string out = "{\"type\":\"highlight\",\"handles\":[";
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i) out += ',';
            render::json_handle(out, session().drawing(), ids[i]);
        }
        out += ']';
        if (!paths.empty()) {
            out += ",\"paths\":[";
            for (size_t i = 0; i < paths.size(); ++i) {
                if (i) out += ',';
                out += '[';
                for (size_t k = 0; k < paths[i].size(); ++k) {
                    if (k) out += ',';
                    json_number(out, paths[i][k].x);
                    out += ',';
                    json_number(out, paths[i][k].y);
                }
                out += ']';
            }
            out += ']';
        }
        out += '}';
        highlighted_ = !ids.empty() || !paths.empty();
        last_highlight_ = out;
        channel_.send(out);
    }

    void flush_scene() {
        // There is no display list between close_host() and the next successful start().
        if (!display_) return;
        std::string changes = display_->changes();
        if (!changes.empty()) channel_.send(changes);
    }

    void refuse_busy(const std::string& what) {
        channel_.text("error", "Finish or cancel the command before " + what + ".");
    }

    // The next message from the page; nothing when its input has ended. A
    // line that is no message is told to the page and read past.
    std::optional<Message> next_message() {
        std::string line;
        for (;;) {
            if (!std::getline(std::cin, line)) return std::nullopt;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            // Made anew for each line, because a failed read can leave fields behind.
            Message m;
            std::string why;
            if (JsonReader(line).object(m, why)) return m;
            std::fprintf(stderr, "brisk session-host: %s\n", why.c_str());
            channel_.text("error", why);
        }
    }

    // The page may send the id as a number or a string; both become text, so 12 and "12" name the
    // same item. A missing id gives an empty string.
    static std::string dialog_id(const Message& m) {
        const Value* v = m.get("id");
        if (!v) return "";
        if (v->kind == Value::Kind::Number) return std::to_string(int64_t(v->number));
        return v->text;
    }

    // Messages that are no answer, handled the same at every prompt.
    void handle_anywhere(const Message& m) {
        const std::string& t = m.type;
        if (t == "view") {
            view(m);
        } else if (t == "layer") {
            layer(m);
        } else if (t == "resync") {
            // Rebuilds a page that has lost its state, in the order of dependence: the highlight
            // refers to objects by handle and so follows the scene, and the prompt goes last
            // because it asks for the next input.
            hello();
            channel_.send(display_->full_scene());
            if (highlighted_) channel_.send(last_highlight_);
            if (const framework::DialogView* v = browser_.open_view())
                channel_.send(web::BrowserPresenter::message("open", *v));
            if (!last_prompt_.second.empty()) send_prompt(last_prompt_.first, last_prompt_.second);
        } else {
            channel_.text("error", "Unknown message \"" + t + "\".");
        }
    }

    // The page's canvas: what the pick box and aperture cover in the drawing.
    void view(const Message& m) {
        auto w = m.number("width"), h = m.number("height");
        auto x1 = m.number("x1"), y1 = m.number("y1"), x2 = m.number("x2"), y2 = m.number("y2");
        // All six numbers are needed. A canvas under one unit wide or high, or a view without
        // height, is ignored and the previous view variables stay.
        if (!w || !h || !x1 || !y1 || !x2 || !y2 || *w < 1 || *h < 1 || !(std::abs(*y2 - *y1) > 0))
            return;
        commands::Session& s = session();
        commands::VarValue screen;
        screen.kind = commands::VarValue::Kind::Point2;
        screen.point = {*w, *h, 0};
        s.set_var_internal("SCREENSIZE", screen);
        commands::VarValue size;
        size.kind = commands::VarValue::Kind::Real;
        // The height of the view in drawing units, while SCREENSIZE above holds the canvas size.
        // Together they give the scale: a view 50 high on a canvas of 500 means 0.1 unit per
        // pixel.
        size.real = std::abs(*y2 - *y1);
        s.set_var_internal("VIEWSIZE", size);
        commands::VarValue center;
        center.kind = commands::VarValue::Kind::Point3;
        // The midpoint of the two corners, in whichever order they come: (0,0) and (100,50) give
        // (50,25).
        center.point = {(*x1 + *x2) / 2, (*y1 + *y2) / 2, 0};
        s.set_var_internal("VIEWCTR", center);
    }

    // A layer's on/off and frozen state, changed as one undoable step.
    void layer(const Message& m) {
        commands::Session& s = session();
        drawing::Drawing& d = s.drawing();
        std::string name = m.text("name");
        drawing::ObjectId id = d.find_record("LAYER", name);
        if (!id) {
            channel_.text("error", "No layer \"" + name + "\".");
            return;
        }
        // A working copy: the drawing changes only when modify() receives it below, so the early
        // returns leave the layer untouched.
        drawing::GroupList g = d.get(id)->groups;
        int color = int(drawing::int_or(g, 62, 7));
        int flags = int(drawing::int_or(g, 70, 0));
        // In DXF a negative colour in group 62 marks a layer as off, and bit 1 of group 70 marks
        // it frozen. A switch the message leaves out keeps its present state.
        bool on = m.flag("on", color >= 0), frozen = m.flag("frozen", flags & 1);
        if (frozen && drawing::iequals(name, s.var_text("CLAYER"))) {
            channel_.text("error", "Cannot freeze the current layer " + name + ".");
            // Only the freeze is refused; an on/off change in the same message still goes ahead.
            frozen = false;
        }
        // The colour number survives switching off: 3 becomes -3 and later 3 again. Zero has no
        // sign to carry the state, so it is replaced by 7.
        int new_color = on ? std::abs(color == 0 ? 7 : color) : -std::abs(color == 0 ? 7 : color);
        int new_flags = frozen ? flags | 1 : flags & ~1;
        // Nothing to change, so no empty step is put on the undo journal.
        if (new_color == color && new_flags == flags) return;
        auto set = [&](int code, int64_t value) {
            if (drawing::Group* gr = drawing::find(g, code))
                *gr = drawing::Group(code, value);
            else
                g.push_back(drawing::Group(code, value));
        };
        set(62, new_color);
        set(70, new_flags);
        // A journal step is opened only when no command is running. During a command the change is
        // made without a begin and end of its own, so the two do not nest.
        bool idle = !s.runner().active();
        if (idle) s.journal().begin_command("-LAYER");
        d.modify(id, std::move(g));
        if (idle) s.journal().end_command();
        flush_scene();
    }

    // A click as the answer the prompt wants; nothing when it wants none.
    std::optional<std::string> click_answer(const Message& m, const std::string& kind,
                                            const drawing::Vec3* base) {
        auto x = m.number("x"), y = m.number("y");
        if (!x || !y) return std::nullopt;
        commands::Session& s = session();
        if (kind == "point" || kind == "drag" || kind == "number") {
            drawing::Vec3 p{*x, *y, 0};
            // Ortho needs a base to measure from, so a first point is taken as clicked.
            if (base && s.var_int("ORTHOMODE", 0) != 0) {
                // Straight across or up from the base, in the UCS.
                drawing::Vec3 b = commands::world_to_ucs(s, *base),
                              u = commands::world_to_ucs(s, p);
                // The longer offset wins and a tie goes across: from base (0,0), a click at (10,3)
                // becomes (10,0) and one at (2,7) becomes (0,7). The comparison is made in the
                // UCS, so a rotated one locks along its own axes, and the result is turned back to
                // world coordinates.
                if (std::abs(u.x - b.x) >= std::abs(u.y - b.y))
                    u.y = b.y;
                else
                    u.x = b.x;
                p = commands::ucs_to_world(s, u);
            }
            return "pick *" + format_point(p.x, p.y);
        }
        if (kind == "entity") return "*" + format_point(*x, *y);
        if (kind == "select") {
            std::string at = "*" + format_point(*x, *y);
            if (!m.flag("shift")) return at;
            // A shift-click removes from the selection, which takes three answers: "R" is returned
            // now, the point answers the next read, and "A" then returns the prompt to adding.
            // Without that last one, later clicks would go on removing.
            pending_.push_back(at);
            pending_.push_back("A");
            return std::string("R");
        }
        return std::nullopt;
    }

    // Turns a dragged box into a window or crossing selection by its direction: x from 2 to 8
    // gives "W", from 8 to 2 gives "C", and equal values also give "C". The letter is returned
    // first and the two corners wait in pending_ for the reads that follow.
    std::optional<std::string> box_answer(const Message& m, const std::string& kind) {
        auto x1 = m.number("x1"), y1 = m.number("y1"), x2 = m.number("x2"), y2 = m.number("y2");
        if (kind != "select" || !x1 || !y1 || !x2 || !y2) return std::nullopt;
        pending_.push_back("*" + format_point(*x1, *y1));
        pending_.push_back("*" + format_point(*x2, *y2));
        return std::string(*x2 > *x1 ? "W" : "C");
    }

    // Gives feedback for cursor moves and never answers the prompt. During a drag it runs the drag
    // callback; at a point prompt it looks for an object snap; elsewhere it does nothing.
    void hover(const Message& m, const std::string& kind, const drawing::Vec3* base) {
        auto x = m.number("x"), y = m.number("y");
        if (!x || !y) return;
        commands::Session& s = session();
        drawing::Vec3 p{*x, *y, 0};
        if (kind == "drag" && drag_) {
            drag_step(p);
            return;
        }
        if (kind != "point") return;
        int osmode = int(s.var_int("OSMODE", 0));
        std::optional<drawing::Vec3> snap;
        // Snapping needs the off bit clear and at least one mode bit set.
        if (!(osmode & commands::kSnapOff) && (osmode & ~commands::kSnapOff))
            snap = commands::object_snap(s, osmode, p, base);
        if (!snap) {
            // The page is told once that the marker is gone, not on every move without a snap.
            if (snap_shown_) channel_.send("{\"type\":\"snap\"}");
            snap_shown_ = false;
            return;
        }
        // Which mode found it: the one whose own snap lands on the same point.
        static const std::pair<int, const char*> kinds[] = {
            {commands::kSnapEnd, "end"}, {commands::kSnapMid, "mid"}, {commands::kSnapCen, "cen"},
            {commands::kSnapInt, "int"}, {commands::kSnapNod, "nod"}, {commands::kSnapQua, "qua"},
            {commands::kSnapIns, "ins"}, {commands::kSnapPer, "per"}, {commands::kSnapNea, "nea"}};
        // Used when no single mode reproduces the point. Otherwise the order of the table settles
        // ties: where an endpoint and an intersection coincide and both modes are on, "end" is
        // reported.
        const char* name = "nea";
        for (const auto& [bit, label] : kinds) {
            if (!(osmode & bit)) continue;
            std::optional<drawing::Vec3> one = commands::object_snap(s, bit, p, base);
            if (one && std::abs(one->x - snap->x) < 1e-9 && std::abs(one->y - snap->y) < 1e-9) {
                name = label;
                break;
            }
        }
        std::string out = "{\"type\":\"snap\",\"x\":";
        json_number(out, snap->x);
        out += ",\"y\":";
        json_number(out, snap->y);
        out += ",\"kind\":\"";
        out += name;
        channel_.send(out + "\"}");
        snap_shown_ = true;
    }

    // The module's callback at the cursor: its matrix in world terms and
    // the vectors it drew, which are taken off again.
    void drag_step(const drawing::Vec3& world) {
        commands::Session& s = session();
        // Vectors drawn by the callback are added after this count, which separates them from
        // those that were already there.
        size_t kept = s.temp_vectors.size();
        double m[4][4];
        (*drag_)(world, m);
        auto moved = [&](const drawing::Vec3& w) { return commands::apply_ucs_matrix(s, m, w); };
        // An affine map of the plane is fixed by where it sends the origin and the two unit
        // points, so three probes stand in for the full matrix.
        drawing::Vec3 o = moved({0, 0, 0}), ex = moved({1, 0, 0}), ey = moved({0, 1, 0});
        // The first four numbers are the images of the x and y axes, the last two the shift. A
        // plain move by (5,2) gives o = (5,2), ex = (6,2) and ey = (5,3), hence 1, 0, 0, 1, 5, 2.
        double affine[6] = {ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y};
        std::string out = "{\"type\":\"drag\",\"matrix\":[";
        for (int i = 0; i < 6; ++i) {
            if (i) out += ',';
            json_number(out, affine[i]);
        }
        out += "],\"vectors\":[";
        bool first = true;
        // The callback may also have cleared vectors, leaving fewer than before; the minimum then
        // starts the loop at the end, so nothing is sent.
        for (size_t i = std::min(kept, s.temp_vectors.size()); i < s.temp_vectors.size(); ++i) {
            const commands::TempVector& v = s.temp_vectors[i];
            if (!first) out += ',';
            first = false;
            out += '[';
            json_number(out, v.from.x);
            out += ',';
            json_number(out, v.from.y);
            out += ',';
            json_number(out, v.to.x);
            out += ',';
            json_number(out, v.to.y);
            out += ',';
            out += std::to_string(v.color);
            out += ']';
        }
        if (s.temp_vectors.size() > kept) s.temp_vectors.resize(kept);
        channel_.send(out + "]}");
    }

    // Saves under the drawing's present path, or under `rel` when `as` is set. Errors are told to
    // the page and the session carries on.
    void save(const std::string& rel, bool as) {
        commands::Session& s = session();
        std::string target = s.path();
        if (as) {
            std::optional<fs::path> full = root_.resolve(rel);
            if (!full || !web::has_dxf_extension(*full)) {
                channel_.text("error", "Cannot save as " + rel + ": " +
                                           (full ? "the name must end in .dxf"
                                                 : "it is not under " + root_.root().string()));
                return;
            }
            target = full->string();
        }
        if (target.empty()) {
            channel_.text("error", "The drawing has no name yet: save it as a file under " +
                                       root_.root().string() + ".");
            return;
        }
        // This is the wrapper that start() installed, so the root test applies here too and the
        // page gets its "saved" message from there.
        std::string why = s.save(target);
        if (!why.empty()) {
            channel_.text("error", "Cannot save " + relative(target) + ": " + why);
            return;
        }
        // The drawing takes its new name only after the write has succeeded; a failed save leaves
        // the old path in force.
        if (as) s.set_path(target);
        flush_scene();
    }

    // Unsaved work is kept under root before the drawing is let go.
    void keep_unsaved(const std::string& why) {
        // Called while the host is still open, since it needs the drawing and its path; run()
        // therefore calls it ahead of close_host().
        if (!host_ || !host_->unsaved()) return;
        std::string name = fs::path(host_->session().path()).stem().string();
        if (name.empty()) name = "untitled";
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        fs::path folder = root_.root() / ".brisk-recovery";
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::path file = folder / (name + "-" + stamp + ".dxf");
        // The stamp counts whole seconds, so two copies within one second would share a name. A
        // number is added until the name is free: plan-STAMP.dxf, then plan-STAMP-1.dxf.
        for (int n = 1; fs::exists(file, ec); ++n)
            file = folder / (name + "-" + stamp + "-" + std::to_string(n) + ".dxf");
        // Written directly and not through s.save, so the page gets no "saved" message for a copy
        // the user did not ask for. A failure is logged and the drawing is closed all the same.
        std::string failed = dxf::write_file(host_->session().drawing(), file.string());
        if (failed.empty())
            std::fprintf(stderr, "brisk session-host: unsaved changes (%s) kept in %s\n",
                         why.c_str(), file.c_str());
        else
            std::fprintf(stderr, "brisk session-host: cannot keep unsaved changes in %s: %s\n",
                         file.c_str(), failed.c_str());
    }

    Channel& channel_;
    PageOutput output_;
    const web::RootFiles& root_;
    Options options_;
    web::BrowserPresenter browser_;
    Presenter presenter_;
    // Declared before display_, so on destruction the display list goes first and the drawing it
    // was built on goes after it.
    std::unique_ptr<Host> host_;
    std::unique_ptr<render::DisplayList> display_;

    std::string expected_, kind_;
    // Base point for the next read, from expect(); ortho and object snap measure from it.
    std::optional<drawing::Vec3> base_;
    uint32_t building_set_ = 0;
    // Borrowed from the caller of dragging(); null when no drag is running.
    const DragStep* drag_ = nullptr;
    // Answers still owed to the prompts after the current one, in order. Shift-clicks and boxes
    // fill it, and read() empties it before asking the page.
    std::deque<std::string> pending_;
    std::pair<std::string, std::string> last_prompt_; // text, kind
    std::string last_highlight_;
    // What the page is showing now, so that clearing messages are sent only when there is
    // something to clear.
    bool highlighted_ = false, snap_shown_ = false;
    // Set when input closes or the page asks for a shutdown, and cleared by start().
    bool ended_ = false;
    std::optional<std::string> reopen_;
};

} // namespace

// Takes --root DIR, an optional --module PATH and at most one drawing. Bad arguments or an
// unusable root return 2; after that the status is that of run(), 0 for a normal end and 1 when no
// session could be started.
int web_session_main(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option needs a word after it; as the last word on the line it falls through to the
        // unknown option message.
        if ((a == "--root" || a == "--module") && i + 1 < args.size()) {
            (a == "--root" ? o.root : o.module) = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "brisk session-host: unknown option %s\n", a.c_str());
            return 2;
        } else if (o.drawing.empty()) {
            o.drawing = a;
        } else {
            std::fprintf(stderr, "brisk session-host: unexpected argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.root.empty()) {
        std::fputs("brisk session-host: --root DIR is needed\n", stderr);
        return 2;
    }
    std::unique_ptr<web::RootFiles> root;
    try {
        root = std::make_unique<web::RootFiles>(o.root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brisk session-host: %s\n", e.what());
        return 2;
    }
    // Created only once the arguments are accepted, because its constructor redirects standard
    // output. Channel and root are declared ahead of the session, which keeps references to both,
    // and so outlive it.
    Channel channel;
    WebSession session(channel, *root, o);
    return session.run();
}

} // namespace brisk::app
