// The request loop and the notification callback. The host calls the
// exported SDS_EntryPoint once; it never returns while the module is loaded.
#pragma once

#include <cstdint>

extern "C" __attribute__((visibility("default"))) void SDS_EntryPoint();

namespace brisk::tools {

// Answers the host's requests for ever: load, unload and calls by function code.
[[noreturn]] void run_request_loop(int argc, char** argv);

// Sets CancelFlag when the host reports the Esc key; always HOST_OK.
int on_host_notify(int32_t code, int32_t* data);

} // namespace brisk::tools
