// The memory family: result buffers and blocks the module and the host hand
// each other. Both sides allocate with malloc, so either may free.
#include "host.h"

#include <cstdarg>
#include <cstdlib>

using namespace brisk::sds;

extern "C" {

sds_resbuf* sds_newrb(int type) { return new_rb(type); }

int sds_relrb(sds_resbuf* list) {
    free_list(list);
    return RTNORM;
}

// malloc(0) may return null, which a module would take for lack of memory, so size 0 asks for one
// byte.
void* sds_malloc(size_t size) { return std::malloc(size ? size : 1); }

void sds_free(void* block) { std::free(block); }

sds_resbuf* sds_buildlist(int type, ...) {
    va_list args;
    va_start(args, type);
    sds_resbuf* head = nullptr;
    sds_resbuf** tail = &head;
    int count = 0;
    bool bad = false;
    // The arguments are pairs of type and value, closed by RTNONE or 0, so a group with code 0
    // cannot be given this way.
    for (int t = type; t != 0 && t != RTNONE; t = va_arg(args, int)) {
        // Bounds the loop when the closing mark was left out. A list that gets this far is freed
        // below and null is returned.
        if (++count > 100000) {
            bad = true;
            break;
        }
        sds_resbuf* rb = new_rb(t);
        // Each case must take exactly the argument the caller passed, or the later ones are read
        // out of step. Shorts arrive as int, by C's rules for variable arguments.
        switch (rb_kind(t)) {
        case RbKind::Real: rb->resval.rreal = va_arg(args, double); break;
        case RbKind::Point: {
            const double* p = va_arg(args, const double*);
            if (p)
                for (int i = 0; i < 3; ++i) rb->resval.rpoint[i] = p[i];
            break;
        }
        case RbKind::Short: rb->resval.rint = int16_t(va_arg(args, int)); break;
        case RbKind::Long: rb->resval.rlong = int32_t(va_arg(args, int)); break;
        case RbKind::Text: {
            const char* s = va_arg(args, const char*);
            rb->resval.rstring = copy_text(s ? s : "");
            break;
        }
        case RbKind::Name: {
            const int32_t* n = va_arg(args, const int32_t*);
            if (n) {
                rb->resval.rlname[0] = n[0];
                rb->resval.rlname[1] = n[1];
            }
            break;
        }
        // Takes no argument: the next one is already a type.
        case RbKind::None: break;
        }
        *tail = rb;
        // `tail` points at the link to fill next, so the first buffer needs no case of its own.
        tail = &rb->rbnext;
    }
    va_end(args);
    if (bad) {
        free_list(head);
        head = nullptr;
    }
    if (tracing()) trace_line("sds_buildlist", describe_list(head), head ? "list" : "nil");
    return head;
}

}  // extern "C"
