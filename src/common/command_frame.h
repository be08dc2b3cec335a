// The frame every command runs in: "cmdecho" saved at the start and set to
// 0 while the command works, one undo group around the command's changes,
// and both undone on every way out.
#pragma once

#include "host/sds.h"

namespace brisk::tools {

class CommandFrame {
  public:
    // Saves "cmdecho".
    CommandFrame();
    // Closes the frame if the command did not.
    ~CommandFrame();
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;

    // Sets "cmdecho" to 0.
    void echo_off();
    // Sets "cmdecho" to 0 if not done yet, then opens the undo group
    // ("_undo" "_be").
    void begin_undo();
    // Opens the frame in one go: echo off, then the undo group.
    void open() { begin_undo(); }

    // Closes the undo group if it was opened ("_undo" "_e"), restores
    // "cmdecho" and returns HOST_OK, the result of every command. Closing
    // twice does nothing more.
    int close();

  private:
    ResultBuffer saved_echo_{};
    bool echo_saved_ = false;
    bool echo_changed_ = false;
    bool undo_open_ = false;
    bool closed_ = false;
};

} // namespace brisk::tools
