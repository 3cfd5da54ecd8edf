// The loops of FloatRealFft, included twice by float_real_fft.cpp: once plain, once with
// KORVAL_FLOAT_LOOPS set to compile them for AVX. The loops are the same float operations
// either way, element by element, so both give the same bits.
// No include guard: meant to be included more than once, inside a namespace.

// Radix-4 butterflies side by side: a = x[k], b = x[k + apart], c, d, each a quarter
// further; y[k], y[k + count], y[k + 2 count], y[k + 3 count] for k < count.
KORVAL_FLOAT_LOOPS inline void butterflies(std::size_t count, const float* u,
                                           const float* __restrict xr, const float* __restrict xi,
                                           std::size_t apart, float* __restrict yr,
                                           float* __restrict yi) {
    const float u1r = u[0], u1i = u[1], u2r = u[2], u2i = u[3], u3r = u[4], u3i = u[5];
    const std::size_t s = count;
    // The quarters of a group never overlap the output buffer.
#pragma GCC ivdep
    for (std::size_t k = 0; k < s; ++k) {
        const float ar = xr[k], ai = xi[k];
        const float br = xr[k + apart], bi = xi[k + apart];
        const float cr = xr[k + 2 * apart], ci = xi[k + 2 * apart];
        const float dr = xr[k + 3 * apart], di = xi[k + 3 * apart];
        const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
        const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
        const float t1r = amcr + bmdi, t1i = amci - bmdr;
        const float t2r = apcr - bpdr, t2i = apci - bpdi;
        const float t3r = amcr - bmdi, t3i = amci + bmdr;
        yr[k] = apcr + bpdr;
        yi[k] = apci + bpdi;
        yr[k + s] = u1r * t1r - u1i * t1i;
        yi[k + s] = u1r * t1i + u1i * t1r;
        yr[k + 2 * s] = u2r * t2r - u2i * t2i;
        yi[k + 2 * s] = u2r * t2i + u2i * t2r;
        yr[k + 3 * s] = u3r * t3r - u3i * t3i;
        yi[k + 3 * s] = u3r * t3i + u3i * t3r;
    }
}

#ifdef KORVAL_FLOAT_LOOPS_LANES
// The radix-4 butterfly's sums and turns on four lanes side by side: y0 = a + b + c + d, and
// y1, y2, y3 turned by (w1r, w1i), (w2r, w2i), (w3r, w3i); the plain loops' operations.
struct FourLanes {
    __m128 r[4], i[4];
};
KORVAL_FLOAT_LOOPS inline FourLanes butterfly_lanes(__m128 ar, __m128 ai, __m128 br, __m128 bi,
                                                    __m128 cr, __m128 ci, __m128 dr, __m128 di,
                                                    const __m128* u) {
    const __m128 apcr = _mm_add_ps(ar, cr), apci = _mm_add_ps(ai, ci);
    const __m128 amcr = _mm_sub_ps(ar, cr), amci = _mm_sub_ps(ai, ci);
    const __m128 bpdr = _mm_add_ps(br, dr), bpdi = _mm_add_ps(bi, di);
    const __m128 bmdr = _mm_sub_ps(br, dr), bmdi = _mm_sub_ps(bi, di);
    const __m128 tr[3] = {_mm_add_ps(amcr, bmdi), _mm_sub_ps(apcr, bpdr), _mm_sub_ps(amcr, bmdi)};
    const __m128 ti[3] = {_mm_sub_ps(amci, bmdr), _mm_sub_ps(apci, bpdi), _mm_add_ps(amci, bmdr)};
    FourLanes y;
    y.r[0] = _mm_add_ps(apcr, bpdr);
    y.i[0] = _mm_add_ps(apci, bpdi);
    for (int j = 0; j < 3; ++j) {
        const __m128 wr = u[2 * j], wi = u[2 * j + 1];
        y.r[j + 1] = _mm_sub_ps(_mm_mul_ps(wr, tr[j]), _mm_mul_ps(wi, ti[j]));
        y.i[j + 1] = _mm_add_ps(_mm_mul_ps(wr, ti[j]), _mm_mul_ps(wi, tr[j]));
    }
    return y;
}

