// Which code a row kernel runs: the AVX2 vector code where the processor has it,
// or the plain loops. Both give the same bytes; the tests run each.
#pragma once

enum class TVectorCode { Best, Plain };

// True when the kernels should take their AVX2 code.
inline bool UseAvx2(TVectorCode code)
{
    return code == TVectorCode::Best && __builtin_cpu_supports("avx2");
}
