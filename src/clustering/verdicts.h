#pragma once

#include "clustering/clustertables.h"

// A point's verdict against one CA row, computed in full: its nearest centre b and whether it is
// in doubt, exactly as classifyAgainstRow decides them, with what bounds carried to later rows
// start from: the distance to b, the slack (the least of d(j) - d(b) - R(j) - R(b) over the other
// centres j; positive when not in doubt) and its centre w, the witness, the smallest distance,
// and the smallest distance to a centre other than b and w.
struct Verdict {
    int best;
    int doubt;
    int witness;
    double nearest;
    double slack;
    double smallest;
    double third;
};

// The verdicts of a block of 2-D points against one row of k <= kMaxClusters entries, on the
// widest vector unit the processor has (every path gives the same bits).
void verdicts(const Point *p, qsizetype count, const CaEntry *row, int k, Verdict *out);

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// Four points' verdicts (out[0..3]) from their distances to a row's k centres (dist[j], a lane
// per point) and the centres' radii (radius[j * stride]): lane by lane the operations of the
// portable verdicts (a minimum keeps the running value where the new one is NaN, as std::min
// does; ties go to the lower index; indices travel as doubles).
__attribute__((target("avx2"))) inline void verdictsOfFour(const __m256d *dist, int k, const double *radius,
                                                           qsizetype stride, Verdict *out)
{
    constexpr double kInf = __builtin_inf();
    __m256d best = _mm256_set1_pd(kInf);
    __m256d bestIndex = _mm256_setzero_pd();
    __m256d bestRadius = _mm256_set1_pd(radius[0]);
    __m256d smallest = _mm256_set1_pd(kInf);
    for (int j = 0; j < k; ++j) {
        const __m256d closer = _mm256_cmp_pd(best, dist[j], _CMP_GT_OQ);
        best = _mm256_blendv_pd(best, dist[j], closer);
        bestIndex = _mm256_blendv_pd(bestIndex, _mm256_set1_pd(j), closer);
        bestRadius = _mm256_blendv_pd(bestRadius, _mm256_set1_pd(radius[j * stride]), closer);
        smallest = _mm256_min_pd(dist[j], smallest);
    }
    __m256d boundary = _mm256_setzero_pd();
    __m256d slack = _mm256_set1_pd(kInf);
    __m256d witness = bestIndex;
    for (int j = 0; j < k; ++j) {
        const __m256d other = _mm256_cmp_pd(bestIndex, _mm256_set1_pd(j), _CMP_NEQ_OQ);
        const __m256d gap = _mm256_sub_pd(dist[j], best);
        const __m256d radii = _mm256_add_pd(_mm256_set1_pd(radius[j * stride]), bestRadius);
        boundary = _mm256_or_pd(boundary, _mm256_and_pd(other, _mm256_cmp_pd(gap, radii, _CMP_LE_OQ)));
        const __m256d g = _mm256_sub_pd(gap, radii);
        const __m256d less = _mm256_and_pd(other, _mm256_cmp_pd(g, slack, _CMP_LT_OQ));
        slack = _mm256_blendv_pd(slack, g, less);
        witness = _mm256_blendv_pd(witness, _mm256_set1_pd(j), less);
    }
    __m256d third = _mm256_set1_pd(kInf);
    for (int j = 0; j < k; ++j) {
        const __m256d other = _mm256_and_pd(_mm256_cmp_pd(bestIndex, _mm256_set1_pd(j), _CMP_NEQ_OQ),
                                            _mm256_cmp_pd(witness, _mm256_set1_pd(j), _CMP_NEQ_OQ));
        third = _mm256_blendv_pd(third, _mm256_min_pd(dist[j], third), other);
    }
    alignas(32) double nearestOut[4], slackOut[4], smallestOut[4], thirdOut[4], indexOut[4], witnessOut[4];
    _mm256_store_pd(nearestOut, best);
    _mm256_store_pd(slackOut, slack);
    _mm256_store_pd(smallestOut, smallest);
    _mm256_store_pd(thirdOut, third);
    _mm256_store_pd(indexOut, bestIndex);
    _mm256_store_pd(witnessOut, witness);
    const int doubt = _mm256_movemask_pd(boundary);
    for (int lane = 0; lane < 4; ++lane)
        out[lane] = {int(indexOut[lane]), (doubt >> lane) & 1, int(witnessOut[lane]), nearestOut[lane],
                     slackOut[lane], smallestOut[lane], thirdOut[lane]};
}