// The same butterfly on eight lanes, each y written to y_r[j], y_i[j] + j * s.
KORVAL_FLOAT_LOOPS inline void butterfly_eight(const float* __restrict xr,
                                               const float* __restrict xi, std::size_t apart,
                                               const __m256* u, std::size_t s, float* __restrict yr,
                                               float* __restrict yi) {
    const __m256 ar = _mm256_loadu_ps(xr), ai = _mm256_loadu_ps(xi);
    const __m256 br = _mm256_loadu_ps(xr + apart), bi = _mm256_loadu_ps(xi + apart);
    const __m256 cr = _mm256_loadu_ps(xr + 2 * apart), ci = _mm256_loadu_ps(xi + 2 * apart);
    const __m256 dr = _mm256_loadu_ps(xr + 3 * apart), di = _mm256_loadu_ps(xi + 3 * apart);
    const __m256 apcr = _mm256_add_ps(ar, cr), apci = _mm256_add_ps(ai, ci);
    const __m256 amcr = _mm256_sub_ps(ar, cr), amci = _mm256_sub_ps(ai, ci);
    const __m256 bpdr = _mm256_add_ps(br, dr), bpdi = _mm256_add_ps(bi, di);
    const __m256 bmdr = _mm256_sub_ps(br, dr), bmdi = _mm256_sub_ps(bi, di);
    const __m256 tr[3] = {_mm256_add_ps(amcr, bmdi), _mm256_sub_ps(apcr, bpdr),
                          _mm256_sub_ps(amcr, bmdi)};
    const __m256 ti[3] = {_mm256_sub_ps(amci, bmdr), _mm256_sub_ps(apci, bpdi),
                          _mm256_add_ps(amci, bmdr)};
    _mm256_storeu_ps(yr, _mm256_add_ps(apcr, bpdr));
    _mm256_storeu_ps(yi, _mm256_add_ps(apci, bpdi));
    for (std::size_t j = 0; j < 3; ++j) {
        const __m256 wr = u[2 * j], wi = u[2 * j + 1];
        _mm256_storeu_ps(yr + (j + 1) * s,
                         _mm256_sub_ps(_mm256_mul_ps(wr, tr[j]), _mm256_mul_ps(wi, ti[j])));
        _mm256_storeu_ps(yi + (j + 1) * s,
                         _mm256_add_ps(_mm256_mul_ps(wr, ti[j]), _mm256_mul_ps(wi, tr[j])));
    }
}

// A radix-4 stage whose stride s is a multiple of 8, eight butterflies at a time.
KORVAL_FLOAT_LOOPS void stage_of_eights(std::size_t q, std::size_t s, const float* __restrict w,
                                        const float* __restrict xr, const float* __restrict xi,
                                        float* __restrict yr, float* __restrict yi) {
    for (std::size_t p = 0; p < q; ++p) {
        __m256 u[6];
        for (std::size_t j = 0; j < 6; ++j) u[j] = _mm256_set1_ps(w[j * q + p]);
        for (std::size_t k = 0; k < s; k += 8)
            butterfly_eight(xr + s * p + k, xi + s * p + k, s * q, u, s, yr + s * 4 * p + k,
                            yi + s * 4 * p + k);
    }
}

// A radix-4 stage of stride 4 (groups of four butterflies side by side), each group's four
// in one lane each; w as radix4 takes it, q groups.
KORVAL_FLOAT_LOOPS void stage_of_fours(std::size_t q, const float* __restrict w,
                                       const float* __restrict xr, const float* __restrict xi,
                                       float* __restrict yr, float* __restrict yi) {
    const std::size_t apart = 4 * q;
    for (std::size_t p = 0; p < q; ++p) {
        __m128 u[6];
        for (std::size_t j = 0; j < 6; ++j) u[j] = _mm_set1_ps(w[j * q + p]);
        const float* const ar = xr + 4 * p;
        const float* const ai = xi + 4 * p;
        const FourLanes y = butterfly_lanes(
            _mm_loadu_ps(ar), _mm_loadu_ps(ai), _mm_loadu_ps(ar + apart), _mm_loadu_ps(ai + apart),
            _mm_loadu_ps(ar + 2 * apart), _mm_loadu_ps(ai + 2 * apart),
            _mm_loadu_ps(ar + 3 * apart), _mm_loadu_ps(ai + 3 * apart), u);
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_ps(yr + 16 * p + 4 * j, y.r[j]);
            _mm_storeu_ps(yi + 16 * p + 4 * j, y.i[j]);
        }
    }
}

#endif

// One radix-4 stage: groups of `length` points, `stride` of them side by side, from x to y.
// The four quarters a, b, c, d of a group give a + b + c + d and the three others turned by
// their twiddle factors.
KORVAL_FLOAT_LOOPS void radix4(std::size_t length, std::size_t stride, const float* __restrict w,
                               const float* __restrict xr, const float* __restrict xi,
                               float* __restrict yr, float* __restrict yi) {
    const std::size_t q = length / 4;
    const std::size_t s = stride;
    const float* w1r = w;
    const float* w1i = w + q;
    const float* w2r = w + 2 * q;
    const float* w2i = w + 3 * q;
    const float* w3r = w + 4 * q;
    const float* w3i = w + 5 * q;
    if (s == 1) {
        // The first stage: the positions side by side.
        for (std::size_t p = 0; p < q; ++p) {
            const float ar = xr[p], ai = xi[p];
            const float br = xr[p + q], bi = xi[p + q];
            const float cr = xr[p + 2 * q], ci = xi[p + 2 * q];
            const float dr = xr[p + 3 * q], di = xi[p + 3 * q];
            const float apcr = ar + cr, apci = ai + ci, amcr = ar - cr, amci = ai - ci;
            const float bpdr = br + dr, bpdi = bi + di, bmdr = br - dr, bmdi = bi - di;
            const float t1r = amcr + bmdi, t1i = amci - bmdr;
            const float t2r = apcr - bpdr, t2i = apci - bpdi;
            const float t3r = amcr - bmdi, t3i = amci + bmdr;
            yr[4 * p] = apcr + bpdr;
            yi[4 * p] = apci + bpdi;
            yr[4 * p + 1] = w1r[p] * t1r - w1i[p] * t1i;
            yi[4 * p + 1] = w1r[p] * t1i + w1i[p] * t1r;
            yr[4 * p + 2] = w2r[p] * t2r - w2i[p] * t2i;
            yi[4 * p + 2] = w2r[p] * t2i + w2i[p] * t2r;
            yr[4 * p + 3] = w3r[p] * t3r - w3i[p] * t3i;
            yi[4 * p + 3] = w3r[p] * t3i + w3i[p] * t3r;
        }
        return;
    }
#ifdef KORVAL_FLOAT_LOOPS_LANES
    if (s == 4) {
        stage_of_fours(q, w, xr, xi, yr, yi);
        return;
    }
    if (s % 8 == 0) {
        stage_of_eights(q, s, w, xr, xi, yr, yi);
        return;
    }
#endif
    for (std::size_t p = 0; p < q; ++p) {
        const float u[6] = {w1r[p], w1i[p], w2r[p], w2i[p], w3r[p], w3i[p]};
        butterflies(s, u, xr + s * p, xi + s * p, s * q, yr + s * 4 * p, yi + s * 4 * p);
    }
}

