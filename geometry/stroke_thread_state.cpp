/*
 * Keeps each thread's own dot radii, starting at zero on every thread.
 */
#include "geometry/stroke_thread_state.h"

namespace geometry {

namespace {
thread_local DotRadii t_dotRadii;
} // namespace

void SetDotRadii(const DotRadii &radii)
{
    t_dotRadii = radii;
}

DotRadii CurrentDotRadii()
{
    return t_dotRadii;
}

} // namespace geometry
