// The vector kernel on 8 lanes with AVX-512 and glibc's vector maths
// library. Compiled with -mavx512f; -ffp-contract=off holds here as
// everywhere.
#include <immintrin.h>

#include "core/model_constants.h"
#include "core/vector_lanes.h"

#define VESK_LANES 8
#define VESK_EXP _ZGVeN8v_exp
#define VESK_LOG _ZGVeN8v_log
#define VESK_POW _ZGVeN8vv_pow
#define VESK_SQRT_SINGLE(x) (Single) _mm256_sqrt_ps((__m256)(x))
// All lanes kept: the unmasked form trips g++ 12's -Wmaybe-uninitialized.
#define VESK_WIDEN(x) _mm512_maskz_cvtps_pd((__mmask8)0xff, (__m256)(x))
#define VESK_ENTRY vesk::lanes::evaluate_avx512

#include "core/vector_kernel_body.h"
