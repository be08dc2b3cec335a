/*
 * Runs a loaded module as a coroutine on its own thread. `hand_to_module` and `module_link` are
 * mirror images: each stores its value in `request_` or `reply_`, flips `turn_` under `mutex_`,
 * and sleeps until the other side flips it back. `load` starts the thread and waits for the first
 * handover before sending any request; `unload` ends the thread before closing the library.
 * Between the two, `define` fills the table that `find_command` and `call` look up.
 */
#include "link.h"

#include "trace.h"

#include <algorithm>
#include <dlfcn.h>

namespace brisk::sds {

namespace {
ModuleLink* g_link = nullptr;

// Unwinds the module's thread when it calls sds_exit.
struct ModuleExit {
    int status;
};

// Folds ASCII letters only; other bytes pass through unchanged, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}
}  // namespace

ModuleLink* current_link() { return g_link; }
void set_current_link(ModuleLink* link) { g_link = link; }

ModuleLink::ModuleLink(commands::Session& session) : session_(session) {}

ModuleLink::~ModuleLink() {
    unload();
    if (g_link == this) g_link = nullptr;
}

bool ModuleLink::load(const std::string& path, std::string& error) {
    if (library_) {
        error = "a module is loaded already";
        return false;
    }
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = dlerror();
        error = "cannot load module " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<void (*)()>(dlsym(library_, "SDS_EntryPoint"));
    if (!entry) {
        error = "module " + path + " has no SDS_EntryPoint";
        dlclose(library_);
        library_ = nullptr;
        return false;
    }
    set_current_link(this);
    exited_ = false;
    shutting_down_ = false;
    functions_.clear();
    {
        // The module runs until its first sds_link, which hands control back.
        std::unique_lock lock(mutex_);
        // Set before the thread starts; otherwise the wait below could find the host's turn still
        // in place and return at once.
        turn_ = Turn::Module;
        thread_ = std::thread([this, entry] { thread_main(entry); });
        turn_changed_.wait(lock, [this] { return turn_ == Turn::Host; });
    }
    if (exited_) {
        error = "module " + path + " ended before it was loaded";
        unload();
        return false;
    }
    int reply = hand_to_module(RQXLOAD);
    if (reply != RSRSLT) {
        // A module that refuses but keeps running stays linked, along with the functions it has
        // defined; only one whose thread has ended is unloaded here.
        error = "module " + path + " refused to load (some of its commands may be missing)";
        return exited_ ? (unload(), false) : false;
    }
    return true;
}

void ModuleLink::thread_main(void (*entry)()) {
    try {
        entry();
    } catch (const ModuleExit&) {
    } catch (...) {
        session_.out().error("brisk: the module stopped with an unexpected error\n");
    }
    std::lock_guard lock(mutex_);
    exited_ = true;
    // Gives the turn back for good, so a host waiting in `load` or `hand_to_module` wakes and sees
    // `exited_` instead of waiting forever.
    turn_ = Turn::Host;
    turn_changed_.notify_all();
}

int ModuleLink::hand_to_module(int request) {
    if (!thread_.joinable() || exited_) return RSERR;
    std::unique_lock lock(mutex_);
    request_ = request;
    turn_ = Turn::Module;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return turn_ == Turn::Host; });
    return exited_ ? RSERR : reply_;
}

// The reply answers the previous request, and the return value is the next one. The first call has
// no request to answer, so `load` ignores its reply.
int ModuleLink::module_link(int reply) {
    std::unique_lock lock(mutex_);
    reply_ = reply;
    turn_ = Turn::Host;
    turn_changed_.notify_all();
    turn_changed_.wait(lock, [this] { return turn_ == Turn::Module; });
    return request_;
}

void ModuleLink::module_exit(int status) {
    if (!shutting_down_)
        trace_line("sds_exit", std::to_string(status), "");
    throw ModuleExit{status};
}

void ModuleLink::module_fail(const std::string& message) {
    session_.out().error(message + "\n");
}

bool ModuleLink::define(const std::string& name, int code) {
    if (name.empty() || name.size() > 64) return false;
    if (defun_filter && !defun_filter(name, code)) return false;
    // Defining a name again, in any letter case, replaces its code.
    functions_[lower(name)] = code;
    return true;
}

int ModuleLink::request(int code) { return hand_to_module(code); }

int ModuleLink::call_code(int code) {
    current_code_ = code;
    int reply = hand_to_module(RQSUBR);
    current_code_ = -1;
    return reply;
}

// Typed "LINE" is looked up as "c:line". The full key is returned, ready to pass to `call`, which
// adds no prefix.
std::string ModuleLink::find_command(std::string_view typed) const {
    std::string key = "c:" + lower(typed);
    auto it = functions_.find(key);
    return it == functions_.end() ? std::string() : it->first;
}

bool ModuleLink::call(const std::string& name) {
    auto it = functions_.find(lower(name));
    if (it == functions_.end()) return false;
    return call_code(it->second) == RSRSLT;
}

void ModuleLink::notify_escape() {
    if (!callback_) return;
    int32_t key = KEY_ESC;
    // Runs on the caller's thread without a change of turn; `key` lives only for the duration of
    // the callback.
    callback_(NOTIFY_KEY, &key);
}

void ModuleLink::unload() {
    if (thread_.joinable()) {
        if (!exited_) hand_to_module(RQXUNLD);
        if (!exited_) {
            // A negative status tells the module the link is gone; it answers
            // with sds_exit, which ends its thread.
            shutting_down_ = true;
            hand_to_module(-1);
        }
        if (!exited_) {
            // A module that ignores the closed link keeps its thread; leave it.
            thread_.detach();
            // Forgotten without `dlclose`, because the detached thread still has the module's code
            // on its stack.
            library_ = nullptr;
            return;
        }
        thread_.join();
    }
    if (library_) {
        dlclose(library_);
        library_ = nullptr;
    }
    callback_ = nullptr;
    functions_.clear();
}

}  // namespace brisk::sds
