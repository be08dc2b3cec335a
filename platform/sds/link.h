// The link to a plug-in module: loads it, runs its SDS_EntryPoint on a
// thread of its own and passes control back and forth through sds_link so
// that exactly one side runs at a time. Host services the module calls run
// on the module's thread while the host's thread waits for the reply.
#pragma once

#include "commands/session.h"
#include "sds_abi.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brisk::sds {

class Trace;

class ModuleLink : public commands::ModuleFunctions {
  public:
    explicit ModuleLink(commands::Session& session);
    ~ModuleLink() override;

    // Loads the module at `path` and sends it the load request. False, with
    // `error` set, when the file cannot be loaded or the module refuses.
    bool load(const std::string& path, std::string& error);
    // Sends the unload request and ends the module's thread.
    void unload();
    bool loaded() const { return thread_.joinable() && !exited_; }

    // Sends a call request with a raw function code (tests use codes the
    // module never registered). Returns the module's reply code.
    int call_code(int code);
    int last_reply() const { return reply_; }
    // Sends any request code; returns the reply.
    int request(int code);

    // commands::ModuleFunctions
    std::string find_command(std::string_view typed) const override;
    bool call(const std::string& name) override;
    void notify_escape() override;

    const std::map<std::string, int>& functions() const { return functions_; }

    // Fault injection for tests: sds_defun fails when this returns false.
    std::function<bool(const std::string& name, int code)> defun_filter;

    // ---- called from the sds_ functions, on the module's thread ------------
    int module_link(int reply);
    int function_code() const { return current_code_; }
    bool define(const std::string& name, int code);
    void set_callback(sds_notify_fn callback) { callback_ = callback; }
    [[noreturn]] void module_exit(int status);
    void module_fail(const std::string& message);
    commands::Session& session() { return session_; }
    bool shutting_down() const { return shutting_down_; }
    std::string startup_text() const { return "brisk"; }

  private:
    enum class Turn { Host, Module };
    int hand_to_module(int request);  // host side: send, wait for the reply
    void thread_main(void (*entry)());

    commands::Session& session_;
    void* library_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable turn_changed_;
    Turn turn_ = Turn::Host;
    int request_ = 0;
    int reply_ = 0;
    int current_code_ = -1;
    bool exited_ = false;
    bool shutting_down_ = false;
    sds_notify_fn callback_ = nullptr;
    std::map<std::string, int> functions_;  // lower-case name -> code
};

// The link and session the exported sds_ functions act on. One at a time.
ModuleLink* current_link();
void set_current_link(ModuleLink* link);

}  // namespace brisk::sds
