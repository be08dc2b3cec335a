// The command table: the eighteen commands the module offers, in the order
// that gives each its function code, and their registration with the host.
#pragma once

namespace brisk::tools {

// A command handler takes no arguments and returns a host status code.
using CommandHandler = int (*)();

struct CommandEntry {
    const char* name; // LISP function name, "c:" and the command in lower case
    CommandHandler handler;
};

constexpr int kCommandCount = 18;

// The index of an entry is its function code.
extern const CommandEntry CommandTable[kCommandCount];

// Registers every entry with sds_defun in table order. Stops at the first
// refusal and returns HOST_ERROR; the names already registered stay.
int register_commands();

// Handlers, in table order.
int command_textfit();
int command_txtexp();
int command_txt2mtxt();
int command_ncopy();
int command_btrim();
int command_bextend();
int command_torient();
int command_tcircle();
int command_tcount();
int command_blockreplace();
int command_mocoro();
int command_copym();
int command_exoffset();
int command_tjust();
int command_tcase();
int command_blocktoxref();
int command_clipit();
int command_overkill();

} // namespace brisk::tools
