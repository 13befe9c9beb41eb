// The libjpeg error manager of the reader and the writer: fatal errors jump back
// to the function that drives the library, which raises EJPEG there; warnings
// are not errors here, and nothing is ever printed.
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

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// The library's message codes, which need jpeglib.h.
#include <jerror.h>

// The error manager first, so libjpeg's pointer to it is a pointer to the trap.
struct TErrorTrap {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// Sets up Trap and gives the manager to put into a decompressor or compressor.
jpeg_error_mgr* InstallTrap(TErrorTrap& Trap);
