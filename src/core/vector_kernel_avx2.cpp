// The vector kernel on 4 lanes with AVX2 and glibc's vector maths library.
// Compiled with -mavx2; -ffp-contract=off holds here as everywhere.
#include <immintrin.h>

#include "core/model_constants.h"
#include "core/vector_lanes.h"

#define VESK_LANES 4
#define VESK_EXP _ZGVdN4v_exp
#define VESK_LOG _ZGVdN4v_log
#define VESK_POW _ZGVdN4vv_pow
#define VESK_SQRT_SINGLE(x) (Single) _mm_sqrt_ps((__m128)(x))
#define VESK_WIDEN(x) _mm256_cvtps_pd((__m128)(x))
#define VESK_ENTRY vesk::lanes::evaluate_avx2

#include "core/vector_kernel_body.h"
