// The module's entry point and the request loop through which the host
// drives it.
#include "host/entry.h"

#include "host/commands.h"
#include "host/module_values.h"
#include "host/resources.h"
#include "host/sds.h"

#include <afx.h>

#include <cstdio>

namespace brisk::tools {

namespace {

// The module's own framework state; made current once at entry and left
// current, since the entry point does not return while the module lives.
AFX_MODULE_STATE module_state;

// Filled by SDS_GetGlobals and handed on to sds_init unread.
char startup_text[512] = "";

constexpr int kEscapeKey = 27;

void run_call_request(int16_t& reply) {
    // The library is loaded before the code is looked at, so an invalid
    // call loads it too.
    ensure_resource_library();
    int code = sds_getfuncode();
    if (code < 0 || code >= kCommandCount) {
        sds_fail("Received nonexistent function code.");
        reply = REPLY_ERROR;
        return;
    }
    ResultBuffer* arguments = sds_getargs();
    int status = CommandTable[code].handler();
    sds_relrb(arguments);
    reply = status == HOST_OK ? REPLY_RESULT : REPLY_ERROR;
}

} // namespace

int on_host_notify(int32_t code, int32_t* data) {
    if (code == NOTIFY_KEY && data && *data == kEscapeKey) CancelFlag = 1;
    return HOST_OK;
}

void run_request_loop(int argc, char** argv) {
    sds_init(argc, argv);
    int16_t reply = REPLY_RESULT;
    for (;;) {
        int status = sds_link(reply);
        if (status < 0) {
            char message[128];
            std::snprintf(message, sizeof message, "Templt: bad status from sds_link() = %d\n",
                          status);
            sds_printf("%s", message);
            sds_exit(-1);
            // Should the exit return, the status is treated as an unknown request.
        }
        reply = REPLY_RESULT;
        switch (status) {
        case REQ_LOAD:
            sds_setcallbackfunc(on_host_notify);
            reply = register_commands() == HOST_OK ? REPLY_RESULT : REPLY_ERROR;
            break;
        case REQ_UNLOAD:
            release_resource_library();
            break;
        case REQ_CALL:
            run_call_request(reply);
            break;
        default:
            break;
        }
    }
}

} // namespace brisk::tools

extern "C" __attribute__((visibility("default"))) void SDS_EntryPoint() {
    using namespace brisk::tools;
    AfxSetModuleState(&module_state);
    int32_t unused1 = 0;
    int32_t unused2 = 0;
    SDS_GetGlobals(startup_text, &unused1, &unused2);
    char* arguments[] = {startup_text};
    run_request_loop(1, arguments);
}
