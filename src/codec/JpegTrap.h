// The libjpeg error manager of the reader and the writer: fatal errors jump back
// to the function that drives the library, which raises EJPEG there; warnings
// (corrupt data stepped over, data ending early) are kept in the trap, or, when
// the trap is strict, jump back as well. Nothing is ever printed.
//
// error_exit must not return, so it longjmps. So that nothing is skipped by the
// jump, every driving function keeps its libjpeg state in one heap object made
// before setjmp (its members stay well defined across the jump), creates no
// object with a destructor between setjmp and the last library call, and lets
// that object destroy the decompressor or compressor on every way out.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// The library's message codes, which need jpeglib.h.
#include <jerror.h>

// Why the trap jumped back.
enum class TTrapJump {
    Error,      // the library's fatal error: Manager.msg_code, Message
    Warning,    // a warning met in strict mode: the last of Warnings
    ScanLimit,  // the file has more scans than allowed: Message says so
    Stopped,    // the run was asked to stop
};

// The error manager first, so libjpeg's pointer to it is a pointer to the trap.
struct TErrorTrap {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    TTrapJump Why = TTrapJump::Error;
    char Message[JMSG_LENGTH_MAX] = {};
    // A warning ends the work instead of being kept.
    bool Strict = false;
    // The library's warnings in the order met, each kind once.
    std::vector<std::string> Warnings;
    std::vector<int> WarningCodes;
};

// Sets up Trap and gives the manager to put into a decompressor or compressor.
jpeg_error_mgr* InstallTrap(TErrorTrap& Trap);
// Jumps back through the trap of cinfo for a reason of our own.
[[noreturn]] void JumpOut(j_common_ptr cinfo, TTrapJump Why);
// The error the jump stands for: EJPEG with the library's words, EJpegRefused
// for a strict warning or too many scans, EJpegStopped.
[[noreturn]] void RaiseTrapped(const TErrorTrap& Trap);
