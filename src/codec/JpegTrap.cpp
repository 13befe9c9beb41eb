// The libjpeg error trap; see JpegTrap.h.
#include "codec/JpegTrap.h"

#include <algorithm>

#include "codec/JpegError.h"

namespace {

TErrorTrap& TrapOf(j_common_ptr cinfo)
{
    return *reinterpret_cast<TErrorTrap*>(cinfo->err);
}

void ErrorExit(j_common_ptr cinfo)
{
    TErrorTrap& trap = TrapOf(cinfo);
    (*cinfo->err->format_message)(cinfo, trap.Message);
    trap.Why = TTrapJump::Error;
    std::longjmp(trap.Jump, 1);
}

// Level -1 is a warning: data the library stepped over or made up. Higher levels
// are trace messages, which are never shown.
void EmitMessage(j_common_ptr cinfo, int Level)
{
    if (Level >= 0) return;
    TErrorTrap& trap = TrapOf(cinfo);
    const int code = cinfo->err->msg_code;
    // A damaged file can warn once per block; each kind is kept once, and only a
    // few kinds, so that the list stays short. Runs inside the library, so
    // nothing may be thrown out of here.
    try {
        if (std::find(trap.WarningCodes.begin(), trap.WarningCodes.end(), code) ==
                trap.WarningCodes.end() &&
            trap.Warnings.size() < 8) {
            char text[JMSG_LENGTH_MAX];
            (*cinfo->err->format_message)(cinfo, text);
            trap.WarningCodes.push_back(code);
            trap.Warnings.emplace_back(text);
        }
    } catch (...) {
    }
    if (trap.Strict) JumpOut(cinfo, TTrapJump::Warning);
}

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

void JumpOut(j_common_ptr cinfo, TTrapJump Why)
{
    TErrorTrap& trap = TrapOf(cinfo);
    trap.Why = Why;
    std::longjmp(trap.Jump, 1);
}

void RaiseTrapped(const TErrorTrap& Trap)
{
    switch (Trap.Why) {
        case TTrapJump::Warning:
            throw EJpegRefused(Trap.Warnings.empty() ? std::string("Corrupt JPEG data")
                                                     : Trap.Warnings.back());
        case TTrapJump::ScanLimit:
            throw EJpegRefused(Trap.Message);
        case TTrapJump::Stopped:
            throw EJpegStopped();
        case TTrapJump::Error:
            break;
    }
    throw EJPEG(Trap.Manager.msg_code, Trap.Message);
}
