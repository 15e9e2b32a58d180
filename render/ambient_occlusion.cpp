/*
 * Chooses the occluders the shader gets for each object and for each floor group from the frame's
 * occluder list. It also runs RANMAR for the renderer. The object picker keeps the twelve lowest
 * scores with a bounded insertion sort; the floor picker copies runs of consecutive entries. The
 * renderer's generator is one static state seeded at start-up with fixed seeds, so its sequence is
 * the same on every run.
 */
#include "render/ambient_occlusion.h"

#include <cmath>
#include <cstring>

int choose_object_occluders(const OccluderEntry *list, int count, const float centre[3],
                            const float light_dir[3], float out[OCCLUDERS_PER_OBJECT][4])
{
    // Zeroing first leaves every slot past the returned count at zero.
    memset(out, 0, sizeof(float) * OCCLUDERS_PER_OBJECT * 4);
    float l[3] = {light_dir[0], light_dir[1], light_dir[2]};
    float ll = sqrtf(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // A zero light direction becomes the zero vector, so every dot product is 0 and F is 0.6.
    for (int k = 0; k < 3; k++)
        l[k] = ll > 0 ? l[k] / ll : 0.0f;
    // The best twelve kept in rising order (a bounded insertion sort).
    float best_score[OCCLUDERS_PER_OBJECT];
    int best[OCCLUDERS_PER_OBJECT];
    int found = 0;
    if (count > OCCLUDER_MAX)
        count = OCCLUDER_MAX;
    for (int i = 0; i < count; i++) {
        const OccluderEntry *o = &list[i];
        float d[3] = {o->position[0] - centre[0], o->position[1] - centre[1],
                      o->position[2] - centre[2]};
        float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float r = o->radius;
        // Drops occluders closer than 0.2 r (d2 < 0.04 r^2). The negated test also drops a NaN
        // distance.
        if (!(d2 >= 0.04f * r * r))
            continue;
        float len = sqrtf(d2);
        float dot = len > 0 ? (d[0] * l[0] + d[1] * l[1] + d[2] * l[2]) / len : 0.0f;
        // F runs from 0.1 (away from the light) to 1.1 (toward it), so occluders toward the light
        // score lower and win. With d2 = 1 and r = 0.1, the score is 0.01/1.21, about 0.008,
        // toward the light and 0.01/0.01 = 1 away from it.
        float f = 0.5f * dot + 0.6f;
        float score = d2 * r * r / (f * f);
        // Only NaN differs from itself.
        if (!(score == score))
            continue;
        // at starts past the last kept score and moves below every higher one. When it stays at
        // 12, the score is worse than all twelve kept. For example, with twelve kept and a score
        // between best_score[9] and best_score[10], at is 10: entry 10 moves to 11, the old 11 is
        // dropped, and the new score goes in at 10.
        int at = found < OCCLUDERS_PER_OBJECT ? found : OCCLUDERS_PER_OBJECT;
        while (at > 0 && best_score[at - 1] > score)
            at--;
        if (at >= OCCLUDERS_PER_OBJECT)
            continue;
        int last = found < OCCLUDERS_PER_OBJECT ? found : OCCLUDERS_PER_OBJECT - 1;
        for (int k = last; k > at; k--) {
            best_score[k] = best_score[k - 1];
            best[k] = best[k - 1];
        }
        best_score[at] = score;
        best[at] = i;
        if (found < OCCLUDERS_PER_OBJECT)
            found++;
    }
    for (int k = 0; k < found; k++) {
        memcpy(out[k], list[best[k]].position, 3 * sizeof(float));
        out[k][3] = list[best[k]].radius;
    }
    return found;
}

int floor_occluder_group(const OccluderEntry *list, int count, int first,
                         float out[OCCLUDERS_PER_OBJECT][4])
{
    memset(out, 0, sizeof(float) * OCCLUDERS_PER_OBJECT * 4);
    if (count > OCCLUDER_MAX)
        count = OCCLUDER_MAX;
    int n = 0;
    // A negative first, or one at or past count, fills nothing and returns 0, leaving out all
    // zero.
    for (int i = first; i >= 0 && i < count && n < OCCLUDERS_PER_OBJECT; i++, n++) {
        memcpy(out[n], list[i].position, 3 * sizeof(float));
        out[n][3] = list[i].radius;
    }
    return n;
}

// ---- RANMAR --------------------------------------------------------------------------

void ranmar_seed(Ranmar *st, int ij, int kl)
{
    int i, j, k, l;
    // Out-of-range seeds fall back to fixed starting values.
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
        i = 8;
        j = 171;
        k = 44;
        l = 87;
    } else {
        // These give i and j in 2..178, k in 1..178 and l in 0..168.
        i = (ij / 177) % 177 + 2;
        j = ij % 177 + 2;
        k = (kl / 169) % 178 + 1;
        l = kl % 169;
    }
    // Each of the 97 lag values takes 24 bits from the two combined sequences, most significant
    // first, so each is a multiple of 2^-24 in [0, 1).
    for (int ii = 0; ii < 97; ii++) {
        float s = 0.0f, t = 0.5f;
        for (int jj = 0; jj < 24; jj++) {
            int m = (((i * j) % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32)
                s += t;
            t *= 0.5f;
        }
        st->u[ii] = s;
    }
    st->c = 362436.0f / 16777216.0f;
    st->cd = 7654321.0f / 16777216.0f;
    st->cm = 16777213.0f / 16777216.0f;
    // Both indices step down by one and wrap at 97, so they always stay 64 apart modulo 97.
    st->i97 = 96;
    st->j97 = 32;
}

float ranmar_next(Ranmar *st)
{
    // The lagged difference is wrapped into [0, 1). Then c steps down by cd modulo cm and is
    // subtracted, with a second wrap.
    float uni = st->u[st->i97] - st->u[st->j97];
    if (uni < 0.0f)
        uni += 1.0f;
    st->u[st->i97] = uni;
    if (--st->i97 < 0)
        st->i97 = 96;
    if (--st->j97 < 0)
        st->j97 = 96;
    st->c -= st->cd;
    if (st->c < 0.0f)
        st->c += st->cm;
    uni -= st->c;
    if (uni < 0.0f)
        uni += 1.0f;
    // Single precision can round 1 - tiny up to 1.
    return uni < 1.0f ? uni : 0.0f;
}

static Ranmar seeded_random()
{
    Ranmar r;
    ranmar_seed(&r, 17985, 21338);
    return r;
}

// The renderer's generator, seeded with (17985, 21338) at start.
static Ranmar render_random = seeded_random();

float render_random_next() { return ranmar_next(&render_random); }