// The last stage when log2 of the point count is odd: pairs `stride` apart.
KORVAL_FLOAT_LOOPS void radix2(std::size_t stride, const float* __restrict xr,
                               const float* __restrict xi, float* __restrict yr,
                               float* __restrict yi) {
    for (std::size_t k = 0; k < stride; ++k) {
        yr[k] = xr[k] + xr[k + stride];
        yi[k] = xi[k] + xi[k + stride];
        yr[k + stride] = xr[k] - xr[k + stride];
        yi[k + stride] = xi[k] - xi[k + stride];
    }
}

// The n / 2 complex values x[2i] w[2i] + i x[2i + 1] w[2i + 1].
KORVAL_FLOAT_LOOPS void load(std::size_t half, const double* __restrict x,
                             const float* __restrict window, float* __restrict re,
                             float* __restrict im) {
    std::size_t i = 0;
#ifdef KORVAL_FLOAT_LOOPS_LANES
    // Four pairs at a time: the same conversions and products, then the evens and the odds.
    for (; i + 4 <= half; i += 4) {
        const __m128 a =
            _mm_mul_ps(_mm256_cvtpd_ps(_mm256_loadu_pd(x + 2 * i)), _mm_loadu_ps(window + 2 * i));
        const __m128 b = _mm_mul_ps(_mm256_cvtpd_ps(_mm256_loadu_pd(x + 2 * i + 4)),
                                    _mm_loadu_ps(window + 2 * i + 4));
        _mm_storeu_ps(re + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
#endif
    for (; i < half; ++i) {
        re[i] = static_cast<float>(x[2 * i]) * window[2 * i];
        im[i] = static_cast<float>(x[2 * i + 1]) * window[2 * i + 1];
    }
}

// X[k] = E + e^(-2 pi i k / n) O, E and O the transforms of the even and the odd samples:
// E = (Z[k] + conj Z[m - k]) / 2, O = -i (Z[k] - conj Z[m - k]) / 2; |X[k]|^2 into power[k].
KORVAL_FLOAT_LOOPS void split(std::size_t m, std::size_t from, std::size_t to,
                              const float* __restrict zr, const float* __restrict zi,
                              const float* __restrict cr, const float* __restrict ci,
                              float* __restrict power) {
    for (std::size_t k = from; k < to; ++k) {
        const float er = (zr[k] + zr[m - k]) * 0.5f;
        const float ei = (zi[k] - zi[m - k]) * 0.5f;
        const float orr = (zi[k] + zi[m - k]) * 0.5f;
        const float oi = (zr[m - k] - zr[k]) * 0.5f;
        const float re = er + (cr[k] * orr - ci[k] * oi);
        const float im = ei + (cr[k] * oi + ci[k] * orr);
        power[k] = re * re + im * im;
    }
}

// The whole power spectrum: load, the stages (a radix-2 one where w is null), split.
KORVAL_FLOAT_LOOPS void power_spectrum(const FloatFftShape& shape, const double* x,
                                       const float* window, std::size_t from, std::size_t to,
                                       float* power) {
    float* xr = shape.buffers[0];
    float* xi = shape.buffers[1];
    float* yr = shape.buffers[2];
    float* yi = shape.buffers[3];
    load(shape.half, x, window, xr, xi);
    for (std::size_t i = 0; i < shape.stage_count; ++i) {
        const FloatFftStage& stage = shape.stages[i];
        if (stage.w == nullptr) {
            radix2(stage.stride, xr, xi, yr, yi);
        } else {
            radix4(stage.length, stage.stride, stage.w, xr, xi, yr, yi);
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    split(shape.half, from, to, xr, xi, shape.split_r, shape.split_i, power);
}
