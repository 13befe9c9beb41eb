// The libjpeg error trap; see JpegTrap.h.
#include "codec/JpegTrap.h"

namespace {

void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TErrorTrap*>(cinfo->err)->Jump, 1);
}

// Warnings (corrupt data stepped over, data ending early) are not errors here.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InstallTrap(TErrorTrap& Trap)
{
    jpeg_std_error(&Trap.Manager);
    Trap.Manager.error_exit = ErrorExit;
    Trap.Manager.emit_message = EmitMessage;
    Trap.Manager.output_message = OutputMessage;
    return &Trap.Manager;
}