// Eight points' verdicts (out[0..7]) from their distances to a row's k centres (dist[j], a lane
// per point) and the centres' radii (radius[j * stride]): lane by lane the operations of the
// portable verdicts, as verdictsOfFour does them four at a time.
__attribute__((target("avx512f,avx512vl"))) inline void verdictsOfEight(const __m512d *dist, int k,
                                                                        const double *radius, qsizetype stride,
                                                                        Verdict *out)
{
    constexpr double kInf = __builtin_inf();
    __m512d best = _mm512_set1_pd(kInf);
    __m256i bestIndex = _mm256_setzero_si256();
    __m512d bestRadius = _mm512_set1_pd(radius[0]);
    __m512d smallest = _mm512_set1_pd(kInf);
    for (int j = 0; j < k; ++j) {
        const __mmask8 closer = _mm512_cmp_pd_mask(best, dist[j], _CMP_GT_OQ);
        best = _mm512_mask_mov_pd(best, closer, dist[j]);
        bestIndex = _mm256_mask_mov_epi32(bestIndex, closer, _mm256_set1_epi32(j));
        bestRadius = _mm512_mask_mov_pd(bestRadius, closer, _mm512_set1_pd(radius[j * stride]));
        // The zero-masking forms with every lane set: GCC 12 warns on the plain ones.
        smallest = _mm512_maskz_min_pd(0xFF, smallest, dist[j]);
    }
    __mmask8 boundary = 0;
    __m512d slack = _mm512_set1_pd(kInf);
    __m256i witness = bestIndex;
    for (int j = 0; j < k; ++j) {
        const __mmask8 other = _mm256_cmpneq_epi32_mask(bestIndex, _mm256_set1_epi32(j));
        const __m512d gap = _mm512_sub_pd(dist[j], best);
        const __m512d radii = _mm512_add_pd(_mm512_set1_pd(radius[j * stride]), bestRadius);
        boundary |= _mm512_mask_cmp_pd_mask(other, gap, radii, _CMP_LE_OQ);
        const __m512d g = _mm512_sub_pd(gap, radii);
        const __mmask8 less = _mm512_mask_cmp_pd_mask(other, g, slack, _CMP_LT_OQ);
        slack = _mm512_mask_mov_pd(slack, less, g);
        witness = _mm256_mask_mov_epi32(witness, less, _mm256_set1_epi32(j));
    }
    __m512d third = _mm512_set1_pd(kInf);
    for (int j = 0; j < k; ++j) {
        const __mmask8 other = _mm256_cmpneq_epi32_mask(bestIndex, _mm256_set1_epi32(j)) &
                               _mm256_cmpneq_epi32_mask(witness, _mm256_set1_epi32(j));
        third = _mm512_mask_min_pd(third, other, third, dist[j]);
    }
    alignas(64) double nearestOut[8], slackOut[8], smallestOut[8], thirdOut[8];
    alignas(32) int indexOut[8], witnessOut[8];
    _mm512_store_pd(nearestOut, best);
    _mm512_store_pd(slackOut, slack);
    _mm512_store_pd(smallestOut, smallest);
    _mm512_store_pd(thirdOut, third);
    _mm256_store_si256(reinterpret_cast<__m256i *>(indexOut), bestIndex);
    _mm256_store_si256(reinterpret_cast<__m256i *>(witnessOut), witness);
    for (int lane = 0; lane < 8; ++lane)
        out[lane] = {indexOut[lane], (boundary >> lane) & 1, witnessOut[lane], nearestOut[lane],
                     slackOut[lane],  smallestOut[lane],     thirdOut[lane]};
}
#endif
