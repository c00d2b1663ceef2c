#include "plain_loop.h"

#include <cmath>
#include <cstring>

namespace plain_loop {
#include "plain_loop.inc"
} // namespace plain_loop
